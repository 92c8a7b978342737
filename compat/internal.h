/* State shared by the files of the in-memory backend: the handle table, the
 * GDI objects, the windows and the table of presentation functions.
 *
 * Every handle the layer gives out is a number from one counter that never
 * goes back, looked up in one table. A handle that was deleted, or one left
 * over from before DriverReset(), therefore never finds a newer object that
 * happens to live at the same address; the call fails as on the platform. */
#ifndef COMPAT_INTERNAL_H
#define COMPAT_INTERNAL_H

#include <windows.h>

#include <string>
#if defined(__SANITIZE_ADDRESS__)
#define COMPAT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COMPAT_ASAN 1
#endif
#endif
#ifdef COMPAT_ASAN
#include <sanitizer/asan_interface.h>
#endif
#include <vector>

enum CompatKind {
    KIND_DC = 1,
    KIND_BITMAP,
    KIND_PALETTE,
    KIND_BRUSH,
    KIND_WINDOW,
    KIND_MENU,
    KIND_DROP,
    KIND_ICON,
    KIND_SECTION,
};

struct CompatObject {
    int kind;
    uintptr_t handle;
    bool stock; /* never deleted, never counted as live */
};

/* Registers the object and gives it its handle. */
uintptr_t CompatRegister(CompatObject *object, int kind);
/* Removes the handle; the caller frees the object. */
void CompatUnregister(CompatObject *object);
/* The live object behind a handle, or NULL when it is not one of that kind. */
CompatObject *CompatLookup(const void *handle, int kind);
/* Every registered object (for DriverReset and the live count). */
void CompatEachObject(void (*visit)(CompatObject *object, void *context), void *context);

/* A misuse of the layer that the platform would answer with a hang or a
 * silent wrong result: printed to standard error and handed to the backend. */
void CompatComplain(const char *format, ...);

/* kernel.cpp */
extern UINT compatCodePage;
/* The path GetModuleFileNameA gives while compatModulePathSet; else the
 * process's own. */
extern std::string compatModulePath;
extern bool compatModulePathSet;
/* Bytes of the character at p in the current code page: 1 to 4, never
 * stepping over a NUL. 0 at the terminating NUL. */
int CompatCharLength(const char *p);

/* A section of the paging file (CreateFileMappingA): kernel memory that
 * outlives DriverReset, as it is not a GDI or window object. */
struct CompatSection {
    CompatObject object;
    BYTE *memory;
    size_t size;
    int bitmaps; /* DIB sections placed in it */
    bool closed; /* CloseHandle was called; freed with the last bitmap */
};

/* The open section behind a handle, or NULL. */
CompatSection *CompatSectionOf(HANDLE handle);
/* Under AddressSanitizer, the bytes of a section that no bitmap uses are
 * poisoned, so that a write past a bitmap's pixels is caught as it would be
 * past memory of its own. */
void CompatMarkSection(CompatSection *section, size_t offset, size_t size, bool usable);
/* A bitmap placed in the section goes: the memory goes too when it was the
 * last one and the section is closed. */
void CompatReleaseSection(CompatSection *section);

/* GDI objects --------------------------------------------------------- */

struct CompatBitmap {
    CompatObject object;
    int width;
    int height; /* rows, always positive */
    bool topDown;
    int bitCount;
    DWORD rowSize;
    BYTE *bits;
    CompatSection *section; /* whose memory bits are in; NULL: bits are the bitmap's own */
    int colorCount;         /* entries of the colour table, 0 above 8 bits */
    RGBQUAD colors[256];
    struct CompatDC *selectedIn;
};

struct CompatPalette {
    CompatObject object;
    int count;
    PALETTEENTRY entries[256];
    int selections; /* device contexts that hold it */
};

struct CompatBrush {
    CompatObject object;
    COLORREF color; /* 0x00BBGGRR, as the platform's RGB() */
};

struct CompatWindow;

struct CompatDC {
    CompatObject object;
    CompatWindow *window; /* NULL for a memory device context */
    bool paint;           /* from BeginPaint */
    RECT clip;            /* in client coordinates, for window DCs */
    CompatBitmap *bitmap; /* for memory device contexts */
    CompatPalette *palette;
    CompatBrush *brush; /* only kept for SelectObject's answer */
    int stretchMode;    /* BLACKONWHITE to HALFTONE */
    POINT brushOrigin;  /* only kept for SetBrushOrgEx's answer */
};

