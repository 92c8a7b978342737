// The viewer as a person uses it: the real WinMain and window procedure run
// in this process on the in-memory backend, and a script of clicks, keys,
// drops and menu choices is fed in whenever the program waits for input.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>
#include <sys/stat.h>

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

// Written as 0xRRGGBB, the order in which both the picture makers and DriverClientPixel are used
// here. A Windows COLORREF has red in its low byte, so RED is not the value of RGB(255, 0, 0).
const DWORD RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF;
const DWORD BLACK = 0x000000;

// ---- Pictures ----

// A 24-bit picture in four quadrants: red | green over blue | white.
Bytes Quadrants(int width, int height)
{
    // The distance in bytes from one row to the next. The buffer starts as zeros, so whatever a
    // row holds beyond its last pixel stays 0.
    size_t row = RowSize(width, 24);
    Bytes raw(row * height, 0);
    for (int y = 0; y < height; y++) { // y counts rows from the top
        for (int x = 0; x < width; x++) {
            // The halves come from whole-number division, so an odd middle column falls to the
            // right and an odd middle row to the bottom. For 320 x 200 the left half is x 0 to 159
            // and the top half y 0 to 99.
            bool left = x < width / 2, top = y < height / 2;
            DWORD rgb = top ? (left ? RED : GREEN) : (left ? BLUE : WHITE);
            // Rows are stored bottom-up: with a height of 200, the top row y = 0 goes to stored
            // row 199 and y = 199 to stored row 0. Without the flip, blue and white would come out
            // on top.
            PutPixel24(&raw, (size_t)(height - 1 - y) * row + x * 3, rgb);
        }
    }
    return MakeBin(width, height, 24, raw);
}

// ---- The fixture: a fresh program for each test ----

class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The viewer keeps its state in globals such as ZBimage, openPath and pendingCount, so it
        // is reset before each test rather than relying on the one before.
        ViewerReset();
        // Three pictures of the same small size, each in one colour, so that a single pixel tells
        // which file is on the screen. At 4 x 3, (3, 2) is the last pixel inside and (4, 0) the
        // first one to the right.
        a = WriteFile(dir.File("a.bin"), PlainBin24(4, 3, RED));
        b = WriteFile(dir.File("b.bin"), PlainBin24(4, 3, GREEN));
        c = WriteFile(dir.File("c.bin"), PlainBin24(4, 3, BLUE));
    }

    // Runs after each test of this fixture and of those derived from it, so the tests need no
    // cleanup check of their own.
    void TearDown() override { ExpectViewerCleanedUp(); }

    // Runs WinMain with the steps; every window is closed after the last.
    int Run(const std::vector<ViewerStep> &steps) { return ViewerRun(steps, &stepsRun); }

    // Returned as a std::string so that EXPECT_EQ compares the text and not two pointers.
    static std::string Title(HWND window) { return DriverWindowTitle(window); }

    // The whole window with its frame, in screen coordinates; this is what shows that a window has
    // moved.
    static RECT Outer(HWND window)
    {
        RECT rect;
        GetWindowRect(window, &rect);
        return rect;
    }

    // The area inside the frame, with its left and top at 0. It tells the size open to the picture
    // but nothing about where the window stands.
    static RECT Client(HWND window)
    {
        RECT rect;
        GetClientRect(window, &rect);
        return rect;
    }

    // Exactly one scale item may be marked, so the others are checked for 0 as well. The loop
    // counts through the command numbers from IDM_SHRINK to IDM_NOSCALE and relies on the scale
    // commands being the ones in that range.
    static void ExpectMarks(HWND window, int sync, int checkedScale)
    {
        EXPECT_EQ(sync, DriverMenuChecked(window, IDM_SYNC));
        for (UINT item = IDM_SHRINK; item <= IDM_NOSCALE; item++)
            EXPECT_EQ(item == (UINT)checkedScale ? 1 : 0, DriverMenuChecked(window, item))
                << "item " << item;
    }

    TempDir dir;
    std::string a, b, c;
    // Filled by Run. Tests compare it with their number of steps: if the program ended early, the
    // checks in the remaining steps would not run and the test would otherwise pass without them.
    int stepsRun = 0;
};

