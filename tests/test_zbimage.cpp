/* The image buffer: the surface ZBmake builds for each depth, the palette
 * and colour table, the release of old surfaces and the failure boxes. */
#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <string>

#include "compat/driver.h"
#include "zb/zb.h"

namespace {

class ZBimageTest : public ::testing::Test {
protected:
    HWND window = NULL;
    int baseObjects = 0;

    void SetUp() override
    {
        DriverReset();
        window = DriverTestWindow();
        memset(&ZBimage, 0, sizeof ZBimage);
        baseObjects = DriverLiveGdiObjects();
    }

    void TearDown() override
    {
        ZBfree(window, &ZBimage);
        ZBimage.bitCount = 0;
        EXPECT_EQ(DriverComplaintCount(), 0);
    }
};

/* Colours that differ in every channel, with a reserved byte ZBpalette must
 * overwrite where it owns the entry and leave alone elsewhere. */
void FillColors(ZBIMAGE *image, BYTE reserved)
{
    for (int i = 0; i < 256; i++) {
        image->colors[i].rgbBlue = (BYTE)i;
        image->colors[i].rgbGreen = (BYTE)(255 - i);
        image->colors[i].rgbRed = (BYTE)(i * 7);
        image->colors[i].rgbReserved = reserved;
    }
}

struct SurfaceCase {
    const char *name;
    int width;
    int height;
    int depth;
    int topDown;
    LONG biHeight;
    DWORD sizeImage;
    DWORD colorCount;
    int markedColors; /* entries whose reserved byte becomes 1 */
};

void PrintTo(const SurfaceCase &c, std::ostream *os)
{
    *os << c.name;
}

const SurfaceCase kSurfaces[] = {
    {"8bit_3x2", 3, 2, 8, 0, 2, 8, 256, 256},
    {"24bit_1x1", 1, 1, 24, 0, 1, 4, 0, 0},
    {"16bit_3x2", 3, 2, 16, 0, 2, 16, 0, 0},
    {"1bit_33x2", 33, 2, 1, 0, 2, 16, 0, 0},
    {"4bit_9x3", 9, 3, 4, 0, 3, 24, 16, 16},
    {"32bit_3x2", 3, 2, 32, 0, 2, 24, 0, 0},
    {"24bit_topdown_10x5", 10, 5, 24, 1, -5, 160, 0, 0},
    {"8bit_topdown_flag_7", 3, 2, 8, 7, -2, 8, 256, 256},
};

class SurfaceTest : public ZBimageTest, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(SurfaceTest, BuildsInfoAndSurfaceForTheDepth)
{
    const SurfaceCase &c = GetParam();
    FillColors(&ZBimage, 0x77);
    strcpy(ZBimage.sourcePath, "pictures/a.BIN");
    ZBimage.imageCount = 3;
    ZBimage.imageIndex = 2;

    ASSERT_EQ(ZBmake(window, &ZBimage, c.width, c.height, c.depth, c.topDown), 1);

    EXPECT_EQ(ZBimage.bitCount, c.depth);
    EXPECT_EQ(ZBimage.direction, c.topDown ? -1 : 1);
    EXPECT_EQ(ZBimage.width, (unsigned)c.width);
    EXPECT_EQ(ZBimage.height, (unsigned)c.height);

