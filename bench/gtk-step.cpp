// The GTK viewer's step from a key press to the repaint, end to end: the
// real oru-load on a private X server (the end-to-end tests' helpers), with
// the benchmark's 6000 x 4000 pictures pending many times over, the 8-bit
// one (run-length coded) and the 24-bit one (plain) taking turns after a
// first 24-bit picture that is not timed. Each step
// presses Space through XTest and times, on this side of the X connection,
// when the title changes (the picture is loaded) and when the first drawing
// into the client area reaches the server (XDamage on the window). Steps
// shrinking the picture to fit and steps drawing it unscaled take turns in
// pairs (ABBA), and the median, the 95th percentile and the slowest step of
// each depth and way are printed.
//   oru-gtk-step ORU_LOAD [STEPS]   (STEPS of each depth and way, default 20)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picture.h"
#include "xsession.h"

static double NowUs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

struct Watch {
    Display *display; // a connection of its own, so no helper reads its events
    Window window;
    int damageBase;
    Damage damage;
    Atom netName;
};

// The next event, or 0 when none comes within timeoutUs.
static int NextEvent(Watch *w, double timeoutUs, XEvent *event)
{
    double end = NowUs() + timeoutUs;
    for (;;) {
        if (XPending(w->display)) {
            XNextEvent(w->display, event);
            return 1;
        }
        double left = end - NowUs();
        if (left <= 0)
            return 0;
        struct pollfd fd = {ConnectionNumber(w->display), POLLIN, 0};
        poll(&fd, 1, (int)(left / 1000) + 1);
    }
}

static bool IsDamage(Watch *w, const XEvent &event)
{
    return event.type == w->damageBase + XDamageNotify;
}

static bool IsTitle(Watch *w, const XEvent &event)
{
    return event.type == PropertyNotify &&
           (event.xproperty.atom == XA_WM_NAME || event.xproperty.atom == w->netName);
}

// Lets whatever the program still draws go by: 1 once nothing has come for
// quietMs.
static int Settle(Watch *w, int quietMs, int timeoutMs)
{
    double end = NowUs() + timeoutMs * 1000.0;
    XEvent event;
    while (NowUs() < end)
        if (!NextEvent(w, quietMs * 1000.0, &event))
            return 1;
    return 0;
}

struct Step {
    double title; // ms from the key press
    double paint;
};

// One Space: 1 and the times when the title changed and when the first
// drawing after it came.
static int TimeStep(Watch *w, Step *step)
{
    XDamageSubtract(w->display, w->damage, None, None);
    XSync(w->display, False);
    KeyCode space = XKeysymToKeycode(w->display, XK_space);
    double start = NowUs();
    XTestFakeKeyEvent(w->display, space, True, CurrentTime);
    XTestFakeKeyEvent(w->display, space, False, CurrentTime);
    XFlush(w->display);
    step->title = -1;
    step->paint = -1;
    XEvent event;
    while (step->paint < 0 && NextEvent(w, 10e6, &event)) {
        double at = (NowUs() - start) / 1000.0;
        if (getenv("ORU_STEP_DEBUG"))
            fprintf(stderr, "%.1f ms: event %d\n", at, event.type);
        if (IsTitle(w, event) && step->title < 0)
            step->title = at;
        if (IsDamage(w, event)) {
            const XDamageNotifyEvent *d = (const XDamageNotifyEvent *)&event;
            XDamageSubtract(w->display, w->damage, None, None);
            if (getenv("ORU_STEP_DEBUG"))
                fprintf(stderr, "  damage %d,%d %dx%d\n", d->area.x, d->area.y, d->area.width,
                        d->area.height);
            // Nothing else in the window changes on Space.
            if (step->title >= 0)
                step->paint = at;
        }
    }
    return step->title >= 0 && step->paint >= 0;
}

static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The nearest-rank percentile: the smallest value that at least p % of the
// values do not exceed (of 20 steps, the 19th for 95 %).
static double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    size_t rank = (size_t)((p / 100.0) * (double)v.size() + 0.999999);
    if (rank < 1)
        rank = 1;
    return v[std::min(rank, v.size()) - 1];
}

// Step s (from 1) shows this depth, in this way (0 shrunk, 1 unscaled).
static int DepthOf(int s)
{
    return s % 2 ? 24 : 8;
}

