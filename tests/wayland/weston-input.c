/* A weston module that gives a headless weston a seat with a keyboard and
 * a pointer, moved by lines written to a named pipe: the input a person at
 * a real seat makes, entered where libinput's events enter the compositor.
 * Weston's headless backend has no seat of its own, so without this no
 * window under it can get a key or a click.
 *
 *   weston --backend=headless-backend.so --modules=/path/weston-input.so
 *
 * with ORU_WESTON_INPUT naming the pipe (made by the test). Each line is one
 * of
 *   key CODE 1|0        an evdev key code (linux/input-event-codes.h) down or up
 *   move X Y            the pointer to a point of the output
 *   button CODE 1|0     an evdev button code (0x110 is the left one)
 * and "sync PATH", after which the module writes PATH when the lines before
 * it are taken. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libweston/libweston.h>
#include <wayland-server.h>

/* Exported by libweston for its input backends; not in its public headers. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *compositor,
                      const char *name);
void weston_seat_init_pointer(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update);
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x,
                            double y);
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat *seat);

static struct weston_seat seat;
static char pending[4096];
static size_t pendingLength;

static void Run(const char *line)
{
    struct timespec now;
    unsigned code;
    int down;
    double x, y;
    char path[1024];

    clock_gettime(CLOCK_MONOTONIC, &now);
    if (sscanf(line, "key %u %d", &code, &down) == 2) {
        notify_key(&seat, &now, code,
                   down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
                   STATE_UPDATE_AUTOMATIC);
    } else if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
        notify_motion_absolute(&seat, &now, x, y);
        notify_pointer_frame(&seat);
    } else if (sscanf(line, "button %i %d", &code, &down) == 2) {
        notify_button(&seat, &now, (int32_t)code,
                      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        notify_pointer_frame(&seat);
    } else if (sscanf(line, "sync %1023s", path) == 1) {
        FILE *done = fopen(path, "w");
        if (done)
            fclose(done);
    } else {
        weston_log("weston-input: not understood: %s\n", line);
    }
}

static int OnReadable(int fd, uint32_t mask, void *data)
{
    (void)mask;
    (void)data;
    ssize_t got = read(fd, pending + pendingLength, sizeof pending - 1 - pendingLength);
    if (got <= 0)
        return 0;
    pendingLength += (size_t)got;
    pending[pendingLength] = '\0';
    char *start = pending, *end;
    while ((end = strchr(start, '\n')) != NULL) {
        *end = '\0';
        Run(start);
        start = end + 1;
    }
    pendingLength -= (size_t)(start - pending);
    memmove(pending, start, pendingLength);
    /* A line longer than the buffer is dropped rather than kept forever. */
    if (pendingLength == sizeof pending - 1)
        pendingLength = 0;
    return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
    (void)argc;
    (void)argv;
    const char *pipe = getenv("ORU_WESTON_INPUT");
    if (pipe == NULL) {
        weston_log("weston-input: ORU_WESTON_INPUT names no pipe\n");
        return -1;
    }
    /* Read and write, so that the pipe never reads as ended between two
     * writers. */
    int fd = open(pipe, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        weston_log("weston-input: cannot open %s\n", pipe);
        return -1;
    }
    weston_seat_init(&seat, compositor, "default");
    weston_seat_init_pointer(&seat);
    if (weston_seat_init_keyboard(&seat, NULL) < 0) {
        weston_log("weston-input: no keyboard\n");
        close(fd);
        return -1;
    }
    struct wl_event_loop *loop = wl_display_get_event_loop(compositor->wl_display);
    wl_event_loop_add_fd(loop, fd, WL_EVENT_READABLE, OnReadable, NULL);
    return 0;
}