    const BITMAPINFOHEADER &info = ZBimage.info;
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, c.width);
    EXPECT_EQ(info.biHeight, c.biHeight);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, c.depth);
    EXPECT_EQ(info.biCompression, 0u);
    EXPECT_EQ(info.biSizeImage, c.sizeImage);
    EXPECT_EQ(info.biXPelsPerMeter, 0);
    EXPECT_EQ(info.biYPelsPerMeter, 0);
    EXPECT_EQ(info.biClrUsed, c.colorCount);
    EXPECT_EQ(info.biClrImportant, c.colorCount);

    EXPECT_NE(ZBimage.memDc, (HDC)NULL);
    EXPECT_NE(ZBimage.dib, (HBITMAP)NULL);
    EXPECT_NE(ZBimage.oldBitmap, (HBITMAP)NULL);
    EXPECT_NE(ZBimage.oldBitmap, ZBimage.dib);
    EXPECT_EQ(ZBimage.palette != NULL, c.colorCount != 0);
    ASSERT_NE(ZBimage.bits, (BYTE *)NULL);
    /* The whole image size is pixel memory (a sanitizer build checks it). */
    ZBimage.bits[0] = 0x11;
    ZBimage.bits[c.sizeImage - 1] = 0x22;

    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ZBimage.colors[i].rgbBlue, (BYTE)i);
        EXPECT_EQ(ZBimage.colors[i].rgbGreen, (BYTE)(255 - i));
        EXPECT_EQ(ZBimage.colors[i].rgbRed, (BYTE)(i * 7));
        EXPECT_EQ(ZBimage.colors[i].rgbReserved, i < c.markedColors ? 1 : 0x77);
    }

    EXPECT_STREQ(ZBimage.sourcePath, "pictures/a.BIN");
    EXPECT_EQ(ZBimage.imageCount, 3);
    EXPECT_EQ(ZBimage.imageIndex, 2);
    EXPECT_EQ(DriverBoxCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, SurfaceTest, ::testing::ValuesIn(kSurfaces),
                         [](const ::testing::TestParamInfo<SurfaceCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ZBimageTest, RemakeReleasesTheOldSurfaceFirst)
{
    ASSERT_EQ(ZBmake(window, &ZBimage, 3, 2, 8, 0), 1);
    int with8bit = DriverLiveGdiObjects();
    EXPECT_EQ(with8bit - baseObjects, 3); /* DC, section, palette */

    ASSERT_EQ(ZBmake(window, &ZBimage, 1, 1, 24, 0), 1);
    EXPECT_EQ(ZBimage.palette, (HPALETTE)NULL);
    EXPECT_EQ(ZBimage.bitCount, 24);
    EXPECT_EQ(DriverLiveGdiObjects(), with8bit - 1);

    /* Many remakes leave exactly one surface. */
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(ZBmake(window, &ZBimage, 5 + i, 4, i % 2 ? 8 : 4, i % 3), 1);
    EXPECT_EQ(DriverLiveGdiObjects(), with8bit);

    ZBfree(window, &ZBimage);
    EXPECT_EQ(DriverLiveGdiObjects(), baseObjects);
}

TEST_F(ZBimageTest, PaletteIsReplacedNotLeaked)
{
    ASSERT_EQ(ZBmake(window, &ZBimage, 4, 4, 8, 0), 1);
    int live = DriverLiveGdiObjects();
    HPALETTE palette = ZBpalette(&ZBimage);
    EXPECT_NE(palette, (HPALETTE)NULL);
    EXPECT_EQ(ZBimage.palette, palette);
    EXPECT_EQ(DriverLiveGdiObjects(), live);
}

DWORD Rgb(const RGBQUAD &color)
{
    return (DWORD)color.rgbRed << 16 | (DWORD)color.rgbGreen << 8 | color.rgbBlue;
}

/* What the surface shows at (x, 0) once copied into the window. */
DWORD Shown(HWND window, int x)
{
    HDC dc = GetDC(window);
    BitBlt(dc, 0, 0, (int)ZBimage.width, (int)ZBimage.height, ZBimage.memDc, 0, 0, SRCCOPY);
    ReleaseDC(window, dc);
    return DriverClientPixel(window, x, 0);
}

TEST_F(ZBimageTest, SurfaceTakesTheColourTableAndItsUpdates)
{
    FillColors(&ZBimage, 0);
    ASSERT_EQ(ZBmake(window, &ZBimage, 2, 1, 8, 0), 1);
    ZBimage.bits[0] = 5;
    ZBimage.bits[1] = 200;
    EXPECT_EQ(Shown(window, 0), Rgb(ZBimage.colors[5]));
    EXPECT_EQ(Shown(window, 1), Rgb(ZBimage.colors[200]));

    /* An entry far past the first 16 is loaded again too. */
    ZBimage.colors[200].rgbRed = 0x12;
    ZBimage.colors[200].rgbGreen = 0x34;
    ZBimage.colors[200].rgbBlue = 0x56;
    ZBpalette(&ZBimage);
    EXPECT_EQ(Shown(window, 1), 0x123456u);
    EXPECT_EQ(Shown(window, 0), Rgb(ZBimage.colors[5]));
}

TEST_F(ZBimageTest, PaletteChangesNothingForDepthsWithoutOne)
{
    const int depths[] = {1, 16, 24, 32};
    for (int depth : depths) {
        SCOPED_TRACE(depth);
        FillColors(&ZBimage, 0x33);
        ASSERT_EQ(ZBmake(window, &ZBimage, 2, 2, depth, 0), 1);
        ZBIMAGE before;
        memcpy(&before, &ZBimage, sizeof before);
        int live = DriverLiveGdiObjects();

        EXPECT_EQ(ZBpalette(&ZBimage), (HPALETTE)NULL);
        EXPECT_EQ(memcmp(&before, &ZBimage, sizeof before), 0);
        EXPECT_EQ(DriverLiveGdiObjects(), live);
    }
}

TEST_F(ZBimageTest, FreeOnAnEmptyRecordChangesNothing)
{
    ZBimage.width = 7;
    ZBimage.height = 9;
    strcpy(ZBimage.sourcePath, "b.BIN");
    ZBIMAGE before;
    memcpy(&before, &ZBimage, sizeof before);

    EXPECT_EQ(ZBfree(window, &ZBimage), 1);
    EXPECT_EQ(memcmp(&before, &ZBimage, sizeof before), 0);
}

TEST_F(ZBimageTest, FreeReleasesEveryHandleAndKeepsTheRest)
{
    FillColors(&ZBimage, 0);
    strcpy(ZBimage.sourcePath, "c.BIN");
    ZBimage.imageCount = 1;
    ZBimage.imageIndex = 1;
    ASSERT_EQ(ZBmake(window, &ZBimage, 5, 3, 8, 1), 1);
    ZBIMAGE before;
    memcpy(&before, &ZBimage, sizeof before);

    EXPECT_EQ(ZBfree(window, &ZBimage), 1);

    EXPECT_EQ(ZBimage.memDc, (HDC)NULL);
    EXPECT_EQ(ZBimage.dib, (HBITMAP)NULL);
    EXPECT_EQ(ZBimage.oldBitmap, (HBITMAP)NULL);
    EXPECT_EQ(ZBimage.palette, (HPALETTE)NULL);
    EXPECT_EQ(ZBimage.bitCount, 8);
    EXPECT_EQ(ZBimage.direction, -1);
    EXPECT_EQ(ZBimage.width, 5u);
    EXPECT_EQ(ZBimage.height, 3u);
    EXPECT_EQ(memcmp(&before.info, &ZBimage.info, sizeof before.info), 0);
    EXPECT_EQ(memcmp(before.colors, ZBimage.colors, sizeof before.colors), 0);
    EXPECT_STREQ(ZBimage.sourcePath, "c.BIN");
    EXPECT_EQ(DriverLiveGdiObjects(), baseObjects);
    ZBimage.bitCount = 0;
}

enum Failure { FAIL_DC, FAIL_SECTION, FAIL_NONE };

struct FailureCase {
    const char *name;
    Failure armed;
    int width;
    int height;
    int depth;
    const char *text;
    DWORD sizeImage; /* what info says of the refused picture's rows */
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

// As the user reads them: the Windows build's own words are code page 932
// bytes, which reach the box as UTF-16.
const char kDcText[] = u8"内部エラーです（CreateCompatibleDC in ZBmake）";
const char kSectionText[] = u8"内部エラーです（CreateDIBSection in ZBmake）";

const FailureCase kFailures[] = {
    {"CompatibleDC", FAIL_DC, 3, 2, 8, kDcText, 8},
    {"DIBSection", FAIL_SECTION, 3, 2, 8, kSectionText, 8},
    {"Depth2", FAIL_NONE, 3, 2, 2, kSectionText, 8},
    {"Depth0", FAIL_NONE, 3, 2, 0, kSectionText, 0},
    {"Depth7", FAIL_NONE, 5, 2, 7, kSectionText, 16},
    {"WidthZero", FAIL_NONE, 0, 2, 8, kSectionText, 0},
    {"HeightNegative", FAIL_NONE, 3, -1, 24, kSectionText, 0},
    // Sizes no 32-bit field can hold are 0.
    {"RowTimesHeightOverflows", FAIL_NONE, 0x10000, 0x10000, 8, kSectionText, 0},
    {"RowBitsOverflow", FAIL_NONE, 0x7FFFFFFF, 1, 32, kSectionText, 0},
};

class FailureTest : public ZBimageTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ShowsItsBoxAndLeavesTheRecordEmpty)
{
    const FailureCase &c = GetParam();
    /* A picture held before must be gone too, not kept. */
    ASSERT_EQ(ZBmake(window, &ZBimage, 4, 4, 8, 0), 1);

    if (c.armed == FAIL_DC)
        DriverFailNextCompatibleDC();
    if (c.armed == FAIL_SECTION)
        DriverFailNextDIBSection();

    EXPECT_EQ(ZBmake(window, &ZBimage, c.width, c.height, c.depth, 0), 0);

    EXPECT_EQ(ZBimage.bitCount, 0);
    EXPECT_EQ(ZBimage.memDc, (HDC)NULL);
    EXPECT_EQ(ZBimage.dib, (HBITMAP)NULL);
    EXPECT_EQ(ZBimage.oldBitmap, (HBITMAP)NULL);
    EXPECT_EQ(ZBimage.palette, (HPALETTE)NULL);
    /* The borrowed window DC and the memory DC went back. */
    EXPECT_EQ(DriverLiveGdiObjects(), baseObjects);
    /* info describes the picture that was asked for, not the one before. */
    EXPECT_EQ(ZBimage.info.biWidth, c.width);
    EXPECT_EQ(ZBimage.info.biHeight, c.height);
    EXPECT_EQ(ZBimage.info.biBitCount, (WORD)c.depth);
    EXPECT_EQ(ZBimage.info.biSizeImage, c.sizeImage);

    ASSERT_EQ(DriverBoxCount(), 1);
    const DriverBox *box = DriverBoxAt(0);
    EXPECT_STREQ(box->text, c.text);
    EXPECT_STREQ(box->caption, "Error!");
    EXPECT_EQ(box->style, (UINT)(MB_OK | MB_ICONERROR));
    EXPECT_EQ(box->owner, window);

    /* The record is usable again afterwards. */
    EXPECT_EQ(ZBmake(window, &ZBimage, 2, 2, 24, 0), 1);
    EXPECT_EQ(DriverBoxCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
