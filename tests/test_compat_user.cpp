// The in-memory window layer's own behaviour where it can go wrong: the
// frame model against AdjustWindowRect, the resource script as parsed from
// res/oru-load.rc, menus, modal dialog boxes, the file dialogs' default
// extension and overwrite question, dropped files, the order of messages
// around a resize and a paint, and the driver's script of a person's actions.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "driver.h"
#include "res/resource.h"
#include "resources.h"
#include "testkit.h"

namespace {

// Every message a window procedure of the test got, in order.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> seen;

void Log(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    seen.push_back({message, wParam, lParam});
}

std::vector<UINT> Messages()
{
    std::vector<UINT> list;
    for (const Seen &s : seen)
        list.push_back(s.message);
    return list;
}

class CompatUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriverReset();
        seen.clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(DriverComplaintCount(), 0)
            << (DriverComplaintCount() ? DriverComplaintAt(0) : "");
        DriverReset();
    }
};

// A window of that style with the real menu or none, whose class repaints
// on size changes when asked.
HWND MakeWindow(DWORD style, bool menu, int x, int y, int width, int height,
                UINT classStyle = CS_HREDRAW | CS_VREDRAW)
{
    const char *name = menu ? "compat-menu" : "compat-plain";
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.style = classStyle;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszMenuName = menu ? "FirstMenu" : NULL;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
    return CreateWindowExA(0, name, "t", style, x, y, width, height, NULL, NULL, NULL, NULL);
}

// Paints rect of the client area white, so that what is erased or painted
// afterwards shows.
void PaintWhite(HWND window, RECT rect)
{
    HDC dc = GetDC(window);
    FillRect(dc, &rect, (HBRUSH)GetStockObject(WHITE_BRUSH));
    ReleaseDC(window, dc);
}

TEST_F(CompatUser, AdjustWindowRectAgreesWithTheWindowsMade)
{
    const struct {
        DWORD style;
        bool menu;
    } cases[] = {
        {WS_OVERLAPPEDWINDOW, true},
        {WS_OVERLAPPEDWINDOW, false},
        {0x80CA0000, true},
        {0x80CA0000, false},
        {WS_POPUP, false},
        {WS_POPUP | WS_BORDER, true},
        {WS_OVERLAPPED | WS_CAPTION, false},
    };
    for (const auto &c : cases) {
        RECT outer = {10, 20, 10 + 321, 20 + 203};
        ASSERT_TRUE(AdjustWindowRect(&outer, c.style, c.menu));
        HWND window = MakeWindow(c.style, c.menu, outer.left, outer.top, outer.right - outer.left,
                                 outer.bottom - outer.top);
        ASSERT_NE(window, nullptr);
        RECT client, screen;
        GetClientRect(window, &client);
        DriverClientScreenRect(window, &screen);
        EXPECT_EQ(client.right, 321) << std::hex << c.style << " " << c.menu;
        EXPECT_EQ(client.bottom, 203) << std::hex << c.style << " " << c.menu;
        EXPECT_EQ(screen.left, 10);
        EXPECT_EQ(screen.top, 20);
        EXPECT_EQ(GetMenu(window) != NULL, c.menu);
        DestroyWindow(window);
    }
}

TEST_F(CompatUser, AMenuBarAndACaptionTakeRoomAboveTheClientArea)
{
    RECT withMenu = {0, 0, 100, 100}, without = {0, 0, 100, 100}, bare = {0, 0, 100, 100};
    AdjustWindowRect(&withMenu, WS_OVERLAPPEDWINDOW, TRUE);
    AdjustWindowRect(&without, WS_OVERLAPPEDWINDOW, FALSE);
    AdjustWindowRect(&bare, WS_POPUP, FALSE);
    EXPECT_LT(withMenu.top, without.top);
    EXPECT_EQ(withMenu.left, without.left);
    EXPECT_EQ(withMenu.bottom, without.bottom);
    EXPECT_LT(without.top, without.left); // the caption
    EXPECT_EQ(bare.left, 0);
    EXPECT_EQ(bare.top, 0);
    EXPECT_EQ(bare.right, 100);
}

