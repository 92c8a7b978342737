// Drawing the picture into the client area, and fitting the window to it.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <ostream>
#include <string>

#include "driver.h"
#include "load/load.h"
#include "testkit.h"
#include "zb/zb.h"

namespace {

const unsigned int NEVER = 0xFFFFFFFFu; // the last-drawn size at start

// ---- The arithmetic: which path, the ratio, the drawn size, the fill ----

struct MeasureCase {
    const char *what;
    unsigned int width, height;
    long clientWidth, clientHeight;
    int mode;
    unsigned int lastWidth, lastHeight;
    int kind;
    unsigned int drawnWidth, drawnHeight;
    int fill;
};

const MeasureCase measureCases[] = {
    // The double nearest to 1/3 lies below it, so the product stays below
    // 100 in extended precision (a double product would round to 100).
    {"300x300 shrunk into 100x100", 300, 300, 100, 100, SCALE_SHRINK, NEVER, NEVER, ZBDRAW_STRETCH,
     99, 99, 1},
    {"300x300 scaled into 100x100", 300, 300, 100, 100, SCALE_ALWAYS, NEVER, NEVER, ZBDRAW_STRETCH,
     99, 99, 1},
    {"800x600 limited by the height", 800, 600, 640, 461, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_STRETCH, 614, 460, 1},
    {"50x50 enlarged into 100x80", 50, 50, 100, 80, SCALE_ALWAYS, NEVER, NEVER, ZBDRAW_STRETCH, 80,
     80, 1},
    {"50x50 fits, so shrink copies", 50, 50, 100, 80, SCALE_SHRINK, NEVER, NEVER, ZBDRAW_COPY, 50,
     50, 1},
    {"1280x960 halved", 1280, 960, 640, 480, SCALE_SHRINK, NEVER, NEVER, ZBDRAW_STRETCH, 640, 480,
     1},
    {"exact fit copies under shrink", 640, 480, 640, 480, SCALE_SHRINK, NEVER, NEVER, ZBDRAW_COPY,
     640, 480, 1},
    {"ratio exactly 1.0 copies", 640, 480, 640, 480, SCALE_ALWAYS, NEVER, NEVER, ZBDRAW_COPY, 640,
     480, 1},
    {"one side too large shrinks", 641, 10, 640, 480, SCALE_SHRINK, NEVER, NEVER, ZBDRAW_STRETCH,
     640, 9, 1},
    {"no scaling leaves a large picture whole", 1000, 900, 100, 100, SCALE_NONE, NEVER, NEVER,
     ZBDRAW_COPY, 1000, 900, 1},
    {"zero client area shrinks to nothing", 100, 100, 0, 0, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_STRETCH, 0, 0, 1},
    {"zero client area under always-scale", 100, 100, 0, 0, SCALE_ALWAYS, 5, 5, ZBDRAW_STRETCH, 0,
     0, 1},
    {"unknown mode 3 draws nothing", 10, 10, 640, 480, 3, NEVER, NEVER, ZBDRAW_NOTHING, 0, 0, 0},
    {"unknown mode -1 draws nothing", 10, 10, 640, 480, -1, NEVER, NEVER, ZBDRAW_NOTHING, 0, 0, 0},

    // The fill: only when the new drawing is smaller than the last in
    // either direction.
    {"same picture again does not fill", 300, 300, 640, 480, SCALE_SHRINK, 300, 300, ZBDRAW_COPY,
     300, 300, 0},
    {"narrower than the last fills", 200, 300, 640, 480, SCALE_SHRINK, 300, 300, ZBDRAW_COPY, 200,
     300, 1},
    {"lower than the last fills", 300, 100, 640, 480, SCALE_SHRINK, 300, 300, ZBDRAW_COPY, 300, 100,
     1},
    {"larger than the last does not fill", 400, 400, 640, 480, SCALE_SHRINK, 300, 300, ZBDRAW_COPY,
     400, 400, 0},
    {"wider but lower fills", 400, 200, 640, 480, SCALE_SHRINK, 300, 300, ZBDRAW_COPY, 400, 200, 1},
    // 99.99... is compared, not 99: against a last drawing of 100 it fills,
    // against the same 99 x 99 drawing it does not.
    {"product below the last 100 fills", 300, 300, 100, 100, SCALE_SHRINK, 100, 100, ZBDRAW_STRETCH,
     99, 99, 1},
    {"redrawing 99x99 does not fill", 300, 300, 100, 100, SCALE_SHRINK, 99, 99, ZBDRAW_STRETCH, 99,
     99, 0},
};

void PrintTo(const MeasureCase &c, std::ostream *out)
{
    *out << c.what;
}

class Measure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(Measure, PathSizeAndFill)
{
    const MeasureCase &c = GetParam();
    ZBDRAWPLAN plan;
    ZBmeasure(c.width, c.height, c.clientWidth, c.clientHeight, c.mode, c.lastWidth, c.lastHeight,
              &plan);
    EXPECT_EQ(c.kind, plan.kind) << c.what;
    if (c.kind != ZBDRAW_NOTHING) {
        EXPECT_EQ(c.drawnWidth, plan.width) << c.what;
        EXPECT_EQ(c.drawnHeight, plan.height) << c.what;
    }
    EXPECT_EQ(c.fill, plan.fill) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Measure, ::testing::ValuesIn(measureCases));

TEST(MeasureRatio, IsTheDoubleNearestToTheSmallerQuotient)
{
    ZBDRAWPLAN plan;

    ZBmeasure(1280, 960, 640, 480, SCALE_SHRINK, NEVER, NEVER, &plan);
    EXPECT_EQ(0.5, plan.ratio);

    ZBmeasure(800, 600, 640, 461, SCALE_SHRINK, NEVER, NEVER, &plan);
    EXPECT_EQ(461.0 / 600.0, plan.ratio);

    ZBmeasure(50, 50, 100, 80, SCALE_ALWAYS, NEVER, NEVER, &plan);
    EXPECT_EQ(1.6, plan.ratio);

    ZBmeasure(300, 300, 100, 100, SCALE_ALWAYS, NEVER, NEVER, &plan);
    EXPECT_EQ(1.0 / 3.0, plan.ratio);
    EXPECT_LT(plan.ratio * 3.0L, 1.0L);
}

// ---- Drawing into a memory DC, whose pixels a test can read ----

const DWORD RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF;
const DWORD WHITE = 0xFFFFFF, CYAN = 0x00FFFF, MAGENTA = 0xFF00FF, BLACK = 0x000000;

// The drawing area: a 640 x 480 client area, as the test window has.
const int AREA_WIDTH = 640, AREA_HEIGHT = 480;

class Draw : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriverReset();
        memset(&ZBimage, 0, sizeof(ZBimage));
        window = DriverTestWindow();
        lastDrawWidth = NEVER;
        lastDrawHeight = NEVER;
        scaleMode = SCALE_SHRINK;
        syncWindow = 0;

