// Naming of saved files: SplitPath, GetModuleDir and MakeSaveName.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/savename.h"
#include "driver.h"
#include "out/path.h"

namespace {

struct Parts {
    std::string drive, folder, baseName, extension;
};

Parts Split(const std::string &path)
{
    PATHPARTS parts;
    memset(&parts, 0x7E, sizeof(parts)); // no terminator left over by chance
    SplitPath(path.c_str(), &parts);
    return {parts.drive, parts.folder, parts.baseName, parts.extension};
}

void ExpectParts(const std::string &path, const Parts &want)
{
    Parts got = Split(path);
    EXPECT_EQ(got.drive, want.drive) << path;
    EXPECT_EQ(got.folder, want.folder) << path;
    EXPECT_EQ(got.baseName, want.baseName) << path;
    EXPECT_EQ(got.extension, want.extension) << path;
}

class SaveName : public ::testing::Test {
protected:
    void SetUp() override { DriverReset(); }
    void TearDown() override { DriverReset(); }
};

// ---- SplitPath ----

TEST_F(SaveName, SplitsIntoFourParts)
{
    struct Case {
        const char *path;
        Parts want;
    };
    const Case cases[] = {
        {"C:\\pics\\a.b.BIN", {"C:", "\\pics\\", "a.b", ".BIN"}},
        {".BIN", {"", "", "", ".BIN"}},
        {"C:name", {"C:", "", "name", ""}},
        {"C:", {"C:", "", "", ""}},
        {"", {"", "", "", ""}},
        // Any first byte makes a drive when a colon follows it.
        {"7:x.y", {"7:", "", "x", ".y"}},
        {"ab:c", {"", "", "ab:c", ""}},
        // Whichever of the two separators comes later ends the folder.
        {"C:/pics\\sub/x.BIN", {"C:", "/pics\\sub/", "x", ".BIN"}},
        {"/a/b\\c", {"", "/a/b\\", "c", ""}},
        // A full stop in the folder does not start the extension.
        {"/v1.2/readme", {"", "/v1.2/", "readme", ""}},
        {"/pics/", {"", "/pics/", "", ""}},
        {"name.", {"", "", "name", "."}},
        {"a..b", {"", "", "a.", ".b"}},
    };
    for (const Case &c : cases)
        ExpectParts(c.path, c.want);
}

TEST_F(SaveName, CutsEachPartToItsLimit)
{
    // The folder's and the extension's limit, and the base name's.
    const size_t limit = PART_LIMIT, base = PART_LIMIT + 1;
    const std::string f(limit - 1, 'f'), n(base, 'n'), e(limit - 1, 'e');
    struct Case {
        std::string path;
        Parts want;
    };
    const Case cases[] = {
        {"C:\\" + f + std::string(41, 'f') + "\\x.BIN", {"C:", "\\" + f, "x", ".BIN"}},
        {"/d/" + n + std::string(40, 'n') + ".BIN", {"", "/d/", n, ".BIN"}},
        {"/d/x." + e + std::string(42, 'e'), {"", "/d/", "x", "." + e}},
        // Exactly at each limit nothing is cut.
        {f + "/" + n + "." + e, {"", f + "/", n, "." + e}},
    };
    for (const Case &c : cases)
        ExpectParts(c.path, c.want);

    // A path as long as the path buffers allow (1039 bytes), every part
    // over its limit where the limits are in bytes; on Windows, where they
    // are in characters, it is cut nowhere.
    const std::string longest =
        "C:\\" + std::string(700, 'f') + "\\" + std::string(331, 'n') + ".BIN";
    ASSERT_EQ(longest.size(), PATH_BUFFER - 1u);
#ifdef _WIN32
    ExpectParts(longest,
                {"C:", "\\" + std::string(700, 'f') + "\\", std::string(331, 'n'), ".BIN"});
#else
    ExpectParts(longest, {"C:", "\\" + f, n, ".BIN"});
#endif
}

TEST_F(SaveName, DoubleByteCharactersAreOneUnit)
{
    // 表 in code page 932 is 0x95 0x5C: its trail byte has the value of the
    // backslash. In UTF-8 the lone 0x95 is a unit of its own, so there the
    // 0x5C is a separator.
    struct Case {
        UINT codePage;
        const char *path;
        Parts want;
    };
    const Case cases[] = {
        {932, "C:\\\x95\x5C\\a.BIN", {"C:", "\\\x95\x5C\\", "a", ".BIN"}},
        {932, "C:\\\x95\x5Cname.BIN", {"C:", "\\", "\x95\x5Cname", ".BIN"}},
        {65001, "C:\\\x95\x5Cname.BIN", {"C:", "\\\x95\\", "name", ".BIN"}},
        // 写真/猫.tar.BIN in UTF-8.
        {65001,
         "/home/u/\xE5\x86\x99\xE7\x9C\x9F/\xE7\x8C\xAB.tar.BIN",
         {"", "/home/u/\xE5\x86\x99\xE7\x9C\x9F/", "\xE7\x8C\xAB.tar", ".BIN"}},
    };
    for (const Case &c : cases) {
        DriverSetCodePage(c.codePage);
        ExpectParts(c.path, c.want);
    }
}

// The one walk that finds where a name starts, for the naming, the writer's
// temporary files and the converter's targets.
TEST_F(SaveName, FolderLengthEndsAfterTheLastSeparator)
{
    struct Case {
        const char *path;
        size_t length;
    };
    const Case cases[] = {
        {"cat.BIN", 0},
        {"C:cat.BIN", 2},
        {"C:\\", 3},
        {"/a/b\\c.BIN", 5},
        {"/a/b:c.BIN", 3},               // a colon past the drive is part of the name
        {"\x95\x5C\\a.BIN", 3},          // 表\a.BIN: the first backslash is a trail byte
        {"C:\x95\x5C", 2},               // C:表, no folder at all
        {"Z:\\\x95\x5C\x95\x5C.BIN", 3}, // Z:\表表.BIN
    };
    DriverSetCodePage(932);
    for (const Case &c : cases)
        EXPECT_EQ(c.length, ZBfolderLength(c.path)) << c.path;
}

TEST_F(SaveName, CutKeepsWholeCharacters)
{
    // A base name of 259 bytes and then one double-byte character: the
    // character does not fit in the 260 bytes and goes whole.
    struct Case {
        UINT codePage;
        std::string tail;
    };
    // clang-format off
    const Case cases[] = {
        {932, "\x95\x5C"},
        {65001, "\xE7\x8C\xAB"},
    };
    // clang-format on
    for (const Case &c : cases) {
        DriverSetCodePage(c.codePage);
        ExpectParts("/d/" + std::string(259, 'n') + c.tail + ".BIN",
                    {"", "/d/", std::string(259, 'n'), ".BIN"});
    }
}

// ---- GetModuleDir ----

TEST_F(SaveName, ModuleDirIsDriveAndFolder)
{
    struct Case {
        std::string modulePath;
        std::string want;
    };
    const Case cases[] = {
        {"C:\\tools\\view.exe", "C:\\tools\\"},
        {"/usr/local/bin/oru-load", "/usr/local/bin/"},
        {"D:view.exe", "D:"},
        {"view.exe", ""},
        {"", ""},                           // the call fails
        {"/" + std::string(1100, 'x'), ""}, // the path does not fit the buffer
    };
    for (const Case &c : cases) {
        DriverSetModulePath(c.modulePath.c_str());
        char dest[PATH_BUFFER];
        strcpy(dest, "left over");
        GetModuleDir(dest);
        EXPECT_EQ(std::string(dest), c.want) << c.modulePath.substr(0, 40);
    }
}

TEST_F(SaveName, ModuleDirOfTheRealProgram)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /proc/self/exe to compare the module path with";
#else
    char self[PATH_BUFFER];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
        GTEST_SKIP() << "no /proc/self/exe";
    std::string path(self, (size_t)length);