TEST_F(CompatUser, TheMainWindowsFrameIsNotThePopupFrameSoFittingNeedsTwoSteps)
{
    HWND window = MakeWindow(WS_OVERLAPPEDWINDOW, true, 0, 0, 640, 480);
    const LONG width = 320, height = 200;

    // First step: a frame computed for the popup style with a menu bar.
    RECT guess = {0, 0, width - 1, height - 1};
    AdjustWindowRect(&guess, 0x80CA0000, TRUE);
    SetWindowPos(window, NULL, 0, 0, guess.right - guess.left + 1, guess.bottom - guess.top + 1,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT client, outer;
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_NE(client.right, width);
    EXPECT_NE(client.bottom, height);

    // Second step: the frame measured on the window itself.
    SetWindowPos(window, NULL, 0, 0, outer.right - outer.left - client.right + width,
                 outer.bottom - outer.top - client.bottom + height, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
}

TEST_F(CompatUser, TheScriptsMenuHasItsFourBarEntries)
{
    const RcMenu *menu = RcFindMenu("FirstMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->name, "FIRSTMENU");
    EXPECT_EQ(menu->language, 1033);
    ASSERT_EQ(menu->items.size(), 4u);

    const RcMenuItem &file = menu->items[0];
    EXPECT_TRUE(file.popup);
    EXPECT_EQ(file.text, " File(&F)");
    const RcMenuItem &option = menu->items[1];
    EXPECT_TRUE(option.popup);
    EXPECT_EQ(option.text, " Option(&O)");
    EXPECT_FALSE(menu->items[2].popup);
    EXPECT_EQ(menu->items[2].text, "セーブ(&S)");
    EXPECT_EQ(menu->items[2].id, (UINT)IDM_SAVE);
    EXPECT_FALSE(menu->items[3].popup);
    EXPECT_EQ(menu->items[3].text, "簡易セーブ(&E)");
    EXPECT_EQ(menu->items[3].id, (UINT)IDM_QUICKSAVE);

    // The separators in their places, the About item before the File
    // popup's separator.
    // clang-format off
    const struct {
        const RcMenuItem *popup;
        std::vector<std::pair<std::string, UINT>> items;
    } popups[] = {
        {&file, {{"Load File(&L)", 104}, {"このプログラムについて(&A)", 103}, {"", 0}, {"Quit(&Q)", 101}}},
        {&option,
         {{"画像と窓サイズを同期(&1)", 200}, {"", 0}, {"大きければ縮小(&2)", 205}, {"常に拡縮(&3)", 206},
          {"無拡縮(&4)", 207}}},
    };
    // clang-format on
    for (const auto &p : popups) {
        ASSERT_EQ(p.popup->items.size(), p.items.size()) << p.popup->text;
        for (size_t i = 0; i < p.items.size(); i++) {
            const RcMenuItem &item = p.popup->items[i];
            EXPECT_EQ(item.text, p.items[i].first) << p.popup->text << " " << i;
            EXPECT_EQ(item.id, p.items[i].second) << p.popup->text << " " << i;
            EXPECT_EQ(item.separator, p.items[i].second == 0) << p.popup->text << " " << i;
            EXPECT_FALSE(item.popup);
        }
    }
}

TEST_F(CompatUser, TheScriptsAboutBoxAndIcon)
{
    const RcDialog *about = RcFindDialog("AboutBox");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->language, 1033);
    EXPECT_EQ(about->caption, "このプログラムについて");
    EXPECT_EQ(about->x, 22);
    EXPECT_EQ(about->y, 17);
    EXPECT_EQ(about->width, 144);
    EXPECT_EQ(about->height, 75);
    EXPECT_EQ(about->style, 0x00C80080u);
    ASSERT_EQ(about->controls.size(), 1u);
    const RcControl &button = about->controls[0];
    EXPECT_EQ(button.kind, "DEFPUSHBUTTON");
    EXPECT_EQ(button.text, "了解");
    EXPECT_EQ(button.id, IDOK);
    EXPECT_EQ(button.x, 53);
    EXPECT_EQ(button.y, 59);
    EXPECT_EQ(button.width, 32);
    EXPECT_EQ(button.height, 14);
    EXPECT_EQ(button.style, 0x50030001u);

    const RcIcon *icon = RcFindIcon("FirstIco");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->file, "oru-load.ico");
    EXPECT_EQ(icon->language, 1033);
    EXPECT_EQ(RcFindIcon("SecondIco"), nullptr);
    HINSTANCE instance = GetModuleHandleA(NULL);
    EXPECT_NE(LoadIconA(instance, "FIRSTICO"), nullptr);
    EXPECT_EQ(LoadIconA(instance, "SecondIco"), nullptr);
    EXPECT_NE(LoadCursorA(NULL, IDC_ARROW), nullptr);
}

const char *TestHeader(const char *name)
{
    return strcmp(name, "ids.h") == 0 ? "#ifndef IDS\n#define IDS\n#define ID_ONE 7\n#endif\n"
                                      : nullptr;
}

TEST_F(CompatUser, TheParserReadsWhatTheScriptUsesAndRefusesTheRest)
{
    RcScript script;
    std::string error;
    ASSERT_TRUE(
        RcParse("#include \"ids.h\"\n#include <windows.h>\n#define ID_TWO 0x10\n"
                "LANGUAGE 17, 1\nM MENU\n{\n  MENUITEM \"a \"\"b\"\"\", ID_ONE | ID_TWO\n}\n"
                "/* a comment\n over lines */ D DIALOG 1, 2, 3, 4\nBEGIN\n"
                "  PUSHBUTTON \"x\", IDCANCEL, 5, 6, 7, 8 // no style\nEND\n",
                TestHeader, &script, &error))
        << error;
    ASSERT_EQ(script.menus.size(), 1u);
    EXPECT_EQ(script.menus[0].language, 0x411);
    EXPECT_EQ(script.menus[0].items[0].text, "a \"b\"");
    EXPECT_EQ(script.menus[0].items[0].id, 23u);
    ASSERT_EQ(script.dialogs.size(), 1u);
    EXPECT_EQ(script.dialogs[0].style, (DWORD)(WS_POPUP | WS_BORDER | WS_SYSMENU));
    EXPECT_EQ(script.dialogs[0].controls[0].style, (DWORD)(WS_CHILD | WS_VISIBLE | WS_TABSTOP));

    const struct {
        const char *script;
        const char *error;
    } refused[] = {
        {"M MENU BEGIN MENUITEM \"a\", 5, CHECKED END", "line 1: menu item options are not read"},
        {"M MENU\nBEGIN\n  MENUITEM \"a\", ID_NOPE\nEND", "line 3: an unknown name: ID_NOPE"},
        {"M MENU BEGIN POPUP \"a\" BEGIN END\n", "line 2: expected MENUITEM, POPUP or END"},
        {"M MENU BEGIN MENUITEM \"a, 1 END", "line 1: an unclosed string"},
        {"D DIALOG 1, 2, 3\nBEGIN END", "line 2: expected ','"},
        {"D DIALOG 1, 2, 3, 4 FONT 8, \"x\" BEGIN END", "line 1: expected BEGIN"},
        {"D DIALOG 1, 2, 3, 4 BEGIN LTEXT \"x\", 1, 2, 3, 4, 5 END",
         "line 1: expected DEFPUSHBUTTON, PUSHBUTTON or END"},
        {"B BITMAP \"a.bmp\"", "line 1: unsupported resource type: BITMAP"},
        {"\n#include \"missing.h\"", "line 2: no such header: missing.h"},
        {"#pragma code_page(932)", "line 1: only code page 65001 is read: code_page(932)"},
        {"#ifdef X", "line 1: unsupported directive #ifdef"},
    };
    for (const auto &r : refused) {
        error.clear();
        EXPECT_FALSE(RcParse(r.script, TestHeader, &script, &error)) << r.script;
        EXPECT_EQ(error, r.error) << r.script;
        EXPECT_TRUE(script.menus.empty() && script.dialogs.empty());
    }
}

TEST_F(CompatUser, CheckMarksAnswerWithThePreviousState)
{
    HWND window = MakeWindow(WS_OVERLAPPEDWINDOW, true, 0, 0, 640, 480);
    HMENU bar = GetMenu(window);
    HMENU option = GetSubMenu(bar, 1);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(GetSubMenu(bar, 2), nullptr); // a command on the bar has no popup
    EXPECT_EQ(GetSubMenu(bar, 4), nullptr);

    EXPECT_EQ(CheckMenuItem(option, IDM_SHRINK, MF_BYCOMMAND | MF_CHECKED), (DWORD)MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(option, IDM_SHRINK, MF_BYCOMMAND | MF_CHECKED), (DWORD)MF_CHECKED);
    EXPECT_EQ(DriverMenuChecked(window, IDM_SHRINK), 1);
    EXPECT_EQ(CheckMenuItem(option, IDM_SHRINK, MF_BYCOMMAND | MF_UNCHECKED), (DWORD)MF_CHECKED);
    EXPECT_EQ(DriverMenuChecked(window, IDM_SHRINK), 0);
    // By command the bar's popups are searched; by position only this menu.
    EXPECT_EQ(CheckMenuItem(bar, IDM_SYNC, MF_BYCOMMAND | MF_CHECKED), (DWORD)MF_UNCHECKED);
    EXPECT_EQ(DriverMenuChecked(window, IDM_SYNC), 1);
    EXPECT_EQ(CheckMenuItem(option, 4, MF_BYPOSITION | MF_CHECKED), (DWORD)MF_UNCHECKED);
    EXPECT_EQ(DriverMenuChecked(window, IDM_NOSCALE), 1);
    EXPECT_EQ(CheckMenuItem(option, IDM_LOAD, MF_BYCOMMAND | MF_CHECKED), (DWORD)-1);
    EXPECT_EQ(DriverMenuChecked(window, 999), -1);
}

INT_PTR CALLBACK LoggingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Log(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG)
        return 1;
    if (message == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
        EndDialog(dialog, 40 + (INT_PTR)wParam);
        return 1;
    }
    return 0;
}

