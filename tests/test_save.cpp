// Save and Quick save as a person uses them: the real program runs in this
// process, a picture is dropped, and S, E or the menu bar save it.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "driver.h"
#include "load/load.h"
#include "probe.h"
#include "res/resource.h"
#include "testkit.h"
#include "zb/zb.h"

namespace {

// A 4 x 3 picture of one colour, 24 bits: its BMP file has 14 + 40 + 3 * 12
// bytes.
Bytes Picture(DWORD rgb)
{
    return PlainBin24(4, 3, rgb);
}
const size_t BMP_SIZE = 14 + 40 + 36;

// Whether path holds a BMP file of the 4 x 3 picture whose first pixel is
// blue, green, red.
bool IsSavedPicture(const std::string &path, DWORD rgb)
{
    Bytes data;
    if (!ReadFile(path, &data) || data.size() != BMP_SIZE)
        return false;
    return data[0] == 'B' && data[1] == 'M' && data[54] == (uint8_t)rgb &&
           data[55] == (uint8_t)(rgb >> 8) && data[56] == (uint8_t)(rgb >> 16);
}

bool Exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class Save : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewerReset();
        pics = dir.File("pics");
        out = dir.File("out");
        ASSERT_EQ(0, mkdir(pics.c_str(), 0700));
        ASSERT_EQ(0, mkdir(out.c_str(), 0700));
        cat = WriteFile(pics + "/cat.BIN", Picture(0x0000FF));
        dog = WriteFile(pics + "/dog.BIN", Picture(0x00FF00));
    }

    void TearDown() override
    {
        ExpectViewerCleanedUp();
        DriverSetModulePath(NULL);
    }

    int Run(const std::vector<ViewerStep> &steps) { return ViewerRun(steps, &stepsRun); }

    static void Drop(HWND window, const std::string &path) { DropPaths(window, {path}); }

    static std::string Title(HWND window) { return DriverWindowTitle(window); }

    TempDir dir;
    std::string pics, out, cat, dog;
    int stepsRun = 0;
};

// ---- The proposal and the dialog record ----

struct Naming {
    const char *file;
    const char *proposal;
};

void PrintTo(const Naming &n, std::ostream *os)
{
    *os << n.file;
}

class SaveNaming : public Save, public ::testing::WithParamInterface<Naming> {};

TEST_P(SaveNaming, ProposesTheOpenFolderAndTheBaseName)
{
    std::string source = WriteFile(pics + "/" + GetParam().file, Picture(0xFF0000));
    std::string proposal = pics + "/" + GetParam().proposal;
    const char filter[] = "BMP file\0*.BMP\0すべてのファイル\0*.*\0";
    Run({
        [&](HWND w) { Drop(w, source); },
        [&](HWND w) {
            DriverQueueFileAnswer(GetParam().proposal); // taken in the proposed folder
            EXPECT_EQ(1, DriverKey(w, 'S', 1));
        },
        [&](HWND w) {
            ASSERT_EQ(1, DriverFileDialogCount());
            const DriverFileDialog *d = DriverFileDialogAt(0);
            EXPECT_EQ(1, d->save);
            ExpectFileDialogShared(d, w);
            EXPECT_STREQ(proposal.c_str(), d->proposed);
            ASSERT_EQ(sizeof(filter), d->filterLength);
            EXPECT_EQ(0, memcmp(filter, d->filter, sizeof(filter)));
            EXPECT_STREQ("ファイルにセーブ", d->title);
            EXPECT_EQ((DWORD)(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST),
                      d->flags);
            EXPECT_STREQ("BMP", d->defaultExtension);

            EXPECT_TRUE(IsSavedPicture(proposal, 0xFF0000));
            EXPECT_EQ(source + " is saved.", Title(w));
            EXPECT_STREQ(proposal.c_str(), savePath);
        },
    });
    EXPECT_EQ(3, stepsRun);
}

INSTANTIATE_TEST_SUITE_P(Names, SaveNaming,
                         ::testing::Values(Naming{"cat.BIN", "cat.BMP"},
                                           Naming{"a.b.BIN", "a.b.BMP"},
                                           Naming{"plain", "plain.BMP"}));

// The very first proposal, when nothing was opened: the program's folder.
struct ModuleCase {
    const char *name;
    const char *modulePath; // under the test folder; NULL: the call fails
    const char *proposal;   // under the test folder; NULL: a bare name
};

void PrintTo(const ModuleCase &m, std::ostream *os)
{
    *os << m.name;
}

class SaveFromModule : public Save, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(SaveFromModule, FirstProposalWithoutAnOpenedFile)
{
    const ModuleCase &m = GetParam();
    DriverSetModulePath(m.modulePath != NULL ? dir.File(m.modulePath).c_str() : "");
    HWND window = DriverTestWindow();
    ASSERT_EQ(1, LoadBin(window, &ZBimage, cat.c_str(), 1));
    ASSERT_STREQ("", openPath);

