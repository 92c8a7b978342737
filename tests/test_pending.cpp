// The list of files waiting to be shown: stack order, the status titles,
// removal after each load, and the failure paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "driver.h"
#include "load/load.h"
#include "testkit.h"
#include "zb/zb.h"

namespace {

class Pending : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriverReset();
        memset(&ZBimage, 0, sizeof(ZBimage));
        window = DriverTestWindow();
        SetWindowTextA(window, "before");
    }

    void TearDown() override
    {
        FreePending();
        ZBfree(window, &ZBimage);
        DriverFailMallocAt(0);
    }

    std::string Title()
    {
        char text[1024];
        GetWindowTextA(window, text, sizeof(text));
        return text;
    }

    // A real 2 x 2 picture whose first pixel tells the files apart.
    std::string Picture(const std::string &name, uint8_t first)
    {
        Bytes raw(RowSize(2, 8) * 2, 7);
        raw[0] = first;
        return WriteFile(dir.File(name), MakeBin(2, 2, 8, raw));
    }

    TempDir dir;
    HWND window = NULL;
};

class PendingMode : public Pending, public ::testing::WithParamInterface<int> {};

TEST_P(PendingMode, EmptyListSaysNoData)
{
    EXPECT_EQ(0, NextPending(window, &ZBimage, GetParam()));
    EXPECT_EQ("No Data", Title());
    EXPECT_EQ(0, ZBimage.bitCount);
}

// With one picture per file both modes step through the files alike: the
// last pushed first, the count naming the files left with this one.
TEST_P(PendingMode, LoadsInReverseOrderWithTheCountInTheTitle)
{
    std::string first = Picture("first.bin", 1);
    std::string second = Picture("second.bin", 2);
    std::string third = Picture("third.bin", 3);
    ASSERT_EQ(1, PushPending(window, first.c_str()));
    ASSERT_EQ(1, PushPending(window, second.c_str()));
    ASSERT_EQ(1, PushPending(window, third.c_str()));
    EXPECT_EQ(3, pendingCount);

    const struct {
        const std::string *path;
        int count;
        uint8_t pixel;
    } expected[] = {{&third, 3, 3}, {&second, 2, 2}, {&first, 1, 1}};
    for (const auto &step : expected) {
        EXPECT_EQ(1, NextPending(window, &ZBimage, GetParam()));
        EXPECT_EQ("(" + std::to_string(step.count) + ")|" + *step.path, Title());
        EXPECT_STREQ(step.path->c_str(), ZBimage.sourcePath);
        // Rows are stored bottom-up: the first pixel stored is the first.
        EXPECT_EQ(step.pixel, ZBimage.bits[0]);
        // The node has left the list already.
        EXPECT_EQ(step.count - 1, pendingCount);
    }
    EXPECT_EQ(NULL, pendingHead);

    EXPECT_EQ(0, NextPending(window, &ZBimage, GetParam()));
    EXPECT_EQ("No Data", Title());
    EXPECT_EQ(0, DriverBoxCount());
}

INSTANTIATE_TEST_SUITE_P(Modes, PendingMode, ::testing::Values(NEXT_PICTURE, NEXT_FILE));

TEST_F(Pending, UnreadableFileSaysErrorAndLeavesTheList)
{
    std::string good = Picture("good.bin", 5);
    std::string missing = dir.File("missing.bin");
    PushPending(window, good.c_str());
    PushPending(window, missing.c_str());

    EXPECT_EQ(0, NextPending(window, &ZBimage, NEXT_PICTURE));
    EXPECT_EQ("Error|" + missing, Title());
    EXPECT_EQ(1, pendingCount);
    ASSERT_NE(nullptr, pendingHead);
    EXPECT_STREQ(good.c_str(), pendingHead->path);
    ASSERT_EQ(1, DriverBoxCount());
    EXPECT_STREQ(("File Not Found : at open " + missing + " ").c_str(), DriverBoxAt(0)->text);

    // The next call goes on with the following file.
    EXPECT_EQ(1, NextPending(window, &ZBimage, NEXT_PICTURE));
    EXPECT_EQ("(1)|" + good, Title());
}

// A title that does not fit the 256-byte text keeps its first 255 bytes.
TEST_F(Pending, LongPathTitleIsCutToFit)
{
    std::string missing = dir.File(std::string(300, 'm'));
    PushPending(window, missing.c_str());

    NextPending(window, &ZBimage, NEXT_FILE);
    EXPECT_EQ(("Error|" + missing).substr(0, 255), Title());
}

TEST_F(Pending, PushBetweenLoadsGoesFirst)
{
    std::string a = Picture("a.bin", 1);
    std::string b = Picture("b.bin", 2);
    std::string c = Picture("c.bin", 3);
    PushPending(window, a.c_str());
    PushPending(window, b.c_str());

    EXPECT_EQ(1, NextPending(window, &ZBimage, NEXT_FILE));
    EXPECT_EQ("(2)|" + b, Title());

    PushPending(window, c.c_str());
    EXPECT_EQ(1, NextPending(window, &ZBimage, NEXT_FILE));
    EXPECT_EQ("(2)|" + c, Title());
    EXPECT_EQ(1, NextPending(window, &ZBimage, NEXT_FILE));
    EXPECT_EQ("(1)|" + a, Title());
}

TEST_F(Pending, PushCopiesThePath)
{
    char path[64] = "/no/such/folder/x.bin";
    PushPending(window, path);
    strcpy(path, "changed");

    ASSERT_NE(nullptr, pendingHead);
    EXPECT_STREQ("/no/such/folder/x.bin", pendingHead->path);
    EXPECT_EQ(1, pendingHead->nextPicture);
}

TEST_F(Pending, FreeEmptiesTheList)
{
    PushPending(window, "/a");
    PushPending(window, "/b");
    PushPending(window, "/c");

    EXPECT_EQ(1, FreePending());
    EXPECT_EQ(nullptr, pendingHead);
    EXPECT_EQ(0, pendingCount);
    EXPECT_EQ(0, NextPending(window, &ZBimage, NEXT_FILE));
    EXPECT_EQ("No Data", Title());

    // Releasing an empty list is fine too.
    EXPECT_EQ(1, FreePending());
}

TEST_F(Pending, NoMemoryForANodeShowsTheBoxAndKeepsTheList)
{
    PushPending(window, "/kept");
    PendingFile *head = pendingHead;

    DriverFailMallocAt(1);
    EXPECT_EQ(0, PushPending(window, "/lost"));
    DriverFailMallocAt(0);

    ASSERT_EQ(1, DriverBoxCount());
    EXPECT_STREQ("Memory allocation Error Not Enough Memory", DriverBoxAt(0)->text);
    EXPECT_EQ(window, DriverBoxAt(0)->owner);
    EXPECT_EQ(head, pendingHead);
    EXPECT_EQ(1, pendingCount);
    EXPECT_STREQ("/kept", pendingHead->path);
    EXPECT_EQ(nullptr, pendingHead->next);
}

} // namespace
