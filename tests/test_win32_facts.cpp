// What the Win32 calls the program leans on do, in code page 932: stepping
// characters, formatting, the lengths of dropped paths, the layout of DIB
// sections and the counts of colour table updates. The same file is built
// natively against compat/ and in the Windows build against the real API,
// which runs it under Wine: the real system referees the layer.
#include <gtest/gtest.h>

#include <windows.h>
#ifdef _WIN32
#include <shlobj.h>
#endif

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "testkit.h"

namespace {

class Win32Facts : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriverReset();
        DriverSetCodePage(932);
    }
    void TearDown() override
    {
        EXPECT_EQ(DriverComplaintCount(), 0);
        DriverReset();
    }
};

// ---- CharNextA and IsDBCSLeadByte ----

TEST_F(Win32Facts, CharNextStepsWholeCharacters)
{
    // clang-format off
    const struct {
        const char *text;
        const char *steps;
    } cases[] = {
        // 表 is 0x95 0x5C: its trail byte is the value of a backslash.
        {"a\x95\x5C\\b", "1 3 4 5 "},
        {"\x81\x40\xE0\x40\xFC\x40", "2 4 6 "},
        {"\xA0\xDF", "1 2 "}, // half-width katakana: one byte each
        {"x\x95", "1 2 "},    // a lead byte before the NUL stays one unit
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(CharSteps(c.text), c.steps) << c.text;
}

TEST_F(Win32Facts, CharNextStaysAtTheEnd)
{
    const char empty[] = "";
    EXPECT_EQ(CharNextA(empty), empty);
}

TEST_F(Win32Facts, LeadBytesOfCodePage932)
{
    EXPECT_EQ(GetACP(), 932u);
    for (int byte : {0x81, 0x95, 0x9F, 0xE0, 0xFC})
        EXPECT_TRUE(IsDBCSLeadByte((BYTE)byte)) << byte;
    for (int byte : {0x80, 0xA0, 0xFD, 0x5C}) // 0x5C: the backslash
        EXPECT_FALSE(IsDBCSLeadByte((BYTE)byte)) << byte;
}

// ---- wsprintfA ----

// What wsprintfA stored and the length it returned.
template <typename... Args>
std::pair<std::string, int> Format(const char *format, Args... args)
{
    char out[1100];
    int length = wsprintfA(out, format, args...);
    return {out, length};
}

TEST_F(Win32Facts, FormatsConversions)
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

TEST_F(Win32Facts, FormatStopsAt1023Characters)
{
    std::string longText(2000, 'p');
    char out[2100];
    memset(out, 'X', sizeof(out));

    // What it returns then differs (test_compat.cpp): the program measures
    // the text instead.
    wsprintfA(out, "%s is saved.", longText.c_str());

    EXPECT_EQ(strlen(out), 1023u);
    EXPECT_EQ(out[1022], 'p');
    EXPECT_EQ(out[1024], 'X'); // nothing written past the 1024 bytes
    wsprintfA(out, "%s%s", std::string(1020, 'a').c_str(), "bcdef");
    EXPECT_STREQ(out + 1020, "bcd");
}

// ---- DragQueryFileA ----

// Files dropped as a person drops them: natively through the driver and the
// message queue; on Windows as the shell hands them over, a DROPFILES block
// of NUL-separated paths.
HDROP Drop(const std::vector<const char *> &paths)
{
#ifdef _WIN32
    size_t size = sizeof(DROPFILES) + 1;
    for (const char *path : paths)
        size += strlen(path) + 1;
    HGLOBAL memory = GlobalAlloc(GHND, size);
    DROPFILES *files = (DROPFILES *)GlobalLock(memory);
    files->pFiles = sizeof(DROPFILES);
    char *p = (char *)(files + 1);
    for (const char *path : paths) {
        strcpy(p, path);
        p += strlen(path) + 1;
    }
    GlobalUnlock(memory);
    return (HDROP)memory;
#else
    HWND window = DriverTestWindow();
    DragAcceptFiles(window, TRUE);
    if (DriverDropFiles(window, paths.data(), (int)paths.size(), 5, 5) != 1)
        return NULL;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0)) {
        if (msg.message == WM_DROPFILES)
            return (HDROP)msg.wParam;
    }
    return NULL;
