/* Long paths against the fixed buffers: real folders deep enough for paths
 * of 1039 bytes, with multi-byte names where each text is cut, so that a cut
 * inside a character would show. Every title and box is cut to its buffer
 * on a character boundary, keeps its start, and nothing overruns (the
 * sanitizer build watches). */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "compat/driver.h"
#include "load/load.h"
#include "out/file.h"
#include "res/resource.h"
#include "probe.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// The longest path the program's path buffers hold.
const size_t LONGEST_PATH = PATH_BUFFER - 1;

struct CodePage {
    const char *name;
    UINT number;
    std::string unit; /* one character of several bytes */
};

const CodePage kCodePages[] = {
    {"UTF-8", 65001, "\xE3\x81\x82"}, /* あ */
    {"932", 932, "\x95\x5C"},         /* 表, whose trail byte is a backslash */
};

bool IsLead932(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

/* Whether text is whole characters of the code page: no character is cut
 * at its end. */
bool WholeCharacters(const std::string &text, UINT codePage)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = (unsigned char)text[i];
        size_t length = 1;
        if (codePage == 932)
            length = IsLead932(b) ? 2 : 1;
        else if (b >= 0xF0)
            length = 4;
        else if (b >= 0xE0)
            length = 3;
        else if (b >= 0xC0)
            length = 2;
        if (i + length > text.size())
            return false;
        i += length;
    }
    return true;
}

/* text cut to fit a buffer of size bytes: at most size - 1 bytes, the start
 * of full, whole characters, and no more than one character short. */
::testing::AssertionResult CutToFit(const std::string &text, const std::string &full, size_t size,
                                    const CodePage &page)
{
    if (full.size() < size)
        return ::testing::AssertionFailure() << "the full text fits; nothing to cut";
    if (text.size() > size - 1)
        return ::testing::AssertionFailure() << text.size() << " bytes for a buffer of " << size;
    if (full.compare(0, text.size(), text) != 0)
        return ::testing::AssertionFailure() << "not the start of the full text";
    if (!WholeCharacters(text, page.number))
        return ::testing::AssertionFailure() << "a character is cut at byte " << text.size();
    if (text.size() + page.unit.size() < size)
        return ::testing::AssertionFailure() << "cut to " << text.size() << " bytes, too short";
    return ::testing::AssertionSuccess();
}

/* A path of exactly length bytes under base, in folders of at most 250
 * bytes, naming the file a.BIN. The bytes from offset from on are
 * characters of unit, after pad ASCII bytes; everything else is ASCII. */
std::string DeepPath(const std::string &base, size_t length, size_t from, size_t pad,
                     const std::string &unit)
{
    const std::string name = "/a.BIN";
    const size_t folders = length - name.size();
    std::string path = base;
    size_t component = 0;
    while (path.size() < folders) {
        size_t left = folders - path.size();
        if (component >= 250 && left > 1) {
            path += '/';
            component = 0;
            continue;
        }
        if (path.size() >= from + pad && left >= unit.size() && component + unit.size() <= 250) {
            path += unit;
            component += unit.size();
        } else {
            path += 'a';
            component++;
        }
    }
    return path + name;
}

/* Makes the folders of path and writes data into it. */
std::string MakeFile(const std::string &path, const Bytes &data)
{
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    EXPECT_FALSE(error) << error.message();
    return WriteFile(path, data);
}

class Limits : public ::testing::TestWithParam<CodePage> {
protected:
    HWND window = NULL;
    TempDir dir;

    void SetUp() override
    {
        window = ProbeStart();
        DriverSetCodePage(GetParam().number);
    }
    void TearDown() override { ProbeStart(); }
};

TEST_P(Limits, ReaderTitleOfALongPathIsCutOnACharacter)
{
    const CodePage &page = GetParam();
    const std::string prefix = "Broken file (too short):";
    for (size_t pad = 0; pad < page.unit.size(); pad++) {
        SCOPED_TRACE(pad);
        /* The title's cut falls in the multi-byte stretch. */
        size_t from = 255 - prefix.size() - 2 * page.unit.size();
        std::string path = DeepPath(dir.path + "/t" + std::to_string(pad) + "/", LONGEST_PATH, from,
                                    pad, page.unit);
        ASSERT_EQ(path.size(), LONGEST_PATH);
        MakeFile(path, Bytes(10, 0));

        LoadOutcome outcome = ProbeLoad(window, path);
        EXPECT_EQ(outcome.result, 0);
        ASSERT_EQ(outcome.shown.titles.size(), 1u);
        EXPECT_TRUE(CutToFit(outcome.shown.titles[0], prefix + path, 256, page));
    }
}

