/* The BMP writer: the bytes of the files it writes for each depth and row
 * order, the 16-bit conversion, and what is left on disk when a save
 * fails. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "compat/driver.h"
#include "out/file.h"
#include "testkit.h"
#include "writer_fixture.h"
#include "zb/zb.h"

namespace {

const Bytes kOldTarget(3000, 0x5C);

class ZBsaveTest : public WriterTest {
protected:
    /* A surface with colours that differ in every byte, so that a table
     * written from the wrong place or in the wrong order shows. */
    void Make(int width, int height, int depth, int topDown)
    {
        for (int i = 0; i < 256; i++) {
            ZBimage.colors[i].rgbBlue = (BYTE)(i + 1);
            ZBimage.colors[i].rgbGreen = (BYTE)(200 - i);
            ZBimage.colors[i].rgbRed = (BYTE)(i * 3);
            ZBimage.colors[i].rgbReserved = 0x5A;
        }
        ASSERT_EQ(ZBmake(window, &ZBimage, width, height, depth, topDown), 1);
    }

    /* Pixel memory whose every row differs from every other. */
    void FillPattern()
    {
        for (DWORD i = 0; i < ZBimage.info.biSizeImage; i++)
            ZBimage.bits[i] = (BYTE)(i * 13 + 5);
    }

    std::vector<std::string> Entries() const { return FolderEntries(dir.path); }
};

/* ---- File layout ---- */

struct LayoutCase {
    const char *name;
    int width;
    int height;
    int depth;
    int topDown;
    uint32_t fileSize;
    uint32_t offBits;
    uint16_t fileBitCount;
    uint32_t sizeImage;
    uint32_t clrUsed;
    uint32_t colorsWritten;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

const LayoutCase kLayouts[] = {
    {"8bit_3x2", 3, 2, 8, 0, 1086, 1078, 8, 8, 256, 256},
    {"24bit_1x1", 1, 1, 24, 0, 58, 54, 24, 4, 0, 0},
    {"1bit_33x2", 33, 2, 1, 0, 78, 62, 1, 16, 0, 2},
    {"16bit_3x2", 3, 2, 16, 0, 78, 54, 24, 24, 0, 0},
    {"32bit_2x3", 2, 3, 32, 0, 78, 54, 32, 24, 0, 0},
    {"4bit_9x3", 9, 3, 4, 0, 142, 118, 4, 24, 16, 16},
    {"8bit_topdown_3x2", 3, 2, 8, 1, 1086, 1078, 8, 8, 256, 256},
    {"1bit_topdown_33x2", 33, 2, 1, 1, 78, 62, 1, 16, 0, 2},
    {"24bit_topdown_10x5", 10, 5, 24, 1, 214, 54, 24, 160, 0, 0},
    {"32bit_topdown_2x3", 2, 3, 32, 1, 78, 54, 32, 24, 0, 0},
    {"16bit_topdown_5x3", 5, 3, 16, 1, 102, 54, 24, 48, 0, 0},
};

class LayoutTest : public ZBsaveTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, WritesHeadersTableAndRowsBottomUp)
{
    const LayoutCase &c = GetParam();
    Make(c.width, c.height, c.depth, c.topDown);
    FillPattern();
    BITMAPINFOHEADER infoBefore = ZBimage.info;
    std::string path = dir.File("a.BMP");

    ASSERT_EQ(ZBsave(window, path.c_str(), &ZBimage), 1);

    Bytes file;
    ASSERT_TRUE(ReadFile(path, &file));
    ASSERT_EQ(file.size(), c.fileSize);
    const uint8_t *p = file.data();
    EXPECT_EQ(p[0], 'B');
    EXPECT_EQ(p[1], 'M');
    EXPECT_EQ(GetLe32(p + 2), c.fileSize);
    EXPECT_EQ(GetLe16(p + 6), 0);
    EXPECT_EQ(GetLe16(p + 8), 0);
    EXPECT_EQ(GetLe32(p + 10), c.offBits);
    EXPECT_EQ(GetLe32(p + 14), 40u);
    EXPECT_EQ((int32_t)GetLe32(p + 18), c.width);
    EXPECT_EQ((int32_t)GetLe32(p + 22), c.height);
    EXPECT_EQ(GetLe16(p + 26), 1);
    EXPECT_EQ(GetLe16(p + 28), c.fileBitCount);
    EXPECT_EQ(GetLe32(p + 30), 0u);
    EXPECT_EQ(GetLe32(p + 34), c.sizeImage);
    EXPECT_EQ(GetLe32(p + 38), 0u);
    EXPECT_EQ(GetLe32(p + 42), 0u);
    EXPECT_EQ(GetLe32(p + 46), c.clrUsed);
    EXPECT_EQ(GetLe32(p + 50), c.clrUsed);

