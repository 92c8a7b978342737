#include "xsession.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

// The longest int, -2147483648, takes 11 characters and a terminator, so 16 bytes hold any value.
static std::string Num(int v)
{
    char text[16];
    snprintf(text, sizeof text, "%d", v);
    return text;
}

// The monotonic clock does not jump when the wall clock is set, so deadlines of the form NowMs() +
// timeout stay valid. Its origin is arbitrary: only differences mean anything.
long long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int ms)
{
    // tv_nsec has to stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time still left back into ts, so the next pass sleeps
    // the rest and not the whole span again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* The environment of every child: the session's display, a quiet GTK that
 * talks to no desktop service, and the caller's home. */
static std::vector<std::string> ChildEnv(const XSession *x, const char *home)
{
    static const char *dropped[] = {"DISPLAY=",
                                    "WAYLAND_DISPLAY=",
                                    "HOME=",
                                    "GSETTINGS_BACKEND=",
                                    "NO_AT_BRIDGE=",
                                    "GDK_BACKEND=",
                                    "GTK_USE_PORTAL=",
                                    "GIO_USE_VFS=",
                                    "DBUS_SESSION_BUS_ADDRESS=",
                                    "XDG_CONFIG_HOME=",
                                    "XDG_DATA_HOME=",
                                    "XDG_CACHE_HOME=",
                                    nullptr};
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        int keep = 1;
        for (int i = 0; dropped[i]; i++)
            if (strncmp(*e, dropped[i], strlen(dropped[i])) == 0)
                keep = 0;
        if (keep)
            env.push_back(*e);
    }
    env.push_back(std::string("DISPLAY=") + x->name);
    env.push_back("GDK_BACKEND=x11");
    env.push_back("GSETTINGS_BACKEND=memory");
    env.push_back("NO_AT_BRIDGE=1");
    env.push_back("GTK_USE_PORTAL=0");
    env.push_back("GIO_USE_VFS=local");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    if (home) {
        env.push_back(std::string("HOME=") + home);
        env.push_back(std::string("XDG_CONFIG_HOME=") + home + "/.config");
        env.push_back(std::string("XDG_DATA_HOME=") + home + "/.local/share");
        env.push_back(std::string("XDG_CACHE_HOME=") + home + "/.cache");
    } else {
        const char *h = getenv("HOME");
        env.push_back(std::string("HOME=") + (h ? h : "/tmp"));
    }
    return env;
}

static pid_t Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                   int *outFd, int extraFd, int errFd = -1)
{
    int pipeFd[2] = {-1, -1};
    if (outFd && pipe(pipeFd) != 0)
        return -1;
    std::vector<char *> av, ev;
    for (const std::string &a : argv)
        av.push_back((char *)a.c_str());
    av.push_back(nullptr);
    for (const std::string &e : env)
        ev.push_back((char *)e.c_str());
    ev.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (outFd) {
            dup2(pipeFd[1], 1);
            close(pipeFd[0]);
            close(pipeFd[1]);
        }
        if (errFd >= 0)
            dup2(errFd, 2);
        if (extraFd < 0) {
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0)
                dup2(devnull, 0);
        }
        /* A test that dies must not leave its programs behind. */
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        environ = ev.data();
        execvp(av[0], av.data());
        _exit(127);
    }
    if (outFd) {
        close(pipeFd[1]);
        if (pid < 0) {
            close(pipeFd[0]);
            return -1;
        }
        *outFd = pipeFd[0];
    }
    return pid;
}

static int WaitPid(pid_t pid, int timeoutMs, int *status)
{
    long long end = NowMs() + timeoutMs;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status)
                *status = st;
            return 1;
        }
        if (r < 0)
            return 0;
        if (NowMs() >= end)
            return 0;
        SleepMs(10);
    }
}

/* Windows come and go while the tests look at them: a window that went
 * away between two requests is no reason to end the test process, which
 * is what Xlib's own handler does. The failed request returns 0. */
static int IgnoreXError(Display *, XErrorEvent *)
{
    return 0;
}

int StartX(XSession *x)
{
    memset(x, 0, sizeof *x);
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    char fdText[16];
    snprintf(fdText, sizeof fdText, "%d", fds[1]);
    std::vector<std::string> argv = {"Xvfb",         "-displayfd", fdText, "-screen", "0",
                                     "1280x1024x24", "-nolisten",  "tcp",  "-noreset"};
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    x->server = Spawn(argv, env, nullptr, fds[1]);
    close(fds[1]);
    if (x->server <= 0) {
        close(fds[0]);
        return 0;
    }
    /* Xvfb writes the display number it chose once it accepts clients. */
    char number[16] = {0};
    size_t got = 0;
    long long end = NowMs() + 15000;
    while (got < sizeof number - 1 && !strchr(number, '\n')) {
        struct pollfd p = {fds[0], POLLIN, 0};
        int left = (int)(end - NowMs());
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fds[0]);
    if (!strchr(number, '\n')) {
        StopX(x);
        return 0;
    }
    snprintf(x->name, sizeof x->name, ":%d", atoi(number));
    XSetErrorHandler(IgnoreXError);
    x->display = XOpenDisplay(x->name);
    if (!x->display) {
        StopX(x);
        return 0;
    }
    return 1;
}

