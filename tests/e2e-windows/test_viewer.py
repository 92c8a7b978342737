#!/usr/bin/env python3
"""End-to-end tests of oru-load.exe under Wine, driven as a person would.

A private X server (Xvfb) shows the program; xdotool presses its keys and
reads its title, xwininfo its place and size, ImageMagick's import takes the
screen's pixels. Wine runs in a Japanese locale, so the ANSI code page is
932, in a prefix of the build's own where Wine draws the window frame itself
(there is no window manager), so the X window is the whole Windows window.

    test_viewer.py BUILD_WIN NATIVE_CONVERT

BUILD_WIN holds oru-load.exe and the prefix wineprefix-e2e (made by
scripts/test-windows.sh); NATIVE_CONVERT is the native oru-convert, whose
output the saved files must equal byte for byte. Every wait polls with a
time limit, and every test has a limit of its own.
"""
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from fractions import Fraction

BUILD = None
CONVERT = None
DRAGSOURCE = os.environ.get("ORU_DRAGSOURCE")  # an XDND drag source, if built
ENV = None
XVFB = None

OPEN_TITLE = "ファイルを読み込む"
SAVE_TITLE = "ファイルにセーブ"
TEST_LIMIT = 120  # seconds for one test, start and close included


# ---- The pictures -----------------------------------------------------------

def value(x, y):
    """Pixel value at x, y counted from the top; never 0xFF, which the
    run-length code cannot hold."""
    return 1 + (x * 7 + y * 3) % 250


def colour(v):
    """The colour table gives each value its own colour (its blue is v)."""
    return (255 - v, (v * 5) & 255, v)