        // 32 bits per pixel, top-down: a pixel reads as 0x00RRGGBB.
        screen.reset(new MemorySection(MakeSectionInfo(AREA_WIDTH, -AREA_HEIGHT, 32)));
        ASSERT_NE(nullptr, screen->bits);
        target = screen->dc;
        pixels = (const DWORD *)screen->bits;
        targetObjects = DriverLiveGdiObjects();
    }

    void TearDown() override
    {
        ZBfree(window, &ZBimage);
        screen.reset();
        scaleMode = SCALE_SHRINK;
        syncWindow = 0;
    }

    // The picture drawn into the memory DC over a drawing area of that size.
    void DrawArea(int width = AREA_WIDTH, int height = AREA_HEIGHT)
    {
        RECT area = {0, 0, width, height};
        GdiFlush();
        ZBdrawDC(target, &area, &ZBimage);
        GdiFlush();
    }

    // A 3 x 2 picture with six colours, none of them black:
    //   red   green blue     (top row)
    //   white cyan  magenta
    void LoadSixColours()
    {
        size_t row = RowSize(3, 24);
        Bytes raw(row * 2, 0);
        PutPixel24(&raw, 0, WHITE); // rows are stored bottom-up
        PutPixel24(&raw, 3, CYAN);
        PutPixel24(&raw, 6, MAGENTA);
        PutPixel24(&raw, row + 0, RED);
        PutPixel24(&raw, row + 3, GREEN);
        PutPixel24(&raw, row + 6, BLUE);
        Load(MakeBin(3, 2, 24, raw));
    }

    // A width x height picture of one colour.
    void LoadPlain(int width, int height, DWORD rgb) { Load(PlainBin24(width, height, rgb)); }

    void Load(const Bytes &bin)
    {
        std::string path = WriteFile(dir.File("p.bin"), bin);
        ASSERT_EQ(1, LoadBin(window, &ZBimage, path.c_str(), 1));
    }

    // Something drawn before: a white square outside any picture.
    void PaintWhite(int left, int top, int right, int bottom)
    {
        RECT rect = {left, top, right, bottom};
        FillRect(target, &rect, (HBRUSH)GetStockObject(WHITE_BRUSH));
    }

    DWORD Pixel(int x, int y)
    {
        GdiFlush();
        return pixels[y * AREA_WIDTH + x] & 0xFFFFFF;
    }

    TempDir dir;
    HWND window = NULL;
    std::unique_ptr<MemorySection> screen;
    HDC target = NULL;
    const DWORD *pixels = NULL;
    int targetObjects = 0; // the memory DC and its bitmap
};