void StopX(XSession *x)
{
    if (x->display)
        XCloseDisplay(x->display);
    x->display = nullptr;
    if (x->server > 0) {
        kill(x->server, SIGTERM);
        if (!WaitPid(x->server, 5000, nullptr)) {
            kill(x->server, SIGKILL);
            WaitPid(x->server, 5000, nullptr);
        }
    }
    x->server = 0;
}

// Overwrites the Child without releasing it, so one used before has to go through KillChild first.
// A result of 1 means the fork worked, not that the program was found.
int StartChild(const XSession *x, const std::vector<std::string> &argv, Child *child,
               const char *home)
{
    child->buffered.clear();
    child->out = -1;
    child->pid = Spawn(argv, ChildEnv(x, home), &child->out, -1);
    return child->pid > 0;
}

int StartChildWithoutBus(const XSession *x, const std::vector<std::string> &argv, Child *child,
                         const char *home, const char *runtimeDir, const char *errPath)
{
    std::vector<std::string> env;
    for (const std::string &e : ChildEnv(x, home))
        if (e.compare(0, 18, "GSETTINGS_BACKEND=") != 0 &&
            e.compare(0, 25, "DBUS_SESSION_BUS_ADDRESS=") != 0 &&
            e.compare(0, 16, "XDG_RUNTIME_DIR=") != 0)
            env.push_back(e);
    if (runtimeDir)
        env.push_back(std::string("XDG_RUNTIME_DIR=") + runtimeDir);
    int err = open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0)
        return 0;
    child->buffered.clear();
    child->out = -1;
    child->pid = Spawn(argv, env, &child->out, -1, err);
    close(err);
    return child->pid > 0;
}

int WaitChild(Child *child, int timeoutMs, int *status)
{
    if (child->pid <= 0)
        return 0;
    if (!WaitPid(child->pid, timeoutMs, status))
        return 0;
    child->pid = 0;
    return 1;
}

void KillChild(Child *child)
{
    if (child->pid > 0) {
        kill(-child->pid, SIGKILL);
        kill(child->pid, SIGKILL);
        WaitPid(child->pid, 5000, nullptr);
        child->pid = 0;
    }
    if (child->out >= 0)
        close(child->out);
    child->out = -1;
}