    DriverQueueFileAnswer(NULL);
    SaveCommand(window);

    ASSERT_EQ(1, DriverFileDialogCount());
    std::string expected = m.proposal != NULL ? dir.File(m.proposal) : "cat.BMP";
    EXPECT_STREQ(expected.c_str(), DriverFileDialogAt(0)->proposed);
    EXPECT_STREQ(expected.c_str(), savePath);
    ZBfree(window, &ZBimage);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFromModule,
                         ::testing::Values(ModuleCase{"Folder", "bin/oru-load", "bin/cat.BMP"},
                                           ModuleCase{"NoPath", NULL, NULL}));

// ---- Cancel, Quick save, replacing ----

TEST_F(Save, CancelKeepsTheProposalForQuickSave)
{
    Run({
        [&](HWND w) { Drop(w, cat); },
        [&](HWND w) {
            DriverQueueFileAnswer(NULL);
            DriverKey(w, 'S', 1);
        },
        [&](HWND w) {
            EXPECT_FALSE(Exists(pics + "/cat.BMP"));
            EXPECT_EQ("(1)|" + cat, Title(w));
            EXPECT_EQ(pics + "/cat.BMP", std::string(savePath));
            DriverKey(w, 'E', 1);
        },
        [&](HWND w) {
            EXPECT_EQ(1, DriverFileDialogCount());
            EXPECT_TRUE(IsSavedPicture(pics + "/cat.BMP", 0x0000FF));
            EXPECT_EQ(cat + " is saved.", Title(w));
        },
    });
    EXPECT_EQ(4, stepsRun);
}

TEST_F(Save, QuickSaveWritesIntoTheLastFolderAndReplaces)
{
    std::string target = out + "/cat.BMP";
    WriteFile(target, Bytes(5, 'x'));
    Run({
        [&](HWND w) { Drop(w, dog); },
        [&](HWND w) {
            DriverQueueFileAnswer((out + "/dog.BMP").c_str());
            DriverKey(w, 'S', 1);
        },
        [&](HWND w) {
            EXPECT_TRUE(IsSavedPicture(out + "/dog.BMP", 0x00FF00));
            Drop(w, cat);
        },
        [&](HWND w) { DriverKey(w, 'E', 1); },
        [&](HWND w) {
            EXPECT_EQ(1, DriverFileDialogCount());
            EXPECT_TRUE(IsSavedPicture(target, 0x0000FF));
            EXPECT_FALSE(Exists(pics + "/cat.BMP"));
            EXPECT_EQ(cat + " is saved.", Title(w));
            // The same name in the Save dialog asks first.
            DriverQueueOverwriteAnswer(1);
            DriverQueueFileAnswer("cat.BMP");
            DriverKey(w, 'S', 1);
        },
        [&](HWND) {
            ASSERT_EQ(2, DriverFileDialogCount());
            EXPECT_STREQ(target.c_str(), DriverFileDialogAt(1)->proposed);
            EXPECT_EQ(1, DriverFileDialogAt(1)->prompts);
            EXPECT_TRUE(IsSavedPicture(target, 0x0000FF));
        },
    });
    EXPECT_EQ(6, stepsRun);
}

// A write that fails shows the writer's box and leaves the title alone.
TEST_F(Save, FailedWriteKeepsTheTitle)
{
    Run({
        [&](HWND w) { Drop(w, cat); },
        [&](HWND w) {
            DriverQueueFileAnswer((out + "/cat.BMP").c_str());
            DriverKey(w, 'S', 1);
        },
        [&](HWND w) {
            EXPECT_EQ(cat + " is saved.", Title(w));
            // The folder goes away behind the program's back.
            ASSERT_EQ(0, unlink((out + "/cat.BMP").c_str()));
            ASSERT_EQ(0, rmdir(out.c_str()));
            Drop(w, dog);
        },
        [&](HWND w) {
            EXPECT_EQ("(1)|" + dog, Title(w));
            DriverKey(w, 'E', 1);
        },
        [&](HWND w) {
            EXPECT_EQ("(1)|" + dog, Title(w));
            ASSERT_EQ(1, DriverBoxCount());
            EXPECT_EQ(0, strncmp("File Not Found : at ", DriverBoxAt(0)->text, 20))
                << DriverBoxAt(0)->text;
            EXPECT_EQ(w, DriverBoxAt(0)->owner);
            EXPECT_FALSE(Exists(out));
            EXPECT_STREQ((out + "/dog.BMP").c_str(), savePath);
        },
    });
    EXPECT_EQ(5, stepsRun);
}

