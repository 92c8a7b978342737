// The in-memory Win32 layer's own behaviour where it can go wrong: character
// stepping in both code pages, the formatter, DIB section layout, and the
// pixels that block transfers put on a window's client area.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "driver.h"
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

// Offsets at which CharNextA stops when walking the whole text.
std::string Steps(const char *text)
{
    std::string steps;
    const char *p = text;
    for (int guard = 0; *p != 0 && guard < 64; guard++) {
        p = CharNextA(p);
        steps += std::to_string(p - text) + " ";
    }
    return steps;
}

struct StepCase {
    UINT codePage;
    const char *text;
    const char *steps;
};

TEST_F(Compat, CharNextStepsWholeCharacters)
{
    const StepCase cases[] = {
        // 表 is 0x95 0x5C: its trail byte is the value of a backslash.
        {932, "a\x95\x5C\\b", "1 3 4 5 "},
        {932, "\x81\x40\xE0\x40\xFC\x40", "2 4 6 "},
        {932, "\xA0\xDF", "1 2 "},         // half-width katakana: one byte each
        {932, "x\x95", "1 2 "},            // a lead byte before the NUL stays one unit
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
        EXPECT_EQ(Steps(c.text), c.steps) << c.codePage << " " << c.text;
    }
}

TEST_F(Compat, CharNextStaysAtTheEnd)
{
    const char empty[] = "";
    EXPECT_EQ(CharNextA(empty), empty);
}

TEST_F(Compat, LeadBytesFollowTheCodePage)
{
    DriverSetCodePage(932);
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    EXPECT_TRUE(IsDBCSLeadByte(0x9F));
    EXPECT_TRUE(IsDBCSLeadByte(0xE0));
    EXPECT_TRUE(IsDBCSLeadByte(0xFC));
    EXPECT_FALSE(IsDBCSLeadByte(0x80));
    EXPECT_FALSE(IsDBCSLeadByte(0xA0));
    EXPECT_FALSE(IsDBCSLeadByte(0xFD));
    EXPECT_FALSE(IsDBCSLeadByte('\\'));
    DriverSetCodePage(65001);
    EXPECT_TRUE(IsDBCSLeadByte(0xC2));
    EXPECT_TRUE(IsDBCSLeadByte(0xF4));
    EXPECT_FALSE(IsDBCSLeadByte(0xC1));
    EXPECT_FALSE(IsDBCSLeadByte(0x95));
    EXPECT_FALSE(IsDBCSLeadByte(0xF5));
}

// What wsprintfA stored and the length it returned.
template <typename... Args> std::pair<std::string, int> Format(const char *format, Args... args)
{
    char out[1100];
    int length = wsprintfA(out, format, args...);
    return {out, length};
}

TEST_F(Compat, FormatsConversions)
{
    const struct {
        const char *expected;
        std::pair<std::string, int> got;
    } cases[] = {
        {"(3)|C:\\a.BIN", Format("(%d)|%s", 3, "C:\\a.BIN")},
        {"-42", Format("%d", -42)},
        {"  -42|", Format("%5d|", -42)},
        {"42   |", Format("%-5d|", 42)},
        {"-0042", Format("%05d", -42)},
        {"03", Format("%02d", 3)},
        {"007", Format("%03d", 7)},
        {"1234", Format("%03d", 1234)},
        {"005", Format("%.3d", 5)},
        {"4294967295", Format("%u", -1)},
        {"ff", Format("%x", 255)},
        {"FF", Format("%X", 255)},
        {"0xff", Format("%#x", 255)},
        {"0000BEEF", Format("%08X", 0xBEEF)},
        {"-7", Format("%ld", -7)},
        {"1", Format("%hu", 65537)},
        {"Abc", Format("%c%s", 'A', "bc")},
        {"[    ab]", Format("[%6s]", "ab")},
        {"[ab    ]", Format("[%-6s]", "ab")},
        {"[ab]", Format("[%.2s]", "abcd")},
        {"100% 5", Format("100%% %d", 5)},
        {"(null)", Format("%s", (const char *)nullptr)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.got.first, c.expected);
        EXPECT_EQ(c.got.second, (int)strlen(c.expected)) << c.expected;
    }
}

TEST_F(Compat, FormatStopsAt1023Characters)
{
    std::string longText(2000, 'p');
    char out[2100];
    memset(out, 'X', sizeof(out));

    int length = wsprintfA(out, "%s is saved.", longText.c_str());

    EXPECT_EQ(length, 1023);
    EXPECT_EQ(out[1022], 'p');
    EXPECT_EQ(out[1023], 0);
    EXPECT_EQ(out[1024], 'X'); // nothing written past the 1024 bytes
    EXPECT_EQ(wsprintfA(out, "%s%s", std::string(1020, 'a').c_str(), "bcdef"), 1023);
    EXPECT_STREQ(out + 1020, "bcd");
}

