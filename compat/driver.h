/* Test driver of the in-memory backend: what tests use to
 * act as the person at the desk, to see what the program showed and to make
 * platform calls fail. The program itself never includes this header. */
#ifndef COMPAT_DRIVER_H
#define COMPAT_DRIVER_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the state of a new process: no windows, classes, queued
 * messages or GDI objects, no boxes or records, no hooks, no queued
 * answers, no armed failures, code page UTF-8 (65001). Handles from before
 * the reset are no longer valid, except those of sections
 * (CreateFileMappingA): kernel objects stay until they are closed, so the
 * program's own section outlives a test's reset as it would the windows'. */
void DriverReset(void);

/* A plain window (DefWindowProcA, client area 640 x 480, not shown) for
 * tests, made once after each DriverReset(). */
HWND DriverTestWindow(void);

/* Message boxes ---------------------------------------------------------- */

/* Every message box shown since the last DriverReset(), oldest first. */
typedef struct DriverBox {
    HWND owner;
    char text[1024];
    char caption[256];
    UINT style;
} DriverBox;

int DriverBoxCount(void);
const DriverBox *DriverBoxAt(int index);

/* Called for each box as it is shown (a test keeps their texts). A box
 * answers with its first button (IDOK, or IDYES for MB_YESNO). */
typedef void (*DriverBoxHook)(const DriverBox *box);
void DriverSetBoxHook(DriverBoxHook hook);

/* Called after each SetWindowTextA with the window and the new text. */
typedef void (*DriverTitleHook)(HWND window, const char *title);
void DriverSetTitleHook(DriverTitleHook hook);

/* Failures and settings ---------------------------------------------------- */

/* Arm one failure of the next call of that function. */
void DriverFailNextCompatibleDC(void);
void DriverFailNextDIBSection(void);

/* The ANSI code page: 65001 (UTF-8, the default here) or 932 (Shift-JIS). */
void DriverSetCodePage(UINT codePage);

/* The path GetModuleFileNameA reports; NULL gives back the real one, and
 * an empty string makes the call fail. */
void DriverSetModulePath(const char *path);

/* Live GDI objects (memory DCs, window DCs not given back, bitmaps,
 * palettes) that have not been deleted; stock objects do not count. */
int DriverLiveGdiObjects(void);

/* Allocation seam, for test executables linked with -Wl,--wrap=malloc:
 * the n-th malloc from now (1 = the next) returns NULL; 0 disarms. */
void DriverFailMallocAt(int n);

/* Misuses of the layer that the platform would answer with a hang or a
 * silent wrong result (a dialog with no queued answer, a window that never
 * validates its paint requests, a DC never given back, a program that does
 * not quit when its windows are closed...). Each is also printed to
 * standard error. A passing run has none. */
int DriverComplaintCount(void);
const char *DriverComplaintAt(int index);

/* What a person sees -------------------------------------------------------- */

/* A pixel of the window's client area as 0x00RRGGBB; 0xFFFFFFFF outside
 * the client area or for no window. */
DWORD DriverClientPixel(HWND window, int x, int y);

/* The client area in screen coordinates (GetWindowRect gives the outer
 * rectangle, GetClientRect the client size). */
BOOL DriverClientScreenRect(HWND window, RECT *rect);

/* The window's title (the empty text for no window). */
const char *DriverWindowTitle(HWND window);

/* Whether the window is shown. */
int DriverWindowVisible(HWND window);

/* The check mark of the item with that command number anywhere in the
 * window's menu: 1 checked, 0 not, -1 no such item. */
int DriverMenuChecked(HWND window, UINT command);

/* The first window made since DriverReset() that still exists and is
 * neither the test window nor a dialog: the program's main window. */
HWND DriverMainWindow(void);

/* Called for every message that reaches a window procedure, sent or
 * dispatched, before the procedure runs. */
typedef void (*DriverMessageHook)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void DriverSetMessageHook(DriverMessageHook hook);

/* Writes the client area as a 24-bit BMP file (a screenshot). */
int DriverSaveClient(HWND window, const char *path);

/* What a person does ------------------------------------------------------- */

/* Each action posts the messages a person's action would, to be taken by
 * the program's message loop; it returns 0 when the action is impossible
 * (no such window, a window that is disabled by a modal dialog, a drop on a
 * window that does not accept files, a menu item that does not exist).
 *
 * Time: every call of the idle hook (below) starts a new moment, one second
 * after the last. Within one moment, a second press of the same button at
 * the same place follows the first within the double-click time, so it
 * arrives as WM_xBUTTONDBLCLK when the window's class has CS_DBLCLKS. */
#define DRIVER_LEFT 0
#define DRIVER_RIGHT 1
int DriverClick(HWND window, int button, int x, int y);
int DriverDoubleClick(HWND window, int button, int x, int y);

/* A key pressed and held for repeat key-downs (at least 1), then let go:
 * WM_KEYDOWN repeat times (the later ones with the previous-state bit),
 * then WM_KEYUP. TranslateMessage adds WM_CHAR for character keys. */
int DriverKey(HWND window, UINT virtualKey, int repeat);

