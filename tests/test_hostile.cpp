/* Hostile BIN files and the one outcome each must get. Every file is loaded
 * over a picture already held: a refusal by the reader shows one title that
 * names the file and keeps that picture whole; a refusal by ZBmake shows
 * its one box and leaves no picture and no surface object; a file that
 * loads decodes within its surface and saves as a well-formed BMP file. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compat/driver.h"
#include "load/load.h"
#include "probe.h"
#include "testkit.h"

namespace {

enum Expect {
    TITLE,   /* refused by the reader, previous picture kept */
    SURFACE, /* refused by ZBmake: its box, no picture */
    PICTURE, /* loads; the surface starts with the bytes given */
};

struct Case {
    const char *name;
    Bytes data;
    Expect expect;
    Bytes surface;
};

Bytes File8(int32_t width, int32_t height, const Bytes &pixels, uint32_t clrUsed = 2)
{
    BinFile file;
    file.header.width = width;
    file.header.height = height;
    file.header.clrUsed = clrUsed;
    file.colors = GrayColors(clrUsed <= 256 ? clrUsed : 0);
    file.pixels = pixels;
    return BinBytes(file);
}

Bytes FileOfDepth(uint16_t depth, int32_t width, size_t colours, const Bytes &pixels)
{
    BinFile file;
    file.header.width = width;
    file.header.bitCount = depth;
    file.colors = GrayColors(colours);
    file.pixels = pixels;
    return BinBytes(file);
}

/* The same file with the height INT_MAX. */
Bytes Tall(Bytes file)
{
    file[8] = 0xFF;
    file[9] = 0xFF;
    file[10] = 0xFF;
    file[11] = 0x7F;
    return file;
}

Bytes WithClrUsed(uint32_t clrUsed)
{
    BinFile file;
    file.header.clrUsed = clrUsed;
    file.colors = GrayColors(260);
    file.pixels = kRleEnd;
    return BinBytes(file);
}

std::vector<Case> Cases()
{
    const Bytes end = kRleEnd;

    /* The prefix byte must be less than the file's size to count. */
    Bytes prefixAtSize(20, 0xA5);
    prefixAtSize[12] = 20;

    /* A header of a size other than 40 behind a prefix, at a depth the
     * reader refuses only in a 40-byte header. */
    BinFile fourBit;
    fourBit.prefix = Prefix(16);
    fourBit.header.size = 12;
    fourBit.header.width = 2;
    fourBit.header.bitCount = 4;
    fourBit.colors = GrayColors(16);
    fourBit.pixels = {0x12, 0x34, 0xFF, 0x56, 0x05, 0xFF, 0xFF};

    return {
        {"prefix byte equal to the file's size", prefixAtSize, TITLE, {}},
        {"height INT_MAX (8 GiB)", File8(1, 0x7FFFFFFF, end), TITLE, {}},
        {"2^16 x 2^16 bytes, one past 32 bits", File8(0x10000, 0x10000, end), TITLE, {}},
        {"rows of 2^30 bytes x 4, one past 32 bits", File8(0x40000000, 4, end), TITLE, {}},
        {"INT_MAX x INT_MAX at 65535 bits, past 64 bits",
         Tall(FileOfDepth(65535, 0x7FFFFFFF, 0, {})),
         TITLE,
         {}},
        {"2^30 colours, whose table size wraps to 0", WithClrUsed(0x40000000), TITLE, {}},
        {"depth 33", FileOfDepth(33, 1, 0, Bytes(16, 1)), SURFACE, {}},
        {"depth 65535", FileOfDepth(65535, 1, 0, Bytes(16, 1)), SURFACE, {}},
        {"4 bits behind a 12-byte header, a run cut at the end",
         BinBytes(fourBit),
         PICTURE,
         {0x12, 0x34, 0x56, 0x56}},
    };
}

class Hostile : public ::testing::Test {
protected:
    HWND window = NULL;
    TempDir dir;

    void SetUp() override { window = ProbeStart(); }
    void TearDown() override { ProbeStart(); }

    /* A picture to keep or lose: 8-bit, 2 x 2, two colours. */
    Held HoldPrevious()
    {
        std::string path = WriteFile(dir.File("previous.BIN"), MakeBin(2, 2, 8, Bytes(8, 3)));
        EXPECT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 1);
        return TakeHeld();
    }
};

TEST_F(Hostile, EachFileGetsItsOutcome)
{
    int emptyObjects = DriverLiveGdiObjects();
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        Held previous = HoldPrevious();
        std::string path = WriteFile(dir.File("hostile.BIN"), c.data);
        LoadOutcome outcome = ProbeLoad(window, path);
        const Shown &shown = outcome.shown;
        switch (c.expect) {
        case TITLE:
            EXPECT_EQ(outcome.result, 0);
            ASSERT_EQ(shown.titles.size(), 1u);
            EXPECT_NE(shown.titles[0].find(path), std::string::npos) << shown.titles[0];
            EXPECT_TRUE(shown.boxes.empty());
            EXPECT_TRUE(StillHeld(previous));
            break;
        case SURFACE:
            EXPECT_EQ(outcome.result, 0);
            EXPECT_TRUE(shown.titles.empty());
            ASSERT_EQ(shown.boxes.size(), 1u);
            EXPECT_EQ(shown.captions[0], kSurfaceCaption);
            EXPECT_EQ(ZBimage.bitCount, 0);
            EXPECT_EQ(DriverLiveGdiObjects(), emptyObjects);
            EXPECT_STREQ(ZBimage.sourcePath, previous.record.sourcePath);
            break;
        case PICTURE:
            EXPECT_EQ(outcome.result, 1);
            EXPECT_TRUE(shown.titles.empty());
            EXPECT_TRUE(shown.boxes.empty());
            if (outcome.result != 1)
                break;
            ASSERT_GE(ZBimage.info.biSizeImage, c.surface.size());
            EXPECT_EQ(Bytes(ZBimage.bits, ZBimage.bits + c.surface.size()), c.surface);
            EXPECT_TRUE(LoadedWell(window, c.data, dir.path));
            break;
        }
    }
}

} // namespace
