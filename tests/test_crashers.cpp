/* Replays every file the fuzzer ever found (fuzz/crashers/) through the
 * reader and, when it loads, the writer, with the checks of the fuzz
 * harness, so that a mended fault stays mended. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/oracle/oracle.h"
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
    /* The folder always holds the findings so far, so an empty list means
     * the replay looked in the wrong place. */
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

/* The checks that every hardening test leans on must see a fault when
 * there is one: a surface byte the data does not give, a BMP file whose
 * sizes disagree with its length, pixels that differ from the surface. */
TEST(FuzzChecks, SeeAWrongSurfaceAndABrokenFile)
{
    HWND window = ProbeStart();
    TempDir dir;
    Bytes data = MakeBin(3, 2, 8, {1, 2, 3, 0, 4, 5, 6, 0});
    std::string path = WriteFile(dir.File("in.BIN"), data);
    ASSERT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 1);
    ASSERT_TRUE(LoadedWell(window, data, dir.path));
    char why[256];

    for (size_t at : {0u, 3u, 7u}) {
        ZBimage.bits[at] ^= 0x40;
        EXPECT_FALSE(CheckDecoded(data.data(), data.size(), &ZBimage, 0, why, sizeof why)) << at;
        ZBimage.bits[at] ^= 0x40;
    }
    ZBimage.colors[1].rgbGreen ^= 1;
    EXPECT_FALSE(CheckDecoded(data.data(), data.size(), &ZBimage, 0, why, sizeof why));
    ZBimage.colors[1].rgbGreen ^= 1;
    ZBimage.info.biSizeImage += 4;
    EXPECT_FALSE(CheckRecord(&ZBimage, why, sizeof why));
    ZBimage.info.biSizeImage -= 4;

    std::string target = dir.File("out.BMP");
    ASSERT_EQ(ZBsave(window, target.c_str(), &ZBimage), 1);
    Bytes bmp;
    ASSERT_TRUE(ReadFile(target, &bmp));
    ASSERT_TRUE(CheckBmp(bmp.data(), bmp.size(), why, sizeof why)) << why;
    ASSERT_TRUE(CheckBmpMatches(bmp.data(), bmp.size(), &ZBimage, why, sizeof why)) << why;

    Bytes shorter(bmp.begin(), bmp.end() - 1);
    EXPECT_FALSE(CheckBmp(shorter.data(), shorter.size(), why, sizeof why));
    /* Offsets of bfOffBits, biSizeImage and biClrUsed. */
    for (size_t at : {10u, 34u, 46u}) {
        Bytes broken = bmp;
        broken[at] ^= 0x04;
        EXPECT_FALSE(CheckBmp(broken.data(), broken.size(), why, sizeof why)) << at;
    }
    Bytes otherPixel = bmp;
    otherPixel.back() ^= 1;
    EXPECT_FALSE(CheckBmpMatches(otherPixel.data(), otherPixel.size(), &ZBimage, why, sizeof why));
    ProbeStart();
}

} // namespace
