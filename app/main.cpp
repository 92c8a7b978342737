/* The viewer's shell: the entry point, the main window and its message
 * dispatch, the view options with their check marks, and the About box.
 *
 * Every user action ends here and becomes a call of the pending-file list
 * (load the next picture), of the drawing code (fit and draw it) or of the
 * save commands. */
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <string.h>

#include "app/app.h"
#include "compat/sysfile.h"
#include "load/load.h"
#include "res/resource.h"
#include "zb/zb.h"

HINSTANCE appInstance = NULL;
char openPath[PATH_BUFFER];

static const char className[] = "oru-load";

/* The picture is placed and scaled by the client area's size, so any size
 * change repaints all of it. A second quick press comes as a double-click
 * message, which nothing here acts on, so a double-click advances once, not
 * twice. A window placed on a byte boundary of the screen made copies to
 * screens of few bits per pixel faster, and costs nothing elsewhere. */
#define CLASS_STYLE (CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_BYTEALIGNWINDOW)

/* The Option popup's place on the menu bar. */
#define OPTION_MENU 1

static const char openFilter[] = "BIN file\0*.BIN\0すべてのファイル\0*.*\0";

/* On Windows the main window is a Unicode window, so that its title (a
 * name, UTF-8 inside the program) and the texts of its menus and dialogs
 * reach the system as UTF-16 whatever the system's code page. */
#ifdef _WIN32
#define DefaultProc DefWindowProcW
#else
#define DefaultProc DefWindowProcA
#endif

/* ---- WinMain: register, create, show, loop ---- */

#ifdef _WIN32

static ATOM RegisterMain(void)
{
    WNDCLASSW windowClass;

    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.style = CLASS_STYLE;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = appInstance;
    windowClass.hIcon = LoadIconW(appInstance, L"FirstIco");
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszMenuName = L"FirstMenu";
    windowClass.lpszClassName = L"oru-load";
    return RegisterClassW(&windowClass);
}

static HWND CreateMain(void)
{
    return CreateWindowExW(0, L"oru-load", L"Oru-load", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, NULL,
                           NULL, appInstance, NULL);
}

#else

static ATOM RegisterMain(void)
{
    WNDCLASSA windowClass;

    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.style = CLASS_STYLE;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = appInstance;
    windowClass.hIcon = LoadIconA(appInstance, "FirstIco");
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszMenuName = "FirstMenu";
    windowClass.lpszClassName = className;
    return RegisterClassA(&windowClass);
}

static HWND CreateMain(void)
{
    return CreateWindowExA(0, className, "Oru-load", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, NULL,
                           NULL, appInstance, NULL);
}

#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    HWND window;
    MSG message;

    (void)commandLine; /* files on it come as a drop (app/winstart.cpp) */

    appInstance = instance;

    if (previous == NULL && RegisterMain() == 0)
        return 0;

    window = CreateMain();
    if (window == NULL)
        return 0;

    ShowWindow(window, show);
    UpdateWindow(window);
    DragAcceptFiles(window, TRUE);