// A BITMAPINFO with room for a full colour table.
struct Info {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

Info MakeInfo(LONG width, LONG height, WORD depth, DWORD used = 0)
{
    Info info;
    memset(&info, 0, sizeof(info));
    info.header.biSize = 40;
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = depth;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = used;
    for (int i = 0; i < 256; i++)
        info.colors[i] = {(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 7), 0};
    return info;
}

struct SectionCase {
    LONG width;
    LONG height;
    WORD depth;
    bool made;
    size_t rowSize;
};

TEST_F(Compat, DIBSectionSizesAndRefusals)
{
    const SectionCase cases[] = {
        {3, 2, 8, true, 4},      {1, 1, 24, true, 4},    {3, 2, 16, true, 8},
        {33, 2, 1, true, 8},     {9, 1, 4, true, 8},     {3, -2, 32, true, 12},
        {1, 1, 2, false, 0},     {1, 1, 0, false, 0},    {1, 1, 15, false, 0},
        {0, 5, 8, false, 0},     {5, 0, 8, false, 0},    {-5, 5, 8, false, 0},
        {65536, 65536, 8, false, 0},  // 4 GiB: the size does not fit in 32 bits
        {0x40000000, 1, 32, false, 0},
    };
    for (const SectionCase &c : cases) {
        Info info = MakeInfo(c.width, c.height, c.depth);
        void *bits = (void *)1;
        HBITMAP bitmap = CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0);
        EXPECT_EQ(bitmap != NULL, c.made) << c.width << "x" << c.height << "x" << c.depth;
        if (bitmap == NULL) {
            EXPECT_EQ(bits, nullptr);
            continue;
        }
        // The memory is zeroed and exactly rows x row size long (checked by
        // the sanitizer build when it is read to its last byte).
        size_t size = c.rowSize * (size_t)(c.height < 0 ? -c.height : c.height);
        const unsigned char *p = (const unsigned char *)bits;
        size_t nonZero = 0;
        for (size_t i = 0; i < size; i++)
            nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
    EXPECT_EQ(DriverLiveGdiObjects(), 0);
}

TEST_F(Compat, DIBSectionRefusesOtherHeadersAndCompression)
{
    Info info = MakeInfo(4, 4, 8);
    info.header.biCompression = 1; // run-length coded sections do not exist
    void *bits;
    EXPECT_EQ(CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    info = MakeInfo(4, 4, 8);
    info.header.biSize = 12;
    EXPECT_EQ(CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    info = MakeInfo(4, 4, 8);
    DriverFailNextDIBSection();
    EXPECT_EQ(CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0), nullptr);
    HBITMAP again = CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0);
    EXPECT_NE(again, nullptr); // the failure was for one call only
    DeleteObject(again);
}

// A memory DC holding a new section, and the window DC to draw into.
struct Picture {
    HDC memory = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ old = NULL;
    unsigned char *bits = NULL;