TEST_F(Draw, UnscaledPictureLandsTopLeftTheRightWayUp)
{
    LoadSixColours();
    PaintWhite(0, 0, 640, 480);

    DrawArea();

    // clang-format off
    const struct {
        int x, y;
        DWORD rgb;
    } expected[] = {
        {0, 0, RED},   {1, 0, GREEN}, {2, 0, BLUE},    {0, 1, WHITE}, {1, 1, CYAN},
        {2, 1, MAGENTA},
        // The first drawing after start fills the client area black.
        {3, 0, BLACK}, {0, 2, BLACK}, {639, 479, BLACK},
    };
    // clang-format on
    for (const auto &e : expected)
        EXPECT_EQ(e.rgb, Pixel(e.x, e.y)) << e.x << "," << e.y;
    EXPECT_EQ(3u, lastDrawWidth);
    EXPECT_EQ(2u, lastDrawHeight);
}

TEST_F(Draw, AlwaysScaleEnlargesByRepeatingPixels)
{
    // red green / blue white, enlarged 240 times (480 / 2 limits).
    size_t row = RowSize(2, 24);
    Bytes raw(row * 2, 0);
    PutPixel24(&raw, 0, BLUE);
    PutPixel24(&raw, 3, WHITE);
    PutPixel24(&raw, row, RED);
    PutPixel24(&raw, row + 3, GREEN);
    Load(MakeBin(2, 2, 24, raw));
    scaleMode = SCALE_ALWAYS;

    DrawArea();

    // clang-format off
    const struct {
        int x, y;
        DWORD rgb;
    } expected[] = {
        {0, 0, RED},      {239, 239, RED},   {240, 0, GREEN}, {479, 239, GREEN},
        {0, 240, BLUE},   {239, 479, BLUE},  {240, 240, WHITE}, {479, 479, WHITE},
        {480, 0, BLACK},  {639, 479, BLACK},
    };
    // clang-format on
    for (const auto &e : expected)
        EXPECT_EQ(e.rgb, Pixel(e.x, e.y)) << e.x << "," << e.y;
    EXPECT_EQ(480u, lastDrawWidth);
    EXPECT_EQ(480u, lastDrawHeight);
}

TEST_F(Draw, LargePictureIsShrunkIntoTheClientArea)
{
    // 1280 x 960, the left half red and the right half green, in 640 x 480.
    size_t row = RowSize(1280, 24);
    Bytes raw(row * 960, 0);
    for (int y = 0; y < 960; y++)
        for (int x = 0; x < 1280; x++)
            PutPixel24(&raw, y * row + x * 3, x < 640 ? RED : GREEN);
    Load(MakeBin(1280, 960, 24, raw));

    DrawArea();

    EXPECT_EQ(RED, Pixel(0, 0));
    EXPECT_EQ(RED, Pixel(319, 479));
    EXPECT_EQ(GREEN, Pixel(320, 0));
    EXPECT_EQ(GREEN, Pixel(639, 479));
    EXPECT_EQ(640u, lastDrawWidth);
    EXPECT_EQ(480u, lastDrawHeight);
}

