// The time from a viewer's start to its first picture on the screen, on
// the X server of DISPLAY (a private Xvfb with no window manager, started
// by bench/start.sh):
//   oru-first-picture pictures DIR     writes DIR/start8.BIN, DIR/start24.BIN
//   oru-first-picture COMMAND ARG...   prints the nanoseconds from just
//                                      before the fork of COMMAND to the
//                                      first drawing that holds the picture
// The pictures are the benchmark's 6000 x 4000 ones (8 bits run-length
// coded, 24 bits plain) with their top-left quarter in one colour, which
// any viewer's shrinking keeps: the picture is on the screen when a window
// of the command shows a run of that colour. Each top-level window is
// watched from its creation (XDamage), and looked at after each drawing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "picture.h"

static const uint32_t kMarker = 0x78D728; // palette entry 40: R 120, G 215, B 40
static const int kMarkerIndex = 40;

static long long NowNs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int WritePictures(const std::string &dir)
{
    const int w = BENCH_WIDTH, h = BENCH_HEIGHT;
    // Rows are stored bottom-up: the top-left quarter is the last rows'
    // first columns.
    Bytes surface8 = MixedSurface8(w, h);
    size_t row8 = BenchRowSize(w, 8);
    for (int r = h - h / 4; r < h; r++)
        memset(&surface8[(size_t)r * row8], kMarkerIndex, (size_t)w / 4);
    Bytes surface24 = NoiseSurface(BenchRowSize(w, 24) * (size_t)h);
    size_t row24 = BenchRowSize(w, 24);
    for (int r = h - h / 4; r < h; r++)
        for (int x = 0; x < w / 4; x++) {
            uint8_t *p = &surface24[(size_t)r * row24 + (size_t)x * 3];
            p[0] = kMarker & 0xFF;
            p[1] = (kMarker >> 8) & 0xFF;
            p[2] = (kMarker >> 16) & 0xFF;
        }
    if (!WriteBytes(dir + "/start8.BIN", Bin8(w, h, surface8)) ||
        !WriteBytes(dir + "/start24.BIN", BinPlain(w, h, 24, surface24))) {
        fprintf(stderr, "oru-first-picture: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

static int IgnoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Within 3 of the marker's colour in each channel: a scaler may round its
// averages down (Imlib2 gives feh 119, 214, 39).
static bool Near(unsigned long pixel)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int got = (int)((pixel >> shift) & 0xFF), want = (int)((kMarker >> shift) & 0xFF);
        if (got - want > 3 || want - got > 3)
            return false;
    }
    return true;
}

// Whether the window shows a run of 16 pixels of the marker's colour.
static bool ShowsMarker(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                              (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == NULL)
        return false;
    bool found = false;
    for (int y = 0; y < image->height && !found; y += 4) {
        int run = 0;
        for (int x = 0; x < image->width && !found; x++) {
            run = Near(XGetPixel(image, x, y)) ? run + 1 : 0;
            found = run >= 16;
        }
    }
    XDestroyImage(image);
    return found;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "pictures") == 0)
        return WritePictures(argv[2]);
    if (argc < 2) {
        fprintf(stderr, "usage: oru-first-picture pictures DIR | COMMAND ARG...\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    int damageBase = 0, damageError = 0;
    if (display == NULL || !XDamageQueryExtension(display, &damageBase, &damageError)) {
        fprintf(stderr, "oru-first-picture: no X display with XDamage\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    long long start = NowNs();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    std::vector<Window> windows;
    long long found = -1, end = start + 20000000000LL;
    while (found < 0 && NowNs() < end) {
        if (!XPending(display)) {
            struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
            // A drawing made before its window was watched shows at the
            // next look.
            if (poll(&fd, 1, 50) == 0)
                for (Window w : windows)
                    if (ShowsMarker(display, w))
                        found = NowNs();
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
            !event.xcreatewindow.override_redirect) {
            windows.push_back(event.xcreatewindow.window);
            XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == damageBase + XDamageNotify) {
            XDamageNotifyEvent *damage = (XDamageNotifyEvent *)&event;
            XDamageSubtract(display, damage->damage, None, None);
            if (ShowsMarker(display, damage->drawable))
                found = NowNs();
        } else if (event.type == MapNotify) {
            if (ShowsMarker(display, event.xmap.window))
                found = NowNs();
        }
    }
    kill(child, SIGTERM);
    int status;
    for (int i = 0; i < 200 && waitpid(child, &status, WNOHANG) == 0; i++)
        usleep(10000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    XCloseDisplay(display);
    if (found < 0) {
        fprintf(stderr, "oru-first-picture: %s showed no picture within 20 s\n", argv[1]);
        return 1;
    }
    printf("%lld\n", found - start);
    return 0;
}