/* gdi.cpp */
/* Set to make the next CreateCompatibleDC or CreateDIBSection fail. */
extern int compatFailCompatibleDC;
extern int compatFailDIBSection;
/* Set above 0 to share the rows of every transfer, whatever its size,
 * between that many threads (at most 8, the caller's included); 0 leaves
 * it to the transfer (large averaged drawings only, up to 4 threads, no
 * more than the processors this process may run on). */
extern int compatDrawThreads;
CompatDC *CompatNewWindowDC(CompatWindow *window, bool paint, const RECT *clip);
void CompatDeleteWindowDC(CompatDC *dc);
void CompatFreeGdiObject(CompatObject *object);
/* Fills a rectangle of a device context with 0x00RRGGBB, clipped. */
int CompatFill(CompatDC *dc, const RECT *rect, DWORD rgb);
CompatBrush *CompatStockBrush(int which);

/* Windows -------------------------------------------------------------- */

struct CompatClass {
    std::string name;
    WNDCLASSA wc;
    std::string menuName;
    bool menuIsName;
};

struct CompatMenuItem {
    std::string text;
    UINT id;
    bool separator;
    UINT state; /* MF_CHECKED or MF_UNCHECKED */
    struct CompatMenu *popup;
};

struct CompatMenu {
    CompatObject object;
    std::vector<CompatMenuItem> items;
    bool owned; /* a popup, which goes with the menu that holds it */
};

struct CompatDialog;

struct CompatWindow {
    CompatObject object;
    CompatClass *windowClass;
    WNDPROC proc;
    std::string title;
    DWORD style;
    DWORD exStyle;
    HWND owner;
    RECT outer; /* screen coordinates */
    CompatMenu *menu;
    bool visible;
    bool destroying;
    bool acceptFiles;
    bool enabled;
    bool minimized;
    RECT restore; /* the outer rectangle to go back to from minimised */
    /* Client surface: XRGB pixels, clientWidth x clientHeight. */
    int clientWidth;
    int clientHeight;
    std::vector<DWORD> pixels;
    /* Update region, kept as one rectangle in client coordinates. */
    bool invalid;
    bool erase;
    RECT update;
    int unvalidatedPaints;
    CompatDialog *dialog; /* set for a dialog box */
    void *backendData;
};

/* kernel.cpp: zeroed memory of size bytes for the next section, faulted in
 * on a thread of its own while the program starts (the GTK viewer's first
 * surface, whose size the start-up reads from the file); the next
 * CreateFileMappingA takes it when it needs no more than that and not
 * much less, and frees it otherwise. Once; nothing where there are no
 * threads. */
void CompatPrepareSection(size_t size);

/* user.cpp */
CompatWindow *CompatWindowOf(HWND window);
HWND CompatHandleOf(CompatWindow *window);
/* Frame thickness on each side for a style, menu bar included. */
void CompatFrame(DWORD style, BOOL menu, RECT *frame);
void CompatClientScreenRect(const CompatWindow *window, RECT *rect);
void CompatInvalidate(CompatWindow *window, const RECT *rect, bool erase);
/* Runs the paints that are due, as a modal loop does while a box is up. */
void CompatPumpPaints(void);
/* Dispatches everything due without waiting (DriverRunPending). */
int CompatRunPending(void);
void CompatResetWindows(void);
/* Every window that exists, oldest first. */
const std::vector<CompatWindow *> &CompatWindows(void);
void CompatAddWindow(CompatWindow *window);
LRESULT CompatSend(CompatWindow *window, UINT message, WPARAM wParam, LPARAM lParam);
void CompatPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time);

/* menu.cpp */
CompatMenu *CompatLoadMenu(const char *name);
CompatMenu *CompatMenuOf(HMENU menu);
/* The item of that command number anywhere in the menu, or NULL. */
CompatMenuItem *CompatFindCommand(CompatMenu *menu, UINT id);
void CompatDestroyMenu(CompatMenu *menu);

/* dialog.cpp */
struct CompatControl {
    std::string kind;
    std::string text;
    int id;
    RECT rect; /* pixels in the dialog's client area */
    DWORD style;
};

struct CompatDialog {
    std::string templateName;
    DLGPROC proc;
    std::vector<CompatControl> controls;
    int defaultId;
    bool ended;
    bool forced; /* ended by the backend, not the program */
    INT_PTR result;
    DWORD templateStyle; /* as the template gives it */
    int record;          /* the backend's own, for its record of the box */
};

