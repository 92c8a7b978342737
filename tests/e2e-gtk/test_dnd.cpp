/* The drag source helper against a plain GTK drop target: the paths arrive
 * whole and in the order offered, which the viewer's drop tests rely on. */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "xsession.h"

namespace {

std::string MakeTempDir()
{
    char pattern[] = "/tmp/oru-e2e-XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

TEST(DragSourceHelper, DropsEveryPathInOrderOnAGtkTarget)
{
    XSession x;
    ASSERT_TRUE(StartX(&x));
    std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    /* A blank and a Japanese name must survive the URI round trip. */
    std::vector<std::string> paths = {dir + "/one.BIN", dir + "/two words.BIN", dir + "/三.BIN"};
    for (const std::string &p : paths) {
        FILE *f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }

    Child target, source;
    ASSERT_TRUE(StartChild(&x, {DROPTARGET_PATH, "100", "100"}, &target));
    ASSERT_TRUE(ReadLine(&target, "ready", 10000, nullptr));
    std::vector<std::string> argv = {DRAGSOURCE_PATH, "800", "600"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    ASSERT_TRUE(StartChild(&x, argv, &source));
    ASSERT_TRUE(ReadLine(&source, "ready", 10000, nullptr));

    EXPECT_TRUE(DragAndDrop(&x, &source, 830, 630, 250, 200));
    std::string line;
    for (const std::string &p : paths) {
        ASSERT_TRUE(ReadLine(&target, "path ", 5000, &line));
        EXPECT_EQ(line, "path " + p);
    }
    EXPECT_TRUE(ReadLine(&target, "done", 5000, nullptr));

    KillChild(&source);
    KillChild(&target);
    StopX(&x);
    for (const std::string &p : paths)
        unlink(p.c_str());
    rmdir(dir.c_str());
}

TEST(DragSourceHelper, ReleaseAwayFromAnyTargetDropsNothing)
{
    XSession x;
    ASSERT_TRUE(StartX(&x));
    Child target, source;
    ASSERT_TRUE(StartChild(&x, {DROPTARGET_PATH, "100", "100"}, &target));
    ASSERT_TRUE(ReadLine(&target, "ready", 10000, nullptr));
    ASSERT_TRUE(StartChild(&x, {DRAGSOURCE_PATH, "800", "600", "/tmp/x.BIN"}, &source));
    ASSERT_TRUE(ReadLine(&source, "ready", 10000, nullptr));

    /* The bare root window is no drop target, so nothing accepts. */
    EXPECT_FALSE(DragAndDrop(&x, &source, 830, 630, 600, 900));
    EXPECT_FALSE(ReadLine(&target, "path ", 500, nullptr));

    KillChild(&source);
    KillChild(&target);
    StopX(&x);
}

} // namespace