TEST_F(CompatUser, TheAboutBoxClosesAsAPersonClosesIt)
{
    HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW, true, 100, 50, 640, 480);
    ShowWindow(owner, SW_SHOW);
    const struct {
        int action;
        std::vector<UINT> messages;
        WPARAM command;
    } cases[] = {
        {DRIVER_DIALOG_BUTTON, {WM_INITDIALOG, WM_COMMAND}, IDOK},
        {DRIVER_DIALOG_ENTER, {WM_INITDIALOG, WM_COMMAND}, IDOK},
        {DRIVER_DIALOG_ESCAPE, {WM_INITDIALOG, WM_COMMAND}, IDCANCEL},
        {DRIVER_DIALOG_CLOSE, {WM_INITDIALOG, WM_SYSCOMMAND, WM_CLOSE, WM_COMMAND}, IDCANCEL},
    };
    for (const auto &c : cases) {
        seen.clear();
        DriverQueueDialogAction(c.action, IDOK);
        INT_PTR result =
            DialogBoxParamA(GetModuleHandleA(NULL), "AboutBox", owner, LoggingDialog, 77);
        std::vector<UINT> messages;
        for (const Seen &s : seen)
            if (s.message == WM_INITDIALOG || s.message == WM_SYSCOMMAND || s.message == WM_CLOSE ||
                s.message == WM_COMMAND)
                messages.push_back(s.message);
        EXPECT_EQ(messages, c.messages) << c.action;
        EXPECT_EQ(seen.front().lParam, 77);
        EXPECT_EQ(seen.back().message, (UINT)WM_NCDESTROY);
        EXPECT_EQ(result, 40 + (INT_PTR)c.command);
    }
    // Through the frame model: the client area is the template's rectangle
    // in pixels, relative to the owner's client area.
    ASSERT_EQ(DriverDialogCount(), 4);
    const DriverDialog *record = DriverDialogAt(3);
    RECT ownerClient;
    DriverClientScreenRect(owner, &ownerClient);
    EXPECT_STREQ(record->caption, "このプログラムについて");
    EXPECT_EQ(record->client.left, ownerClient.left + 44);
    EXPECT_EQ(record->client.top, ownerClient.top + 34);
    EXPECT_EQ(record->client.right - record->client.left, 288);
    EXPECT_EQ(record->client.bottom - record->client.top, 150);
    EXPECT_LT(record->window.top, record->client.top - 18); // a caption above it
    EXPECT_EQ(record->controlCount, 1);
    EXPECT_EQ(record->controls[0].rect.left, 106);
    EXPECT_EQ(record->controls[0].rect.bottom, 146);
    EXPECT_TRUE(record->ownerDisabled);
    EXPECT_TRUE(record->ended);
    EXPECT_EQ(record->actions, 1);
    EXPECT_EQ(DriverClick(owner, DRIVER_LEFT, 1, 1), 1); // enabled again
    EXPECT_EQ(DialogBoxParamA(NULL, "NoSuchBox", owner, LoggingDialog, 0), -1);
    EXPECT_EQ(DriverDialogCount(), 4);
}