#ifdef _WIN32
    while (GetMessageW(&message, NULL, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
#else
    while (GetMessageA(&message, NULL, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
#endif
    return (int)message.wParam;
}

/* ---- Advance: the next pending picture, fitted and drawn ---- */

static void Advance(HWND window, int mode)
{
    if (NextPending(window, &ZBimage, mode) != 1)
        return;
    ZBfit(window, &ZBimage);
    ZBdraw(window, &ZBimage);
}

/* ---- The open dialog (command 104) ---- */

static void OpenCommand(HWND window)
{
    if (!AskFileName(window, 0, openFilter, openPath, "ファイルを読み込む",
                     OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, "BIN"))
        return;
    PushPending(window, openPath);
    Advance(window, NEXT_FILE);
}

/* ---- Dropped files ---- */

/* The dropped item's name into openPath: 1, or 0 when it cannot be had
 * whole. */
static int DroppedName(HDROP drop, UINT index)
{
#ifdef _WIN32
    wchar_t wide[PATH_BUFFER];
    UINT length = DragQueryFileW(drop, index, wide, PATH_BUFFER);
    return length > 0 && length < PATH_BUFFER && SysUtf8(wide, openPath, PATH_BUFFER);
#else
    return DragQueryFileA(drop, index, openPath, PATH_BUFFER) > 0;
#endif
}

static void DropFiles(HWND window, HDROP drop)
{
    UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, NULL, 0);
    UINT index;

    /* Every item is pushed in the drop's order, so the last one is shown
     * first; a failed push has shown its box and the rest go on. */
    for (index = 0; index < count; index++) {
        if (DroppedName(drop, index))
            PushPending(window, openPath);
    }
    DragFinish(drop);
    Advance(window, NEXT_FILE);
}

/* ---- View options ---- */

void UpdateOptionMenu(HWND window)
{
    HMENU options = GetSubMenu(GetMenu(window), OPTION_MENU);

    CheckMenuItem(options, IDM_SYNC, MF_BYCOMMAND | (syncWindow != 0 ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(options, IDM_SHRINK, MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(options, IDM_SCALE, MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(options, IDM_NOSCALE, MF_BYCOMMAND | MF_UNCHECKED);
    if (scaleMode >= SCALE_SHRINK && scaleMode <= SCALE_NONE)
        CheckMenuItem(options, (UINT)(IDM_SHRINK + scaleMode), MF_BYCOMMAND | MF_CHECKED);
}

static void OptionRedraw(HWND window)
{
    UpdateOptionMenu(window);
    if (ZBimage.bitCount == 0)
        return;
    ZBfit(window, &ZBimage);
    ZBdraw(window, &ZBimage);
}

/* ---- Commands ---- */

static void Command(HWND window, WPARAM command)
{
    switch (command) {
    case IDM_LOAD:
        OpenCommand(window);
        break;
    case IDM_ABOUT:
#ifdef _WIN32
        DialogBoxParamW(appInstance, L"AboutBox", window, AboutDlgProc, 0);
#else
        DialogBoxParamA(appInstance, "AboutBox", window, AboutDlgProc, 0);
#endif
        break;
    case IDM_SYNC:
        syncWindow = (syncWindow == 1) ? 0 : 1;
        OptionRedraw(window);
        break;
    case IDM_SHRINK:
    case IDM_SCALE:
    case IDM_NOSCALE:
        scaleMode = (int)command - IDM_SHRINK;
        OptionRedraw(window);
        break;
    case IDM_SAVE:
        SaveCommand(window);
        break;
    case IDM_QUICKSAVE:
        QuickSaveCommand(window);
        break;
    case IDM_QUIT:
        /* The same road as the close box: WM_CLOSE, then WM_DESTROY. */
        SendMessageA(window, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

/* ---- Keys: each bound key stands for a button or a command ---- */

static void KeyDown(HWND window, WPARAM key)
{
    /* The virtual-key code names the key, not the character, so S and E
     * act with Shift and Caps Lock alike; a held key repeats. A letter
     * key's code is its capital letter. */
    switch (key) {
    case VK_SPACE:
        SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
        break;
    case VK_RETURN:
        SendMessageA(window, WM_RBUTTONDOWN, 0, 0);
        break;
    case 'S':
        SendMessageA(window, WM_COMMAND, IDM_SAVE, 0);
        break;
    case 'E':
        SendMessageA(window, WM_COMMAND, IDM_QUICKSAVE, 0);
        break;
    default:
        break;
    }
}

/* ---- A new DPI: the window moved to a monitor of another scale ---- */

/* Sent to windows aware of each monitor's DPI (the manifest); headers for
 * systems before Windows 8.1 lack it. */
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

/* The place and size the system proposes keep the window where it was on
 * the screen; then the client area is fitted to the picture again, as at
 * start, now that the frame and the menu bar have their new sizes. */
static void DpiChanged(HWND window, const RECT *proposed)
{
    SetWindowPos(window, NULL, proposed->left, proposed->top, proposed->right - proposed->left,
                 proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (ZBimage.bitCount == 0)
        return;
    ZBfit(window, &ZBimage);
    ZBdraw(window, &ZBimage);
}

/* ---- MainWndProc ---- */

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        UpdateOptionMenu(window);
        memset(&ZBimage, 0, sizeof(ZBimage));
        return DefaultProc(window, message, wParam, lParam);
    case WM_DESTROY:
        ReleaseAll(window);
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        if (ZBimage.bitCount == 0)
            return DefaultProc(window, message, wParam, lParam);
        ZBpaint(window, &ZBimage);
        return 0;
    case WM_LBUTTONDOWN:
        Advance(window, NEXT_PICTURE);
        return 0;
    case WM_RBUTTONDOWN:
        Advance(window, NEXT_FILE);
        return 0;
    case WM_KEYDOWN:
        KeyDown(window, wParam);
        return 0;
    case WM_DROPFILES:
        DropFiles(window, (HDROP)wParam);
        return 0;
    case WM_COMMAND:
        Command(window, wParam);
        return 0;
    case WM_DPICHANGED:
        DpiChanged(window, (const RECT *)lParam);
        return 0;
    default:
        return DefaultProc(window, message, wParam, lParam);
    }
}

/* ---- The About box ---- */

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;

    switch (message) {
    case WM_INITDIALOG:
        /* The system puts the focus on the one button. */
        return 1;
    case WM_COMMAND:
        if (wParam == IDOK || wParam == IDCANCEL) {
            EndDialog(dialog, 1);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

/* ---- Shutdown ---- */

void ReleaseAll(HWND window)
{
    ZBfree(window, &ZBimage);
    FreePending();
}
