// The in-memory Win32 layer's own behaviour where it can go wrong: character
// stepping in UTF-8, the sections it refuses, and the pixels that block
// transfers put on a window's client area. What the real API does alike is
// checked in test_win32_facts.cpp, which runs under Wine too.
#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "internal.h"
#include "testkit.h"

namespace {

class Compat : public ::testing::Test {
protected:
    void SetUp() override { DriverReset(); }
    void TearDown() override
    {
        EXPECT_EQ(DriverComplaintCount(), 0);
        DriverReset();
    }
};

struct StepCase {
    UINT codePage;
    const char *text;
    const char *steps;
};

// The real API steps UTF-8 byte by byte; this layer steps its characters,
// so that the program's cuts and splits keep them whole here too.
TEST_F(Compat, CharNextStepsWholeCharacters)
{
    const StepCase cases[] = {
        {65001, "a\xC3\xA9z", "1 3 4 "},   // é
        {65001, "\xE8\xA1\xA8\\", "3 4 "}, // 表 in UTF-8
        {65001, "\xF0\x9F\x98\x80!", "4 5 "},
        {65001, "\xC3z", "1 2 "},          // lead byte without its continuation
        {65001, "\x80\xBF", "1 2 "},       // stray continuation bytes
        {65001, "\xC0\xAF", "1 2 "},       // overlong form of '/'
        {65001, "\xED\xA0\x80", "1 2 3 "}, // a surrogate is not a character
        {65001, "\xE8\xA1", "1 2 "},       // cut short by the NUL
    };
    for (const StepCase &c : cases) {
        DriverSetCodePage(c.codePage);
        EXPECT_EQ(CharSteps(c.text), c.steps) << c.codePage << " " << c.text;
    }
}

TEST_F(Compat, LeadBytesFollowTheCodePage)
{
    DriverSetCodePage(65001);
    EXPECT_EQ(GetACP(), 65001u);
    EXPECT_TRUE(IsDBCSLeadByte(0xC2));
    EXPECT_TRUE(IsDBCSLeadByte(0xF4));
    EXPECT_FALSE(IsDBCSLeadByte(0xC1));
    EXPECT_FALSE(IsDBCSLeadByte(0x95));
    EXPECT_FALSE(IsDBCSLeadByte(0xF5));
}

// Where this layer and the real API (under Wine) part; the calls they agree
// on are checked in test_win32_facts.cpp. The program depends on none of
// these answers.
TEST_F(Compat, FormatAnswersOfItsOwn)
{
    char out[2100];
    // %hu cuts to 16 bits here; Wine prints the whole 65537.
    EXPECT_EQ(wsprintfA(out, "%hu", 65537), 1);
    EXPECT_STREQ(out, "1");
    // A cut text counts the 1023 characters stored; Wine answers 1024.
    EXPECT_EQ(wsprintfA(out, "%s", std::string(2000, 'p').c_str()), 1023);
}

TEST_F(Compat, DIBSectionRefusesOtherHeadersAndCompression)
{
    SectionInfo info = MakeSectionInfo(4, 4, 8);
    info.header.biCompression = 1; // run-length coded sections do not exist
    void *bits;
    EXPECT_EQ(CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    info = MakeSectionInfo(4, 4, 8);
    info.header.biSize = 12;
    EXPECT_EQ(CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    info = MakeSectionInfo(4, 4, 8);
    DriverFailNextDIBSection();
    EXPECT_EQ(CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    HBITMAP again = CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0);
    EXPECT_NE(again, nullptr); // the failure was for one call only
    DeleteObject(again);
}

// SetDIBColorTable stops at the colours the section uses here; Wine sets
// up to 1 << depth entries (256 and 254 below, then 1).
TEST_F(Compat, ColourTableUpdatesStopAtTheColoursUsed)
{
    SectionInfo info = MakeSectionInfo(6, 1, 8, 4);
    MemorySection picture(info);
    RGBQUAD table[256] = {};
    EXPECT_EQ(SetDIBColorTable(picture.dc, 0, 256, table), 4u);
    EXPECT_EQ(SetDIBColorTable(picture.dc, 2, 256, table), 2u);
    EXPECT_EQ(SetDIBColorTable(picture.dc, 4, 1, table), 0u);
}

TEST_F(Compat, NewMemoryDCHoldsAMonochromeStockBitmap)
{
    SectionInfo info = MakeSectionInfo(2, 2, 24);
    HDC memory = CreateCompatibleDC(NULL);
    HBITMAP bitmap =
        CreateDIBSection(memory, (const BITMAPINFO *)&info, DIB_RGB_COLORS, nullptr, NULL, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(DeleteObject(bitmap)); // still selected
    HDC other = CreateCompatibleDC(NULL);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr); // one DC at a time
    EXPECT_EQ(SelectObject(memory, old), (HGDIOBJ)bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap)); // already gone
    EXPECT_EQ(DriverLiveGdiObjects(), 2);
    DeleteDC(other);
    DeleteDC(memory);
    EXPECT_EQ(DriverLiveGdiObjects(), 0);
    DriverFailNextCompatibleDC();
    EXPECT_EQ(CreateCompatibleDC(NULL), nullptr);
}

TEST_F(Compat, EachDepthShowsItsColours)
{
    // One row: pixel 0 and pixel 1 of each depth, bottom-up and top-down.
    struct DepthCase {
        WORD depth;
        std::vector<unsigned char> row;
        DWORD first;
        DWORD second;
    };
    const DepthCase cases[] = {
        {1, {0x40}, 0x00FF00u, 0x07FE01u}, // entries 0 and 1 of the table
        {4, {0x02}, 0x00FF00u, 0x0EFD02u}, // high nibble first
        {16, {0x00, 0x7C, 0x1F, 0x00}, 0xFF0000u, 0x0000FFu},
        {16, {0x21, 0x04, 0x00, 0x80}, 0x080808u, 0x000000u}, // 1 becomes 8, bit 15 ignored
        {24, {1, 2, 3, 4, 5, 6}, 0x030201u, 0x060504u},
        {32, {1, 2, 3, 99, 4, 5, 6, 99}, 0x030201u, 0x060504u},
    };
    HWND window = DriverTestWindow();
    HDC dc = GetDC(window);
    for (const DepthCase &c : cases) {
        SectionInfo info = MakeSectionInfo(2, 1, c.depth);
        MemorySection picture(info);
        memcpy(picture.bits, c.row.data(), c.row.size());
        BitBlt(dc, 0, 0, 2, 1, picture.dc, 0, 0, SRCCOPY);
        EXPECT_EQ(DriverClientPixel(window, 0, 0), c.first) << c.depth;
        EXPECT_EQ(DriverClientPixel(window, 1, 0), c.second) << c.depth;
    }
    ReleaseDC(window, dc);
}

TEST_F(Compat, RowOrderFollowsTheSignOfTheHeight)
{
    HWND window = DriverTestWindow();
    HDC dc = GetDC(window);
    for (LONG height : {2, -2}) {
        SectionInfo info = MakeSectionInfo(1, height, 24);
        MemorySection picture(info);
        picture.bits[0] = 0x11; // first row in memory
        picture.bits[4] = 0x22; // second row
        BitBlt(dc, 0, 0, 1, 2, picture.dc, 0, 0, SRCCOPY);
        EXPECT_EQ(DriverClientPixel(window, 0, 0), height > 0 ? 0x22u : 0x11u);
        EXPECT_EQ(DriverClientPixel(window, 0, 1), height > 0 ? 0x11u : 0x22u);
    }
    ReleaseDC(window, dc);
}

// A 24-bit top-down picture from a list of rows of 0x00RRGGBB values.
struct Pixels {
    SectionInfo info;
    MemorySection *picture;
    Pixels(const std::vector<std::vector<DWORD>> &rows)
    {
        LONG width = (LONG)rows[0].size();
        info = MakeSectionInfo(width, -(LONG)rows.size(), 24);
        picture = new MemorySection(info);
        size_t rowSize = RowSize(width, 24);
        for (size_t y = 0; y < rows.size(); y++)
            for (size_t x = 0; x < rows[y].size(); x++) {
                unsigned char *p = picture->bits + y * rowSize + 3 * x;
                p[0] = (unsigned char)rows[y][x];
                p[1] = (unsigned char)(rows[y][x] >> 8);
                p[2] = (unsigned char)(rows[y][x] >> 16);
            }
    }
    ~Pixels() { delete picture; }
};

TEST_F(Compat, ShrinkingCombinesEliminatedPixelsWithAnd)
{
    Pixels source(
        {{0xF0F0F0, 0x3C3C3C, 0xFFFFFF, 0x0000FF}, {0xFFFFFF, 0xFFFFFF, 0x00FF00, 0xFFFFFF}});
    HWND window = DriverTestWindow();
    HDC dc = GetDC(window);

    // 4 x 2 into 2 x 1: each pixel is the AND of a 2 x 2 block.
    StretchBlt(dc, 0, 0, 2, 1, source.picture->dc, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(DriverClientPixel(window, 0, 0), 0x303030u);
    EXPECT_EQ(DriverClientPixel(window, 1, 0), 0x000000u);
    EXPECT_EQ(DriverClientPixel(window, 0, 1), 0u); // nothing below the drawing

    // 4 x 2 into 3 x 2: columns 0 | 1 2 | 3, each source column going where
    // its centre falls (and used once).
    StretchBlt(dc, 0, 0, 3, 2, source.picture->dc, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(DriverClientPixel(window, 0, 0), 0xF0F0F0u);
    EXPECT_EQ(DriverClientPixel(window, 1, 0), 0x3C3C3Cu);
    EXPECT_EQ(DriverClientPixel(window, 2, 0), 0x0000FFu);
    EXPECT_EQ(DriverClientPixel(window, 1, 1), 0x00FF00u);
    EXPECT_EQ(DriverClientPixel(window, 2, 1), 0xFFFFFFu);
    ReleaseDC(window, dc);
}

// ---- HALFTONE: the average of the source pixels under each one ----

struct AverageCase {
    const char *what;
    WORD depth;
    int width, height;
    std::vector<DWORD> table;  // 0x00RRGGBB colours, for depths up to 8
    std::vector<DWORD> pixels; // rows from the top: indexes, or 0x00RRGGBB
    int drawnWidth, drawnHeight;
    std::vector<DWORD> expected; // rows from the top
};

void PrintTo(const AverageCase &c, std::ostream *out)
{
    *out << c.what;
}

// Stores pixel (x, y) of a top-down section, an index or a colour.
void SetSectionPixel(unsigned char *bits, WORD depth, int width, int x, int y, DWORD value)
{
    unsigned char *row = bits + (size_t)y * RowSize(width, depth);
    switch (depth) {
    case 1:
        row[x / 8] |= (unsigned char)((value & 1) << (7 - x % 8));
        break;
    case 4:
        row[x / 2] |= (unsigned char)((value & 15) << (x % 2 ? 0 : 4));
        break;
    case 8:
        row[x] = (unsigned char)value;
        break;
    case 16: // 5-5-5 from the top five bits of each channel
        row[2 * x] = (unsigned char)(((value >> 6) & 0xE0) | ((value & 0xF8) >> 3));
        row[2 * x + 1] = (unsigned char)(((value >> 17) & 0x7C) | ((value >> 14) & 0x03));
        break;
    default: {
        int step = depth / 8;
        row[step * x] = (unsigned char)value;
        row[step * x + 1] = (unsigned char)(value >> 8);
        row[step * x + 2] = (unsigned char)(value >> 16);
        break;
    }
    }
}

const DWORD SENTINEL = 0x5A5A5A;

// clang-format off
const AverageCase averageCases[] = {
    // (255 + 0 + 0 + 0) / 4 = 63.75 rounds to 64; 255 / 2 rounds up to 128.
    {"2x2 of four colours into one pixel", 24, 2, 2, {},
     {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 1, 1, {0x808080}},
    {"2x2 of red, black, black, black", 24, 2, 2, {},
     {0xFF0000, 0x000000, 0x000000, 0x000000}, 1, 1, {0x400000}},
    {"3x3 into one pixel", 24, 3, 3, {},
     {0x090000, 0, 0, 0, 0x000900, 0, 0, 0, 0x000009}, 1, 1, {0x010101}},
    // Source column x goes where its centre falls: floor((2x + 1) * 2 / 6)
    // puts column 0 alone and columns 1 and 2 together.
    {"3 into 2 columns: 0 | 1 2", 24, 3, 1, {}, {0x300000, 0x000030, 0x000010}, 2, 1,
     {0x300000, 0x000020}},
    {"5 into 2 columns: 0 1 | 2 3 4", 24, 5, 1, {},
     {0x000010, 0x000020, 0x000003, 0x000006, 0x000009}, 2, 1, {0x000018, 0x000006}},
    {"5 into 3 rows: 0 1 | 2 | 3 4", 24, 1, 5, {},
     {0x000010, 0x000020, 0x000003, 0x000006, 0x000009}, 1, 3,
     {0x000018, 0x000003, 0x000008}},
    // Shrunk across, repeated down: 4 x 1 into 2 x 3.
    {"shrunk on one axis, enlarged on the other", 24, 4, 1, {},
     {0x100000, 0x300000, 0x000100, 0x000300}, 2, 3,
     {0x200000, 0x000200, 0x200000, 0x000200, 0x200000, 0x000200}},
    // Indexes 0 and 2 average to 1, whose colour is nothing like either.
    {"palette: the colours are averaged, not the indexes", 8, 2, 1,
     {0x000000, 0xFF00FF, 0x00FF20}, {0, 2}, 1, 1, {0x008010}},
    {"palette past the colours used shows black", 8, 2, 1, {0xFFFFFF}, {0, 1}, 1, 1,
     {0x808080}},
    {"4-bit: both pixels of a byte", 4, 4, 1, {0x000000, 0x0000FF, 0x00FF00, 0xFF0000},
     {1, 2, 3, 1}, 2, 1, {0x008080, 0x800080}},
    {"1-bit: a 2x2 check is grey", 1, 2, 2, {0x000000, 0xFFFFFF}, {0, 1, 1, 0}, 1, 1,
     {0x808080}},
    {"1-bit: 9 columns across a byte boundary into 3", 1, 9, 1, {0x000000, 0xFFFFFF},
     {1, 1, 1, 0, 0, 0, 0, 0, 1}, 3, 1, {0xFFFFFF, 0x000000, 0x555555}},
    // 5-5-5 values k show as (k << 3) | (k >> 2): 31 as 255, 16 as 132.
    {"16-bit: the expanded values are averaged", 16, 2, 1, {}, {0xF8F8F8, 0x808080}, 1, 1,
     {0xC2C2C2}},
    // Blue (255 + 1) / 4, green 255 / 4, red 1 / 4.
    {"32-bit: 2x2 into one pixel", 32, 2, 2, {}, {0x0000FF, 0x000001, 0x00FF00, 0x010000}, 1, 1,
     {0x004040}},
    // Columns 0-3 | 4-6 | 7-10 over a black row: 30 / 8, 54 / 6, 114 / 8.
    {"24-bit: 11 columns of 2 rows into 3, whole words and a tail", 24, 11, 2, {},
     {0x030303, 0x060606, 0x090909, 0x0C0C0C, 0x0F0F0F, 0x121212, 0x151515, 0x181818,
      0x1B1B1B, 0x1E1E1E, 0x212121, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
      0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000},
     3, 1, {0x040404, 0x090909, 0x0E0E0E}},
    {"enlarging repeats pixels", 24, 2, 1, {}, {0x112233, 0x445566}, 3, 1,
     {0x112233, 0x112233, 0x445566}},
};
// clang-format on

class Average : public ::testing::TestWithParam<AverageCase> {
protected:
    void SetUp() override { DriverReset(); }
    void TearDown() override { DriverReset(); }
};

TEST_P(Average, EachPixelIsTheMeanOfItsSourcePixels)
{
    const AverageCase &c = GetParam();
    SectionInfo info = MakeSectionInfo(c.width, -c.height, c.depth, (DWORD)c.table.size());
    for (size_t i = 0; i < c.table.size(); i++)
        info.colors[i] = {(BYTE)c.table[i], (BYTE)(c.table[i] >> 8), (BYTE)(c.table[i] >> 16), 0};
    MemorySection source(info);
    ASSERT_NE(nullptr, source.bits);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++)
            SetSectionPixel(source.bits, c.depth, c.width, x, y,
                            c.pixels[(size_t)(y * c.width + x)]);

    // Drawn at (1, 1) into a 32-bit screen one pixel larger all round.
    const int W = c.drawnWidth + 2, H = c.drawnHeight + 2;
    MemorySection screen(MakeSectionInfo(W, -H, 32));
    ASSERT_NE(nullptr, screen.bits);
    DWORD *shown = (DWORD *)screen.bits;
    for (int i = 0; i < W * H; i++)
        shown[i] = SENTINEL;
    EXPECT_EQ(SetStretchBltMode(screen.dc, HALFTONE), BLACKONWHITE);

    EXPECT_TRUE(StretchBlt(screen.dc, 1, 1, c.drawnWidth, c.drawnHeight, source.dc, 0, 0, c.width,
                           c.height, SRCCOPY));

    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            bool inside = x >= 1 && y >= 1 && x <= c.drawnWidth && y <= c.drawnHeight;
            DWORD want = inside ? c.expected[(size_t)((y - 1) * c.drawnWidth + x - 1)] : SENTINEL;
            EXPECT_EQ(shown[y * W + x] & 0xFFFFFF, want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Table, Average, ::testing::ValuesIn(averageCases));

// A reduction far past what one word of sums holds per channel: as many
// rows of white as of red, 9000 each, into one row still average exactly,
// at each depth's way of summing.
TEST_F(Compat, AverageOfAVeryTallSpanDoesNotOverflow)
{
    for (WORD depth : {8, 24, 32}) {
        SectionInfo info = MakeSectionInfo(3, -18000, depth, depth == 8 ? 2 : 0);
        info.colors[0] = {255, 255, 255, 0};
        info.colors[1] = {0, 0, 255, 0};
        MemorySection source(info);
        ASSERT_NE(nullptr, source.bits);
        for (int y = 0; y < 18000; y++)
            for (int x = 0; x < 3; x++)
                SetSectionPixel(source.bits, depth, 3, x, y,
                                depth == 8  ? (y >= 9000)
                                : y >= 9000 ? 0xFF0000
                                            : 0xFFFFFF);
        MemorySection screen(MakeSectionInfo(1, -1, 32));
        SetStretchBltMode(screen.dc, HALFTONE);

        StretchBlt(screen.dc, 0, 0, 1, 1, source.dc, 0, 0, 3, 18000, SRCCOPY);

        DWORD value;
        memcpy(&value, screen.bits, 4);
        EXPECT_EQ(value & 0xFFFFFF, 0xFF8080u) << depth;
    }
}

// ---- A large averaged drawing shared between threads ----

struct SharedCase {
    const char *what;
    WORD depth;
    int width, height; // of the source
    int drawnWidth, drawnHeight;
};

void PrintTo(const SharedCase &c, std::ostream *out)
{
    *out << c.what;
}

// Rows are handed out eight at a time: heights that leave a short last
// chunk, fewer rows than threads, one row, and spans of uneven size.
const SharedCase sharedCases[] = {
    {"24-bit, 37 rows: a short last chunk", 24, 301, 389, 97, 37},
    {"24-bit, 3 rows for up to 8 threads", 24, 120, 50, 41, 3},
    {"24-bit, one row", 24, 64, 64, 7, 1},
    {"8-bit, 61 rows", 8, 333, 500, 100, 61},
    {"8-bit, 16 rows: whole chunks", 8, 200, 160, 50, 16},
    {"32-bit, 23 rows", 32, 90, 71, 30, 23},
    {"4-bit, 19 rows", 4, 77, 95, 20, 19},
    {"16-bit, 9 rows", 16, 50, 45, 13, 9},
    {"shrunk across only, 41 rows", 24, 100, 41, 33, 41},
};

class Shared : public ::testing::TestWithParam<SharedCase> {
protected:
    void SetUp() override { DriverReset(); }
    void TearDown() override
    {
        compatDrawThreads = 0;
        DriverReset();
    }
};

// A noisy source, so that a row drawn from the wrong span or with another
// thread's sums shows.
void FillNoise(unsigned char *bits, size_t size, unsigned seed)
{
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        bits[i] = (unsigned char)(seed >> 16);
    }
}

// Every pixel drawn by 2 to 8 threads is the one a single thread draws,
// into a bitmap and into a window's client area.
TEST_P(Shared, EveryThreadCountDrawsWhatOneThreadDraws)
{
    const SharedCase &c = GetParam();
    DWORD colors = c.depth <= 8 ? 1u << c.depth : 0;
    SectionInfo info = MakeSectionInfo(c.width, -c.height, c.depth, colors);
    for (DWORD i = 0; i < colors; i++)
        info.colors[i] = {(BYTE)(i * 37), (BYTE)(i * 91 + 5), (BYTE)(255 - i), 0};
    MemorySection source(info);
    ASSERT_NE(nullptr, source.bits);
    FillNoise(source.bits, RowSize(c.width, c.depth) * (size_t)c.height, (unsigned)c.width);

    // Drawn at (1, 2) into a 32-bit bitmap, and at (3, 1) into the window.
    const int W = c.drawnWidth + 2, H = c.drawnHeight + 4;
    HWND window = DriverTestWindow();
    ASSERT_NE(nullptr, window);
    std::vector<DWORD> single;
    for (int threads : {1, 2, 3, 4, 5, 8}) {
        SCOPED_TRACE(threads);
        compatDrawThreads = threads;
        MemorySection screen(MakeSectionInfo(W, -H, 32));
        ASSERT_NE(nullptr, screen.bits);
        SetStretchBltMode(screen.dc, HALFTONE);
        ASSERT_TRUE(StretchBlt(screen.dc, 1, 2, c.drawnWidth, c.drawnHeight, source.dc, 0, 0,
                               c.width, c.height, SRCCOPY));
        HDC dc = GetDC(window);
        SetStretchBltMode(dc, HALFTONE);
        ASSERT_TRUE(StretchBlt(dc, 3, 1, c.drawnWidth, c.drawnHeight, source.dc, 0, 0, c.width,
                               c.height, SRCCOPY));
        ReleaseDC(window, dc);

        std::vector<DWORD> drawn((const DWORD *)screen.bits, (const DWORD *)screen.bits + W * H);
        for (int y = 0; y < c.drawnHeight; y++)
            for (int x = 0; x < c.drawnWidth; x++)
                drawn.push_back(DriverClientPixel(window, 3 + x, 1 + y));
        if (threads == 1) {
            single = drawn;
            continue;
        }
        ASSERT_EQ(drawn.size(), single.size());
        int wrong = 0;
        for (size_t i = 0; i < drawn.size(); i++)
            if (drawn[i] != single[i] && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << i << ": " << std::hex << drawn[i] << " instead of "
                              << single[i];
        EXPECT_EQ(wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Shared, ::testing::ValuesIn(sharedCases));

TEST_F(Compat, EnlargingRepeatsPixels)
{
    Pixels source({{0x112233, 0x445566}, {0x778899, 0xAABBCC}});
    HWND window = DriverTestWindow();
    HDC dc = GetDC(window);

    StretchBlt(dc, 0, 0, 5, 4, source.picture->dc, 0, 0, 2, 2, SRCCOPY);
    // Column i takes source column i * 2 / 5: 0 0 0 1 1; row j takes j * 2 / 4.
    const DWORD expected[4][5] = {
        {0x112233, 0x112233, 0x112233, 0x445566, 0x445566},
        {0x112233, 0x112233, 0x112233, 0x445566, 0x445566},
        {0x778899, 0x778899, 0x778899, 0xAABBCC, 0xAABBCC},
        {0x778899, 0x778899, 0x778899, 0xAABBCC, 0xAABBCC},
    };
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(DriverClientPixel(window, x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(DriverClientPixel(window, 5, 0), 0u);
    ReleaseDC(window, dc);
}

TEST_F(Compat, TransfersAreClippedAtTheClientEdges)
{
    HWND window = DriverTestWindow();
    RECT client;
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, 640);
    ASSERT_EQ(client.bottom, 480);
    std::vector<std::vector<DWORD>> rows(500, std::vector<DWORD>(700, 0x00FF00));
    rows[479][639] = 0x123456;
    Pixels source(rows);
    HDC dc = GetDC(window);

    EXPECT_TRUE(BitBlt(dc, 0, 0, 700, 500, source.picture->dc, 0, 0, SRCCOPY));
    EXPECT_EQ(DriverClientPixel(window, 639, 479), 0x123456u);
    EXPECT_EQ(DriverClientPixel(window, 640, 0), 0xFFFFFFFFu); // outside the client area
    EXPECT_EQ(DriverClientPixel(window, 0, 480), 0xFFFFFFFFu);

    // A transfer placed partly off the left and top edge.
    Pixels small({{0x010101, 0x020202}, {0x030303, 0x040404}});
    BitBlt(dc, -1, -1, 2, 2, small.picture->dc, 0, 0, SRCCOPY);
    EXPECT_EQ(DriverClientPixel(window, 0, 0), 0x040404u);
    EXPECT_EQ(DriverClientPixel(window, 1, 0), 0x00FF00u);
    EXPECT_FALSE(BitBlt(dc, 0, 0, 2, 2, small.picture->dc, 0, 0, 0x00EE0086)); // SRCPAINT
    ReleaseDC(window, dc);
    EXPECT_EQ(DriverLiveGdiObjects(), 4);
}

TEST_F(Compat, FillRectPaintsTheClippedRectangle)
{
    HWND window = DriverTestWindow();
    HDC dc = GetDC(window);
    RECT all = {-10, -10, 10000, 10000};
    RECT part = {2, 3, 4, 5};

    EXPECT_TRUE(FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(FillRect(dc, &part, (HBRUSH)GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(DriverClientPixel(window, 639, 479), 0xFFFFFFu);
    EXPECT_EQ(DriverClientPixel(window, 2, 3), 0u);
    EXPECT_EQ(DriverClientPixel(window, 3, 4), 0u);
    EXPECT_EQ(DriverClientPixel(window, 4, 4), 0xFFFFFFu);
    EXPECT_EQ(DriverClientPixel(window, 3, 5), 0xFFFFFFu);
    EXPECT_EQ(DriverLiveGdiObjects(), 1); // the window DC until it is given back
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(DriverLiveGdiObjects(), 0);
}

TEST_F(Compat, MessageBoxesAndTitlesAreRecorded)
{
    static std::vector<std::string> seen;
    seen.clear();
    HWND window = DriverTestWindow();
    DriverSetBoxHook([](const DriverBox *box) { seen.push_back(box->text); });
    DriverSetTitleHook(
        [](HWND, const char *title) { seen.push_back(std::string("title ") + title); });

    EXPECT_EQ(MessageBoxA(window, "File Not Found", "oru-load", MB_ICONERROR), IDOK);
    EXPECT_TRUE(SetWindowTextA(window, "No Data"));

    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_EQ(DriverBoxAt(0)->owner, window);
    EXPECT_STREQ(DriverBoxAt(0)->caption, "oru-load");
    EXPECT_EQ(DriverBoxAt(0)->style, (UINT)MB_ICONERROR);
    EXPECT_EQ(seen, (std::vector<std::string>{"File Not Found", "title No Data"}));
    char title[4];
    EXPECT_EQ(GetWindowTextA(window, title, sizeof(title)), 3);
    EXPECT_STREQ(title, "No ");
}

TEST_F(Compat, ModulePathCanBeSetOrFail)
{
    char path[16];
    DriverSetModulePath("C:\\tools\\view.exe");
    EXPECT_EQ(GetModuleFileNameA(NULL, path, sizeof(path)), 16u); // cut to the buffer
    EXPECT_STREQ(path, "C:\\tools\\view.e");
    DriverSetModulePath("");
    EXPECT_EQ(GetModuleFileNameA(NULL, path, sizeof(path)), 0u);
    DriverSetModulePath(NULL);
    char own[1040];
    DWORD length = GetModuleFileNameA(NULL, own, sizeof(own));
    EXPECT_GT(length, 0u);
    EXPECT_NE(strstr(own, "test_compat"), nullptr);
}

} // namespace

// The memory the GTK viewer's start makes ready for its first surface is
// taken by the next section only when it is large enough and not much
// larger, and it is zeroed as a new section is.
TEST(CompatSections, PreparedMemoryIsZeroedAndTakenOnlyWhenItsSizeFits)
{
    struct {
        size_t prepared, asked;
    } cases[] = {{65536, 65536}, {4096, 65536}, {1 << 20, 65536}, {81920, 65536}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.prepared << " bytes made ready, " << c.asked << " asked");
        CompatPrepareSection(c.prepared);
        HANDLE section =
            CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, (DWORD)c.asked, NULL);
        ASSERT_NE(section, (HANDLE)NULL);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 64;
        info.bmiHeader.biHeight = (LONG)(c.asked / 256);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void *bits = NULL;
        HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, section, 0);
        ASSERT_NE(bitmap, (HBITMAP)NULL);
        unsigned char *bytes = (unsigned char *)bits;
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + c.asked),
                  std::vector<unsigned char>(c.asked, 0));
        // All of it is the section's (the sanitizers would see a write past
        // memory made ready too small).
        memset(bytes, 0x5A, c.asked);
        EXPECT_TRUE(DeleteObject(bitmap));
        EXPECT_TRUE(CloseHandle(section));
    }
}