TEST_F(CompatUser, ADialogWithoutAnAnswerIsClosedWithAComplaint)
{
    HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW, true, 0, 0, 640, 480);
    INT_PTR result = DialogBoxParamA(NULL, "ABOUTBOX", owner, LoggingDialog, 0);
    EXPECT_EQ(result, 42); // its close box
    EXPECT_EQ(DriverComplaintCount(), 1);
    DriverReset();
}

const char saveFilter[] = "BMP file\0*.BMP\0すべてのファイル\0*.*\0";

struct Files : public CompatUser {
    TempDir dir;
    char path[1040];
    OPENFILENAMEA ofn;

    void Prepare(const char *proposed, DWORD flags, const char *extension)
    {
        snprintf(path, sizeof(path), "%s", proposed);
        memset(&ofn, 0, sizeof(ofn));
        ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
        ofn.lpstrFilter = saveFilter;
        ofn.lpstrFile = path;
        ofn.nMaxFile = sizeof(path);
        ofn.lpstrTitle = "ファイルにセーブ";
        ofn.Flags = flags;
        ofn.lpstrDefExt = extension;
    }
};

TEST_F(Files, ATypedNameWithoutExtensionGetsTheDefault)
{
    // clang-format off
    const struct {
        const char *typed;
        const char *extension;
        std::string chosen;
    } cases[] = {
        {"cat", "BMP", dir.File("cat.BMP")},
        {"cat.bmp", "BMP", dir.File("cat.bmp")},
        {"a.b", "BMP", dir.File("a.b")},
        {"cat", nullptr, dir.File("cat")},
        {"cat", "BIN", dir.File("cat.BIN")},
    };
    // clang-format on
    for (const auto &c : cases) {
        Prepare(dir.File("proposed.BMP").c_str(), OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                c.extension);
        DriverQueueFileAnswer(c.typed);
        EXPECT_TRUE(GetSaveFileNameA(&ofn)) << c.typed;
        EXPECT_EQ(std::string(path), c.chosen);
        EXPECT_EQ(std::string(path + ofn.nFileOffset), c.chosen.substr(dir.path.size() + 1));
    }
    // A folder with a full stop in its name does not count as an extension.
    mkdir(dir.File("v1.0").c_str(), 0700);
    Prepare("", OFN_PATHMUSTEXIST, "BMP");
    DriverQueueFileAnswer(dir.File("v1.0/cat").c_str());
    EXPECT_TRUE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(std::string(path), dir.File("v1.0/cat.BMP"));
}

