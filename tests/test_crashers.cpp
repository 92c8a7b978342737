/* Replays every file the fuzzer ever found (fuzz/crashers/) through the
 * reader and, when it loads, the writer, with the checks of the fuzz
 * harness, so that a mended fault stays mended. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "load/load.h"
#include "probe.h"
#include "testkit.h"

#ifndef ORU_CRASHERS_DIR
#error "ORU_CRASHERS_DIR names the folder of fuzz findings"
#endif

namespace {

std::vector<std::string> Findings()
{
    std::vector<std::string> names;
    DIR *folder = opendir(ORU_CRASHERS_DIR);
    if (folder == NULL)
        return names;
    while (struct dirent *entry = readdir(folder))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Crashers, EveryFindingLoadsOrIsRefusedCleanly)
{
    /* The folder always holds its keep-file, so an empty list means the
     * replay looked in the wrong place. */
    std::vector<std::string> names = Findings();
    ASSERT_FALSE(names.empty()) << ORU_CRASHERS_DIR << " cannot be read";

    HWND window = ProbeStart();
    TempDir dir;
    for (const std::string &name : names) {
        std::string path = std::string(ORU_CRASHERS_DIR) + "/" + name;
        Bytes data;
        ASSERT_TRUE(ReadFile(path, &data)) << path;
        /* A copy, so that the title names a path of the test's own. */
        std::string copy = WriteFile(dir.File("finding.BIN"), data);
        LoadOutcome outcome = ProbeLoad(window, copy);
        if (outcome.result == 1) {
            EXPECT_TRUE(LoadedWell(window, data, dir.path)) << name;
        } else {
            EXPECT_EQ(outcome.shown.titles.size() + outcome.shown.boxes.size(), 1u) << name;
            EXPECT_EQ(ZBimage.bitCount, 0) << name;
        }
        ZBfree(window, &ZBimage);
        ZBimage.bitCount = 0;
    }
    ProbeStart();
}

} // namespace