/* Files dropped at (x, y) of the client area: WM_DROPFILES with an HDROP
 * that lists the paths in this order. */
int DriverDropFiles(HWND window, const char *const *paths, int count, int x, int y);
/* Drops whose DragFinish has not come yet. */
int DriverLiveDrops(void);

/* A menu item chosen: WM_COMMAND with its number, only if the window's menu
 * has an item of that number. */
int DriverChooseMenu(HWND window, UINT command);

/* The window's close box: WM_SYSCOMMAND with SC_CLOSE, which the default
 * window procedure turns into WM_CLOSE. */
int DriverCloseWindow(HWND window);

/* The window's minimise button, and its button in the task bar that
 * brings it back: WM_SYSCOMMAND with SC_MINIMIZE or SC_RESTORE. A minimised
 * window has a client area of 0 x 0. */
int DriverMinimizeWindow(HWND window);
int DriverRestoreWindow(HWND window);

/* The script. GetMessageA calls the hook each time the queue is empty and
 * no paint is due, with step 0, 1, 2...; the hook acts (the functions
 * above) and looks (the functions before), then returns 1 to be called
 * again or 0 when it is done. Once it is done, or when there is no hook,
 * every window gets its close box pressed; if the program still waits for
 * messages after that, it gets a quit message and a complaint. */
typedef int (*DriverIdleHook)(int step, void *context);
void DriverSetIdleHook(DriverIdleHook hook, void *context);

/* For tests that call window procedures without a message loop: dispatches
 * the queued messages (through TranslateMessage and DispatchMessageA) and
 * the paints that are due, until nothing is left; returns how many. */
int DriverRunPending(void);

/* Runs the program's WinMain as the start-up does (own module handle, no
 * previous instance, an empty command line, SW_SHOWDEFAULT) with the
 * script, and gives back its result. Call DriverReset() before each run. */
int DriverRunWinMain(DriverIdleHook hook, void *context);

/* Answers of the modal dialogs ------------------------------------------------ */

/* The next open or save dialog: the name typed (NULL cancels). A name
 * without a folder is taken in the folder of the proposed path. */
void DriverQueueFileAnswer(const char *path);
/* The next "replace the existing file?" question of a save dialog with
 * OFN_OVERWRITEPROMPT: 1 yes, 0 no (the dialog then takes the next file
 * answer). */
void DriverQueueOverwriteAnswer(int yes);

/* How the next modal dialog box (DialogBoxParamA) is closed. */
#define DRIVER_DIALOG_BUTTON 1 /* the button with identifier id is pressed */
#define DRIVER_DIALOG_ENTER 2  /* Enter: the default button */
#define DRIVER_DIALOG_ESCAPE 3 /* Escape: IDCANCEL */
#define DRIVER_DIALOG_CLOSE 4  /* the close box */
void DriverQueueDialogAction(int action, int id);

/* Each open or save dialog, oldest first, with the record's fields as the
 * program passed them. */
typedef struct DriverFileDialog {
    int save; /* 1 for GetSaveFileNameA */
    DWORD structSize;
    HWND owner;
    HINSTANCE instance;
    char filter[512];   /* lpstrFilter up to its closing empty string */
    DWORD filterLength; /* bytes of the list, every NUL included */
    int customFilter;   /* 1 when lpstrCustomFilter was set */
    DWORD maxCustomFilter;
    DWORD filterIndex;
    char proposed[1040]; /* lpstrFile on entry */
    DWORD maxFile;
    int fileTitle; /* 1 when lpstrFileTitle was set */
    DWORD maxFileTitle;
    char initialDir[1040];
    int initialDirSet;
    char title[256];
    int titleSet;
    DWORD flags;
    WORD fileOffset; /* on entry */
    WORD fileExtension;
    char defaultExtension[16];
    int defaultExtensionSet;
    LPARAM customData;
    int hook;         /* 1 when lpfnHook was set */
    int templateName; /* 1 when lpTemplateName was set */
    BOOL result;
    char chosen[1040]; /* lpstrFile on return, when result is TRUE */
    int refused;       /* answers refused for a missing folder or file */
    int prompts;       /* overwrite questions asked */
} DriverFileDialog;

int DriverFileDialogCount(void);
const DriverFileDialog *DriverFileDialogAt(int index);

/* Each modal dialog box, oldest first. */
typedef struct DriverDialogControl {
    char kind[32]; /* the resource statement, e.g. DEFPUSHBUTTON */
    char text[128];
    int id;
    RECT rect; /* pixels, in the dialog's client area */
    DWORD style;
} DriverDialogControl;

typedef struct DriverDialog {
    char templateName[64];
    HWND owner;
    char caption[256];
    DWORD style;
    RECT window; /* outer rectangle, screen coordinates */
    RECT client; /* client area, screen coordinates */
    int controlCount;
    DriverDialogControl controls[8];
    LPARAM param;
    int ownerDisabled; /* whether the owner was disabled while it was up */
    int actions;       /* actions delivered */
    int ended;         /* 1 when the program called EndDialog */
    INT_PTR result;
} DriverDialog;

int DriverDialogCount(void);
const DriverDialog *DriverDialogAt(int index);

#ifdef __cplusplus
}
#endif

#endif