TEST_F(Files, SavingOverAFileAsksFirstOnlyWhenTold)
{
    std::string existing = WriteFile(dir.File("cat.BMP"), Bytes{1});
    const struct {
        bool save;
        DWORD flags;
        std::vector<int> answers; // overwrite answers queued
        int prompts;
        bool result;
        std::string chosen;
    } cases[] = {
        {true, 0x806, {1}, 1, true, existing},
        {true, 0x806, {0}, 1, true, dir.File("dog.BMP")}, // "no": the next name is taken
        {true, 0x804, {}, 0, true, existing},
        {false, 0x806, {}, 0, true, existing}, // the open dialog never asks
    };
    for (const auto &c : cases) {
        Prepare(dir.File("x.BMP").c_str(), c.flags, "BMP");
        DriverQueueFileAnswer("cat");
        DriverQueueFileAnswer("dog");
        for (int answer : c.answers)
            DriverQueueOverwriteAnswer(answer);
        BOOL result = c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
        EXPECT_EQ(result != FALSE, c.result);
        const DriverFileDialog *record = DriverFileDialogAt(DriverFileDialogCount() - 1);
        EXPECT_EQ(record->prompts, c.prompts) << c.save << " " << c.flags;
        EXPECT_EQ(std::string(path), c.chosen);
        DriverReset(); // drop the unused second answer
    }
}