// Compares side by side, so a failure tells which edge is wrong; RECT has no comparison of its
// own.
void ExpectRect(const RECT &expected, const RECT &actual)
{
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

// ---- Start ----

TEST_F(Viewer, StartsEmptyAtTheTopLeft)
{
    // A step ends with an input and the next one checks its effect, because the program handles
    // the input between the two.
    int result = Run({
        [&](HWND w) {
            // An ASSERT inside a step leaves only that lambda. The steps after it and the checks
            // behind Run still go on.
            ASSERT_NE(nullptr, w);
            EXPECT_EQ("Oru-load", Title(w));
            EXPECT_EQ(1, DriverWindowVisible(w));
            ExpectMarks(w, 0, IDM_SHRINK);
            ExpectRect({0, 0, 640, 480}, Outer(w));
            // The frame takes part of the 640 x 480, so the far corner is worked out from the
            // client area and not from the window's size.
            RECT client = Client(w);
            EXPECT_EQ(BLACK, DriverClientPixel(w, 0, 0));
            EXPECT_EQ(BLACK, DriverClientPixel(w, client.right - 1, client.bottom - 1));
            EXPECT_EQ(BLACK, DriverClientPixel(w, client.right / 2, client.bottom / 2));
            // A bit count of 0 marks the global image as empty: nothing has been loaded yet.
            EXPECT_EQ(0, ZBimage.bitCount);
            // Before anything is dropped, a click finds nothing to show.
            DriverClick(w, DRIVER_LEFT, 5, 5);
        },
        [&](HWND w) {
            EXPECT_EQ("No Data", Title(w));
            ExpectRect({0, 0, 640, 480}, Outer(w));
            EXPECT_EQ(BLACK, DriverClientPixel(w, 0, 0));
            EXPECT_EQ(0, DriverBoxCount());
        },
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(2, stepsRun);
}

// ---- Stepping through dropped files ----

struct Advance {
    const char *name;
    // One input that should move the list on by one. The same function is used for every advance
    // of a run.
    std::function<void(HWND)> act;
};

// GoogleTest finds this by the argument's type and prints the name in its messages; a struct
// without it is shown as raw bytes.
void PrintTo(const Advance &advance, std::ostream *out)
{
    *out << advance.name;
}

class ViewerAdvance : public Viewer, public ::testing::WithParamInterface<Advance> {};

// Paths are taken from the end of the list, and the number in the title still counts the one being
// shown. Dropping a, b, c shows c as (3) with two left, then b as (2) with one left, then a as (1)
// with none. One more input finds the list empty and says "No Data".
TEST_P(ViewerAdvance, StepsThroughDroppedFilesLastFirst)
{
    const Advance &advance = GetParam();
    Run({
        [&](HWND w) {
            DropPaths(w, {a, b, c});
        },
        [&](HWND w) {
            EXPECT_EQ("(3)|" + c, Title(w));
            EXPECT_EQ(BLUE, DriverClientPixel(w, 0, 0));
            EXPECT_EQ(BLUE, DriverClientPixel(w, 3, 2));
            // The window has far more room than 4 x 3, yet the pixel just beside the picture is
            // black: the default shrink mode does not enlarge.
            EXPECT_EQ(BLACK, DriverClientPixel(w, 4, 0));
            // The path last taken from the list stays in openPath; the open dialog later proposes
            // it.
            EXPECT_STREQ(c.c_str(), openPath);
            advance.act(w);
        },
        [&](HWND w) {
            EXPECT_EQ("(2)|" + b, Title(w));
            EXPECT_EQ(GREEN, DriverClientPixel(w, 0, 0));
            advance.act(w);
        },
        [&](HWND w) {
            EXPECT_EQ("(1)|" + a, Title(w));
            EXPECT_EQ(RED, DriverClientPixel(w, 0, 0));
            advance.act(w);
        },
        [&](HWND w) {
            EXPECT_EQ("No Data", Title(w));
            // Nothing is drawn or cleared: the last picture stays.
            EXPECT_EQ(RED, DriverClientPixel(w, 0, 0));
            EXPECT_EQ(0, DriverBoxCount());
        },
    });
    EXPECT_EQ(5, stepsRun);
}

// Each input must report 1 from the driver and lead to the same titles. The right click at (300,
// 200) lies outside the small picture, so the whole client area counts. The last argument supplies
// test name suffixes, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ViewerAdvance,
    ::testing::Values(
        Advance{"LeftClick", [](HWND w) { EXPECT_EQ(1, DriverClick(w, DRIVER_LEFT, 1, 1)); }},
        Advance{"RightClick", [](HWND w) { EXPECT_EQ(1, DriverClick(w, DRIVER_RIGHT, 300, 200)); }},
        Advance{"Space", [](HWND w) { EXPECT_EQ(1, DriverKey(w, VK_SPACE, 1)); }},
        Advance{"Enter", [](HWND w) { EXPECT_EQ(1, DriverKey(w, VK_RETURN, 1)); }}),
    [](const ::testing::TestParamInfo<Advance> &info) { return std::string(info.param.name); });

// A count of 2 goes from c past b to a within one step. If repeats were ignored, the title would
// stop at (2) with b.
TEST_F(Viewer, HeldSpaceAdvancesOnEveryRepeat)
{
    Run({
        [&](HWND w) {
            DropPaths(w, {a, b, c});
        },
        [&](HWND w) { DriverKey(w, VK_SPACE, 2); },
        [&](HWND w) {
            EXPECT_EQ("(1)|" + a, Title(w));
            EXPECT_EQ(RED, DriverClientPixel(w, 0, 0));
        },
    });
    EXPECT_EQ(3, stepsRun);
}

class ViewerDoubleClick : public Viewer, public ::testing::WithParamInterface<int> {};

// The second press of a double click must not count as another click. If it did, the title would
// be (1) with a and nothing would be pending, instead of (2) with b and one path left.
TEST_P(ViewerDoubleClick, AdvancesOnce)
{
    Run({
        [&](HWND w) {
            DropPaths(w, {a, b, c});
        },
        [&](HWND w) { EXPECT_EQ(1, DriverDoubleClick(w, GetParam(), 20, 20)); },
        [&](HWND w) {
            EXPECT_EQ("(2)|" + b, Title(w));
            EXPECT_EQ(1, pendingCount);
        },
    });
    EXPECT_EQ(3, stepsRun);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ViewerDoubleClick, ::testing::Values(DRIVER_LEFT, DRIVER_RIGHT));

// Whatever is dropped is pushed; what cannot be read is reported in the
// title, nothing is drawn, and the list goes on.
class ViewerUnreadable : public Viewer, public ::testing::WithParamInterface<const char *> {};

TEST_P(ViewerUnreadable, DropSaysErrorAndMovesOn)
{
    std::string bad = dir.File(GetParam());
    // Only the folder has to be made; the other name stays without a file, which is the case it
    // tests.
    if (std::string(GetParam()) == "folder") {
        ASSERT_EQ(0, mkdir(bad.c_str(), 0700));
    }
    Run({
        [&](HWND w) {
            DropPaths(w, {a, bad});
        },
        [&](HWND w) {
            // The bad path was dropped last and so comes first. It is taken off the list although
            // it fails, which leaves a as the one pending path.
            EXPECT_EQ("Error|" + bad, Title(w));
            EXPECT_EQ(BLACK, DriverClientPixel(w, 0, 0));
            EXPECT_EQ(1, pendingCount);
            // Only a lower bound, since this body serves both a missing file and a folder. The
            // exact box for a missing file is checked in UnreadableDropShowsTheOpenBox.
            EXPECT_GE(DriverBoxCount(), 1);
            DriverClick(w, DRIVER_LEFT, 1, 1);
        },
        [&](HWND w) {
            EXPECT_EQ("(1)|" + a, Title(w));
            EXPECT_EQ(RED, DriverClientPixel(w, 0, 0));
        },
    });
    EXPECT_EQ(3, stepsRun);
}

INSTANTIATE_TEST_SUITE_P(Paths, ViewerUnreadable, ::testing::Values("missing.bin", "folder"));

TEST_F(Viewer, UnreadableDropShowsTheOpenBox)
{
    std::string missing = dir.File("missing.bin");
    Run({
        [&](HWND w) { DropPaths(w, {missing}); },
        [&](HWND w) {
            // Asserted before the box is looked at, so that the lines below do not ask for one
            // that was not shown.
            ASSERT_EQ(1, DriverBoxCount());
            // The space after the path is part of the expected text.
            EXPECT_STREQ(("File Not Found : at open " + missing + " ").c_str(),
                         DriverBoxAt(0)->text);
            EXPECT_EQ(w, DriverBoxAt(0)->owner);
        },
    });
}

// A paint request erases with the black class brush; the picture is drawn
// again over it.
TEST_F(Viewer, PaintDrawsThePictureAgain)
{
    // InvalidateRect only marks the area as due for painting. The paint message arrives once the
    // program is back in its message loop, so the pixels are checked one step later.
    Run({
        [&](HWND w) { DropPaths(w, {a}); },
        [&](HWND w) { InvalidateRect(w, NULL, TRUE); },
        [&](HWND w) {
            EXPECT_EQ(RED, DriverClientPixel(w, 0, 0));
            EXPECT_EQ(RED, DriverClientPixel(w, 3, 2));
            EXPECT_EQ(BLACK, DriverClientPixel(w, 4, 2));
        },
    });
    EXPECT_EQ(3, stepsRun);
}

// ---- The open dialog ----

TEST_F(Viewer, OpenDialogShowsTheChosenFile)
{
    // The dialog is answered with "c", and the default extension BIN makes it "c.BIN". That
    // differs from the fixture's "c.bin" only in case, so the title check below also holds the
    // spelling.
    std::string typed = dir.File("c"); // without an extension
    std::string chosen = dir.File("c.BIN");
    WriteFile(chosen, PlainBin24(4, 3, BLUE));
    // Pairs of label and pattern, each ended by a zero byte, with one more zero to end the list.
    // The literal's own terminator is that last zero, and sizeof counts it.
    const char filter[] = "BIN file\0*.BIN\0すべてのファイル\0*.*\0";
    Run({
        [&](HWND w) {
            // The answer is queued before the menu choice because the dialog is modal: the viewer
            // waits in it, and no later step could supply the answer.
            DriverQueueFileAnswer(typed.c_str());
            EXPECT_EQ(1, DriverChooseMenu(w, IDM_LOAD));
        },
        [&](HWND w) {
            ASSERT_EQ(1, DriverFileDialogCount());
            const DriverFileDialog *d = DriverFileDialogAt(0);
            EXPECT_EQ(0, d->save);
            ExpectFileDialogShared(d, w);
            // The length comes first, as memcmp reads that many bytes. A string comparison would
            // stop at the first zero, after "BIN file".
            ASSERT_EQ(sizeof(filter), d->filterLength);
            EXPECT_EQ(0, memcmp(filter, d->filter, sizeof(filter)));
            // No file has been opened yet, so nothing is proposed; the second dialog below
            // proposes the path of the first.
            EXPECT_STREQ("", d->proposed);
            EXPECT_STREQ("ファイルを読み込む", d->title);
            // A name that does not exist is let through, to the reader's
            // "File Not Found" box.
            EXPECT_EQ((DWORD)(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST), d->flags);
            EXPECT_STREQ("BIN", d->defaultExtension);

            // A chosen file goes through the same list as dropped ones, hence the count of 1 in
            // its title.
            EXPECT_EQ("(1)|" + chosen, Title(w));
            EXPECT_EQ(BLUE, DriverClientPixel(w, 0, 0));

            // Cancelled: nothing is pushed, and the title stays.
            DriverQueueFileAnswer(NULL);
            DriverChooseMenu(w, IDM_LOAD);
        },
        [&](HWND w) {
            ASSERT_EQ(2, DriverFileDialogCount());
            EXPECT_STREQ(chosen.c_str(), DriverFileDialogAt(1)->proposed);
            EXPECT_EQ("(1)|" + chosen, Title(w));
            EXPECT_EQ(0, pendingCount);
            EXPECT_STREQ(chosen.c_str(), openPath);
        },
    });
    EXPECT_EQ(3, stepsRun);
}

// The dialog hands over a name without a file, and the failure shows up only on loading. The path
// has left the list by then, so nothing is pending.
TEST_F(Viewer, OpenDialogAcceptsAMissingFileAndReportsIt)
{
    std::string missing = dir.File("none.BIN");
    Run({
        [&](HWND w) {
            DriverQueueFileAnswer(missing.c_str());
            DriverChooseMenu(w, IDM_LOAD);
        },
        [&](HWND w) {
            EXPECT_EQ("Error|" + missing, Title(w));
            EXPECT_EQ(0, pendingCount);
        },
    });
    EXPECT_EQ(2, stepsRun);
}

// ---- View options ----

TEST_F(Viewer, OptionsWithoutAPictureOnlyMoveTheMarks)
{
    // Each row is a command and the marks expected after it, starting from sync off and shrink.
    // IDM_NOSCALE twice in a row stays marked, since the scale items select; IDM_SYNC toggles, so
    // the last row brings it back to 0.
    const struct {
        UINT command;
        int sync;
        int scale;
    } steps[] = {
        {IDM_SYNC, 1, IDM_SHRINK},     {IDM_SCALE, 1, IDM_SCALE},   {IDM_NOSCALE, 1, IDM_NOSCALE},
        {IDM_NOSCALE, 1, IDM_NOSCALE}, {IDM_SHRINK, 1, IDM_SHRINK}, {IDM_SYNC, 0, IDM_SHRINK},
    };
    std::vector<ViewerStep> plan;
    for (const auto &s : steps) {
        // The lambdas run only in Run(plan), after this loop has ended. They capture s by
        // reference, which works because s names an element of steps; a copy made for each turn
        // would be gone by then.
        plan.push_back([&](HWND w) { EXPECT_EQ(1, DriverChooseMenu(w, s.command)); });
        plan.push_back([&](HWND w) {
            ExpectMarks(w, s.sync, s.scale);
            ExpectRect({0, 0, 640, 480}, Outer(w));
            EXPECT_EQ(BLACK, DriverClientPixel(w, 0, 0));
            EXPECT_EQ("Oru-load", Title(w));
        });
    }
    Run(plan);
    // Six rows with two steps each, one to choose and one to check.
    EXPECT_EQ(12, stepsRun);
}

TEST_F(Viewer, OptionsWithAPictureRefitAndRedraw)
{
    // 320 x 200 in quadrants; (200, 50) lies in the green one when drawn
    // unscaled and in the red one when enlarged almost twice.
    std::string q = WriteFile(dir.File("q.bin"), Quadrants(320, 200));
    Run({
        [&](HWND w) { DropPaths(w, {q}); },
        [&](HWND w) {
            // Unscaled, x = 200 is past the middle at 160 and so green, and x = 400 is past the
            // right edge at 320 and so black.
            EXPECT_EQ(GREEN, DriverClientPixel(w, 200, 50));
            EXPECT_EQ(BLUE, DriverClientPixel(w, 10, 150));
            EXPECT_EQ(BLACK, DriverClientPixel(w, 400, 50));
            ExpectRect({0, 0, 640, 480}, Outer(w));
            DriverChooseMenu(w, IDM_SCALE);
        },
        [&](HWND w) {
            ExpectMarks(w, 0, IDM_SCALE);
            // The client area is a little narrower than 640, so the factor is just under 2: x =
            // 200 shows a source column a little over 100, which is red, and x = 400 one a little
            // over 200, which is green.
            EXPECT_EQ(RED, DriverClientPixel(w, 200, 50));
            EXPECT_EQ(GREEN, DriverClientPixel(w, 400, 50));
            ExpectRect({0, 0, 640, 480}, Outer(w));
            DriverChooseMenu(w, IDM_NOSCALE);
        },
        [&](HWND w) {
            ExpectMarks(w, 0, IDM_NOSCALE);
            EXPECT_EQ(GREEN, DriverClientPixel(w, 200, 50));
            // Smaller than the enlarged drawing: cleared around it.
            EXPECT_EQ(BLACK, DriverClientPixel(w, 400, 50));
            DriverChooseMenu(w, IDM_SYNC);
        },
        [&](HWND w) {
            ExpectMarks(w, 1, IDM_NOSCALE);
            // Turning the sync on resizes the window at once, without waiting for the next
            // picture.
            ExpectRect({0, 0, 320, 200}, Client(w));
            EXPECT_EQ(0, Outer(w).left);
            EXPECT_EQ(0, Outer(w).top);
            // The last pixel of the picture is also the last of the client area, so nothing is cut
            // off at the right or the bottom.
            EXPECT_EQ(WHITE, DriverClientPixel(w, 319, 199));
            DriverChooseMenu(w, IDM_SYNC);
        },
        [&](HWND w) {
            // Turning it off keeps the size.
            ExpectMarks(w, 0, IDM_NOSCALE);
            ExpectRect({0, 0, 320, 200}, Client(w));
            EXPECT_EQ(GREEN, DriverClientPixel(w, 200, 50));
            DriverChooseMenu(w, IDM_SHRINK);
        },
        [&](HWND w) {
            ExpectMarks(w, 0, IDM_SHRINK);
            // Shrinking has nothing to do when the picture fits exactly, so opposite corners still
            // show red and white.
            ExpectRect({0, 0, 320, 200}, Client(w));
            EXPECT_EQ(RED, DriverClientPixel(w, 0, 0));
            EXPECT_EQ(WHITE, DriverClientPixel(w, 319, 199));
        },
    });
    EXPECT_EQ(7, stepsRun);
}

TEST_F(Viewer, SyncFitsTheWindowToEachPictureWhereItStands)
{
    std::string q = WriteFile(dir.File("q.bin"), Quadrants(320, 200));
    std::string wide = WriteFile(dir.File("wide.bin"), PlainBin24(400, 100, RED));
    // Declared outside the steps because one step fills it and a later one reads it.
    RECT before = {0, 0, 0, 0};
    Run({
        [&](HWND w) {
            // The person has moved the window away from the corner.
            SetWindowPos(w, NULL, 50, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            DriverChooseMenu(w, IDM_SYNC);
        },
        [&](HWND w) {
            // Moved but not resized: 50 + 640 = 690 and 40 + 480 = 520. With no picture to fit,
            // turning the sync on changes nothing.
            ExpectRect({50, 40, 690, 520}, Outer(w));
            DriverClientScreenRect(w, &before);
            DropPaths(w, {q});
        },
        [&](HWND w) {
            ExpectRect({0, 0, 320, 200}, Client(w));
            EXPECT_EQ(50, Outer(w).left);
            EXPECT_EQ(40, Outer(w).top);
            RECT after;
            DriverClientScreenRect(w, &after);
            // The client area's corner on the screen must stay put too, so the resizing happens to
            // the right and the bottom only.
            EXPECT_EQ(before.left, after.left);
            EXPECT_EQ(before.top, after.top);
            EXPECT_EQ(RED, DriverClientPixel(w, 0, 0));
            EXPECT_EQ(WHITE, DriverClientPixel(w, 319, 199));
            DropPaths(w, {wide});
        },
        [&](HWND w) {
            // Wider but lower than the picture before, so one change has to grow the window one
            // way and shrink it the other.
            ExpectRect({0, 0, 400, 100}, Client(w));
            EXPECT_EQ(50, Outer(w).left);
            EXPECT_EQ(RED, DriverClientPixel(w, 399, 99));
        },
    });
    EXPECT_EQ(4, stepsRun);
}

// A window moved to a monitor of another scale takes the place the system
// proposes; with a picture and the sync on, its client area is the
// picture's size again, where the proposal put it.
TEST_F(Viewer, NewDpiTakesTheProposedPlaceAndFitsThePictureAgain)
{
    std::string q = WriteFile(dir.File("q.bin"), Quadrants(320, 200));
    // 960 x 720, which is 640 x 480 times 1.5, the step from 96 to 144 DPI. The message carries
    // only its address, so it must outlive the steps.
    const RECT proposed = {100, 80, 1060, 800};
    Run({
        [&](HWND w) {
            // No picture yet: the proposal as it is.
            SendMessageA(w, WM_DPICHANGED, MAKEWPARAM(144, 144), (LPARAM)&proposed);
            // SendMessage returns after the window procedure has handled the message, so the
            // result can be checked in the same step.
            ExpectRect(proposed, Outer(w));
            DriverChooseMenu(w, IDM_SYNC);
            DropPaths(w, {q});
        },
        [&](HWND w) {
            ExpectRect({0, 0, 320, 200}, Client(w));
            SendMessageA(w, WM_DPICHANGED, MAKEWPARAM(192, 192), (LPARAM)&proposed);
            // The corner comes from the proposal but the size does not: the 960 x 720 gives way to
            // a client area of 320 x 200.
            EXPECT_EQ(100, Outer(w).left);
            EXPECT_EQ(80, Outer(w).top);
            ExpectRect({0, 0, 320, 200}, Client(w));
            EXPECT_EQ(WHITE, DriverClientPixel(w, 319, 199));
            // Without the sync the window keeps the proposed size.
            DriverChooseMenu(w, IDM_SYNC);
        },
        [&](HWND w) {
            // The same rectangle now comes with 96 DPI and is still taken as it is, so the
            // window's size follows the proposal and not the DPI value.
            SendMessageA(w, WM_DPICHANGED, MAKEWPARAM(96, 96), (LPARAM)&proposed);
            ExpectRect(proposed, Outer(w));
            EXPECT_EQ(RED, DriverClientPixel(w, 0, 0));
        },
    });
    EXPECT_EQ(3, stepsRun);
}

// ---- The About box ----

struct AboutClose {
    const char *name;
    int action;
    // Used by the button action alone; the other ways of closing pass 0.
    int id;
};

void PrintTo(const AboutClose &close, std::ostream *out)
{
    *out << close.name;
}

class ViewerAbout : public Viewer, public ::testing::WithParamInterface<AboutClose> {};

TEST_P(ViewerAbout, OpensFromTheMenuAndCloses)
{
    Run({
        [&](HWND w) {
            // Queued ahead of the menu choice, since the modal box has to be closed before the
            // script's next step can run.
            DriverQueueDialogAction(GetParam().action, GetParam().id);
            EXPECT_EQ(1, DriverChooseMenu(w, IDM_ABOUT));
        },
        [&](HWND w) {
            ASSERT_EQ(1, DriverDialogCount());
            const DriverDialog *d = DriverDialogAt(0);
            // Windows compares resource names without regard to case, so the spelling of the
            // template's name is left open.
            EXPECT_STRCASEEQ("AboutBox", d->templateName);
            EXPECT_STREQ("このプログラムについて", d->caption);
            EXPECT_EQ(w, d->owner);
            // The main window takes no input while the box is open, which is what makes the box
            // modal.
            EXPECT_EQ(1, d->ownerDisabled);
            EXPECT_EQ(1, d->ended);
            // Each of the four ways ends the box with 1, the value of IDOK; Escape and the close
            // box give no separate cancel result.
            EXPECT_EQ(1, d->result);
            // The main window goes on unchanged.
            EXPECT_EQ("Oru-load", Title(w));
            EXPECT_EQ(1, DriverWindowVisible(w));
            // The click must be delivered, which shows that the main window was enabled again; "No
            // Data" in the next step shows that it was also handled.
            EXPECT_EQ(1, DriverClick(w, DRIVER_LEFT, 1, 1));
        },
        [&](HWND w) { EXPECT_EQ("No Data", Title(w)); },
    });
    EXPECT_EQ(3, stepsRun);
}

INSTANTIATE_TEST_SUITE_P(Ways, ViewerAbout,
                         ::testing::Values(AboutClose{"Button", DRIVER_DIALOG_BUTTON, IDOK},
                                           AboutClose{"Enter", DRIVER_DIALOG_ENTER, 0},
                                           AboutClose{"Escape", DRIVER_DIALOG_ESCAPE, 0},
                                           AboutClose{"CloseBox", DRIVER_DIALOG_CLOSE, 0}),
                         [](const ::testing::TestParamInfo<AboutClose> &info) {
                             return std::string(info.param.name);
                         });

// ---- Closing ----

TEST_F(Viewer, QuitClosesTheWindow)
{
    // The second step is there only to fail. Run closes the windows after the last step, so with
    // the first step alone a Quit that did nothing would go unnoticed.
    int result = Run({
        [&](HWND w) { EXPECT_EQ(1, DriverChooseMenu(w, IDM_QUIT)); },
        [&](HWND) { ADD_FAILURE() << "the program still waits for input after Quit"; },
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, stepsRun);
    EXPECT_EQ(nullptr, DriverMainWindow());
}

// The pending paths are dropped, the surface and the list are released.
TEST_F(Viewer, ClosingWithPathsPendingEndsWithZero)
{
    int result = Run({
        [&](HWND w) {
            DropPaths(w, {a, b, c});
        },
        [&](HWND w) {
            // Three were dropped and c is being shown, so two are still waiting.
            EXPECT_EQ(2, pendingCount);
            // Shows that the picture really holds GDI objects, without which the count of 0 at the
            // end would prove nothing.
            EXPECT_GT(DriverLiveGdiObjects(), 0);
            EXPECT_EQ(1, DriverCloseWindow(w));
        },
        [&](HWND) { ADD_FAILURE() << "the program still waits for input after closing"; },
    });
    EXPECT_EQ(0, result);
    EXPECT_EQ(2, stepsRun);
    // Read after WinMain has returned, so these see what the program's own shutdown left, before
    // TearDown makes its checks.
    EXPECT_EQ(0, pendingCount);
    EXPECT_EQ(0, DriverLiveGdiObjects());
}

} // namespace
