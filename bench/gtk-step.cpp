// The GTK viewer's step from a key press to the repaint, end to end: the
// real oru-load on a private X server (the end-to-end tests' helpers), with
// the benchmark's 6000 x 4000 8-bit picture pending many times over. Each
// step presses Space through XTest and times, on this side of the X
// connection, when the title changes (the picture is loaded) and when the
// first drawing into the client area reaches the server (XDamage on the
// window). Steps shrinking the picture to fit and steps drawing it unscaled
// take turns (ABBA), and the medians are printed.
//   oru-gtk-step ORU_LOAD [ROUNDS]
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

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: oru-gtk-step ORU_LOAD [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? atoi(argv[2]) : 8;
    if (rounds < 1 || rounds > 50)
        rounds = 8;
    int steps = 2 * rounds;

    char folder[] = "/tmp/oru-gtk-step-XXXXXX";
    if (mkdtemp(folder) == NULL)
        return 1;
    std::string dir = folder;
    std::string picture = dir + "/pic8.BIN";
    Bytes surface = MixedSurface8(BENCH_WIDTH, BENCH_HEIGHT);
    if (!WriteBytes(picture, Bin8(BENCH_WIDTH, BENCH_HEIGHT, surface)))
        return 1;
    std::string home = dir + "/home";
    mkdir(home.c_str(), 0700);
    // One name per step, all the same file; the one shown first is extra.
    std::vector<std::string> args = {argv[1]};
    for (int i = 0; i <= steps; i++) {
        std::string name = dir + "/p" + std::to_string(i) + ".BIN";
        if (link(picture.c_str(), name.c_str()) != 0)
            return 1;
        args.push_back(name);
    }

    XSession x{};
    Child app{};
    int status = 1;
    Watch w{};
    std::vector<double> title[2], paint[2], drawing[2];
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
        for (int i = 0; i < steps; i++) {
            int want = ((i + 1) / 2) % 2; // 0 1 1 0 0 1 1 0 ...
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
                fprintf(stderr, "oru-gtk-step: step %d: no title or no repaint\n", i + 1);
                goto done;
            }
            printf("%-9s step %2d: title %6.1f ms, repaint %6.1f ms\n",
                   mode ? "unscaled" : "shrunk", i + 1, step.title, step.paint);
            title[mode].push_back(step.title);
            paint[mode].push_back(step.paint);
            drawing[mode].push_back(step.paint - step.title);
        }
        for (int m = 0; m < 2; m++)
            printf("%s, median of %zu: key to title %.1f ms, key to repaint %.1f ms "
                   "(title to repaint %.1f ms)\n",
                   m ? "unscaled" : "shrunk", paint[m].size(), Median(title[m]), Median(paint[m]),
                   Median(drawing[m]));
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