int ReadLine(Child *child, const char *prefix, int timeoutMs, std::string *line)
{
    long long end = NowMs() + timeoutMs;
    for (;;) {
        size_t nl;
        while ((nl = child->buffered.find('\n')) != std::string::npos) {
            std::string one = child->buffered.substr(0, nl);
            child->buffered.erase(0, nl + 1);
            if (one.compare(0, strlen(prefix), prefix) == 0) {
                if (line)
                    *line = one;
                return 1;
            }
        }
        if (child->out < 0)
            return 0;
        int left = (int)(end - NowMs());
        if (left <= 0)
            return 0;
        struct pollfd p = {child->out, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            return 0;
        char buf[512];
        ssize_t n = read(child->out, buf, sizeof buf);
        if (n <= 0) {
            close(child->out);
            child->out = -1;
            continue;
        }
        child->buffered.append(buf, (size_t)n);
    }
}

int RunTool(const XSession *x, const std::vector<std::string> &argv, int timeoutMs)
{
    pid_t pid = Spawn(argv, ChildEnv(x, nullptr), nullptr, -1);
    if (pid <= 0)
        return -1;
    int st = 0;
    if (!WaitPid(pid, timeoutMs, &st)) {
        kill(pid, SIGKILL);
        WaitPid(pid, 5000, nullptr);
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int Xdo(const XSession *x, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(x, argv) == 0;
}

static long CardinalProperty(Display *d, Window w, const char *name)
{
    Atom prop = XInternAtom(d, name, False), type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    long value = -1;
    if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        value = *(long *)data;
    if (data)
        XFree(data);
    return value;
}

std::vector<Window> WindowsOf(XSession *x, pid_t pid)
{
    std::vector<Window> found;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XSync(x->display, False);
    if (!XQueryTree(x->display, DefaultRootWindow(x->display), &root, &parent, &children, &n))
        return found;
    /* XQueryTree lists children bottom to top, so the newest mapped window,
     * stacked on top, comes last. */
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes a;
        /* Override-redirect windows are menus and GTK's own helper windows
         * (the drag and drop one), not windows a person deals with. */
        if (!XGetWindowAttributes(x->display, children[i], &a) || a.map_state != IsViewable ||
            a.override_redirect)
            continue;
        if (CardinalProperty(x->display, children[i], "_NET_WM_PID") != (long)pid)
            continue;
        found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

std::string WindowTitle(XSession *x, Window w)
{
    Atom prop = XInternAtom(x->display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(x->display, "UTF8_STRING", False), type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(x->display, w, prop, 0, 4096, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 8)
        title.assign((const char *)data, count);
    if (data)
        XFree(data);
    return title;
}

Window WaitWindow(XSession *x, pid_t pid, const char *title, int timeoutMs,
                  const std::vector<Window> &skip)
{
    Window hit = 0;
    WaitUntil(
        [&] {
            for (Window w : WindowsOf(x, pid)) {
                int skipped = 0;
                for (Window s : skip)
                    if (s == w)
                        skipped = 1;
                if (skipped)
                    continue;
                if (title && WindowTitle(x, w) != title)
                    continue;
                hit = w;
            }
            return hit != 0;
        },
        timeoutMs);
    return hit;
}

int WindowGeometry(XSession *x, Window w, int *left, int *top, int *width, int *height)
{
    XWindowAttributes a;
    Window child;
    int rx, ry;
    if (!XGetWindowAttributes(x->display, w, &a))
        return 0;
    if (!XTranslateCoordinates(x->display, w, DefaultRootWindow(x->display), 0, 0, &rx, &ry,
                               &child))
        return 0;
    *left = rx;
    *top = ry;
    *width = a.width;
    *height = a.height;
    return 1;
}

std::vector<unsigned long> ScreenPixels(XSession *x, int left, int top, int width, int height)
{
    std::vector<unsigned long> pixels;
    XImage *image = XGetImage(x->display, DefaultRootWindow(x->display), left, top, (unsigned)width,
                              (unsigned)height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve((size_t)width * (size_t)height);
    for (int py = 0; py < height; py++)
        for (int px = 0; px < width; px++)
            pixels.push_back(XGetPixel(image, px, py) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

unsigned long ScreenPixel(XSession *x, int px, int py)
{
    std::vector<unsigned long> one = ScreenPixels(x, px, py, 1, 1);
    // Real pixels are masked to 24 bits, so 0xFFFFFFFF cannot be mistaken for one.
    return one.empty() ? 0xFFFFFFFFUL : one[0];
}

int DragAndDrop(XSession *x, Child *source, int fromX, int fromY, int toX, int toY)
{
    if (!MoveTo(x, fromX, fromY))
        return 0;
    if (!Xdo(x, {"mousedown", "1"}))
        return 0;
    /* GTK starts the drag once the pointer has moved past its threshold
     * with the button held. */
    int begun = 0;
    for (int step = 1; step <= 20 && !begun; step++) {
        MoveTo(x, fromX + 4 * step, fromY);
        begun = ReadLine(source, "begin", 100, nullptr);
    }
    int accepted = 0;
    if (begun) {
        const int steps = 8;
        int startX = fromX + 80;
        for (int step = 1; step <= steps; step++)
            MoveTo(x, startX + (toX - startX) * step / steps, fromY + (toY - fromY) * step / steps);
        /* Each position message waits for the target's answer to the last
         * one, so small moves on the target bring the answer. */
        for (int wiggle = 1; wiggle <= 30 && !accepted; wiggle++) {
            MoveTo(x, toX + (wiggle & 1), toY);
            accepted = ReadLine(source, "accepted", 100, nullptr);
        }
    }
    Xdo(x, {"mouseup", "1"});
    if (!accepted)
        return 0;
    return ReadLine(source, "sent", 5000, nullptr) && ReadLine(source, "end", 5000, nullptr);
}

// A result of 1 means the message was sent, not that the window closed: the program may ask first
// or refuse. With an empty event mask the server delivers it to the client that created the
// window.
int CloseWindow(XSession *x, Window w)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(x->display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(x->display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    int sent = XSendEvent(x->display, w, False, NoEventMask, &event) != 0;
    XSync(x->display, False);
    return sent;
}

int FocusOn(XSession *x, Window w)
{
    char id[32];
    snprintf(id, sizeof id, "%lu", (unsigned long)w);
    return Xdo(x, {"windowfocus", "--sync", id});
}

int MoveTo(XSession *x, int px, int py)
{
    Window root, child;
    int rx = -1, ry = -1, wx, wy;
    unsigned int mask;
    if (XQueryPointer(x->display, DefaultRootWindow(x->display), &root, &child, &rx, &ry, &wx, &wy,
                      &mask) &&
        rx == px && ry == py)
        return 1;
    return Xdo(x, {"mousemove", "--sync", Num(px), Num(py)});
}

Window PopupOf(XSession *x, pid_t pid)
{
    Window root, parent, *children = nullptr, found = 0;
    unsigned int n = 0;
    XSync(x->display, False);
    if (!XQueryTree(x->display, DefaultRootWindow(x->display), &root, &parent, &children, &n))
        return 0;
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x->display, children[i], &a) || a.map_state != IsViewable ||
            !a.override_redirect || a.width < 20 || a.height < 20)
            continue;
        if (CardinalProperty(x->display, children[i], "_NET_WM_PID") != (long)pid)
            continue;
        found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}