    /* The table as the record holds it, reserved bytes included. */
    ASSERT_EQ(54 + 4 * c.colorsWritten, c.offBits);
    EXPECT_EQ(memcmp(p + 54, ZBimage.colors, 4 * c.colorsWritten), 0);
    if (c.depth == 8) {
        for (uint32_t i = 0; i < c.colorsWritten; i++)
            EXPECT_EQ(p[54 + 4 * i + 3], 1) << i;
    }
    if (c.depth == 1) {
        EXPECT_EQ(p[57], 0x5A);
        EXPECT_EQ(p[61], 0x5A);
    }

    /* Rows unchanged for depths other than 16 (whose words the word table
     * below checks), the bottom row first. */
    if (c.depth != 16) {
        size_t row = c.sizeImage / c.height;
        for (int k = 0; k < c.height; k++) {
            int memoryRow = c.topDown ? c.height - 1 - k : k;
            EXPECT_EQ(memcmp(p + c.offBits + k * row, ZBimage.bits + memoryRow * row, row), 0)
                << "file row " << k;
        }
    }

    EXPECT_EQ(memcmp(&infoBefore, &ZBimage.info, sizeof infoBefore), 0);
    EXPECT_EQ(ZBimage.info.biHeight, c.topDown ? -c.height : c.height);
    EXPECT_EQ(DriverBoxCount(), 0);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.BMP"});
}

INSTANTIATE_TEST_SUITE_P(Depths, LayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) {
                             return std::string(info.param.name);
                         });

/* ---- Pixel bytes ---- */

struct PixelCase {
    const char *name;
    int width;
    int height;
    int depth;
    int topDown;
    Bytes memory;   /* the surface, first row in memory first */
    Bytes expected; /* the file's pixel data */
};

void PrintTo(const PixelCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const PixelCase kPixels[] = {
    /* red, green / blue, white (blue, green, red bytes) */
    {"24bit_bottomup", 2, 2, 24, 0,
     {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xA1, 0xA2,
      0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xA3, 0xA4},
     {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xA1, 0xA2,
      0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xA3, 0xA4}},
    {"24bit_topdown", 2, 2, 24, 1,
     {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xA1, 0xA2,
      0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xA3, 0xA4},
     {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xA3, 0xA4,
      0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xA1, 0xA2}},
    /* The six words of the conversion in one row, 18 colour bytes and 2 of
     * fill. */
    {"16bit_words", 6, 1, 16, 0,
     {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x21, 0x04},
     {248, 248, 248, 0, 0, 0, 248, 0, 0, 0, 248, 0, 0, 0, 248, 8, 8, 8, 0, 0}},
    /* Source rows are 8 bytes apart; their 2 fill bytes are no pixel. */
    {"16bit_bottomup", 3, 2, 16, 0,
     {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xAB, 0xAB,
      0xFF, 0x7F, 0x21, 0x04, 0x00, 0x80, 0xAB, 0xAB},
     {248, 0, 0, 0, 248, 0, 0, 0, 248, 0, 0, 0,
      248, 248, 248, 8, 8, 8, 0, 0, 0, 0, 0, 0}},
    {"16bit_topdown", 3, 2, 16, 1,
     {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xAB, 0xAB,
      0xFF, 0x7F, 0x21, 0x04, 0x00, 0x80, 0xAB, 0xAB},
     {248, 248, 248, 8, 8, 8, 0, 0, 0, 0, 0, 0,
      248, 0, 0, 0, 248, 0, 0, 0, 248, 0, 0, 0}},
    /* Bit 15 and the low bits of each channel. */
    {"16bit_channels", 2, 1, 16, 0,
     {0x01, 0x84, 0x42, 0x08},
     {8, 0, 8, 16, 16, 16, 0, 0}},
};
// clang-format on

class PixelTest : public ZBsaveTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PixelTest, WritesTheRowsBottomRowFirst)
{
    const PixelCase &c = GetParam();
    Make(c.width, c.height, c.depth, c.topDown);
    ASSERT_EQ(ZBimage.info.biSizeImage, c.memory.size());
    memcpy(ZBimage.bits, c.memory.data(), c.memory.size());
    std::string path = dir.File("p.BMP");