TEST_P(Limits, OpenBoxOfALongPathIsCutOnACharacter)
{
    const CodePage &page = GetParam();
    const std::string lead = "File Not Found : at open ";
    for (size_t pad = 0; pad < page.unit.size(); pad++) {
        SCOPED_TRACE(pad);
        size_t from = 255 - lead.size() - 2 * page.unit.size();
        std::string path = DeepPath(dir.path + "/b" + std::to_string(pad) + "/", LONGEST_PATH, from,
                                    pad, page.unit);
        /* The folders exist, the file does not. */
        std::error_code error;
        fs::create_directories(fs::path(path).parent_path(), error);

        LoadOutcome outcome = ProbeLoad(window, path);
        EXPECT_EQ(outcome.result, 0);
        ASSERT_EQ(outcome.shown.boxes.size(), 1u);
        EXPECT_TRUE(CutToFit(outcome.shown.boxes[0], lead + path + " ", 256, page));
    }
}

TEST_P(Limits, PictureOfALongPathKeepsItsWholePath)
{
    const CodePage &page = GetParam();
    std::string path = DeepPath(dir.path + "/p/", LONGEST_PATH, 0, 0, page.unit);
    MakeFile(path, MakeBin(2, 2, 8, Bytes(8, 1)));

    LoadOutcome outcome = ProbeLoad(window, path);

    ASSERT_EQ(outcome.result, 1);
    EXPECT_EQ(std::string(ZBimage.sourcePath), path);

    /* And it saves beside itself under the longest name there is. */
    std::string target = path.substr(0, path.size() - 3) + "BMP";
    ShownBegin();
    EXPECT_EQ(ZBsave(window, target.c_str(), &ZBimage), 1);
    EXPECT_TRUE(ShownEnd().boxes.empty());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()),
                            fs::directory_iterator()),
              2);
}

TEST_P(Limits, WriterTextsOfALongPathAreCutOnACharacter)
{
    const CodePage &page = GetParam();
    std::string path = WriteFile(dir.File("in.BIN"), MakeBin(2, 2, 8, Bytes(8, 1)));
    ASSERT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 1);

    const std::string detail = "open write file [";
    for (size_t pad = 0; pad < page.unit.size(); pad++) {
        SCOPED_TRACE(pad);
        /* A folder that does not exist; titleText's cut falls in the
         * multi-byte stretch near the end of the path. */
        std::string target =
            DeepPath(dir.path + "/missing" + std::to_string(pad) + "/", LONGEST_PATH,
                     1023 - detail.size() - 2 * page.unit.size(), pad, page.unit);
        ShownBegin();
        EXPECT_EQ(ZBsave(window, target.c_str(), &ZBimage), 0);
        Shown shown = ShownEnd();
        EXPECT_TRUE(CutToFit(titleText, detail + target + "]", sizeof titleText, page));
        ASSERT_EQ(shown.boxes.size(), 1u);
        EXPECT_TRUE(
            CutToFit(shown.boxes[0], "File Not Found : at " + detail + target + "]", 256, page));
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, Limits, ::testing::ValuesIn(kCodePages),
                         [](const ::testing::TestParamInfo<CodePage> &info) {
                             return std::string(info.param.number == 932 ? "CP932" : "UTF8");
                         });

/* ---- The viewer: the drop, the open dialog, the save naming ---- */

class ViewerLimits : public ::testing::TestWithParam<CodePage> {
protected:
    TempDir dir;

    void TearDown() override
    {
        for (int i = 0; i < DriverComplaintCount(); i++)
            ADD_FAILURE() << "the backend complained: " << DriverComplaintAt(i);
    }

    /* A picture at a path of 1039 bytes whose title and "is saved." cuts
     * both fall among multi-byte characters. */
    std::string LongPicture(size_t pad)
    {
        const CodePage &page = GetParam();
        std::string path = DeepPath(dir.path + "/v" + std::to_string(pad) + "/", LONGEST_PATH,
                                    255 - 4 - 2 * page.unit.size(), pad, page.unit);
        return MakeFile(path, MakeBin(2, 2, 8, Bytes(8, 1)));
    }
};

TEST_P(ViewerLimits, DropOfALongPathShowsItsTitleCut)
{
    const CodePage &page = GetParam();
    for (size_t pad = 0; pad < page.unit.size(); pad++) {
        SCOPED_TRACE(pad);
        std::string path = LongPicture(pad);
        std::string title;
        RunViewer({[&](HWND window) { DropPaths(window, {path}); },
                   [&](HWND window) { title = DriverWindowTitle(window); }},
                  page.number);
        EXPECT_TRUE(CutToFit(title, "(1)|" + path, 256, page));
        EXPECT_EQ(std::string(openPath), path);
    }
}