// ---- Keys and the menu bar ----

// Each way of giving either command, and how many dialogs there are after a
// second command: Save asks again, Quick save does not.
struct Way {
    const char *name;
    std::function<int(HWND)> act;
    int dialogs;
};

void PrintTo(const Way &w, std::ostream *os)
{
    *os << w.name;
}

class SaveWay : public Save, public ::testing::WithParamInterface<Way> {};

// The first command of either kind opens the save dialog; once a save path
// exists, Quick save writes without it and Save asks again.
TEST_P(SaveWay, FirstCommandOpensTheDialog)
{
    Run({
        [&](HWND w) { Drop(w, cat); },
        [&](HWND w) {
            DriverQueueFileAnswer((out + "/cat.BMP").c_str());
            EXPECT_EQ(1, GetParam().act(w));
        },
        [&](HWND w) {
            ASSERT_EQ(1, DriverFileDialogCount());
            EXPECT_TRUE(IsSavedPicture(out + "/cat.BMP", 0x0000FF));
            EXPECT_EQ(cat + " is saved.", Title(w));
        },
    });
    EXPECT_EQ(3, stepsRun);
}

TEST_P(SaveWay, SecondCommand)
{
    Run({
        [&](HWND w) { Drop(w, cat); },
        [&](HWND w) {
            DriverQueueFileAnswer((out + "/cat.BMP").c_str());
            DriverKey(w, 'S', 1);
        },
        [&](HWND w) { Drop(w, dog); },
        [&](HWND w) {
            DriverQueueFileAnswer(NULL); // cancels, if a dialog comes
            EXPECT_EQ(1, GetParam().act(w));
        },
        [&](HWND w) {
            EXPECT_EQ(GetParam().dialogs, DriverFileDialogCount());
            if (GetParam().dialogs == 1) {
                EXPECT_TRUE(IsSavedPicture(out + "/dog.BMP", 0x00FF00));
                EXPECT_EQ(dog + " is saved.", Title(w));
            } else {
                EXPECT_STREQ((out + "/dog.BMP").c_str(), DriverFileDialogAt(1)->proposed);
                EXPECT_FALSE(Exists(out + "/dog.BMP"));
                EXPECT_EQ("(1)|" + dog, Title(w));
            }
        },
    });
    EXPECT_EQ(5, stepsRun);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SaveWay,
    ::testing::Values(Way{"KeyS", [](HWND w) { return DriverKey(w, 'S', 1); }, 2},
                      Way{"MenuSave", [](HWND w) { return DriverChooseMenu(w, IDM_SAVE); }, 2},
                      Way{"KeyE", [](HWND w) { return DriverKey(w, 'E', 1); }, 1},
                      Way{"MenuQuickSave",
                          [](HWND w) { return DriverChooseMenu(w, IDM_QUICKSAVE); }, 1}),
    [](const ::testing::TestParamInfo<Way> &info) { return std::string(info.param.name); });

// A load whose surface cannot be made leaves no picture: Save does nothing,
// Quick save makes its name anew but writes nothing and says nothing.
TEST_F(Save, NothingIsWrittenAfterThePictureWasLost)
{
    int boxes = -1;
    Run({
        [&](HWND w) { Drop(w, cat); },
        [&](HWND w) {
            DriverQueueFileAnswer((out + "/cat.BMP").c_str());
            DriverKey(w, 'S', 1);
        },
        [&](HWND w) {
            DriverFailNextDIBSection();
            Drop(w, dog);
        },
        [&](HWND w) {
            ASSERT_EQ(0, ZBimage.bitCount);
            EXPECT_EQ("Error|" + dog, Title(w));
            DriverKey(w, 'S', 1);
        },
        [&](HWND w) {
            EXPECT_EQ(1, DriverFileDialogCount());
            boxes = DriverBoxCount();
            DriverKey(w, 'E', 1);
        },
        [&](HWND w) {
            EXPECT_EQ(boxes, DriverBoxCount());
            EXPECT_EQ(1, DriverFileDialogCount());
            EXPECT_EQ("Error|" + dog, Title(w));
            EXPECT_FALSE(Exists(out + "/dog.BMP"));
            EXPECT_EQ(0, strncmp(out.c_str(), savePath, out.size()));
        },
    });
    EXPECT_EQ(6, stepsRun);
}

TEST_F(Save, NothingToSaveBeforeAPicture)
{
    Run({
        [&](HWND w) { DriverKey(w, 'S', 1); },
        [&](HWND w) {
            EXPECT_EQ(0, DriverFileDialogCount());
            EXPECT_EQ("Oru-load", Title(w));
            EXPECT_STREQ("", savePath);
        },
    });
    EXPECT_EQ(2, stepsRun);
}

} // namespace