TEST_F(Files, AMissingFolderIsRefusedAndCancelKeepsTheProposal)
{
    Prepare(dir.File("proposed.BMP").c_str(), 0x806, "BMP");
    DriverQueueFileAnswer(dir.File("nowhere/cat").c_str());
    DriverQueueFileAnswer(nullptr);
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(std::string(path), dir.File("proposed.BMP"));
    const DriverFileDialog *record = DriverFileDialogAt(0);
    EXPECT_EQ(record->refused, 1);
    EXPECT_FALSE(record->result);
    // What the program passed is kept for the tests.
    EXPECT_TRUE(record->save);
    EXPECT_EQ(record->structSize, (DWORD)OPENFILENAME_SIZE_VERSION_400A);
    EXPECT_EQ(std::string(record->filter, record->filterLength),
              std::string(saveFilter, sizeof(saveFilter)));
    EXPECT_STREQ(record->proposed, dir.File("proposed.BMP").c_str());
    EXPECT_STREQ(record->title, "ファイルにセーブ");
    EXPECT_STREQ(record->defaultExtension, "BMP");
    EXPECT_EQ(record->flags, 0x806u);
    EXPECT_EQ(record->maxFile, 1040u);

    // A record of another size is refused, as is a name that does not fit.
    Prepare("", 0, NULL);
    ofn.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    Prepare("", 0, NULL);
    ofn.nMaxFile = 8;
    DriverQueueFileAnswer(dir.File("long-name").c_str());
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
}

TEST_F(CompatUser, DropsComeOnlyWhenAcceptedAndLiveUntilFinished)
{
    HWND window = MakeWindow(WS_OVERLAPPEDWINDOW, false, 0, 0, 640, 480);
    const char *paths[] = {"/a/first.BIN", "/b/second"};
    EXPECT_EQ(DriverDropFiles(window, paths, 2, 5, 5), 0); // not accepting files yet
    DragAcceptFiles(window, TRUE);
    ASSERT_EQ(DriverDropFiles(window, paths, 2, 5, 5), 1);
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, NULL, 0, 0));
    while (msg.message != WM_DROPFILES)
        ASSERT_TRUE(GetMessageA(&msg, NULL, 0, 0));
    HDROP drop = (HDROP)msg.wParam;

    // The lengths and cuts are checked in test_win32_facts.cpp. A buffer
    // of no bytes gets 0 here; Wine answers the path's length.
    char buffer[16];
    EXPECT_EQ(DragQueryFileA(drop, 1, buffer, sizeof(buffer)), 9u);
    EXPECT_STREQ(buffer, "/b/second");
    strcpy(buffer, "untouched");
    EXPECT_EQ(DragQueryFileA(drop, 0, buffer, 0), 0u);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(DriverLiveDrops(), 1);
    DragFinish(drop);
    EXPECT_EQ(DriverLiveDrops(), 0);
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, NULL, 0), 0u);
}

