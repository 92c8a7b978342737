// Error boxes and the cut of formatted texts.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "compat/driver.h"
#include "load/load.h"

namespace {

// Checks how an error code and an optional detail become the text of a message box, and how
// formatted text is cut to a byte limit. The fixture resets the driver and takes its test window
// before each test. The box tests call ErrorBox and then read back what the driver recorded; the
// others call FormatText directly on a local buffer. Both groups set the driver's code page where
// a cut could fall inside a multi-byte character.
class ErrorTest : public testing::Test {
protected:
    void SetUp() override
    {
        DriverReset();
        window = DriverTestWindow();
    }
    HWND window = NULL;
};

struct BoxCase {
    int code;
    // NULL and an empty string both leave out the " : at " part; codes outside the known set show
    // the same text whatever the detail.
    const char *detail;
    const char *text;
};

const BoxCase kBoxCases[] = {
    {ERR_MEMORY, NULL, "Memory allocation Error Not Enough Memory"},
    {ERR_MEMORY, "x", "Memory allocation Error Not Enough Memory : at x"},
    {ERR_OPEN, NULL, "File Not Found"},
    {ERR_OPEN, "", "File Not Found"},
    {ERR_OPEN, "open /a/b.bin ", "File Not Found : at open /a/b.bin "},
    {ERR_READ, NULL, "File Read Error"},
    {ERR_READ, "", "File Read Error"},
    {ERR_WRITE, "write file [c.bmp]", "File Write Error : at write file [c.bmp]"},
    {ERR_WRITE, NULL, "File Write Error"},
    {0, "detail", "Unknown Type Error"},
    {1, "detail", "Unknown Type Error"},
    {-5, "detail", "Unknown Type Error"},
    {-5, NULL, "Unknown Type Error"},
    {0x7FFFFFFF, "", "Unknown Type Error"},
};

TEST_F(ErrorTest, EveryCodeShowsItsMessageWithCaptionStyleAndOwner)
{
    for (const BoxCase &c : kBoxCases) {
        SCOPED_TRACE(testing::Message()
                     << "code " << c.code << " detail " << (c.detail ? c.detail : "(null)"));
        // Each case starts with an empty box record, so the count must be 1 and index 0 is this
        // case's box. The window is fetched again after the reset.
        DriverReset();
        window = DriverTestWindow();
        EXPECT_EQ(ErrorBox(window, c.code, c.detail), IDOK);
        ASSERT_EQ(DriverBoxCount(), 1);
        const DriverBox *box = DriverBoxAt(0);
        EXPECT_STREQ(box->text, c.text);
        EXPECT_STREQ(box->caption, "oru-load");
        // 16 is MB_ICONERROR combined with MB_OK, which is zero.
        EXPECT_EQ(box->style, 16u);
        EXPECT_EQ(box->owner, window);
    }
}

TEST_F(ErrorTest, LongDetailIsCutToTheBufferKeepingItsStart)
{
    std::string detail(600, 'd');
    // The distinct first letter shows that the start of the detail survives, not just some run of
    // equal letters.
    detail[0] = 'S';
    ErrorBox(window, ERR_OPEN, detail.c_str());
    ASSERT_EQ(DriverBoxCount(), 1);
    std::string text = DriverBoxAt(0)->text;
    std::string whole = "File Not Found : at " + detail;
    // The 20-byte prefix leaves room for 235 of the 600 detail bytes.
    EXPECT_EQ(text, whole.substr(0, 255));
}

TEST_F(ErrorTest, LongDoubleByteDetailIsCutBeforeASplitCharacter)
{
    DriverSetCodePage(932);
    // "表" in code page 932: its trail byte is a backslash.
    std::string detail;
    for (int i = 0; i < 200; i++)
        detail += "\x95\x5C";
    ErrorBox(window, ERR_OPEN, detail.c_str());
    ASSERT_EQ(DriverBoxCount(), 1);
    std::string text = DriverBoxAt(0)->text;
    // "File Not Found : at " is 20 bytes, so 255 bytes would end in a lead
    // byte: the text stops one byte short.
    std::string prefix = "File Not Found : at ";
    // (255 - 20) / 2 gives 117 whole characters, 234 bytes, so the text is 20 + 234 = 254 bytes
    // long.
    size_t characters = (255 - prefix.size()) / 2;
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(text, prefix + detail.substr(0, characters * 2));
}

struct CutCase {
    const char *name;
    UINT codePage;
    const char *source;
    // Counts the terminating zero: size 4 holds three bytes of text, so "abcdef" becomes "abc".
    size_t size;
    const char *expected;
};

// "\xE3\x81\x82" is one 3-byte character in UTF-8; "\x95\x5C" and
// "\x82\xA0" are 2-byte characters of code page 932.
const CutCase kCutCases[] = {
    {"fits", 65001, "abc", 4, "abc"},
    {"ascii cut", 65001, "abcdef", 4, "abc"},
    {"utf8 whole", 65001, "ab\xE3\x81\x82", 6, "ab\xE3\x81\x82"},
    {"utf8 one byte short", 65001, "ab\xE3\x81\x82", 5, "ab"},
    {"utf8 two bytes short", 65001, "ab\xE3\x81\x82", 4, "ab"},
    {"cp932 whole", 932, "a\x95\x5C", 4, "a\x95\x5C"},
    {"cp932 lead byte would be last", 932, "a\x95\x5C", 3, "a"},
    {"cp932 backslash trail", 932, "abc\x95\x5C\x82\xA0", 7, "abc\x95\x5C"},
    {"cp932 half-width kana is one byte", 932, "\xB1\xB2\xB3", 2, "\xB1"},
    {"size one", 65001, "abc", 1, ""},
};

TEST_F(ErrorTest, FormatTextCutsOnACharacterBoundary)
{
    for (const CutCase &c : kCutCases) {
        SCOPED_TRACE(c.name);
        DriverSetCodePage(c.codePage);
        char dest[64];
        // The filler makes a write beyond the given size visible; the buffer must stay larger than
        // the largest size in the table.
        memset(dest, 'Z', sizeof(dest));
        FormatText(dest, c.size, "%s", c.source);
        EXPECT_STREQ(dest, c.expected);
        // Nothing past the cut is written.
        EXPECT_EQ(dest[c.size], 'Z');
    }
}

TEST_F(ErrorTest, FormatTextFormatsNumbersAndStrings)
{
    char dest[256];
    FormatText(dest, sizeof(dest), "Not support type:%d:%s", -4, "x.bin");
    EXPECT_STREQ(dest, "Not support type:-4:x.bin");
}

TEST_F(ErrorTest, FormatTextOfSizeZeroWritesNothing)
{
    // With size zero not even a terminator may be stored, so the first byte keeps its filler.
    char dest[4] = {'Z', 'Z', 'Z', 'Z'};
    FormatText(dest, 0, "%s", "abc");
    EXPECT_EQ(dest[0], 'Z');
}

TEST_F(ErrorTest, FormatTextOfAVeryLongTextKeepsItsStart)
{
    // Longer than the platform's formatting limit of 1024 bytes.
    std::string source(2000, 'p');
    source[0] = 'S';
    char dest[256];
    FormatText(dest, sizeof(dest), "<%s>", source.c_str());
    // "<" plus 254 source bytes makes 255, and the terminator fills the 256-byte buffer; the
    // closing ">" is lost.
    EXPECT_EQ(std::string(dest), "<" + source.substr(0, 254));
}

} // namespace
