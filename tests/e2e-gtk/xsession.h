/* A private X server for end-to-end tests of the GTK build: starts Xvfb on a
 * free display, starts programs on it, finds their windows, drives them with
 * xdotool and reads back their pixels. No window manager runs, so a window
 * stands exactly where its program puts it and gets no frame. */
#ifndef E2E_XSESSION_H
#define E2E_XSESSION_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct XSession {
    pid_t server;
    Display *display;
    char name[32]; /* ":N" */
};

/* Starts Xvfb (1280 x 1024, 24 bits) on a display it picks itself; 1 on
 * success. */
int StartX(XSession *x);
void StopX(XSession *x);

/* A program started on the session, with its standard output on a pipe. */
struct Child {
    pid_t pid;
    int out; /* read end of the child's stdout, -1 when not captured */
    std::string buffered;
};

/* argv[0] is a path or a name found on PATH. The child gets DISPLAY, a
 * private HOME (home, when given) and GTK's quiet settings. */
int StartChild(const XSession *x, const std::vector<std::string> &argv, Child *child,
               const char *home = nullptr);
/* The same with the environment of a bare X server: no session bus address,
 * no GSettings backend chosen, XDG_RUNTIME_DIR runtimeDir (or none when
 * null); its standard error goes to the file errPath. */
int StartChildWithoutBus(const XSession *x, const std::vector<std::string> &argv, Child *child,
                         const char *home, const char *runtimeDir, const char *errPath);
/* Waits up to timeoutMs for the child to end; 1 and its exit status when it
 * did. */
int WaitChild(Child *child, int timeoutMs, int *status);
/* Ends a child that is still running. */
void KillChild(Child *child);
/* Reads the child's output until a line equal to or starting with prefix
 * arrives; the line goes to *line. 0 on timeout or end of output. */
int ReadLine(Child *child, const char *prefix, int timeoutMs, std::string *line);

/* Runs a tool such as xdotool on the session and returns its exit status
 * (-1 when it did not end within timeoutMs). */
int RunTool(const XSession *x, const std::vector<std::string> &argv, int timeoutMs = 10000);
/* xdotool with the given arguments; 1 when it succeeded. */
int Xdo(const XSession *x, const std::vector<std::string> &args);

/* Polls cond every 20 ms until it holds or timeoutMs passes. */
template <typename F>
int WaitUntil(F cond, int timeoutMs);
void SleepMs(int ms);
long long NowMs();

/* Mapped top-level windows of a process (by _NET_WM_PID), newest last;
 * menus and other override-redirect windows are left out. */
std::vector<Window> WindowsOf(XSession *x, pid_t pid);
/* Waits for a mapped top-level window of pid whose title equals title (or
 * any title when title is null) and that is not in skip. */
Window WaitWindow(XSession *x, pid_t pid, const char *title, int timeoutMs,
                  const std::vector<Window> &skip = {});
std::string WindowTitle(XSession *x, Window w);
/* Outer geometry in root coordinates. */
int WindowGeometry(XSession *x, Window w, int *left, int *top, int *width, int *height);
/* The pixel at (px, py) of the screen as 0xRRGGBB, read from the root
 * window (what a person would see; no compositor runs). */
unsigned long ScreenPixel(XSession *x, int px, int py);
/* Screen pixels of a rectangle, row by row, as 0xRRGGBB. */
std::vector<unsigned long> ScreenPixels(XSession *x, int left, int top, int width, int height);

template <typename F>
int WaitUntil(F cond, int timeoutMs)
{
    long long end = NowMs() + timeoutMs;
    for (;;) {
        if (cond())
            return 1;
        if (NowMs() >= end)
            return 0;
        SleepMs(20);
    }
}

#endif

/* Drags with the pointer from (fromX, fromY), a point on the drag source
 * helper `source`, to (toX, toY) and drops there, as a person would: press,
 * move until the drag starts, move onto the target, wait until it accepts,
 * release. 1 when the target took the data. */
int DragAndDrop(XSession *x, Child *source, int fromX, int fromY, int toX, int toY);

/* Asks the window to close as a window manager's close box does: a
 * WM_DELETE_WINDOW message. */
int CloseWindow(XSession *x, Window w);
/* Focuses the window for the keyboard (no window manager does it). */
int FocusOn(XSession *x, Window w);

/* Moves the pointer to (px, py) and waits until it is there. (xdotool's
 * synced move never ends when the pointer is there already.) */
int MoveTo(XSession *x, int px, int py);

/* The open menu popup of a process (a mapped override-redirect window
 * larger than GTK's tiny helper windows), or 0. */
Window PopupOf(XSession *x, pid_t pid);
