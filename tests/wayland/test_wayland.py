#!/usr/bin/env python3
"""The GTK viewer under a Wayland compositor, natively (GDK_BACKEND=wayland).

Weston runs with its headless backend and its pixman renderer; --debug lets
the test read the compositor's own view of its windows (the scene graph of
weston-debug: each window's title and rectangle) and take the screen with
weston-screenshooter. The headless backend has no seat, so the module
weston-input.so (built beside this test) gives it one, a keyboard and a
pointer moved by lines written to a named pipe: the keys and clicks reach
the viewer through the compositor's own input path, as a person's would.

    test_wayland.py WESTON_INPUT_SO ORU_LOAD ORU_CONVERT [unittest options]

Every wait polls with a time limit.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

MODULE = ORU_LOAD = CONVERT = None
IM = "/usr/bin/convert"  # ImageMagick by its own path
SCREEN = (1024, 768)
SAVE_TITLE = "ファイルにセーブ"

# evdev key codes (linux/input-event-codes.h)
KEYS = {"esc": 1, "1": 2, "e": 18, "o": 24, "enter": 28, "s": 31, "alt": 56, "space": 57}
BTN_LEFT = 0x110


# ---- BIN pictures: a distinct colour in each 6 x 5 block ----

def block_picture(width, height, seed):
    """(BIN bytes, rows of 0xRRGGBB top-down), 8 bits with 16 colours."""
    palette = [(((i * 53 + seed * 71) & 0xFF) << 16) | (((i * 97 + seed * 29 + 40) & 0xFF) << 8) |
               ((i * 31 + seed * 113 + 90) & 0xFF) for i in range(16)]
    index = [[(x // 6 + (y // 5) * 3 + seed) % 16 for x in range(width)] for y in range(height)]
    row = (width * 8 + 31) // 32 * 4
    raw = bytearray()
    for y in reversed(range(height)):  # stored bottom-up
        raw += bytes(index[y]) + bytes(row - width)
    # Plain bytes: no value is FF, so none needs the run code.
    data = bytes(raw) + b"\xff\xff"
    head = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, 0, 0, 0, 16, 0)
    colours = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in palette)
    return head + colours + data, [[palette[v] for v in line] for line in index]


# ---- The compositor ----

def wait_for(what, probe, timeout=15.0):
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Weston:
    def __init__(self, top):
        self.top = top
        self.runtime = os.path.join(top, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.pipe = os.path.join(top, "input")
        os.mkfifo(self.pipe)
        self.socket = "oru-wayland-%d" % os.getpid()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                 "GDK_BACKEND", "XDG_CONFIG_HOME", "XDG_DATA_HOME")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket,
                        ORU_WESTON_INPUT=self.pipe)
        # No animations: a closing dialog would keep the keyboard while it
        # fades out, and the keys after it would go nowhere.
        config = os.path.join(top, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n"
                    "focus-animation=none\n")
        self.log = open(os.path.join(top, "weston.log"), "w")
        self.process = subprocess.Popen(
            ["weston", "--config=" + config, "--backend=headless-backend.so", "--use-pixman", "--debug",
             "--idle-time=0", "--socket=" + self.socket, "--modules=" + MODULE,
             "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1]],
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT, cwd=top)
        wait_for("weston's socket",
                 lambda: os.path.exists(os.path.join(self.runtime, self.socket)))
        self.input = open(self.pipe, "w")
        self.syncs = 0

    def close(self):
        self.input.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()

    def send(self, *lines):
        """Input lines for weston-input.so, returning once weston took them."""
        self.syncs += 1
        done = os.path.join(self.top, "synced-%d" % self.syncs)
        self.input.write("".join(line + "\n" for line in lines) + "sync " + done + "\n")
        self.input.flush()
        wait_for("weston to take the input", lambda: os.path.exists(done))

    def key(self, name, alt=False):
        lines = ["key %d 1" % KEYS["alt"]] if alt else []
        lines += ["key %d 1" % KEYS[name], "key %d 0" % KEYS[name]]
        lines += ["key %d 0" % KEYS["alt"]] if alt else []
        self.send(*lines)

    def click(self, x, y):
        self.send("move %d %d" % (x, y), "button %d 1" % BTN_LEFT, "button %d 0" % BTN_LEFT)

    def popups(self):
        """How many menus (xdg_popup surfaces) the compositor shows."""
        out = subprocess.run(["weston-debug", "scene-graph"], env=self.env, timeout=10,
                             capture_output=True, text=True).stdout
        return out.count("role xdg_popup")

    def windows(self):
        """The compositor's top-level windows of the viewer: (title, rect of
        the window without its shadow), rect as (left, top, right, bottom)."""
        out = subprocess.run(["weston-debug", "scene-graph"], env=self.env, timeout=10,
                             capture_output=True, text=True).stdout
        found = []
        for match in re.finditer(r"top-level window '(.*)' of oru-load, 0x[0-9a-f]+\):\n"
                                 r"(?:\t\t.*\n)*?\t\t\[opaque: \((\d+), (\d+)\) -> \((\d+), (\d+)\)\]",
                                 out):
            found.append((match.group(1), tuple(int(match.group(i)) for i in range(2, 6))))
        return found

    def screen(self):
        """The screen as its rows' RGB bytes, one after the other."""
        shots = os.path.join(self.top, "shots")
        shutil.rmtree(shots, ignore_errors=True)
        os.mkdir(shots)
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, timeout=20, check=True,
                       stdout=subprocess.DEVNULL)
        (name,) = os.listdir(shots)
        self.last_shot = os.path.join(self.top, "screen.png")
        shutil.move(os.path.join(shots, name), self.last_shot)
        return subprocess.run([IM, self.last_shot, "-depth", "8", "rgb:-"], check=True,
                              capture_output=True).stdout