TEST_F(CompatUser, AResizeSendsTheSizeAndQueuesAPaintThatErasesWithTheClassBrush)
{
    HWND window = MakeWindow(WS_OVERLAPPEDWINDOW, true, 0, 0, 640, 480);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    PaintWhite(window, {0, 0, 1000, 1000});
    DriverSetMessageHook(Log);

    SetWindowPos(window, NULL, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SIZE}));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(seen[0].lParam, MAKELPARAM(client.right, client.bottom));
    EXPECT_EQ(DriverClientPixel(window, 10, 10), 0xFFFFFFu); // not painted yet

    DriverRunPending();
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SIZE, WM_PAINT, WM_ERASEBKGND}));
    EXPECT_EQ(DriverClientPixel(window, 10, 10), 0u); // erased with the black class brush
    EXPECT_EQ(DriverClientPixel(window, client.right - 1, client.bottom - 1), 0u);

    // Moving without a size change paints nothing.
    seen.clear();
    SetWindowPos(window, NULL, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    DriverRunPending();
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_MOVE}));
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.right - outer.left, 500);
}

TEST_F(CompatUser, WithoutRedrawStylesOnlyTheUncoveredPartIsPainted)
{
    HWND window = MakeWindow(WS_POPUP, false, 0, 0, 100, 100, 0);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    PaintWhite(window, {0, 0, 100, 100});
    DriverSetMessageHook(Log);

    SetWindowPos(window, NULL, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    DriverRunPending();
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SIZE})); // shrinking uncovers nothing
    SetWindowPos(window, NULL, 0, 0, 120, 50, SWP_NOMOVE | SWP_NOZORDER);
    DriverRunPending();
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SIZE, WM_SIZE, WM_PAINT, WM_ERASEBKGND}));
    EXPECT_EQ(DriverClientPixel(window, 49, 10), 0xFFFFFFu); // kept
    EXPECT_EQ(DriverClientPixel(window, 50, 10), 0u);        // uncovered, erased
}

// A small program of the test's own, run as the start-up runs one.
struct Program {
    bool ignoreClose = false;
    std::vector<Seen> messages;
    HWND window = NULL;
} program;

LRESULT CALLBACK ProgramProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT && message != WM_ERASEBKGND && message != WM_NCCREATE &&
        message != WM_SHOWWINDOW)
        program.messages.push_back({message, wParam, lParam});
    if (message == WM_CLOSE && program.ignoreClose)
        return 0;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)previous;
    (void)commandLine;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ProgramProc;
    wc.hInstance = instance;
    wc.lpszClassName = "compat-program";
    if (!RegisterClassA(&wc))
        return 3;
    program.window = CreateWindowExA(0, "compat-program", "p", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                     NULL, NULL, instance, NULL);
    ShowWindow(program.window, show);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}