/* How a person closes a modal dialog. */
enum CompatDialogAction {
    DIALOG_BUTTON = 1, /* with the control identifier */
    DIALOG_ENTER,
    DIALOG_ESCAPE,
    DIALOG_CLOSE,
};
/* Delivers one action to the dialog's procedure as the platform does. */
void CompatDialogAct(CompatWindow *dialog, int action, int id);

/* Presentation ---------------------------------------------------------- */

/* What a backend does to show the windows to a person and to take the
 * person's input. The in-memory backend (memory.cpp) has no one there; the
 * tests' driver (driver.cpp) answers from what the test queued; another
 * backend may show real windows over the same GDI. */
struct CompatBackend {
    void (*createWindow)(CompatWindow *window);
    void (*showWindow)(CompatWindow *window, bool visible);
    void (*destroyWindow)(CompatWindow *window);
    void (*moveWindow)(CompatWindow *window);
    void (*setTitle)(CompatWindow *window, const char *title);
    /* The client surface changed inside rect (client coordinates). */
    void (*present)(CompatWindow *window, const RECT *rect);
    /* The queue is empty: wait for input and post it. 0 when no more input
     * will ever come. */
    int (*waitInput)(void);
    /* Runs a modal dialog until CompatDialog::ended is set. */
    void (*runDialog)(CompatWindow *dialog);
    int (*messageBox)(HWND owner, const char *text, const char *caption, UINT type);
    /* The open or save dialog, with the record as the program filled it
     * (the in-memory backend keeps its test record of the dialog here). */
    BOOL (*chooseFile)(LPOPENFILENAMEA ofn, bool save);
    /* The frame of a style (see CompatFrame); NULL for the layer's own
     * model. Whatever it gives, AdjustWindowRect and the windows agree. */
    void (*frame)(DWORD style, BOOL menu, RECT *frame);

    /* What the program did, told to a backend that keeps it for tests. */
    /* A message about to reach a window procedure, sent or dispatched. */
    void (*messageSent)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    /* After SetWindowTextA, with the window's new title. */
    void (*titleSet)(HWND window, const char *title);
    /* A message box, before the paints that are due and before it is shown. */
    void (*boxShown)(HWND owner, const char *text, const char *caption, UINT type);
    /* A modal dialog box with its owner disabled, before WM_INITDIALOG. */
    void (*dialogShown)(CompatWindow *dialog, LPARAM param);
    /* An action delivered to it (CompatDialogAct). */
    void (*dialogActed)(CompatWindow *dialog);
    /* Its modal loop is over (ended, forced and result are final); it is
     * still there. */
    void (*dialogDone)(CompatWindow *dialog);
    /* A misuse of the layer (CompatComplain), as printed. */
    void (*complained)(const char *text);

    /* The frame of that window at its outer rectangle as it now stands,
     * where it differs from its style's (a menu bar on more lines when the
     * window is narrow); NULL for the style's frame. */
    void (*windowFrame)(const CompatWindow *window, RECT *frame);
};

/* Every entry may be NULL except waitInput, runDialog, messageBox and
 * chooseFile. A backend that shows real windows sets compatBackend before
 * WinMain runs and posts the person's input with CompatPost. */

/* The backend in force: the in-memory one (memory.cpp) until another is
 * installed (the GTK backend, or the tests' driver, driver.cpp). */
extern const CompatBackend *compatBackend;
extern const CompatBackend compatMemoryBackend;

/* memory.cpp: the in-memory backend's answers, which the tests' driver
 * gives too where the test queued nothing. */
/* Asks every main window once to close (0 when none is left to ask); a
 * waitInput that has no more input returns this. */
int CompatCloseWindowsOnce(DWORD time);
/* The next CompatCloseWindowsOnce asks again (a new run of the program). */
void CompatInputRestart(void);
/* Ends a modal dialog that no one answers: its close box, then -1. */
void CompatEndDialogUnanswered(CompatWindow *dialog);
/* What a message box answers when no one is there: its first button. */
int CompatDefaultBoxAnswer(HWND owner, const char *text, const char *caption, UINT type);

/* shell.cpp: a drop of these paths, for WM_DROPFILES */
HDROP CompatNewDrop(const char *const *paths, int count, POINT point);
void CompatFreeDrop(CompatObject *object);
int CompatLiveDrops(void);

/* commdlg.cpp */
/* Stores a chosen path into the record as the platform's dialogs do. */
BOOL CompatStoreFileName(LPOPENFILENAMEA ofn, const char *path);
/* The path with the default extension added when its name has none. */
std::string CompatWithDefaultExtension(const char *path, const char *defaultExtension);

#endif