static int WayOf(int s)
{
    return ((s + 1) / 4) % 2; // 0 0 1 1 1 1 0 0 0 0 1 1 ...
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: oru-gtk-step ORU_LOAD [STEPS]\n");
        return 2;
    }
    int each = argc > 2 ? atoi(argv[2]) : 20;
    if (each < 7 || each > 100)
        each = 20;
    int steps = 4 * each;

    char folder[] = "/tmp/oru-gtk-step-XXXXXX";
    if (mkdtemp(folder) == NULL)
        return 1;
    std::string dir = folder;
    std::string pictures[2] = {dir + "/pic8.BIN", dir + "/pic24.BIN"};
    {
        Bytes surface = MixedSurface8(BENCH_WIDTH, BENCH_HEIGHT);
        if (!WriteBytes(pictures[0], Bin8(BENCH_WIDTH, BENCH_HEIGHT, surface)))
            return 1;
        surface = NoiseSurface(BenchRowSize(BENCH_WIDTH, 24) * BENCH_HEIGHT);
        if (!WriteBytes(pictures[1], BinPlain(BENCH_WIDTH, BENCH_HEIGHT, 24, surface)))
            return 1;
    }
    std::string home = dir + "/home";
    mkdir(home.c_str(), 0700);
    // One name per step, hard links to the two files. The viewer shows the
    // last name first and then goes back through the list, so name k comes
    // at step steps - k; the one shown first is extra, and 24-bit, so that
    // the memory the viewer keeps has grown to the larger picture before
    // the first step is timed.
    std::vector<std::string> args = {argv[1]};
    for (int k = 0; k <= steps; k++) {
        int s = steps - k;
        std::string name = dir + "/p" + std::to_string(k) + ".BIN";
        if (link(pictures[s == 0 || DepthOf(s) == 24].c_str(), name.c_str()) != 0)
            return 1;
        args.push_back(name);
    }

    XSession x{};
    Child app{};
    int status = 1;
    Watch w{};
    // [depth 8, 24][shrunk, unscaled]
    std::vector<double> title[2][2], paint[2][2];
    if (!StartX(&x) || !StartChild(&x, args, &app, home.c_str())) {
        fprintf(stderr, "oru-gtk-step: cannot start the X server or the viewer\n");
        goto done;
    }
    {
        std::string first = "(" + std::to_string(steps + 1) + ")|" + args.back();
        w.window = WaitWindow(&x, app.pid, first.c_str(), 30000);
        if (w.window == 0 || !FocusOn(&x, w.window)) {
            fprintf(stderr, "oru-gtk-step: no window showing the picture\n");
            goto done;
        }
        w.display = XOpenDisplay(x.name);
        int error;
        if (w.display == NULL || !XDamageQueryExtension(w.display, &w.damageBase, &error)) {
            fprintf(stderr, "oru-gtk-step: no DAMAGE extension\n");
            goto done;
        }
        w.netName = XInternAtom(w.display, "_NET_WM_NAME", False);
        XSelectInput(w.display, w.window, PropertyChangeMask);
        w.damage = XDamageCreate(w.display, w.window, XDamageReportRawRectangles);
        Settle(&w, 300, 5000);

        int mode = -1; // 0: shrink when larger, 1: no scaling
        for (int s = 1; s <= steps; s++) {
            int want = WayOf(s);
            if (want != mode) {
                Xdo(&x, {"key", "--clearmodifiers", "alt+o"});
                Xdo(&x, {"key", want ? "4" : "2"});
                mode = want;
            }
            FocusOn(&x, w.window);
            if (!Settle(&w, 300, 10000)) {
                fprintf(stderr, "oru-gtk-step: the window does not settle\n");
                goto done;
            }
            Step step;
            if (!TimeStep(&w, &step)) {
                fprintf(stderr, "oru-gtk-step: step %d: no title or no repaint\n", s);
                goto done;
            }
            int depth = DepthOf(s);
            printf("%2d-bit %-9s step %2d: title %6.1f ms, repaint %6.1f ms\n", depth,
                   mode ? "unscaled" : "shrunk", s, step.title, step.paint);
            title[depth == 24][mode].push_back(step.title);
            paint[depth == 24][mode].push_back(step.paint);
        }
        printf("key press to repaint, ms (key to title in brackets), %d steps each:\n", each);
        printf("  %-18s %15s %15s %15s\n", "", "median", "95th percentile", "slowest");
        for (int d = 0; d < 2; d++)
            for (int m = 0; m < 2; m++)
                printf("  %2d-bit, %-9s %8.1f (%5.1f) %8.1f (%5.1f) %8.1f (%5.1f)\n", d ? 24 : 8,
                       m ? "unscaled" : "shrunk", Median(paint[d][m]), Median(title[d][m]),
                       Percentile(paint[d][m], 95), Percentile(title[d][m], 95),
                       Percentile(paint[d][m], 100), Percentile(title[d][m], 100));
        status = 0;
    }
done:
    if (w.display)
        XCloseDisplay(w.display);
    KillChild(&app);
    StopX(&x);
    std::string clean = "rm -rf '" + dir + "'";
    if (system(clean.c_str()) != 0)
        status = 1;
    return status;
}