    Picture(const Info &info)
    {
        memory = CreateCompatibleDC(NULL);
        bitmap = CreateDIBSection(memory, (const BITMAPINFO *)&info, DIB_RGB_COLORS, (void **)&bits, NULL, 0);
        old = SelectObject(memory, bitmap);
    }
    ~Picture()
    {
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
};

TEST_F(Compat, NewMemoryDCHoldsAMonochromeStockBitmap)
{
    Info info = MakeInfo(2, 2, 24);
    HDC memory = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateDIBSection(memory, (const BITMAPINFO *)&info, DIB_RGB_COLORS, nullptr, NULL, 0);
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

TEST_F(Compat, ColourTableComesFromTheInfoBlockAndSetDIBColorTable)
{
    // 8 bits with 4 colours used: pixel 5 lies beyond the table.
    Info info = MakeInfo(6, 1, 8, 4);
    Picture picture(info);
    const unsigned char pixels[6] = {0, 1, 2, 3, 5, 200};
    memcpy(picture.bits, pixels, 6);
    HWND window = DriverTestWindow();
    HDC dc = GetDC(window);

    BitBlt(dc, 0, 0, 6, 1, picture.memory, 0, 0, SRCCOPY);
    EXPECT_EQ(DriverClientPixel(window, 1, 0), 0x07FE01u); // red 7, green 254, blue 1
    EXPECT_EQ(DriverClientPixel(window, 3, 0), 0x15FC03u);
    EXPECT_EQ(DriverClientPixel(window, 4, 0), 0u);

    RGBQUAD table[256];
    for (int i = 0; i < 256; i++)
        table[i] = {(BYTE)(i + 1), 0, 0, 0};
    EXPECT_EQ(SetDIBColorTable(picture.memory, 0, 256, table), 4u);
    BitBlt(dc, 0, 0, 6, 1, picture.memory, 0, 0, SRCCOPY);
    EXPECT_EQ(DriverClientPixel(window, 3, 0), 0x000004u);
    EXPECT_EQ(DriverClientPixel(window, 4, 0), 0u);
    ReleaseDC(window, dc);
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
        Info info = MakeInfo(2, 1, c.depth);
        Picture picture(info);
        memcpy(picture.bits, c.row.data(), c.row.size());
        BitBlt(dc, 0, 0, 2, 1, picture.memory, 0, 0, SRCCOPY);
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
        Info info = MakeInfo(1, height, 24);
        Picture picture(info);
        picture.bits[0] = 0x11; // first row in memory
        picture.bits[4] = 0x22; // second row
        BitBlt(dc, 0, 0, 1, 2, picture.memory, 0, 0, SRCCOPY);
        EXPECT_EQ(DriverClientPixel(window, 0, 0), height > 0 ? 0x22u : 0x11u);
        EXPECT_EQ(DriverClientPixel(window, 0, 1), height > 0 ? 0x11u : 0x22u);
    }
    ReleaseDC(window, dc);
}

// A 24-bit top-down picture from a list of rows of 0x00RRGGBB values.
struct Pixels {
    Info info;
    Picture *picture;
    Pixels(const std::vector<std::vector<DWORD>> &rows)
    {
        LONG width = (LONG)rows[0].size();
        info = MakeInfo(width, -(LONG)rows.size(), 24);
        picture = new Picture(info);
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
    Pixels source({{0xF0F0F0, 0x3C3C3C, 0xFFFFFF, 0x0000FF},
                   {0xFFFFFF, 0xFFFFFF, 0x00FF00, 0xFFFFFF}});
    HWND window = DriverTestWindow();
    HDC dc = GetDC(window);

    // 4 x 2 into 2 x 1: each pixel is the AND of a 2 x 2 block.
    StretchBlt(dc, 0, 0, 2, 1, source.picture->memory, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(DriverClientPixel(window, 0, 0), 0x303030u);
    EXPECT_EQ(DriverClientPixel(window, 1, 0), 0x000000u);
    EXPECT_EQ(DriverClientPixel(window, 0, 1), 0u); // nothing below the drawing

    // 4 x 2 into 3 x 2: columns 0 | 1 | 2 3 (each source column used once).
    StretchBlt(dc, 0, 0, 3, 2, source.picture->memory, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(DriverClientPixel(window, 0, 0), 0xF0F0F0u);
    EXPECT_EQ(DriverClientPixel(window, 1, 0), 0x3C3C3Cu);
    EXPECT_EQ(DriverClientPixel(window, 2, 0), 0x0000FFu);
    EXPECT_EQ(DriverClientPixel(window, 2, 1), 0x00FF00u);
    ReleaseDC(window, dc);
}

TEST_F(Compat, EnlargingRepeatsPixels)
{
    Pixels source({{0x112233, 0x445566}, {0x778899, 0xAABBCC}});
    HWND window = DriverTestWindow();
    HDC dc = GetDC(window);

    StretchBlt(dc, 0, 0, 5, 4, source.picture->memory, 0, 0, 2, 2, SRCCOPY);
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

    EXPECT_TRUE(BitBlt(dc, 0, 0, 700, 500, source.picture->memory, 0, 0, SRCCOPY));
    EXPECT_EQ(DriverClientPixel(window, 639, 479), 0x123456u);
    EXPECT_EQ(DriverClientPixel(window, 640, 0), 0xFFFFFFFFu); // outside the client area
    EXPECT_EQ(DriverClientPixel(window, 0, 480), 0xFFFFFFFFu);

    // A transfer placed partly off the left and top edge.
    Pixels small({{0x010101, 0x020202}, {0x030303, 0x040404}});
    BitBlt(dc, -1, -1, 2, 2, small.picture->memory, 0, 0, SRCCOPY);
    EXPECT_EQ(DriverClientPixel(window, 0, 0), 0x040404u);
    EXPECT_EQ(DriverClientPixel(window, 1, 0), 0x00FF00u);
    EXPECT_FALSE(BitBlt(dc, 0, 0, 2, 2, small.picture->memory, 0, 0, 0x00EE0086)); // SRCPAINT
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
    DriverSetTitleHook([](HWND, const char *title) { seen.push_back(std::string("title ") + title); });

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
