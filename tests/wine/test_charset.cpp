// The Windows build's texts: narrow literals are Shift-JIS (code page 932),
// names are UTF-8 whatever the system's code page, and both reach the
// system as UTF-16. The system under these tests has code page 932, whose
// CharNextA would take the last byte of a UTF-8 character for the lead
// byte of another.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "app/savename.h"
#include "driver.h"
#include "load/error.h"
#include "load/load.h"
#include "out/path.h"

namespace {

std::string Hex(const char *text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out;
}

TEST(Charset, NarrowLiteralsAreShiftJis)
{
    struct Case {
        const char *text;
        const char *hex;
    };
    const Case cases[] = {
        {"表", "955C"}, // its trail byte is a backslash
        {"了解", "97B989F0"},
        {"すべてのファイル", "82B782D782C482CC837483408343838B"},
        {"ファイルを読み込む", "837483408343838B82F093C782DD8D9E82DE"},
        {"Oru-load", "4F72752D6C6F6164"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Hex(c.text), c.hex) << c.hex;
}

TEST(Charset, SystemCodePageIs932)
{
    // What the real CharNextA and IsDBCSLeadByte do in it is checked in
    // test_win32_facts.cpp.
    ASSERT_EQ(GetACP(), 932u) << "run the Windows tests in a Japanese locale";
}

TEST(Charset, SplitPathKeepsUtf8CharactersWhole)
{
    ASSERT_EQ(GetACP(), 932u);
    struct Case {
        const char *path, *drive, *folder, *baseName, *extension;
    };
    const Case cases[] = {
        {u8"C:\\表\\a.BIN", "C:", u8"\\表\\", "a", ".BIN"},
        {u8"Z:\\tmp\\表示.BIN", "Z:", "\\tmp\\", u8"表示", ".BIN"},
        {u8"表\\表.tar.BIN", "", u8"表\\", u8"表.tar", ".BIN"},
        // ぁ ends in 0x81, a lead byte of code page 932: the separator after
        // it is not its trail.
        {u8"C:\\ぁ\\ä 한😀.BIN", "C:", u8"\\ぁ\\", u8"ä 한😀", ".BIN"},
        {u8"ぁ.ぁ", "", "", u8"ぁ", u8".ぁ"},
    };
    for (const Case &c : cases) {
        PATHPARTS parts;
        memset(&parts, 0x7E, sizeof(parts));
        SplitPath(c.path, &parts);
        EXPECT_STREQ(parts.drive, c.drive) << Hex(c.path);
        EXPECT_STREQ(parts.folder, c.folder) << Hex(c.path);
        EXPECT_STREQ(parts.baseName, c.baseName) << Hex(c.path);
        EXPECT_STREQ(parts.extension, c.extension) << Hex(c.path);
        EXPECT_EQ(ZBfolderLength(c.path), strlen(c.drive) + strlen(c.folder)) << Hex(c.path);
    }
}

TEST(Charset, SplitPathCutDropsAWholeCharacter)
{
    // Two bytes short of the base name's limit, and then 表 (3 bytes):
    // the base name cannot hold it.
    const size_t base = PART_LIMIT + 1;
    std::string path = "Z:\\d\\" + std::string(base - 2, 'n') + u8"表.BIN";
    PATHPARTS parts;
    SplitPath(path.c_str(), &parts);
    EXPECT_EQ(std::string(parts.baseName), std::string(base - 2, 'n'));
    EXPECT_STREQ(parts.extension, ".BIN");
}

// A path of the 259 characters Windows allows, every one of them three
// bytes in UTF-8, is split without a cut.
TEST(Charset, SplitPathHoldsTheLongestPathOfThreeByteCharacters)
{
    std::string folder, name;
    for (int i = 0; i < 120; i++)
        folder += u8"表";
    for (int i = 0; i < 131; i++)
        name += u8"示";
    std::string path = "C:\\" + folder + "\\" + name + ".BIN"; // 259 characters
    PATHPARTS parts;
    SplitPath(path.c_str(), &parts);
    EXPECT_EQ(std::string(parts.folder), "\\" + folder + "\\");
    EXPECT_EQ(std::string(parts.baseName), name);
    EXPECT_STREQ(parts.extension, ".BIN");
    char dest[PATH_BUFFER];
    strcpy(dest, path.c_str());
    MakeSaveName(dest, path.c_str(), ".BMP", 1, 1);
    EXPECT_EQ(std::string(dest), "C:\\" + folder + "\\" + name + ".BMP");
}

TEST(Charset, FormatTextCutsBetweenCharacters)
{
    struct Case {
        const char *source;
        size_t size;
        const char *expected;
    };
    // clang-format off
    const Case cases[] = {
        {u8"a表", 5, u8"a表"},
        {u8"a表", 4, "a"},             // two of its three bytes would fit
        {u8"abc表ぁ", 9, u8"abc表"},   // a whole 表, then ぁ does not fit
        {u8"😀😀", 8, u8"😀"},         // four bytes each
        {u8"ääää", 8, u8"äää"},
    };
    // clang-format on
    for (const Case &c : cases) {
        char dest[32];
        memset(dest, 'Z', sizeof(dest));
        FormatText(dest, c.size, "%s", c.source);
        EXPECT_STREQ(dest, c.expected) << Hex(c.source) << " in " << c.size;
        EXPECT_EQ(dest[c.size], 'Z') << Hex(c.source);
    }
}

// The driver reads titles and boxes back as UTF-16 and records them in
// UTF-8: the program's own words and the names must come out as written.
TEST(Charset, TitlesAndBoxesReachTheSystemAsUtf16)
{
    DriverReset();
    HWND window = DriverTestWindow();
    std::vector<std::string> titles;
    static std::vector<std::string> *seen;
    seen = &titles;
    DriverSetTitleHook([](HWND, const char *title) { seen->push_back(title); });

    const char *name = u8"Z:\\ä 한\\😀表示.BIN";
    ShowTitle(window, name);
    ShowBox(window, "内部エラーです", "Error!", MB_OK, TEXT_OWN);
    ErrorBox(window, ERR_OPEN, name);

    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], name);
    wchar_t wide[64];
    GetWindowTextW(window, wide, 64);
    EXPECT_EQ(std::wstring(wide), L"Z:\\\u00E4 \uD55C\\\U0001F600\u8868\u793A.BIN");
    ASSERT_EQ(DriverBoxCount(), 2);
    EXPECT_STREQ(DriverBoxAt(0)->text, u8"内部エラーです");
    EXPECT_STREQ(DriverBoxAt(0)->caption, "Error!");
    EXPECT_EQ(std::string(DriverBoxAt(1)->text), std::string("File Not Found : at ") + name);
    DriverReset();
}

} // namespace