def bin_picture(width, height, shift=0):
    """An 8-bit BIN picture: header, 256 colours, run-length coded pixels
    stored bottom row first. Each row starts with a run of its first pixel,
    so runs and literal bytes both occur."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes([c[2], c[1], c[0], 0])
                       for c in (colour(v) for v in range(256)))
    row_size = (width + 3) // 4 * 4
    data = bytearray()
    for row in range(height):
        y = height - 1 - row
        pixels = [value(x + shift, y) for x in range(width)] + [0] * (row_size - width)
        run = 1
        while run < len(pixels) and pixels[run] == pixels[0]:
            run += 1
        data += bytes([0xFF, pixels[0], run])
        data += bytes(pixels[run:])
    data += b"\xff\xff"
    return header + colours + bytes(data)


# The smooth pictures the shrinking is judged on, 1920 x 1440, in 24 bits and
# in 8 bits with 255 colours (the code cannot hold the index 255): every
# channel is a ramp through all its levels, so each of its bits flips
# somewhere, and none is ever black, so the drawn extent shows on the black
# client area. tests/e2e-gtk/test_viewer_gtk.cpp draws the same two. Each
# channel follows one axis only, which keeps the reference cheap here.
SMOOTH_WIDTH, SMOOTH_HEIGHT = 1920, 1440


def smooth24_channels():
    """Red and blue along x, green along y."""
    w, h = SMOOTH_WIDTH, SMOOTH_HEIGHT
    red = [x * 255 // (w - 1) for x in range(w)]
    green = [y * 255 // (h - 1) for y in range(h)]
    blue = [40 + (w - 1 - x) * 200 // (w - 1) for x in range(w)]
    return red, green, blue


def smooth_index8(x):
    return x * 254 // (SMOOTH_WIDTH - 1)


def smooth_colour8(i):
    return (254 - i, 60 + i // 2, i)


def smooth_bin(depth):
    """The picture as a BIN file: 24-bit rows as they stand, or 8-bit
    pixels coded as single bytes (none is 0xFF), rows bottom-up."""
    w, h = SMOOTH_WIDTH, SMOOTH_HEIGHT
    colours = 255 if depth == 8 else 0
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, depth, 0, 0, 0, 0, colours, 0)
    if depth == 8:
        table = b"".join(bytes([c[2], c[1], c[0], 0])
                         for c in (smooth_colour8(i) for i in range(255)))
        row = bytes(smooth_index8(x) for x in range(w))  # 1920 needs no padding
        return header + table + row * h + b"\xff\xff"
    red, green, blue = smooth24_channels()
    rows = bytearray()
    for r in range(h):
        row = bytearray(3 * w)  # 5760 bytes, a whole number of words
        row[0::3] = bytes(blue)
        row[1::3] = bytes([green[h - 1 - r]]) * w
        row[2::3] = bytes(red)
        rows += row
    return header + bytes(rows)


def drawn_size(width, height, client_width, client_height):
    """The size a picture larger than the client area is shrunk to, by the
    drawing's arithmetic (zb/zbdraw.cpp, ZBmeasure): one ratio, the nearer
    of the two quotients as a double, and each side times it cut to whole
    pixels. (The program rounds each quotient to 64 bits first; that gives
    another double only on an exact tie, which these sizes never meet.)"""
    ratio = min(client_width / width, client_height / height)
    return int(Fraction(ratio) * width), int(Fraction(ratio) * height)


def area_average(values, drawn):
    """values shrunk to drawn samples by exact area weights: sample i covers
    the source interval [i * n / drawn, (i + 1) * n / drawn). Exact weights
    rather than the pixel-centre spans compat/ sums: the reference must not
    restate either implementation (Wine's interpolates), and on a smooth
    picture the two rules differ by a fraction of a level."""
    n = len(values)
    out = []
    for i in range(drawn):
        start, end = i * n, (i + 1) * n  # in units of 1 / drawn source pixels
        total = 0
        s = start // drawn
        while s * drawn < end:
            total += (min(end, (s + 1) * drawn) - max(start, s * drawn)) * values[s]
            s += 1
        out.append(total / n)
    return out


def deviation(shot, width, height, reference):
    """Per channel the mean absolute difference of the screenshot (rgb
    bytes, rows top-down) from reference(channel) -> function of x, y; and
    over all channels its 99th percentile and its largest value."""
    means, every = [], []
    for channel in range(3):
        at = reference(channel)
        offs = [abs(shot[(y * width + x) * 3 + channel] - at(x, y))
                for y in range(height) for x in range(width)]
        means.append(sum(offs) / len(offs))
        every += offs
    every.sort()
    return means, every[int((len(every) - 1) * 0.99)], every[-1]

def windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + path.replace("/", "\\")


# ---- The X server and Wine --------------------------------------------------

def run(args, timeout=30, **kwargs):
    return subprocess.run(args, env=ENV, timeout=timeout, capture_output=True, **kwargs)


def wait_for(what, probe, timeout=30.0, interval=0.1):
    """Polls probe until it returns something true; fails after timeout."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError("timed out waiting for %s (last seen: %r)" % (what, last))


def start_x():
    global XVFB
    read_end, write_end = os.pipe()
    XVFB = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        raise RuntimeError("Xvfb did not start")
    return ":" + number.decode().strip()


def setUpModule():
    global ENV
    display = start_x()
    ENV = dict(os.environ)
    ENV.update({
        "DISPLAY": display,
        "WINEPREFIX": os.path.join(BUILD, "wineprefix-e2e"),
        "WINEARCH": "win32",
        "WINEDEBUG": "-all",
        "LANG": "ja_JP.UTF-8",
        "LC_ALL": "ja_JP.UTF-8",
    })
    if not os.path.isfile(os.path.join(ENV["WINEPREFIX"], ".oru-ready")):
        raise RuntimeError("no Wine prefix at %s: run scripts/test-windows.sh"
                           % ENV["WINEPREFIX"])
    # A persistent server with its services up, all output going nowhere:
    # a first start that holds a test's pipes can hang it.
    subprocess.run(["wineserver", "-p"], env=ENV, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run(["wine", "cmd", "/c", "exit"], env=ENV, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def tearDownModule():
    if ENV is not None:
        subprocess.run(["wineserver", "-k"], env=ENV, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    if XVFB is not None:
        XVFB.terminate()
        try:
            XVFB.wait(timeout=10)
        except subprocess.TimeoutExpired:
            XVFB.kill()


def xdotool(*args):
    return run(["xdotool"] + list(args)).stdout.decode("utf-8", "replace").strip()


def window_named(name, pid=None):
    args = ["search", "--name", "^%s$" % name]
    if pid is not None:
        args = ["search", "--all", "--pid", str(pid), "--name", "^%s$" % name]
    ids = xdotool(*args).split()
    return ids[0] if ids else None


def geometry(window):
    """Outer place and size of a window on the screen: x, y, width, height."""
    text = run(["xwininfo", "-id", window]).stdout.decode()
    fields = {}
    for line in text.splitlines():
        key, _, rest = line.strip().partition(":")
        fields[key] = rest.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


class Screen:
    """The pixels of a part of the screen."""

    def __init__(self, x, y, width, height):
        shot = run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                    "-depth", "8", "rgb:-"]).stdout
        assert len(shot) == width * height * 3, "screenshot of %d bytes" % len(shot)
        self.x, self.y, self.width, self.data = x, y, width, shot

    def at(self, x, y):
        """The colour at screen position x, y."""
        i = ((y - self.y) * self.width + (x - self.x)) * 3
        return tuple(self.data[i:i + 3])


BLACK = (0, 0, 0)


# ---- One run of the program -------------------------------------------------

class Viewer:
    """oru-load.exe started under Wine, with its main window."""

    def __init__(self, *arguments, cwd=None, locale=None):
        env = ENV
        if locale is not None:
            # Wine takes each process's code page from its own locale.
            env = dict(ENV, LANG=locale, LC_ALL=locale)
        self.process = subprocess.Popen(
            ["wine", os.path.join(BUILD, "oru-load.exe")] + list(arguments), env=env, cwd=cwd,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Files given on the command line may have changed the title already.
        title = "(Oru-load|\\(.*|Error\\|.*)" if arguments else "Oru-load"
        self.window = wait_for("the main window", lambda: window_named(title, self.process.pid))
        # Drawn means its message loop runs: keys pressed before are lost.
        self.start_client = self.client()

    def title(self):
        return xdotool("getwindowname", self.window)

    def wait_title(self, expected, timeout=30.0):
        seen = []

        def probe():
            seen.append(self.title())
            return seen[-1] == expected
        try:
            wait_for("the title %r" % expected, probe, timeout)
        except AssertionError:
            raise AssertionError("the title is %r, not %r" % (seen[-1:], expected))

    def keys(self, *keys):
        """Presses keys on the main window, one after the other."""
        xdotool("windowfocus", "--sync", self.window)
        wait_for("the focus", lambda: xdotool("getwindowfocus") == str(int(self.window, 0)))
        for key in keys:
            xdotool("key", key)

    def dialog(self, title):
        return wait_for("the dialog %s" % title, lambda: window_named(title, self.process.pid))

    def type_into_dialog(self, title, text):
        """Types text into the focused field of the dialog and presses Enter;
        returns once the dialog has closed."""
        dialog = self.dialog(title)
        xdotool("windowfocus", "--sync", dialog)
        if text is not None:
            # The file name field has the focus; its proposal is replaced.
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "15", text)
        xdotool("key", "Return")
        wait_for("the dialog to close", lambda: window_named(title, self.process.pid) is None)

    def open_file(self, path):
        """Alt+F, then the Load item, then the path in the open dialog."""
        self.keys("alt+f")
        xdotool("key", "l")
        self.type_into_dialog(OPEN_TITLE, windows_path(path))

    def open_from_list(self, parent):
        """Alt+F, then the Load item; in the open dialog the parent folder's
        path is typed, then its first folder and in that the first file are
        picked from the list, as a person does for a name that is awkward to
        type. Wine handles the keys in order, so none needs a wait."""
        self.keys("alt+f")
        xdotool("key", "l")
        dialog = self.dialog(OPEN_TITLE)
        xdotool("windowfocus", "--sync", dialog)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "15", windows_path(parent) + "\\")
        for key in ["Return", "shift+Tab", "Home", "Return", "Home", "Return"]:
            xdotool("key", key)
        wait_for("the dialog to close",
                 lambda: window_named(OPEN_TITLE, self.process.pid) is None)

    def client(self):
        """The client area as x, y, width, height on the screen, found as the
        black area around the window's middle (right after start it is all
        black, and nothing else in the window is). Waits until the frame and
        the menu bar are drawn around it."""
        seen = []

        def probe():
            seen.append(self._black_area())
            return len(seen) > 1 and seen[-1] is not None and seen[-1] == seen[-2]
        wait_for("the window to be drawn", probe)
        return seen[-1]

    def _black_area(self):
        x, y, width, height = geometry(self.window)
        shot = Screen(x, y, width, height)
        mx, my = x + width // 2, y + height // 2
        if shot.at(mx, my) != BLACK:
            return None
        left, top, right, bottom = mx, my, mx, my
        while left > x and shot.at(left - 1, my) == BLACK:
            left -= 1
        while right < x + width - 1 and shot.at(right + 1, my) == BLACK:
            right += 1
        while top > y and shot.at(mx, top - 1) == BLACK:
            top -= 1
        while bottom < y + height - 1 and shot.at(mx, bottom + 1) == BLACK:
            bottom += 1
        if left == x or top == y or right == x + width - 1 or bottom == y + height - 1:
            return None  # no frame drawn yet
        return left, top, right - left + 1, bottom - top + 1

    def option_marks(self):
        """Opens the Option menu and gives the heights on the screen of the
        check marks in its left margin, then closes the menu."""
        self.keys("alt+o")
        popup = wait_for("the Option menu", self.popup)
        x, y, width, height = geometry(popup)
        shot = Screen(x, y, width, height)
        rows = []
        for row in range(y + 2, y + height - 2):
            strip = [shot.at(column, row) for column in range(x + 5, x + 17)]
            background = max(set(strip), key=strip.count)
            if any(sum(abs(a - b) for a, b in zip(p, background)) > 200 for p in strip):
                rows.append(row)
        xdotool("key", "Escape")
        xdotool("key", "Escape")
        wait_for("the Option menu to close", lambda: self.popup() is None)
        marks = []
        for row in rows:
            if marks and row - marks[-1][1] <= 2:
                marks[-1][1] = row
            else:
                marks.append([row, row])
        return [(first + last) // 2 for first, last in marks]

    def popup(self):
        """The X window of an open popup menu of the program, if any."""
        tree = run(["xwininfo", "-root", "-children"]).stdout.decode("utf-8", "replace")
        for line in tree.splitlines():
            line = line.strip()
            if "(has no name)" in line and "oru-load.exe" in line:
                window = line.split()[0]
                if run(["xwininfo", "-id", window]).stdout.decode().find("IsViewable") >= 0:
                    return window
        return None

    def close(self):
        """Alt+F4 on the main window; returns the process's exit code."""
        self.keys("alt+F4")
        return self.process.wait(timeout=30)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)


class DragSource:
    """The XDND drag source of the GTK tests (tests/e2e-gtk/dragsource.cpp):
    a small window offering paths as a file manager does. It reports its
    progress on standard output, one word a line."""

    def __init__(self, x, y, paths):
        self.x, self.y = x, y
        self.process = subprocess.Popen([DRAGSOURCE, str(x), str(y)] + paths, env=ENV,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.pending = b""
        self.words = []
        self.expect("ready", 30)

    def said(self, word, timeout):
        """Whether the source has said word, or says it within timeout
        seconds. (Wine asks for the data as soon as the drag enters, so the
        words do not come in the order of the drag's steps.)"""
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                self.words.append(line.decode().split(" ")[0])
            if word in self.words:
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 256)
                if not chunk:
                    return False
                self.pending += chunk

    def expect(self, word, timeout):
        if not self.said(word, timeout):
            raise AssertionError("the drag source did not say %r" % word)

    def drag_to(self, to_x, to_y):
        """Presses on the source, moves onto to_x, to_y and lets go."""
        from_x, from_y = self.x + 30, self.y + 30
        xdotool("mousemove", "--sync", str(from_x), str(from_y))
        xdotool("mousedown", "1")
        begun = False
        for step in range(1, 21):
            xdotool("mousemove", "--sync", str(from_x + 4 * step), str(from_y))
            if self.said("begin", 0.1):
                begun = True
                break
        accepted = False
        if begun:
            for step in range(1, 9):
                xdotool("mousemove", "--sync", str(from_x + (to_x - from_x) * step // 8),
                        str(from_y + (to_y - from_y) * step // 8))
            # Each position message waits for the answer to the last one.
            for wiggle in range(30):
                xdotool("mousemove", "--sync", str(to_x + (wiggle & 1)), str(to_y))
                if self.said("accepted", 0.1):
                    accepted = True
                    break
        xdotool("mouseup", "1")
        if not accepted:
            raise AssertionError("the window did not accept the drag")
        self.expect("sent", 10)
        self.expect("end", 10)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.process.stdout.close()


class TestViewer(unittest.TestCase):

    def setUp(self):
        signal.signal(signal.SIGALRM, self._too_long)
        signal.alarm(TEST_LIMIT)
        self.folder = tempfile.mkdtemp(prefix="e2e-", dir=os.path.join(BUILD, "e2e-files"))
        self.viewer = Viewer()

    def tearDown(self):
        signal.alarm(0)
        self.viewer.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    @staticmethod
    def _too_long(signum, frame):
        raise AssertionError("the test took longer than %d seconds" % TEST_LIMIT)

    def picture(self, name, width=320, height=200, shift=0, folder=None):
        folder = folder or self.folder
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(bin_picture(width, height, shift))
        return path

    def converted(self, source):
        """What the native converter writes for source, in a folder of its own."""
        out = tempfile.mkdtemp(dir=self.folder)
        done = subprocess.run([CONVERT, "-o", out, source], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        base = os.path.splitext(os.path.basename(source))[0]
        with open(os.path.join(out, base + ".BMP"), "rb") as f:
            return f.read()

    def assert_picture_at(self, left, top, width, height, shift=0):
        """The picture's pixels at the client area's top left corner."""
        shot = Screen(left, top, width + 1, height + 1)
        probes = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1),
                  (13, 7), (width // 2, height // 3)]
        for px, py in probes:
            self.assertEqual(shot.at(left + px, top + py), colour(value(px + shift, py)),
                             "picture pixel %d,%d" % (px, py))
        return shot

    # ---- The tests ----

    def test_starts_at_the_top_left_with_its_title_and_exits_with_0(self):
        self.assertEqual(self.viewer.title(), "Oru-load")
        self.assertEqual(geometry(self.viewer.window), (0, 0, 640, 480))
        left, top, width, height = self.viewer.start_client
        # Inside the 640 x 480 frame, below the caption and the menu bar.
        self.assertTrue(0 < left < 16 and 30 < top < 80, (left, top))
        self.assertEqual(left + width + (left - 0), 640)
        self.assertEqual(self.viewer.close(), 0)

    def test_enter_with_nothing_pending_says_no_data(self):
        self.viewer.keys("Return")
        self.viewer.wait_title("No Data")
        self.assertEqual(geometry(self.viewer.window), (0, 0, 640, 480))
        self.assertEqual(self.viewer.close(), 0)

    def test_open_dialog_shows_the_picture_then_enter_says_no_data(self):
        left, top, width, height = self.viewer.start_client
        path = self.picture("pic.BIN")
        self.viewer.open_file(path)
        self.viewer.wait_title("(1)|" + windows_path(path))
        shot = self.assert_picture_at(left, top, 320, 200)
        # Unscaled, since it fits: the client area is black beside and below.
        self.assertEqual(shot.at(left + 320, top + 5), BLACK)
        self.assertEqual(shot.at(left + 5, top + 200), BLACK)
        self.viewer.keys("Return")
        self.viewer.wait_title("No Data")
        self.assertEqual(self.viewer.close(), 0)

    def test_quick_save_writes_what_the_converter_writes(self):
        path = self.picture("pic.BIN")
        self.viewer.open_file(path)
        self.viewer.wait_title("(1)|" + windows_path(path))
        # The first Quick save asks, proposing the open file's folder.
        self.viewer.keys("e")
        self.viewer.type_into_dialog(SAVE_TITLE, None)
        self.viewer.wait_title(windows_path(path) + " is saved.")
        saved = os.path.join(self.folder, "pic.BMP")
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), self.converted(path))

        # The next one writes into that folder at once, named after the
        # picture shown, though it comes from another folder.
        other = self.picture("dog.BIN", 40, 30, shift=9, folder=os.path.join(self.folder, "sub"))
        self.viewer.open_file(other)
        self.viewer.wait_title("(1)|" + windows_path(other))
        self.viewer.keys("e")
        self.viewer.wait_title(windows_path(other) + " is saved.")
        with open(os.path.join(self.folder, "dog.BMP"), "rb") as f:
            self.assertEqual(f.read(), self.converted(other))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "sub", "dog.BMP")))
        self.assertEqual(self.viewer.close(), 0)

    def test_option_marks_move_and_sync_fits_the_window_to_the_picture(self):
        left, top, width, height = self.viewer.start_client
        marks = self.viewer.option_marks()
        self.assertEqual(len(marks), 1, marks)  # shrink when larger
        shrink = marks[0]

        path = self.picture("pic.BIN")
        self.viewer.open_file(path)
        self.viewer.wait_title("(1)|" + windows_path(path))
        self.viewer.keys("alt+o", "3")  # always scale
        marks = self.viewer.option_marks()
        self.assertEqual(len(marks), 1, marks)
        scale = marks[0]
        self.assertGreater(scale, shrink)
        # Scaled to the client area: 320 x 200 into it keeps the ratio.
        shot = Screen(left, top, width, height)
        factor = min(width / 320, height / 200)
        self.assertEqual(shot.at(left, top), colour(value(0, 0)))
        self.assertNotEqual(shot.at(left + int(320 * factor) - 2, top + 4), BLACK)
        self.assertEqual(shot.at(left + 4, top + int(200 * factor) + 2), BLACK)

        self.viewer.keys("alt+o", "4")  # no scaling
        marks = self.viewer.option_marks()
        self.assertEqual(len(marks), 1, marks)
        self.assertGreater(marks[0], scale)
        self.assertAlmostEqual(marks[0] - scale, scale - shrink, delta=2)

        self.viewer.keys("alt+o", "1")  # the window follows the picture
        frame_width, frame_height = 640 - width, 480 - height
        wait_for("the window to fit the picture",
                 lambda: geometry(self.viewer.window) == (0, 0, 320 + frame_width,
                                                          200 + frame_height))
        self.assert_picture_at(left, top, 320, 200)
        marks = self.viewer.option_marks()
        self.assertEqual(len(marks), 2, marks)
        self.assertLess(marks[0], shrink)

        # A larger picture makes the window larger again.
        big = self.picture("big.BIN", 400, 260, shift=3)
        self.viewer.open_file(big)
        self.viewer.wait_title("(1)|" + windows_path(big))
        wait_for("the window to fit the larger picture",
                 lambda: geometry(self.viewer.window) == (0, 0, 400 + frame_width,
                                                          260 + frame_height))
        self.assert_picture_at(left, top, 400, 260, shift=3)
        self.assertEqual(self.viewer.close(), 0)

    def test_sync_fits_a_picture_narrower_than_the_menu_bar(self):
        # The menu bar breaks into more lines in a narrow window; the client
        # area below it still takes the picture's size exactly.
        left, top, width, height = self.viewer.start_client
        side, bottom = left, 480 - (top + height)
        self.viewer.keys("alt+o", "1")
        path = self.picture("narrow.BIN", 150, 100, shift=5)
        self.viewer.open_file(path)
        self.viewer.wait_title("(1)|" + windows_path(path))

        def fitted():
            x, y, w, h = geometry(self.viewer.window)
            if (x, y, w) != (0, 0, 150 + 2 * side):
                return None
            shot = Screen(x, y, w, h)
            picture_top = y + h - bottom - 100
            corners = [(0, 0), (149, 99)]
            if all(shot.at(x + side + px, picture_top + py) == colour(value(px + 5, py))
                   for px, py in corners):
                return h
            return None
        outer_height = wait_for("the window to fit the narrow picture", fitted)
        self.assertGreater(outer_height - bottom - 100, top, "the menu bar has one line only")
        self.assert_picture_at(side, outer_height - bottom - 100, 150, 100, shift=5)
        self.assertEqual(self.viewer.close(), 0)

    def test_about_box_closes_with_enter_and_quit_ends_the_program(self):
        about = "このプログラムについて"
        for close in ["Return", "Escape"]:
            self.viewer.keys("alt+f", "a")
            box = self.viewer.dialog(about)
            xdotool("windowfocus", "--sync", box)
            xdotool("key", close)
            wait_for("the About box to close",
                     lambda: window_named(about, self.viewer.process.pid) is None)
        self.assertEqual(self.viewer.title(), "Oru-load")
        self.viewer.keys("alt+f", "q")
        self.assertEqual(self.viewer.process.wait(timeout=30), 0)

    def test_shrunk_smooth_pictures_stay_close_to_their_area_average(self):
        # Combining the pixels a reduction drops with AND draws dark contour
        # lines across such ramps wherever a bit flips (0x7F beside 0x80
        # gives 0): with it the means stay small, but the 99th percentile
        # came to about 16 levels and the worst pixels to 128. Wine's
        # HALFTONE interpolates; on these pictures it stays within a level
        # of the average everywhere.
        left, top, width, height = self.viewer.start_client
        drawn_width, drawn_height = drawn_size(SMOOTH_WIDTH, SMOOTH_HEIGHT, width, height)
        self.assertTrue(drawn_width < width or drawn_height < height)
        red, green, blue = smooth24_channels()
        across24 = [area_average(red, drawn_width), None, area_average(blue, drawn_width)]
        down24 = area_average(green, drawn_height)
        colours8 = [smooth_colour8(smooth_index8(x)) for x in range(SMOOTH_WIDTH)]
        across8 = [area_average([c[k] for c in colours8], drawn_width) for k in range(3)]
        references = {
            24: lambda k: ((lambda x, y: down24[y]) if k == 1
                           else (lambda x, y, a=across24[k]: a[x])),
            8: lambda k: (lambda x, y, a=across8[k]: a[x]),
        }
        for depth in [24, 8]:
            with self.subTest(depth=depth):
                path = os.path.join(self.folder, "smooth%d.BIN" % depth)
                with open(path, "wb") as f:
                    f.write(smooth_bin(depth))
                self.viewer.open_file(path)
                self.viewer.wait_title("(1)|" + windows_path(path))
                seen = []

                # The title changes before the repaint; the last picture,
                # of the same size, may still be there for a moment.
                def close():
                    shot = Screen(left, top, drawn_width, drawn_height)
                    seen.append(deviation(shot.data, drawn_width, drawn_height,
                                          references[depth]))
                    means, p99, worst = seen[-1]
                    return max(means) <= 3 and p99 <= 4 and worst <= 8
                try:
                    wait_for("the shrunk picture", close, timeout=30)
                finally:
                    if seen:
                        print("shrunk %d-bit %d x %d to %d x %d against the area average:"
                              " mean %s, 99th percentile %.2f, worst %.2f"
                              % (depth, SMOOTH_WIDTH, SMOOTH_HEIGHT, drawn_width, drawn_height,
                                 " ".join("%.2f" % m for m in seen[-1][0]), seen[-1][1],
                                 seen[-1][2]), file=sys.stderr)
                # Exactly the drawn size, on black.
                shot = Screen(left, top, width, height)
                self.assertNotEqual(shot.at(left + drawn_width - 1, top + drawn_height - 1), BLACK)
                if drawn_width < width:
                    self.assertEqual(shot.at(left + drawn_width, top + drawn_height // 2), BLACK)
                if drawn_height < height:
                    self.assertEqual(shot.at(left + drawn_width // 2, top + drawn_height), BLACK)
        self.assertEqual(self.viewer.close(), 0)

    @unittest.skipUnless(DRAGSOURCE, "no drag source (it needs GTK 3 to build)")
    def test_dropped_files_are_shown_last_first(self):
        left, top, width, height = self.viewer.start_client
        paths = [self.picture(name, 60, 40, shift=shift)
                 for name, shift in [("a.BIN", 0), ("b.BIN", 20), ("c.BIN", 40)]]
        source = DragSource(700, 100, paths)
        try:
            source.drag_to(left + width // 2, top + height // 2)
        finally:
            source.close()
        self.viewer.wait_title("(3)|" + windows_path(paths[2]))
        self.assert_picture_at(left, top, 60, 40, shift=40)
        for count, path, shift in [(2, paths[1], 20), (1, paths[0], 0)]:
            self.viewer.keys("Return")
            self.viewer.wait_title("(%d)|%s" % (count, windows_path(path)))
            self.assert_picture_at(left, top, 60, 40, shift=shift)
        self.viewer.keys("Return")
        self.viewer.wait_title("No Data")
        self.assertEqual(self.viewer.close(), 0)

    def test_folder_whose_name_ends_in_a_backslash_byte(self):
        # 表 is 0x95 0x5C in code page 932: its second byte is a backslash.
        # (xdotool cannot type it reliably into Wine, so the folder is
        # picked from the dialog's list.)
        folder = os.path.join(self.folder, "表")
        path = self.picture("pic.BIN", folder=folder)
        self.viewer.open_from_list(self.folder)
        self.viewer.wait_title("(1)|" + windows_path(path))
        self.viewer.keys("e")
        self.viewer.type_into_dialog(SAVE_TITLE, None)
        self.viewer.wait_title(windows_path(path) + " is saved.")
        with open(os.path.join(folder, "pic.BMP"), "rb") as f:
            self.assertEqual(f.read(), self.converted(path))
        self.assertEqual(sorted(os.listdir(folder)), ["pic.BIN", "pic.BMP"])
        self.assertEqual(self.viewer.close(), 0)


SHOTS = None  # where the screenshots of the German system go


def screenshot(name, *windows):
    """The smallest part of the screen that holds the windows (a menu is a
    window of its own) as a PNG file in SHOTS, to be looked at."""
    places = [geometry(window) for window in windows]
    x, y = min(p[0] for p in places), min(p[1] for p in places)
    width = max(p[0] + p[2] for p in places) - x
    height = max(p[1] + p[3] for p in places) - y
    path = os.path.join(SHOTS, name + ".png")
    run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
         "+repage", path])
    return path


DPI_KEY = "HKCU\\Control Panel\\Desktop"


class TestCommandLine(unittest.TestCase):
    """oru-load.exe FILE..., as "Open with" and a command prompt start it:
    the files come as one drop."""

    def setUp(self):
        signal.signal(signal.SIGALRM, TestViewer._too_long)
        signal.alarm(TEST_LIMIT * 2)
        self.folder = tempfile.mkdtemp(prefix="e2e-", dir=os.path.join(BUILD, "e2e-files"))
        self.viewer = None

    def tearDown(self):
        signal.alarm(0)
        if self.viewer is not None:
            self.viewer.kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    picture = TestViewer.picture
    assert_picture_at = TestViewer.assert_picture_at

    def test_names_in_the_current_folder_are_shown_last_first(self):
        a = self.picture("a.BIN", 60, 40)
        b = self.picture("b.BIN", 60, 40, shift=20)
        self.viewer = Viewer("a.BIN", "b.BIN", cwd=self.folder)
        self.viewer.wait_title("(2)|" + windows_path(b))
        left, top, width, height = self.viewer.start_client
        self.assert_picture_at(left, top, 60, 40, shift=20)
        self.viewer.keys("Return")
        self.viewer.wait_title("(1)|" + windows_path(a))
        self.assert_picture_at(left, top, 60, 40)
        self.viewer.keys("Return")
        self.viewer.wait_title("No Data")
        self.assertEqual(self.viewer.close(), 0)

    def test_paths_with_blanks_and_japanese_names(self):
        # Each path with a blank reaches the program quoted; 表 is 0x95 0x5C
        # in code page 932, a backslash as its second byte.
        paths = [self.picture("表 示.BIN", 50, 30, shift=3),
                 self.picture("pic.BIN", 50, 30, shift=6,
                              folder=os.path.join(self.folder, "a folder")),
                 self.picture("画像.BIN", 50, 30, shift=9,
                              folder=os.path.join(self.folder, "表"))]
        self.viewer = Viewer(*[windows_path(p) for p in paths])
        left, top, width, height = self.viewer.start_client
        for count, path, shift in [(3, paths[2], 9), (2, paths[1], 6), (1, paths[0], 3)]:
            self.viewer.wait_title("(%d)|%s" % (count, windows_path(path)))
            self.assert_picture_at(left, top, 50, 30, shift=shift)
            self.viewer.keys("Return")
        self.viewer.wait_title("No Data")
        self.assertEqual(self.viewer.close(), 0)

    def test_a_name_with_no_cp932_form_is_the_file_it_names(self):
        # The system's best fit would make "a.BIN" of "ä.BIN" and show the
        # wrong file; a name that names nothing is reported as it is.
        self.picture("a.BIN", 60, 40)
        path = self.picture("ä.BIN", 60, 40, shift=5)
        missing = windows_path(os.path.join(self.folder, "😀.BIN"))
        self.viewer = Viewer(missing, windows_path(path))
        self.viewer.wait_title("(2)|" + windows_path(path))
        left, top, width, height = self.viewer.start_client
        self.assert_picture_at(left, top, 60, 40, shift=5)
        self.viewer.keys("Return")
        box = self.viewer.dialog("oru-load")
        xdotool("windowfocus", "--sync", box)
        xdotool("key", "Return")
        wait_for("the box to close",
                 lambda: window_named("oru-load", self.viewer.process.pid) is None)
        self.viewer.wait_title("Error|" + missing)
        self.assertEqual(self.viewer.close(), 0)

    def test_the_window_fits_the_picture_exactly_at_150_and_200_percent(self):
        # Wine stretches no window, aware of the DPI or not, so this shows the
        # fitting: the client area is the picture's size at every scaling,
        # with the picture drawn 1:1 in it.
        # Wide enough for the menu bar in one line; a tiny one shown first
        # leaves the black client area to be measured.
        big = self.picture("big.BIN", 620, 110, shift=3)
        small = self.picture("small.BIN", 580, 90, shift=7)
        tiny = self.picture("tiny.BIN", 4, 4)
        try:
            for dpi in [144, 192]:
                with self.subTest(dpi=dpi):
                    run(["wine", "reg", "add", DPI_KEY, "/v", "LogPixels", "/t", "REG_DWORD",
                         "/d", str(dpi), "/f"], timeout=60)
                    self.viewer = Viewer(*[windows_path(p) for p in (big, small, tiny)])
                    self.viewer.wait_title("(3)|" + windows_path(tiny))
                    left, top, width, height = self.viewer.client()
                    frame_width, frame_height = 640 - width, 480 - height
                    self.assertGreater(top, 30 * dpi // 96, "caption and menu bar of %d dpi" % dpi)
                    self.viewer.keys("Return")
                    self.viewer.wait_title("(2)|" + windows_path(small))
                    self.viewer.keys("alt+o", "1")  # the window follows the picture
                    for picture, (w, h, shift) in [(small, (580, 90, 7)), (big, (620, 110, 3))]:
                        wait_for("the window to fit %s" % picture,
                                 lambda: geometry(self.viewer.window) ==
                                 (0, 0, w + frame_width, h + frame_height))
                        self.assert_picture_at(left, top, w, h, shift=shift)
                        # Nothing of the picture is cut: its last row and
                        # column are the client area's.
                        shot = Screen(0, 0, w + frame_width, h + frame_height)
                        self.assertEqual(shot.at(left + w - 1, top + h - 1),
                                         colour(value(w - 1 + shift, h - 1)))
                        self.viewer.keys("Return")
                    self.viewer.wait_title("No Data")
                    self.assertEqual(self.viewer.close(), 0)
                    self.viewer = None
        finally:
            run(["wine", "reg", "delete", DPI_KEY, "/v", "LogPixels", "/f"], timeout=60)


class TestLocales(unittest.TestCase):
    """The viewer as Japanese, German and American systems run it (code
    pages 932, 1252 and 1252): names that a code page cannot write reach
    the program and come back in its title as they are, through the command
    line, a drop, the open dialog, Save and Quick save; the program's own
    words are the dialogs' titles. The titles are read back from the X
    server, which Wine gives each window's UTF-16 title as UTF-8."""

    setUp = TestCommandLine.setUp
    tearDown = TestCommandLine.tearDown
    picture = TestViewer.picture
    assert_picture_at = TestViewer.assert_picture_at
    converted = TestViewer.converted

    def names_in(self, locale, shots):
        # ä.BIN beside a.BIN; 한 and 😀 are in no code page of these systems.
        self.picture("a.BIN", 60, 40)
        given = [self.picture(name, 60, 40, shift=shift) for name, shift in
                 [("ä.BIN", 5), ("한 😀.BIN", 10), ("表示 x.BIN", 15)]]
        self.viewer = Viewer(*[windows_path(p) for p in given], locale=locale)
        left, top, width, height = self.viewer.start_client
        for count, path, shift in [(3, given[2], 15), (2, given[1], 10), (1, given[0], 5)]:
            self.viewer.wait_title("(%d)|%s" % (count, windows_path(path)))
            self.assert_picture_at(left, top, 60, 40, shift=shift)
            self.viewer.keys("Return")
        self.viewer.wait_title("No Data")

        # A drop, where the drag source can be had.
        if DRAGSOURCE:
            source = DragSource(700, 100, [given[1]])
            try:
                source.drag_to(left + width // 2, top + height // 2)
            finally:
                source.close()
            self.viewer.wait_title("(1)|" + windows_path(given[1]))
            self.assert_picture_at(left, top, 60, 40, shift=10)

        # The open dialog: its one folder, then its one file, from the list.
        folder = os.path.join(self.folder, "ü 한")
        path = self.picture("😀 ö.BIN", 60, 40, shift=20, folder=folder)
        if shots:
            for key, name in [("alt+f", "file"), ("alt+o", "option")]:
                self.viewer.keys(key)
                popup = wait_for("the menu", self.viewer.popup)
                time.sleep(0.5)
                screenshot(locale[:5] + "-menu-" + name, self.viewer.window, popup)
                xdotool("key", "Escape")
                xdotool("key", "Escape")
                wait_for("the menu to close", lambda: self.viewer.popup() is None)
        self.viewer.open_from_list(self.folder)
        self.viewer.wait_title("(1)|" + windows_path(path))
        self.assert_picture_at(left, top, 60, 40, shift=20)
        if shots:
            screenshot(locale[:5] + "-main", self.viewer.window)

        # Save proposes the picture's own name in its folder.
        self.viewer.keys("s")
        dialog = self.viewer.dialog(SAVE_TITLE)
        if shots:
            time.sleep(1)  # its list is filled after it shows
            screenshot(locale[:5] + "-save", dialog)
        self.viewer.type_into_dialog(SAVE_TITLE, None)
        self.viewer.wait_title(windows_path(path) + " is saved.")
        saved = os.path.join(folder, "😀 ö.BMP")
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), self.converted(path))
        # Quick save writes it again at once, under the same name.
        os.remove(saved)
        self.viewer.keys("Return")
        self.viewer.wait_title("No Data")
        self.viewer.keys("e")
        wait_for("the Quick save", lambda: os.path.exists(saved))
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), self.converted(path))
        self.assertEqual(sorted(os.listdir(folder)), ["😀 ö.BIN", "😀 ö.BMP"])

        # The About box is titled in the program's words.
        about = "このプログラムについて"
        self.viewer.keys("alt+f", "a")
        box = self.viewer.dialog(about)
        if shots:
            time.sleep(0.5)
            screenshot(locale[:5] + "-about", box)
        xdotool("windowfocus", "--sync", box)
        xdotool("key", "Return")
        wait_for("the About box to close",
                 lambda: window_named(about, self.viewer.process.pid) is None)
        if shots:
            self.viewer.keys("alt+f")
            xdotool("key", "l")
            dialog = self.viewer.dialog(OPEN_TITLE)
            time.sleep(1)
            screenshot(locale[:5] + "-open", dialog)
            xdotool("key", "Escape")
            wait_for("the dialog to close",
                     lambda: window_named(OPEN_TITLE, self.viewer.process.pid) is None)
        self.assertEqual(self.viewer.close(), 0)
        self.viewer = None
        if shots:
            # A name that names nothing, in the error box.
            os.remove(path)
            missing = windows_path(path)
            self.viewer = Viewer(missing, locale=locale)
            box = self.viewer.dialog("oru-load")
            time.sleep(0.5)
            # The search takes the main window's "Oru-load" too: both are shown.
            both = xdotool("search", "--all", "--pid", str(self.viewer.process.pid),
                           "--name", "^oru-load$").split()
            screenshot(locale[:5] + "-box", *both)
            xdotool("windowfocus", "--sync", box)
            xdotool("key", "Return")
            self.viewer.wait_title("Error|" + missing)
            self.assertEqual(self.viewer.close(), 0)
            self.viewer = None

    def test_names_and_texts_in_japanese(self):
        self.names_in("ja_JP.UTF-8", False)

    def test_names_and_texts_in_german(self):
        self.names_in("de_DE.UTF-8", True)

    def test_names_and_texts_in_american_english(self):
        self.names_in("en_US.UTF-8", False)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv[1])
    CONVERT = os.path.abspath(sys.argv[2])
    os.makedirs(os.path.join(BUILD, "e2e-files"), exist_ok=True)
    SHOTS = os.path.join(BUILD, "e2e-shots")
    os.makedirs(SHOTS, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