// Unscaled and enlarged drawings are what the platform draws, pixel for
// pixel: destination pixel i shows source pixel ceil((2i + 1) * S / (2 * D))
// - 1, the one under its centre, a tie going to the lower one. Each source
// pixel has its own colour, so any pixel from the wrong place shows.
struct PlaceCase {
    const char *what;
    int width, height, depth;
    int mode;
    int areaWidth, areaHeight;
};

void PrintTo(const PlaceCase &c, std::ostream *out)
{
    *out << c.what;
}

const PlaceCase placeCases[] = {
    {"50x50 enlarged into 433x433", 50, 50, 24, SCALE_ALWAYS, 433, 433},
    {"2x2 into 3x3, a tie at the middle", 2, 2, 24, SCALE_ALWAYS, 3, 480},
    {"17x13 enlarged into 100x100", 17, 13, 24, SCALE_ALWAYS, 100, 100},
    {"123x77 enlarged into the whole area", 123, 77, 24, SCALE_ALWAYS, 640, 480},
    {"3x7 enlarged 68 times", 3, 7, 24, SCALE_ALWAYS, 640, 480},
    {"8-bit 45x31 enlarged into the whole area", 45, 31, 8, SCALE_ALWAYS, 640, 480},
    {"37x29 unscaled", 37, 29, 24, SCALE_NONE, 640, 480},
    {"8-bit 250x150 unscaled", 250, 150, 8, SCALE_SHRINK, 640, 480},
    {"8-bit 45x31 unscaled", 45, 31, 8, SCALE_NONE, 640, 480},
    {"8-bit 250x150 enlarged", 250, 150, 8, SCALE_ALWAYS, 640, 480},
};

// The colour of source pixel (x, y): for 24 bits its place in the channels,
// for 8 bits a gray entry that changes by one with each column (the BIN
// coding has no index 255).
DWORD PlaceColour(int depth, int x, int y)
{
    if (depth == 8) {
        DWORD gray = (DWORD)(x + 3 * y) % 255;
        return gray * 0x010101;
    }
    return ((DWORD)(x & 255) << 16) | ((DWORD)((x >> 8) | ((y >> 8) << 4)) << 8) | (y & 255);
}

long SourceOf(long i, long drawn, long size)
{
    long long twice = 2LL * drawn;
    return (long)(((2LL * i + 1) * size + twice - 1) / twice - 1);
}

class Place : public Draw, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(Place, EveryPixelComesFromUnderItsCentre)
{
    const PlaceCase &c = GetParam();
    size_t row = RowSize(c.width, c.depth);
    Bytes raw(row * (size_t)c.height, 0);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            size_t at = (size_t)(c.height - 1 - y) * row; // rows are stored bottom-up
            if (c.depth == 8)
                raw[at + (size_t)x] = (uint8_t)PlaceColour(8, x, y);
            else
                PutPixel24(&raw, at + (size_t)x * 3, PlaceColour(24, x, y));
        }
    Load(MakeBin(c.width, c.height, c.depth, raw));
    scaleMode = c.mode;
    ZBDRAWPLAN plan;
    ZBmeasure((unsigned)c.width, (unsigned)c.height, c.areaWidth, c.areaHeight, c.mode, NEVER,
              NEVER, &plan);
    ASSERT_NE(ZBDRAW_NOTHING, plan.kind);
    PaintWhite(0, 0, AREA_WIDTH, AREA_HEIGHT);

    DrawArea(c.areaWidth, c.areaHeight);

    long drawnWidth = (long)plan.width, drawnHeight = (long)plan.height;
    int wrong = 0;
    for (long y = 0; y < drawnHeight; y++)
        for (long x = 0; x < drawnWidth; x++) {
            DWORD want = PlaceColour(c.depth, (int)SourceOf(x, drawnWidth, c.width),
                                     (int)SourceOf(y, drawnHeight, c.height));
            DWORD got = Pixel((int)x, (int)y);
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got
                              << " instead of " << want;
        }
    EXPECT_EQ(0, wrong) << "of " << drawnWidth * drawnHeight;
    // Beside the drawing, the fill of the first drawing.
    if (drawnWidth < c.areaWidth) {
        EXPECT_EQ(BLACK, Pixel((int)drawnWidth, 0));
    }
    if (drawnHeight < c.areaHeight) {
        EXPECT_EQ(BLACK, Pixel(0, (int)drawnHeight));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Place, ::testing::ValuesIn(placeCases));