    DriverSetModulePath(NULL);
    char dest[PATH_BUFFER];
    GetModuleDir(dest);
    EXPECT_EQ(std::string(dest), path.substr(0, path.rfind('/') + 1));
#endif
}

// ---- MakeSaveName ----

std::string MakeName(const std::string &dest, const std::string &source, int count, int index,
                     const char *extension = ".BMP")
{
    char buffer[PATH_BUFFER];
    EXPECT_LT(dest.size(), sizeof(buffer));
    strcpy(buffer, dest.c_str());
    MakeSaveName(buffer, source.c_str(), extension, count, index);
    return buffer;
}

TEST_F(SaveName, PictureNumberFollowsTheCount)
{
    struct Case {
        int count, index;
        const char *want;
    };
    // clang-format off
    const Case cases[] = {
        {1, 1, "C:\\out\\cat.BMP"},
        {1, 5, "C:\\out\\cat.BMP"},
        {5, 2, "C:\\out\\cat_2.BMP"},
        {9, 9, "C:\\out\\cat_9.BMP"},
        {0, 1, "C:\\out\\cat_1.BMP"},
        {-3, 2, "C:\\out\\cat_2.BMP"},
        {INT_MIN, 4, "C:\\out\\cat_4.BMP"},
        {2, -1, "C:\\out\\cat_-1.BMP"},
        {10, 1, "C:\\out\\cat_01.BMP"},
        {12, 3, "C:\\out\\cat_03.BMP"},
        {99, 100, "C:\\out\\cat_100.BMP"},
        {100, 5, "C:\\out\\cat_005.BMP"},
        {150, 7, "C:\\out\\cat_007.BMP"},
        {999, 1, "C:\\out\\cat_001.BMP"},
        {1000, 42, "C:\\out\\cat_42.BMP"},
        {1234, 5, "C:\\out\\cat_5.BMP"},
        {INT_MAX, 7, "C:\\out\\cat_7.BMP"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(MakeName("C:\\out\\old.BMP", "D:\\pics\\cat.BIN", c.count, c.index), c.want)
            << c.count << "/" << c.index;
}

TEST_F(SaveName, FolderOfDestAndBaseNameOfSource)
{
    struct Case {
        const char *dest, *source, *want;
    };
    const Case cases[] = {
        {"D:\\pics\\cat.BIN", "D:\\pics\\cat.BIN", "D:\\pics\\cat.BMP"},
        {"C:\\out\\", "E:\\x\\dog.BIN", "C:\\out\\dog.BMP"},
        {"C:\\tools\\dummy.bmp", "a.b.BIN", "C:\\tools\\a.b.BMP"},
        {"dummy.bmp", "/in/cat.BIN", "cat.BMP"},
        {"", "/in/cat.BIN", "cat.BMP"},
        {"C:x.BMP", "/in/cat", "C:cat.BMP"},
        {"/out/x.BMP", "/in/.BIN", "/out/.BMP"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeName(c.dest, c.source, 1, 1), c.want) << c.dest << " + " << c.source;
}

TEST_F(SaveName, LongestPartsStillFit)
{
    const std::string longDest =
        "C:\\" + std::string(700, 'f') + "\\" + std::string(331, 'n') + ".BIN";
    const std::string longSource = "/in/" + std::string(1030, 'c') + ".BIN";
    ASSERT_EQ(longDest.size(), PATH_BUFFER - 1u);
#ifdef _WIN32
    // The folder whole; the formatter stops the name at 1023 bytes.
    const std::string folder = "C:\\" + std::string(700, 'f') + "\\";
    EXPECT_EQ(MakeName(longDest, "cat.BIN", 12, 3), folder + "cat_03.BMP");
    EXPECT_EQ(MakeName(longDest, longSource, 1000, 1000000000),
              (folder + std::string(PART_LIMIT + 1, 'c')).substr(0, 1023));
#else
    EXPECT_EQ(MakeName(longDest, "cat.BIN", 12, 3), "C:\\" + std::string(258, 'f') + "cat_03.BMP");
    EXPECT_EQ(MakeName(longDest, longSource, 1000, 1000000000),
              "C:\\" + std::string(258, 'f') + std::string(260, 'c') + "_1000000000.BMP");
#endif
}

TEST_F(SaveName, NothingWrittenPastTheBuffer)
{
    // An extension far longer than any path: the name is cut, and nothing
    // beyond the 1040 bytes of dest is touched.
    std::vector<char> memory(PATH_BUFFER + 64, '\x7E');
    std::string extension = "." + std::string(1500, 'e');
    strcpy(memory.data(), "/out/x.BMP");
    MakeSaveName(memory.data(), "/in/cat.BIN", extension.c_str(), 1, 1);

    size_t length = strlen(memory.data());
    EXPECT_LT(length, (size_t)PATH_BUFFER);
    EXPECT_EQ(std::string(memory.data(), 8), "/out/cat");
    for (size_t i = PATH_BUFFER; i < memory.size(); i++)
        ASSERT_EQ(memory[i], '\x7E') << i;
}

} // namespace