TEST_P(ViewerLimits, OpenDialogOfALongPathShowsItsTitleCut)
{
    const CodePage &page = GetParam();
    std::string path = LongPicture(0);
    std::string title;
    RunViewer({[&](HWND window) {
                   DriverQueueFileAnswer(path.c_str());
                   EXPECT_EQ(DriverChooseMenu(window, IDM_LOAD), 1);
               },
               [&](HWND window) { title = DriverWindowTitle(window); }},
              page.number);
    EXPECT_TRUE(CutToFit(title, "(1)|" + path, 256, page));
    EXPECT_EQ(ZBimage.sourcePath, path);
}

TEST_P(ViewerLimits, DropOfAPathLongerThanTheBufferFailsWithinIt)
{
    const CodePage &page = GetParam();
    /* The file exists, but only 1039 bytes of its path reach the program,
     * which names a file that does not. */
    std::string path = DeepPath(dir.path + "/x/", 1100, 0, 0, page.unit);
    MakeFile(path, MakeBin(2, 2, 8, Bytes(8, 1)));
    std::string title;
    int boxes = 0;
    std::string box;
    RunViewer({[&](HWND window) { DropPaths(window, {path}); },
               [&](HWND window) {
                   title = DriverWindowTitle(window);
                   boxes = DriverBoxCount();
                   if (boxes > 0)
                       box = DriverBoxAt(0)->text;
               }},
              page.number);
    EXPECT_EQ(strlen(openPath), LONGEST_PATH);
    EXPECT_EQ(path.compare(0, LONGEST_PATH, openPath), 0);
    ASSERT_EQ(boxes, 1);
    EXPECT_EQ(box.compare(0, 24, "File Not Found : at open"), 0) << box;
    EXPECT_LE(box.size(), 255u);
    EXPECT_EQ(title.compare(0, 6, "Error|"), 0) << title;
    EXPECT_LE(title.size(), 255u);
    EXPECT_EQ(ZBimage.bitCount, 0);
}

TEST_P(ViewerLimits, SaveOfALongPathStaysInItsBuffers)
{
    const CodePage &page = GetParam();
    for (size_t pad = 0; pad < page.unit.size(); pad++) {
        SCOPED_TRACE(pad);
        std::string path = LongPicture(pad);
        std::string target = dir.File("out" + std::to_string(pad) + ".BMP");
        std::string proposed, title, quickTitle;
        int boxes = -1;
        RunViewer({[&](HWND window) { DropPaths(window, {path}); },
                   [&](HWND window) {
                       DriverQueueFileAnswer(target.c_str());
                       DriverKey(window, 'S', 1);
                   },
                   [&](HWND window) {
                       if (DriverFileDialogCount() > 0)
                           proposed = DriverFileDialogAt(0)->proposed;
                       title = DriverWindowTitle(window);
                       DriverKey(window, 'E', 1);
                   },
                   [&](HWND window) {
                       quickTitle = DriverWindowTitle(window);
                       boxes = DriverBoxCount();
                   }},
                  page.number);
        /* The proposal is built within its 1040 bytes from parts cut to
         * their own limits. */
        EXPECT_LE(proposed.size(), LONGEST_PATH);
        EXPECT_FALSE(proposed.empty());
        EXPECT_TRUE(CutToFit(title, path + " is saved.", 1024, page));
        EXPECT_EQ(quickTitle, title);
        EXPECT_EQ(boxes, 0);
        Bytes saved;
        EXPECT_TRUE(ReadFile(target, &saved) && saved.size() == 54 + 1024 + 8);
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, ViewerLimits, ::testing::ValuesIn(kCodePages),
                         [](const ::testing::TestParamInfo<CodePage> &info) {
                             return std::string(info.param.number == 932 ? "CP932" : "UTF8");
                         });

/* A name as long as the file system allows is a name the user may save
 * under; the writer's temporary file must not need a longer one. */
TEST(LimitsOfNames, SavesUnderAFileNameOf255Bytes)
{
    HWND window = ProbeStart();
    TempDir dir;
    std::string source = WriteFile(dir.File("in.BIN"), MakeBin(2, 2, 24, Bytes(16, 1)));
    ASSERT_EQ(LoadBin(window, &ZBimage, source.c_str(), 1), 1);
    std::string target = dir.File(std::string(251, 'n') + ".BMP");

    ShownBegin();
    int result = ZBsave(window, target.c_str(), &ZBimage);
    Shown shown = ShownEnd();

    EXPECT_EQ(result, 1) << (shown.boxes.empty() ? "" : shown.boxes[0]);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
    ProbeStart();
}

} // namespace
