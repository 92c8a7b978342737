// The Windows build's texts: narrow literals are Shift-JIS (code page 932),
// and the system under the tests has that ANSI code page, so the program's
// path splitting meets the real CharNextA.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "app/app.h"
#include "load/load.h"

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

TEST(Charset, SplitPathKeepsDoubleByteCharactersWhole)
{
    ASSERT_EQ(GetACP(), 932u);
    struct Case {
        const char *path, *drive, *folder, *baseName, *extension;
    };
    const Case cases[] = {
        {"C:\\表\\a.BIN", "C:", "\\表\\", "a", ".BIN"},
        {"Z:\\tmp\\表示.BIN", "Z:", "\\tmp\\", "表示", ".BIN"},
        {"表\\表.tar.BIN", "", "表\\", "表.tar", ".BIN"},
        {"C:\\ソ\\能.BIN", "C:", "\\ソ\\", "能", ".BIN"}, // 0x83 0x5C, 0x94 0x5C
    };
    for (const Case &c : cases) {
        PATHPARTS parts;
        memset(&parts, 0x7E, sizeof(parts));
        SplitPath(c.path, &parts);
        EXPECT_STREQ(parts.drive, c.drive) << Hex(c.path);
        EXPECT_STREQ(parts.folder, c.folder) << Hex(c.path);
        EXPECT_STREQ(parts.baseName, c.baseName) << Hex(c.path);
        EXPECT_STREQ(parts.extension, c.extension) << Hex(c.path);
    }
}

TEST(Charset, SplitPathCutDropsAWholeCharacter)
{
    ASSERT_EQ(GetACP(), 932u);
    // 259 bytes and then 表: the base name's 260 bytes cannot hold it.
    std::string path = "Z:\\d\\" + std::string(259, 'n') + "表.BIN";
    PATHPARTS parts;
    SplitPath(path.c_str(), &parts);
    EXPECT_EQ(std::string(parts.baseName), std::string(259, 'n'));
    EXPECT_STREQ(parts.extension, ".BIN");
}

TEST(Charset, FormatTextCutsBetweenCharacters)
{
    ASSERT_EQ(GetACP(), 932u);
    struct Case {
        const char *source;
        size_t size;
        const char *expected;
    };
    const Case cases[] = {
        {"a表", 4, "a表"},
        {"a表", 3, "a"},              // the lead byte would be last
        {"abc表あ", 7, "abc表"},      // a whole 表, then あ does not fit
        {"ｱｲｳ", 2, "ｱ"},              // half-width kana are single bytes
        {"表表表表", 8, "表表表"},
    };
    for (const Case &c : cases) {
        char dest[32];
        memset(dest, 'Z', sizeof(dest));
        FormatText(dest, c.size, "%s", c.source);
        EXPECT_STREQ(dest, c.expected) << Hex(c.source) << " in " << c.size;
        EXPECT_EQ(dest[c.size], 'Z') << Hex(c.source);
    }
}

} // namespace