namespace {

std::vector<UINT> ProgramMessages(size_t from)
{
    std::vector<UINT> list;
    for (size_t i = from; i < program.messages.size(); i++)
        list.push_back(program.messages[i].message);
    return list;
}

size_t mark;

int Script(int step, void *)
{
    HWND w = DriverMainWindow();
    switch (step) {
    case 0:
        EXPECT_EQ(w, program.window);
        EXPECT_TRUE(DriverWindowVisible(w));
        mark = program.messages.size();
        DriverClick(w, DRIVER_LEFT, 3, 4);
        return 1;
    case 1:
        EXPECT_EQ(ProgramMessages(mark), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
        EXPECT_EQ(program.messages[mark].lParam, MAKELPARAM(3, 4));
        mark = program.messages.size();
        DriverDoubleClick(w, DRIVER_RIGHT, 3, 4);
        DriverClick(w, DRIVER_RIGHT, 3, 4); // a third press starts over
        return 1;
    case 2:
        EXPECT_EQ(ProgramMessages(mark),
                  (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP,
                                     WM_RBUTTONDOWN, WM_RBUTTONUP}));
        mark = program.messages.size();
        DriverClick(w, DRIVER_LEFT, 3, 4);
        return 1;
    case 3:
        // A new moment: no double click with the press of the step before.
        DriverClick(w, DRIVER_LEFT, 3, 4);
        return 1;
    case 4:
        EXPECT_EQ(ProgramMessages(mark),
                  (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
        mark = program.messages.size();
        DriverKey(w, VK_SPACE, 3);
        return 1;
    case 5: {
        EXPECT_EQ(ProgramMessages(mark),
                  (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR,
                                     WM_KEYUP}));
        const Seen &first = program.messages[mark], &second = program.messages[mark + 2];
        EXPECT_EQ(first.wParam, (WPARAM)VK_SPACE);
        EXPECT_EQ(first.lParam & (1 << 30), 0);
        EXPECT_NE(second.lParam & (1 << 30), 0);
        mark = program.messages.size();
        EXPECT_EQ(DriverChooseMenu(w, IDM_SAVE), 0); // the program has no menu
        return 0;
    }
    }
    ADD_FAILURE() << "step " << step;
    return 0;
}

TEST_F(CompatUser, TheScriptActsThenTheWindowIsClosedAndTheProgramEnds)
{
    for (int run = 0; run < 2; run++) {
        DriverReset();
        program = Program();
        EXPECT_EQ(DriverRunWinMain(Script, NULL), 0) << "run " << run;
        EXPECT_EQ(ProgramMessages(mark),
                  (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
        EXPECT_EQ(DriverMainWindow(), nullptr);
        EXPECT_EQ(DriverLiveGdiObjects(), 0);
    }
}

TEST_F(CompatUser, AProgramThatDoesNotCloseIsToldToQuitWithAComplaint)
{
    program = Program();
    program.ignoreClose = true;
    EXPECT_EQ(DriverRunWinMain(NULL, NULL), 0);
    EXPECT_EQ(DriverComplaintCount(), 1);
    DriverReset();
}

} // namespace

namespace {

TEST_F(CompatUser, AMinimisedWindowHasNoClientAreaUntilItIsRestored)
{
    HWND window = MakeWindow(WS_OVERLAPPEDWINDOW, true, 10, 20, 400, 300);
    ShowWindow(window, SW_SHOW);
    DriverRunPending();
    RECT before, outerBefore;
    GetClientRect(window, &before);
    GetWindowRect(window, &outerBefore);
    DriverSetMessageHook(Log);

    ASSERT_EQ(DriverMinimizeWindow(window), 1);
    DriverRunPending();
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 0);
    EXPECT_EQ(client.bottom, 0);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SYSCOMMAND, WM_SIZE}));
    EXPECT_EQ(seen[1].wParam, (WPARAM)SIZE_MINIMIZED);

    seen.clear();
    ASSERT_EQ(DriverRestoreWindow(window), 1);
    DriverRunPending();
    RECT outer;
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right, before.right);
    EXPECT_EQ(client.bottom, before.bottom);
    EXPECT_EQ(outer.left, outerBefore.left);
    EXPECT_EQ(outer.top, outerBefore.top);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SYSCOMMAND, WM_SIZE, WM_PAINT, WM_ERASEBKGND}));
    EXPECT_EQ(seen[1].lParam, MAKELPARAM(before.right, before.bottom));
}

TEST_F(CompatUser, TheClientAreaIsSavedAsABottomUpPicture)
{
    TempDir dir;
    HWND window = MakeWindow(WS_POPUP, false, 0, 0, 3, 2);
    PaintWhite(window, {0, 0, 3, 1}); // the top row
    PaintWhite(window, {2, 1, 3, 2}); // the bottom-right corner

    std::string path = dir.File("client.bmp");
    ASSERT_TRUE(DriverSaveClient(window, path.c_str()));
    Bytes file;
    ASSERT_TRUE(ReadFile(path, &file));
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    EXPECT_EQ(GetLe32(&file[18]), 3u);
    EXPECT_EQ(GetLe32(&file[22]), 2u);
    EXPECT_EQ(GetLe16(&file[28]), 24u);
    // The bottom row comes first: black, black, white, then the fill.
    const Bytes bottom = {0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0};
    const Bytes upper = {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0};
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 66), bottom);
    EXPECT_EQ(Bytes(file.begin() + 66, file.end()), upper);
    EXPECT_FALSE(DriverSaveClient(window, dir.File("no/such/folder.bmp").c_str()));
}

} // namespace