#endif
}

TEST_F(Win32Facts, DroppedPathsAreCountedAndCutToTheBuffer)
{
    HDROP drop = Drop({"/a/first.BIN", "/b/second"});
    ASSERT_NE(nullptr, drop);

    char buffer[64];
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, NULL, 0), 2u);
    EXPECT_EQ(DragQueryFileA(drop, 0, NULL, 0), 12u); // without the terminator
    // clang-format off
    const struct {
        UINT index;
        UINT size;
        UINT copied;
        const char *text;
    } cases[] = {
        {0, 64, 12, "/a/first.BIN"}, {0, 13, 12, "/a/first.BIN"}, {0, 12, 11, "/a/first.BI"},
        {1, 4, 3, "/b/"},            {1, 1, 0, ""},               {2, 64, 0, "untouched"},
    };
    // clang-format on
    for (const auto &c : cases) {
        strcpy(buffer, "untouched");
        EXPECT_EQ(DragQueryFileA(drop, c.index, buffer, c.size), c.copied)
            << c.index << " " << c.size;
        EXPECT_STREQ(buffer, c.text) << c.index << " " << c.size;
    }
    DragFinish(drop);
}

// ---- CreateDIBSection and SetDIBColorTable ----

TEST_F(Win32Facts, DIBSectionSizesAndRefusals)
{
    // clang-format off
    const struct {
        LONG width;
        LONG height;
        WORD depth;
        bool made;
        size_t rowSize;
    } cases[] = {
        {3, 2, 8, true, 4},      {1, 1, 24, true, 4},    {3, 2, 16, true, 8},
        {33, 2, 1, true, 8},     {9, 1, 4, true, 8},     {3, -2, 32, true, 12},
        {1, 1, 2, false, 0},     {1, 1, 0, false, 0},    {1, 1, 15, false, 0},
        {0, 5, 8, false, 0},     {5, 0, 8, false, 0},    {-5, 5, 8, false, 0},
        {65536, 65536, 8, false, 0}, // 4 GiB: the size does not fit in 32 bits
        {0x40000000, 1, 32, false, 0},
    };
    // clang-format on
    for (const auto &c : cases) {
        SectionInfo info = MakeSectionInfo(c.width, c.height, c.depth);
        void *bits = (void *)1;
        HBITMAP bitmap =
            CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, NULL, 0);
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

// A section of the paging file holds the pixels of the DIB sections placed
// in it: zeroed when new, then keeping what one bitmap wrote for the next,
// shared between bitmaps at different offsets, and kept while a bitmap uses
// it after its handle is closed. A bitmap larger than the section is
// refused.
TEST_F(Win32Facts, DIBSectionsInASectionShareItsMemory)
{
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096, NULL);
    ASSERT_NE(section, (HANDLE)NULL);
    SectionInfo info = MakeSectionInfo(16, 4, 8); // 64 bytes
    auto Make = [&](DWORD offset, unsigned char **bits) {
        void *memory = NULL;
        HBITMAP bitmap =
            CreateDIBSection(NULL, (BITMAPINFO *)&info, DIB_RGB_COLORS, &memory, section, offset);
        *bits = (unsigned char *)memory;
        return bitmap;
    };

    unsigned char *first = NULL;
    HBITMAP a = Make(0, &first);
    ASSERT_NE(a, (HBITMAP)NULL);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Bytes(first, first + 64), Bytes(64, 0));
    for (int i = 0; i < 64; i++)
        first[i] = (unsigned char)(i + 1);
    EXPECT_TRUE(DeleteObject(a));

    unsigned char *again = NULL, *next = NULL;
    HBITMAP b = Make(0, &again);
    HBITMAP c = Make(64, &next);
    ASSERT_NE(b, (HBITMAP)NULL);
    ASSERT_NE(c, (HBITMAP)NULL);
    Bytes kept(64);
    for (int i = 0; i < 64; i++)
        kept[(size_t)i] = (unsigned char)(i + 1);
    EXPECT_EQ(Bytes(again, again + 64), kept);
    EXPECT_EQ(Bytes(next, next + 64), Bytes(64, 0));

    // 4 KiB and one row more: beyond the section.
    SectionInfo large = MakeSectionInfo(16, 257, 8);
    void *none = NULL;
    EXPECT_EQ(CreateDIBSection(NULL, (BITMAPINFO *)&large, DIB_RGB_COLORS, &none, section, 0),
              (HBITMAP)NULL);

    EXPECT_TRUE(CloseHandle(section));
    next[63] = 0x5A;
    EXPECT_EQ(next[63], 0x5A);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(c));
    EXPECT_EQ(DriverLiveGdiObjects(), 0);
}