    ASSERT_EQ(ZBsave(window, path.c_str(), &ZBimage), 1);

    Bytes file;
    ASSERT_TRUE(ReadFile(path, &file));
    ASSERT_EQ(file.size(), 54 + c.expected.size());
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()), c.expected);
    EXPECT_EQ(GetLe32(file.data() + 34), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, PixelTest, ::testing::ValuesIn(kPixels),
                         [](const ::testing::TestParamInfo<PixelCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ZBsaveTest, SavingReplacesAnExistingFileWhole)
{
    std::string path = WriteFile(dir.File("a.BMP"), kOldTarget);
    Make(3, 2, 8, 0);

    ASSERT_EQ(ZBsave(window, path.c_str(), &ZBimage), 1);

    Bytes file;
    ASSERT_TRUE(ReadFile(path, &file));
    EXPECT_EQ(file.size(), 1086u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.BMP"});
}

/* ---- Nothing to write ---- */

TEST_F(ZBsaveTest, NoPictureWritesNothing)
{
    std::string path = dir.File("a.BMP");
    EXPECT_EQ(ZBsave(window, path.c_str(), &ZBimage), 0);
    EXPECT_EQ(ZBsave16(window, path.c_str(), &ZBimage), 0);
    EXPECT_EQ(DriverBoxCount(), 0);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ZBsaveTest, Save16RefusesOtherDepthsSilently)
{
    Make(3, 2, 24, 0);
    std::string path = dir.File("a.BMP");
    EXPECT_EQ(ZBsave16(window, path.c_str(), &ZBimage), 0);
    EXPECT_EQ(DriverBoxCount(), 0);
    EXPECT_TRUE(Entries().empty());
}

/* ---- Failures ---- */

class OpenFailureTest : public ZBsaveTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpenFailureTest, MissingFolderGivesTheOpenBox)
{
    Make(3, 2, GetParam(), 0);
    std::string path = dir.File("missing/a.BMP");

    EXPECT_EQ(ZBsave(window, path.c_str(), &ZBimage), 0);

    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_EQ(std::string(DriverBoxAt(0)->text),
              "File Not Found : at open write file [" + path + "]");
    EXPECT_STREQ(DriverBoxAt(0)->caption, "oru-load");
    EXPECT_EQ(DriverBoxAt(0)->owner, window);
    EXPECT_EQ(std::string(titleText), "open write file [" + path + "]");
    EXPECT_TRUE(Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Depths, OpenFailureTest, ::testing::Values(8, 16),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "Depth" + std::to_string(info.param);
                         });

struct DiskCase {
    const char *name;
    int width;
    int height;
    int depth;
    int topDown;
    unsigned long limit;
};

void PrintTo(const DiskCase &c, std::ostream *os)
{
    *os << c.name;
}

/* The stdio buffer holds a few KiB: the large pictures meet the full disk
 * inside their writes, the small ones only at the final flush. */
// clang-format off
const DiskCase kDisks[] = {
    {"HeaderOf8bit", 200, 100, 8, 0, 0},
    {"PixelsOf8bit", 200, 100, 8, 0, 8192},
    {"CloseOf8bit", 3, 2, 8, 0, 1000},
    {"PixelsOf24bitTopDown", 300, 40, 24, 1, 9000},
    {"CloseOf24bitTopDown", 4, 3, 24, 1, 60},
    {"HeaderOf16bit", 300, 100, 16, 0, 0},
    {"PixelsOf16bit", 300, 100, 16, 1, 8192},
    {"CloseOf16bit", 3, 2, 16, 0, 50},
};
// clang-format on

class DiskFullTest : public ZBsaveTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskFullTest, KeepsTheOldFileAndLeavesNoTemporary)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file size limit (setrlimit) to fill the disk with";
#else
    const DiskCase &c = GetParam();
    std::string path = WriteFile(dir.File("a.BMP"), kOldTarget);
    Make(c.width, c.height, c.depth, c.topDown);
    FillPattern();
    BITMAPINFOHEADER infoBefore = ZBimage.info;

    int result;
    {
        FileSizeLimit limit(c.limit);
        result = ZBsave(window, path.c_str(), &ZBimage);
    }

    EXPECT_EQ(result, 0);
    ExpectWriteFailedKeeping(path, kOldTarget, "a.BMP");
    EXPECT_EQ(memcmp(&infoBefore, &ZBimage.info, sizeof infoBefore), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Limits, DiskFullTest, ::testing::ValuesIn(kDisks),
                         [](const ::testing::TestParamInfo<DiskCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ZBsaveTest, RowBufferShortageGivesTheMemoryBox)
{
    std::string path = WriteFile(dir.File("a.BMP"), kOldTarget);
    Make(3, 2, 16, 0);

    DriverFailMallocAt(1);
    int result = ZBsave(window, path.c_str(), &ZBimage);
    DriverFailMallocAt(0);

    EXPECT_EQ(result, 0);
    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_STREQ(DriverBoxAt(0)->text, "Memory allocation Error Not Enough Memory");
    Bytes file;
    ASSERT_TRUE(ReadFile(path, &file));
    EXPECT_EQ(file, kOldTarget);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.BMP"});
}

TEST_F(ZBsaveTest, FolderOfTheTargetsNameGivesTheOpenBoxBeforeAnythingIsWritten)
{
    std::string path = dir.File("a.BMP");
    ASSERT_TRUE(std::filesystem::create_directory(path));
    WriteFile(path + "/keep", kOldTarget);
    Make(3, 2, 8, 0);

    EXPECT_EQ(ZBsave(window, path.c_str(), &ZBimage), 0);

    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_EQ(std::string(DriverBoxAt(0)->text),
              "File Not Found : at open write file [" + path + "]");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.BMP"});
    Bytes kept;
    ASSERT_TRUE(ReadFile(path + "/keep", &kept));
    EXPECT_EQ(kept, kOldTarget);
}

/* Records no surface can hold but a caller could still hand over: their
 * file sizes do not fit the header's 32-bit fields, so nothing is made and
 * the pixel memory is never read. */
struct OversizeCase {
    const char *name;
    int depth;
    unsigned int width;
    unsigned int height;
    DWORD sizeImage;
};

void PrintTo(const OversizeCase &c, std::ostream *os)
{
    *os << c.name;
}

const OversizeCase kOversizes[] = {
    {"16bitRowsGrowPast4GiB", 16, 40000, 40000, 3200000000u},
    {"16bitRowOverflows", 16, 0x60000000u, 1, 0xC0000000u},
    {"8bitImagePlusHeaders", 8, 4, 0x3FFFFFF0u, 0xFFFFFFC0u},
    {"32bitRowBitsOverflow", 32, 0x08000000u, 1, 0},
};

class OversizeTest : public ZBsaveTest, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizeTest, IsRefusedBeforeAnyFileIsMade)
{
    const OversizeCase &c = GetParam();
    BYTE pixels[16] = {0};
    ZBimage.bitCount = c.depth;
    ZBimage.direction = 1;
    ZBimage.width = c.width;
    ZBimage.height = c.height;
    ZBimage.info.biSize = 40;
    ZBimage.info.biWidth = (LONG)c.width;
    ZBimage.info.biHeight = (LONG)c.height;
    ZBimage.info.biPlanes = 1;
    ZBimage.info.biBitCount = (WORD)c.depth;
    ZBimage.info.biSizeImage = c.sizeImage;
    ZBimage.info.biClrUsed = c.depth == 8 ? 256 : 0;
    ZBimage.bits = pixels;
    std::string path = dir.File("a.BMP");

    EXPECT_EQ(ZBsave(window, path.c_str(), &ZBimage), 0);

    ZBimage.bitCount = 0;
    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_EQ(std::string(DriverBoxAt(0)->text), "File Write Error : at write file [" + path + "]");
    EXPECT_TRUE(Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Records, OversizeTest, ::testing::ValuesIn(kOversizes),
                         [](const ::testing::TestParamInfo<OversizeCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