// A shrunk picture is averaged, on the real system as here: a smooth ramp
// stays smooth. Combining with AND would draw dark lines where a value
// crosses a bit boundary (0x7F beside 0x80 gives 0).
TEST_F(Draw, ShrunkRampStaysSmooth)
{
    const int W = 1000, H = 300;
    size_t row = RowSize(W, 24);
    Bytes raw(row * H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            DWORD v = (DWORD)(x * 255 / (W - 1));
            PutPixel24(&raw, y * row + x * 3, v << 16 | (255 - v) << 8 | v);
        }
    Load(MakeBin(W, H, 24, raw));

    DrawArea(300, 300); // 0.3 times, 299 pixels wide
    ASSERT_EQ(299u, lastDrawWidth);

    int worst = 0;
    for (int x = 0; x < 299; x++) {
        // The source columns under destination column x are near
        // x / 0.3 + 1.17; their value rises 0.255 per column.
        double centre = (x + 0.5) / 0.3 - 0.5;
        int want = (int)(centre * 255 / (W - 1) + 0.5);
        DWORD got = Pixel(x, 45);
        int red = (int)(got >> 16), green = (int)((got >> 8) & 255), blue = (int)(got & 255);
        int off = abs(red - want) > abs(blue - want) ? abs(red - want) : abs(blue - want);
        off = abs(green - (255 - want)) > off ? abs(green - (255 - want)) : off;
        worst = off > worst ? off : worst;
    }
    EXPECT_LE(worst, 2);
}

TEST_F(Draw, FillsOnlyWhenTheDrawingShrinks)
{
    LoadPlain(8, 8, RED);
    DrawArea();

    // The same picture again: what lies beside it stays.
    PaintWhite(100, 100, 110, 110);
    DrawArea();
    EXPECT_EQ(WHITE, Pixel(105, 105));

    // A larger one: still no fill.
    LoadPlain(9, 8, GREEN);
    DrawArea();
    EXPECT_EQ(WHITE, Pixel(105, 105));
    EXPECT_EQ(GREEN, Pixel(8, 7));

    // A lower one: the client area is cleared first.
    LoadPlain(9, 7, BLUE);
    DrawArea();
    EXPECT_EQ(BLACK, Pixel(105, 105));
    EXPECT_EQ(BLACK, Pixel(0, 7));
    EXPECT_EQ(BLUE, Pixel(8, 6));
}

TEST_F(Draw, UnknownScaleModeDrawsNothing)
{
    LoadSixColours();
    PaintWhite(0, 0, 640, 480);
    scaleMode = 3;

    DrawArea();

    EXPECT_EQ(WHITE, Pixel(0, 0));
    EXPECT_EQ(WHITE, Pixel(639, 479));
    EXPECT_EQ(NEVER, lastDrawWidth);
    EXPECT_EQ(NEVER, lastDrawHeight);
}

TEST_F(Draw, NoPictureDrawsNothing)
{
    PaintWhite(0, 0, 640, 480);

    DrawArea();

    EXPECT_EQ(WHITE, Pixel(0, 0));
    EXPECT_EQ(NEVER, lastDrawWidth);
}

// The palette is selected back out of both device contexts after each
// drawing, so the image buffer can delete it: nothing is left behind.
TEST_F(Draw, PaletteIsSelectedNowhereAfterDrawing)
{
    Bytes raw(RowSize(2, 8) * 2, 0);
    raw[0] = 200;
    Load(MakeBin(2, 2, 8, raw));
    ASSERT_NE(nullptr, ZBimage.palette);

    DrawArea();
    EXPECT_EQ(0xC8C8C8u, Pixel(0, 1)); // gray entry 200, bottom-left

    ZBfree(window, &ZBimage);
    EXPECT_EQ(targetObjects, DriverLiveGdiObjects());
}