TEST_F(Win32Facts, ColourTableComesFromTheInfoBlockAndSetDIBColorTable)
{
    // 8 bits with 4 colours used: pixel 5 lies beyond the table.
    MemorySection picture(MakeSectionInfo(6, 1, 8, 4));
    MemorySection screen(MakeSectionInfo(6, -1, 32));
    ASSERT_NE(nullptr, picture.bits);
    ASSERT_NE(nullptr, screen.bits);
    const unsigned char pixels[6] = {0, 1, 2, 3, 5, 200};
    memcpy(picture.bits, pixels, 6);
    auto Shown = [&](int x) {
        GdiFlush();
        BitBlt(screen.dc, 0, 0, 6, 1, picture.dc, 0, 0, SRCCOPY);
        GdiFlush();
        DWORD value;
        memcpy(&value, screen.bits + 4 * x, 4);
        return value & 0xFFFFFF;
    };

    EXPECT_EQ(Shown(1), 0x07FE01u); // red 7, green 254, blue 1
    EXPECT_EQ(Shown(3), 0x15FC03u);
    EXPECT_EQ(Shown(4), 0u);

    RGBQUAD table[256];
    for (int i = 0; i < 256; i++)
        table[i] = {(BYTE)(i + 1), 0, 0, 0};
    // Each update starts at its own entry and takes the table from its
    // first colour. (Past the colours used, test_compat.cpp.)
    // clang-format off
    const struct {
        UINT start, count;
    } updates[] = {
        {0, 4}, {1, 2}, {3, 1}, {2, 0},
    };
    // clang-format on
    for (const auto &u : updates)
        EXPECT_EQ(SetDIBColorTable(picture.dc, u.start, u.count, table), u.count)
            << u.start << " " << u.count;
    const DWORD shown[] = {0x000001, 0x000001, 0x000002, 0x000001, 0};
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(Shown(x), shown[x]) << x;

    MemorySection deep(MakeSectionInfo(2, 1, 24));
    EXPECT_EQ(SetDIBColorTable(deep.dc, 0, 256, table), 0u); // no table at all
}

// ---- The stretching mode and the brush origin ----

TEST_F(Win32Facts, StretchModeGivesThePreviousOneAndRefusesUnknownModes)
{
    MemorySection picture(MakeSectionInfo(2, 1, 24));

    EXPECT_EQ(SetStretchBltMode(picture.dc, HALFTONE), BLACKONWHITE); // the default
    for (int unknown : {0, 5, -1})
        EXPECT_EQ(SetStretchBltMode(picture.dc, unknown), 0) << unknown;
    EXPECT_EQ(SetStretchBltMode(picture.dc, COLORONCOLOR), HALFTONE); // unchanged by them
    EXPECT_EQ(SetStretchBltMode(picture.dc, WHITEONBLACK), COLORONCOLOR);
    EXPECT_EQ(SetStretchBltMode(NULL, HALFTONE), 0);

    POINT previous = {7, 7};
    EXPECT_TRUE(SetBrushOrgEx(picture.dc, 3, 4, &previous));
    EXPECT_EQ(previous.x, 0);
    EXPECT_EQ(previous.y, 0);
    EXPECT_TRUE(SetBrushOrgEx(picture.dc, 0, 0, &previous));
    EXPECT_EQ(previous.x, 3);
    EXPECT_EQ(previous.y, 4);
    EXPECT_TRUE(SetBrushOrgEx(picture.dc, 0, 0, NULL));
    EXPECT_FALSE(SetBrushOrgEx(NULL, 0, 0, NULL));
}

} // namespace