def rgb(rows):
    return [b"".join(struct.pack(">I", c)[1:] for c in line) for line in rows]


def find(screen, rows):
    """Where the picture rows (RGB bytes) lie on the screen, pixel for pixel,
    or None."""
    stride = SCREEN[0] * 3
    at = screen.find(rows[0])
    while at >= 0:
        x, y = at % stride, at // stride
        if x % 3 == 0 and x + len(rows[0]) <= stride and y + len(rows) <= SCREEN[1] and \
                all(screen[at + r * stride:at + r * stride + len(rows[r])] == rows[r]
                    for r in range(len(rows))):
            return x // 3, y
        at = screen.find(rows[0], at + 1)
    return None


def bar_titles(screen, left, top, width, height):
    """The middles of the menu bar's titles on the screen, line by line: runs
    of rows with dark (text) pixels, and in each runs of such columns a gap
    wider than a glyph's apart."""
    def dark(x, y):
        at = ((top + y) * SCREEN[0] + left + x) * 3
        return max(screen[at:at + 3]) < 128
    rows = [y for y in range(height) if any(dark(x, y) for x in range(width))]
    lines, start = [], None
    for i, y in enumerate(rows):
        if start is None:
            start = y
        if i + 1 == len(rows) or rows[i + 1] - y > 4:
            lines.append((start, y))
            start = None
    titles = []
    for first, last in lines:
        columns = [x for x in range(width) if any(dark(x, y) for y in range(first, last + 1))]
        begin = None
        for i, x in enumerate(columns):
            if begin is None:
                begin = x
            if i + 1 == len(columns) or columns[i + 1] - x > 10:
                titles.append((left + (begin + x) // 2, top + (first + last) // 2))
                begin = None
    return titles


def pixel(screen, x, y):
    at = (y * SCREEN[0] + x) * 3
    return int.from_bytes(screen[at:at + 3], "big")


class ViewerOnWeston(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="oru-wayland-")
        self.weston = Weston(self.top)
        self.viewer = None
        self.pictures = {}

    def tearDown(self):
        if self.viewer and self.viewer.poll() is None:
            self.viewer.kill()
            self.viewer.wait()
        self.weston.close()
        failed = any(e for _, e in getattr(self._outcome, "errors", []) if e)
        if failed and os.path.exists(getattr(self.weston, "last_shot", "")):
            kept = "e2e-wayland-%s.png" % self._testMethodName
            shutil.copy(self.weston.last_shot, kept)
            print("last screen: " + os.path.abspath(kept), file=sys.stderr)
        shutil.rmtree(self.top, ignore_errors=True)

    def picture(self, name, width, height, seed):
        data, rows = block_picture(width, height, seed)
        path = os.path.join(self.top, name)
        with open(path, "wb") as f:
            f.write(data)
        self.pictures[path] = rgb(rows)
        return path

    def start(self, *files):
        home = os.path.join(self.top, "home")
        os.mkdir(home)
        env = dict(self.weston.env, HOME=home, GDK_BACKEND="wayland", GSETTINGS_BACKEND="memory",
                   NO_AT_BRIDGE="1", GTK_USE_PORTAL="0")
        del env["ORU_WESTON_INPUT"]
        with open(os.path.join(self.top, "viewer.err"), "w") as err:
            self.viewer = subprocess.Popen([ORU_LOAD] + list(files), env=env, cwd=self.top,
                                           stdout=subprocess.DEVNULL, stderr=err)

    def window(self, title):
        """The rectangle of the viewer's window once its title is title."""
        def probe():
            for shown, rect in self.weston.windows():
                if shown == title:
                    return rect
            return None
        try:
            return wait_for("a window titled " + title, probe)
        except AssertionError:
            raise AssertionError("no window titled %r; the compositor has %r"
                                 % (title, self.weston.windows()))

    def shown_at(self, path):
        """Where the picture of path is on the screen, once it is there."""
        rows = self.pictures[path]
        return wait_for("the pixels of " + os.path.basename(path),
                        lambda: find(self.weston.screen(), rows))

    def assert_fitted(self, path, title):
        """The window is fitted to the picture: its right and bottom edges
        are the picture's, and the picture fills it from its left edge."""
        rows = self.pictures[path]
        width, height = len(rows[0]) // 3, len(rows)

        def fitted():
            rect = self.window(title)
            place = find(self.weston.screen(), rows)
            if place and (place[0], place[0] + width, place[1] + height) == \
                    (rect[0], rect[2], rect[3]):
                return place
            self.last = (rect, place)
            return None
        try:
            return wait_for("the window fitted to %d x %d" % (width, height), fitted)
        except AssertionError:
            raise AssertionError("window %r, picture at %r, picture %d x %d"
                                 % (self.last[0], self.last[1], width, height))

    def test_the_window_maps_with_its_title_and_the_pictures_pixels(self):
        path = self.picture("first.BIN", 160, 120, 3)
        self.start(path)
        rect = self.window("(1)|" + path)
        x, y = self.shown_at(path)
        # At the left of the window, below GTK's title bar and the menu bar:
        # the top-left corner of the client area, which is black around the
        # picture. The window keeps its width of 640 until it is synced.
        self.assertEqual(x, rect[0])
        self.assertTrue(rect[1] + 20 < y < rect[1] + 120, (rect, y))
        self.assertEqual(rect[2] - rect[0], 640)
        screen = self.weston.screen()
        self.assertEqual(pixel(screen, x + 160, y), 0)
        self.assertEqual(pixel(screen, x, y + 120), 0)
        self.assertEqual(pixel(screen, rect[2] - 1, rect[3] - 1), 0)

    def test_sync_fits_the_window_and_keys_step_and_save(self):
        first = self.picture("first.BIN", 200, 150, 5)
        second = self.picture("second.BIN", 160, 120, 6)
        third = self.picture("third.BIN", 240, 100, 7)
        # Given on the command line as a drop: the last one is shown first.
        self.start(first, second, third)
        self.window("(3)|" + third)
        self.weston.key("o", alt=True)
        self.weston.key("1")
        self.assert_fitted(third, "(3)|" + third)

        # S asks with the proposed name; Return takes it.
        self.weston.key("s")
        self.window(SAVE_TITLE)
        self.weston.key("enter")
        self.window(third + " is saved.")
        self.assert_same_as_converted(third)

        self.weston.key("space")
        self.assert_fitted(second, "(2)|" + second)
        # Quick save writes beside the last save, with no dialog.
        self.weston.key("e")
        self.window(second + " is saved.")
        self.assertEqual(len(self.weston.windows()), 1)
        self.assert_same_as_converted(second)

        self.weston.key("enter")
        self.assert_fitted(first, "(1)|" + first)
        self.weston.key("enter")
        self.window("No Data")

    def test_the_wrapped_menu_bar_takes_a_click_on_every_title(self):
        path = self.picture("narrow.BIN", 160, 120, 8)
        self.start(path)
        title = "(1)|" + path
        self.window(title)
        self.weston.key("o", alt=True)
        self.weston.key("1")
        x, y = self.assert_fitted(path, title)
        rect = self.window(title)
        # The menu bar lies between GTK's title bar and the picture: the rows
        # of its colour at its left edge, above the picture and the line that
        # the theme draws under it.
        screen = self.weston.screen()
        top = y - 4
        while top > rect[1] and pixel(screen, x + 2, top - 1) == pixel(screen, x + 2, y - 4):
            top -= 1
        titles = bar_titles(screen, x, top, 160, y - top)
        self.assertEqual(len(titles), 4, "titles at %r, the bar %d rows high" % (titles, y - top))
        self.assertGreater(titles[-1][1] - titles[0][1], 10, "the bar has one line only")
        # File and Option open their menus; Quick save (which asks while no
        # save has proposed a name yet) and Save the save dialog.
        for i in (0, 1, 3, 2):
            self.weston.click(*titles[i])
            if i < 2:
                wait_for("the menu of title %d" % i, lambda: self.weston.popups() == 1)
                self.weston.key("esc")
                wait_for("the menu to close", lambda: self.weston.popups() == 0)
            else:
                self.window(SAVE_TITLE)
                self.weston.key("esc")
                wait_for("the dialog to close", lambda: len(self.weston.windows()) == 1)
        self.assertEqual(self.weston.windows()[0][0], title)

    def assert_same_as_converted(self, path):
        saved = os.path.splitext(path)[0] + ".BMP"
        wait_for(saved, lambda: os.path.exists(saved))
        out = os.path.join(self.top, "converted")
        os.makedirs(out, exist_ok=True)
        subprocess.run([CONVERT, "-o", out, path], check=True, stdout=subprocess.DEVNULL)
        with open(saved, "rb") as a, open(os.path.join(out, os.path.basename(saved)), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the viewer and the converter wrote different bytes")


def main():
    global MODULE, ORU_LOAD, CONVERT
    MODULE, ORU_LOAD, CONVERT = sys.argv[1:4]
    del sys.argv[1:4]
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