TEST_F(Draw, ShrunkDrawingComesOutOnePixelShort)
{
    PaintWhite(0, 0, 640, 480);
    LoadPlain(300, 300, RED);

    DrawArea(100, 100);

    EXPECT_EQ(RED, Pixel(0, 0));
    EXPECT_EQ(RED, Pixel(98, 98));
    EXPECT_EQ(BLACK, Pixel(99, 0));
    EXPECT_EQ(BLACK, Pixel(0, 99));
    // The fill keeps to the drawing area.
    EXPECT_EQ(WHITE, Pixel(100, 0));
    EXPECT_EQ(WHITE, Pixel(0, 100));
    EXPECT_EQ(99u, lastDrawWidth);
    EXPECT_EQ(99u, lastDrawHeight);
}

TEST_F(Draw, ZeroClientAreaDrawsNothingAndRemembersZero)
{
    PaintWhite(0, 0, 640, 480);
    LoadPlain(8, 8, RED);

    DrawArea(0, 0);

    EXPECT_EQ(WHITE, Pixel(0, 0));
    EXPECT_EQ(0u, lastDrawWidth);
    EXPECT_EQ(0u, lastDrawHeight);
}

// ZBdraw: the same drawing inside the window's own DC, over its client
// area. It reads the in-memory screen, so it is left out under Wine.
class DrawWindow : public Draw {};

TEST_F(DrawWindow, DrawsIntoTheClientAreaWhatTheDCGets)
{
    LoadSixColours();
    PaintWhite(0, 0, 640, 480);

    EXPECT_EQ(1, ZBdraw(window, &ZBimage));
    lastDrawWidth = NEVER;
    lastDrawHeight = NEVER;
    DrawArea();

    int differ = 0;
    for (int y = 0; y < AREA_HEIGHT; y++)
        for (int x = 0; x < AREA_WIDTH; x++)
            differ += DriverClientPixel(window, x, y) != Pixel(x, y);
    EXPECT_EQ(0, differ);
    EXPECT_EQ(RED, DriverClientPixel(window, 0, 0));
    EXPECT_EQ(MAGENTA, DriverClientPixel(window, 2, 1));
}

TEST_F(DrawWindow, NoPictureLeavesTheClientArea)
{
    RECT rect = {0, 0, 640, 480};
    HDC dc = GetDC(window);
    FillRect(dc, &rect, (HBRUSH)GetStockObject(WHITE_BRUSH));
    ReleaseDC(window, dc);

    EXPECT_EQ(1, ZBdraw(window, &ZBimage));

    EXPECT_EQ(WHITE, DriverClientPixel(window, 0, 0));
    EXPECT_EQ(NEVER, lastDrawWidth);
}

// ZBfit acts only when syncWindow is exactly 1; then the client area has
// the picture's size and the window has not moved.
class Fit : public Draw, public ::testing::WithParamInterface<int> {};

TEST_P(Fit, ClientAreaOfThePictureWhereTheWindowStands)
{
    syncWindow = GetParam();
    SetWindowPos(window, NULL, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT before;
    GetWindowRect(window, &before);
    LoadPlain(320, 200, RED);

    ZBfit(window, &ZBimage);

    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    EXPECT_EQ(30, outer.left);
    EXPECT_EQ(20, outer.top);
    if (GetParam() == 1) {
        EXPECT_EQ(320, client.right);
        EXPECT_EQ(200, client.bottom);
    } else {
        EXPECT_EQ(before.right, outer.right);
        EXPECT_EQ(before.bottom, outer.bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(SyncValues, Fit, ::testing::Values(1, 0, 2, -1));

TEST_F(Draw, FitWithoutAPictureLeavesTheWindow)
{
    syncWindow = 1;
    RECT before, after;
    GetWindowRect(window, &before);

    ZBfit(window, &ZBimage);

    GetWindowRect(window, &after);
    EXPECT_EQ(before.right, after.right);
    EXPECT_EQ(before.bottom, after.bottom);
}

} // namespace
