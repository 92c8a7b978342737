"""BIN pictures on the Linux desktop, from an install into a private prefix:
the gdk-pixbuf loader against the converter's BMP files, GTK's thumbnailer
through the installed thumbnailer entry, the file type as xdg-mime names it,
and the entries a desktop reads.

    python3 test_desktop.py BUILD_DIR ORU_CONVERT

Nothing of the machine's own desktop is read or changed: the install goes
to a temporary prefix, and XDG_DATA_HOME and the loader cache point there.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

BUILD = None
CONVERT = None
PREFIX = None
ENV = None
MIME = "image/x-oru-bin"


# ---- BIN files, written here from the format's description ----

def header(width, height, bits, colors=0, size=40, planes=1, compression=0):
    return struct.pack("<IiiHHIIiiII", size, width, height, planes, bits, compression, 0, 0, 0,
                       colors, 0)


def row_size(width, bits):
    return (width * bits + 31) // 32 * 4


def rle(raw):
    """Runs of 3 or more as FF v n, other bytes as they are; FF FF ends."""
    assert 0xFF not in raw
    out = bytearray()
    i = 0
    while i < len(raw):
        n = 1
        while i + n < len(raw) and raw[i + n] == raw[i] and n < 255:
            n += 1
        if n >= 3:
            out += bytes([0xFF, raw[i], n])
        else:
            out += raw[i:i + n]
        i += n
    return bytes(out + b"\xff\xff")


def prefix(length):
    p = bytearray(random.Random(length).randrange(256) for _ in range(length))
    p[0:4] = b"\x01\x02\x03\x04"
    p[12] = length
    return bytes(p)


def table(count, seed):
    r = random.Random(seed)
    return b"".join(bytes([r.randrange(256), r.randrange(256), r.randrange(256), 0])
                    for _ in range(count))


def surface(width, height, bits, seed, top=None):
    """Random surface bytes; indices stay below top (FF cannot be coded)."""
    r = random.Random(seed)
    size = row_size(width, bits) * height
    if bits > 8:
        return bytes(r.randrange(256) for _ in range(size))
    top = top or (1 << bits)
    out = bytearray()
    for _ in range(height):
        # Runs and stretches of single pixels, as real pictures have.
        line = []
        while len(line) < width:
            value = r.randrange(top)
            line += [value] * r.choice([1, 1, 2, 5, 9])
        line = line[:width]
        packed = bytearray(row_size(width, bits))
        for x, v in enumerate(line):
            bit = x * bits
            packed[bit // 8] |= v << (8 - bits - bit % 8)
        out += packed
    if bits < 8:
        out = bytes(b if b != 0xFF else 0x7F for b in out)
    return bytes(out)


def picture(width, height, bits, seed, colors=None, pre=0, size=40, cut=None, top=None):
    count = colors if colors is not None else (1 << bits if bits <= 8 else 0)
    pixels = surface(width, height, bits, seed, top)
    data = rle(pixels) if bits <= 8 else pixels
    if cut is not None:
        data = data[:cut]
    return (prefix(pre) if pre else b"") + header(width, height, bits, colors or 0, size) + \
        table(count, seed) + data


# ---- What the converter wrote ----

def read_bmp(path):
    """Top-down rows of (red, green, blue) triples of a plain BMP file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"BM"
    offset = struct.unpack_from("<I", data, 10)[0]
    info, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    used = struct.unpack_from("<I", data, 46)[0]
    entries = used or (1 << bits if bits <= 8 else 0)
    colors = [(data[14 + info + 4 * i + 2], data[14 + info + 4 * i + 1], data[14 + info + 4 * i])
              for i in range(entries)]
    stride = row_size(width, bits)
    rows = []
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:][:stride]
        line = []
        for x in range(width):
            if bits <= 8:
                bit = x * bits
                line.append(colors[(row[bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)])
            else:
                step = bits // 8
                line.append((row[x * step + 2], row[x * step + 1], row[x * step]))
        rows.append(line)
    return rows


def pixbuf_rows(pixbuf):
    n = pixbuf.get_n_channels()
    stride = pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    return [[tuple(data[y * stride + x * n:][:3]) for x in range(pixbuf.get_width())]
            for y in range(pixbuf.get_height())]


def load_in_pieces(data, piece):
    loader = GdkPixbuf.PixbufLoader.new_with_type("oru-bin")
    for at in range(0, len(data), piece):
        loader.write(data[at:at + piece])
    loader.close()
    return loader.get_pixbuf()


class Desktop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="oru-desktop-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def converted(self, path):
        out = os.path.join(self.dir, "bmp")
        os.makedirs(out, exist_ok=True)
        # One process a file: the converter keeps no colours of an earlier
        # picture then, as the loader keeps none.
        subprocess.run([CONVERT, "-o", out, path], check=True, stdout=subprocess.DEVNULL)
        base = os.path.splitext(os.path.basename(path))[0]
        return read_bmp(os.path.join(out, base + ".BMP"))


# Name, the file's bytes, whether the file type's magic knows it.
PICTURES = [
    ("one-bit", lambda: picture(37, 13, 1, 1), True),
    ("four-bit-header-of-12", lambda: picture(21, 9, 4, 2, pre=16, size=12), False),
    ("eight-bit", lambda: picture(61, 17, 8, 3, top=255), True),
    ("eight-bit-five-colours", lambda: picture(30, 8, 8, 4, colors=5, top=9), True),
    ("eight-bit-data-ends-early", lambda: picture(40, 20, 8, 5, top=200, cut=300), True),
    ("eight-bit-prefix-255", lambda: picture(13, 11, 8, 6, pre=255, top=255), True),
    ("sixteen-bit", lambda: picture(23, 7, 16, 7), True),
    ("twenty-four-bit", lambda: picture(19, 11, 24, 8), True),
    ("twenty-four-bit-prefix-20", lambda: picture(10, 6, 24, 9, pre=20), True),
    ("twenty-four-bit-cut", lambda: picture(15, 9, 24, 10)[:40 + 100], True),
    ("thirty-two-bit", lambda: picture(9, 5, 32, 11), True),
]


class Loader(Desktop):
    def test_pixels_equal_the_converters_bmp_whole_and_in_pieces(self):
        for name, make, known in PICTURES:
            with self.subTest(name):
                data = make()
                path = self.write(name + ".bin", data)
                expected = self.converted(path)
                # Found by its type where the magic knows it, as any
                # program opening the file finds it.
                if known:
                    whole = GdkPixbuf.Pixbuf.new_from_file(path)
                    self.assertFalse(whole.get_has_alpha())
                    self.assertEqual(pixbuf_rows(whole), expected)
                for piece in (1, 3, 1000):
                    self.assertEqual(pixbuf_rows(load_in_pieces(data, piece)), expected, piece)

    def test_png_output_decodes_to_the_bmp_outputs_pixels(self):
        # The converter's PNG file, read by gdk-pixbuf's own PNG loader and
        # by ImageMagick, shows what its BMP file shows.
        out = os.path.join(self.dir, "png")
        os.makedirs(out, exist_ok=True)
        for name, make, known in PICTURES:
            with self.subTest(name):
                path = self.write(name + ".bin", make())
                expected = self.converted(path)
                subprocess.run([CONVERT, "-f", "png", "-o", out, path], check=True,
                               stdout=subprocess.DEVNULL)
                png = os.path.join(out, name + ".PNG")
                self.assertEqual(pixbuf_rows(GdkPixbuf.Pixbuf.new_from_file(png)), expected)
                if os.path.exists("/usr/bin/convert"):
                    rgb = subprocess.run(["/usr/bin/convert", png, "-depth", "8", "rgb:-"],
                                         check=True, stdout=subprocess.PIPE).stdout
                    flat = bytes(c for line in expected for pixel in line for c in pixel)
                    self.assertEqual(rgb, flat)

    def test_broken_and_refused_files_give_the_readers_text(self):
        short = header(4, 4, 8)[:30]
        cases = [
            ("empty", b"", "Broken file (too short)", GdkPixbuf.PixbufError.CORRUPT_IMAGE),
            ("short", short, "Broken file (too short)", GdkPixbuf.PixbufError.CORRUPT_IMAGE),
            ("no-colour-table", header(4, 4, 8) + b"\0" * 100, "Broken file (too short)",
             GdkPixbuf.PixbufError.CORRUPT_IMAGE),
            ("planes", header(4, 4, 8, planes=2) + bytes(1100), "not support type",
             GdkPixbuf.PixbufError.UNKNOWN_TYPE),
            ("four-bit", header(4, 4, 4) + bytes(100), "Not support type:4",
             GdkPixbuf.PixbufError.UNKNOWN_TYPE),
            ("colours", header(4, 4, 8, colors=300) + bytes(1300),
             "Broken file (too many colors)", GdkPixbuf.PixbufError.CORRUPT_IMAGE),
            ("width", header(0, 4, 24) + bytes(10), "Broken file (bad size)",
             GdkPixbuf.PixbufError.CORRUPT_IMAGE),
            ("height", header(4, -4, 24) + bytes(10), "Broken file (bad size)",
             GdkPixbuf.PixbufError.CORRUPT_IMAGE),
            ("too-large", header(0x7FFFFFFF, 0x7FFFFFFF, 32) + bytes(10),
             "Broken file (too large)", GdkPixbuf.PixbufError.CORRUPT_IMAGE),
            ("depth-2", header(4, 4, 2) + bytes(100), "Not support type:2",
             GdkPixbuf.PixbufError.UNKNOWN_TYPE),
            ("depth-12", header(4, 4, 12) + bytes(100), "Not support type:12",
             GdkPixbuf.PixbufError.UNKNOWN_TYPE),
            # Nearly 4 GiB of surface asked for by a file of 60 bytes.
            ("huge-surface", header(65536, 65535, 8, colors=1) + bytes(4) + b"\xff\x00",
             "Memory allocation Error Not Enough Memory",
             GdkPixbuf.PixbufError.INSUFFICIENT_MEMORY),
        ]
        for name, data, text, code in cases:
            with self.subTest(name):
                for piece in (1, 4096):
                    loader = GdkPixbuf.PixbufLoader.new_with_type("oru-bin")
                    with self.assertRaises(GLib.Error) as caught:
                        try:
                            for at in range(0, len(data), piece):
                                loader.write(data[at:at + piece])
                        finally:
                            loader.close()
                    self.assertEqual(caught.exception.message, text)
                    self.assertEqual(caught.exception.code, int(code))
                    if not data:
                        break
        # Through a file, as a program opens it: gdk-pixbuf puts the path
        # before the text.
        path = self.write("colours.bin", header(4, 4, 8, colors=300) + bytes(1300))
        with self.assertRaises(GLib.Error) as caught:
            GdkPixbuf.Pixbuf.new_from_file(path)
        self.assertIn(path, caught.exception.message)
        self.assertTrue(caught.exception.message.endswith(": Broken file (too many colors)"),
                        caught.exception.message)

    def test_the_fuzzers_findings_load_or_fail_with_a_text(self):
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz",
                              "crashers")
        for name in sorted(os.listdir(folder)):
            with self.subTest(name), open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            with self.subTest(name):
                try:
                    pixbuf = load_in_pieces(data, 7)
                    self.assertIsNotNone(pixbuf)
                except GLib.Error as e:
                    self.assertTrue(e.message)

    def test_asking_only_for_the_size_reads_the_header(self):
        path = self.write("size.bin", picture(300, 200, 24, 12))
        info, width, height = GdkPixbuf.Pixbuf.get_file_info(path)
        self.assertEqual((info.get_name(), width, height), ("oru-bin", 300, 200))
        self.assertIn(MIME, info.get_mime_types())


def thumbnailer_command(size, source, target):
    entry = os.path.join(PREFIX, "share", "thumbnailers", "oru-bin.thumbnailer")
    with open(entry) as f:
        lines = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    assert lines["MimeType"] == MIME + ";", lines
    words = []
    for word in lines["Exec"].split():
        words.append({"%s": str(size), "%u": GLib.filename_to_uri(source, None),
                      "%o": target}.get(word, word))
    return words


class Thumbnails(Desktop):
    def test_the_thumbnail_is_the_area_reduced_picture(self):
        # 256 x 128 in blocks of 16 x 16: a quarter's reduction makes each
        # block 4 x 4 pixels of its own colour, so a flip, a mirror or a
        # shift cannot match.
        width, height, block = 256, 128, 16
        r = random.Random(13)
        colors = [(r.randrange(256), r.randrange(256), r.randrange(256)) for _ in range(64)]
        raw = bytearray()
        for row in range(height):
            y = height - 1 - row
            raw += bytes(((x // block) + (y // block) * 7) % 64 for x in range(width))
        data = header(width, height, 8, colors=64) + \
            b"".join(bytes([b, g, rr, 0]) for rr, g, b in colors) + rle(bytes(raw))
        path = self.write("blocks.BIN", data)
        expected = self.converted(path)
        out = os.path.join(self.dir, "thumb.png")
        subprocess.run(thumbnailer_command(64, path, out), check=True, env=ENV)
        thumb = GdkPixbuf.Pixbuf.new_from_file(out)
        self.assertEqual((thumb.get_width(), thumb.get_height()), (64, 32))
        got = pixbuf_rows(thumb)
        worst = 0
        for ty in range(32):
            for tx in range(64):
                area = [expected[4 * ty + dy][4 * tx + dx] for dy in range(4) for dx in range(4)]
                mean = [sum(p[c] for p in area) / 16 for c in range(3)]
                worst = max(worst, max(abs(got[ty][tx][c] - mean[c]) for c in range(3)))
        self.assertLessEqual(worst, 2)

    def test_a_broken_file_gives_no_thumbnail(self):
        path = self.write("broken.bin", header(4, 4, 8, colors=300) + bytes(1300))
        out = os.path.join(self.dir, "thumb.png")
        done = subprocess.run(thumbnailer_command(64, path, out), env=ENV,
                              stderr=subprocess.PIPE, text=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertFalse(os.path.exists(out))
        self.assertIn("Broken file (too many colors)", done.stderr)


class FileType(Desktop):
    def query(self, path, desktop):
        env = dict(ENV)
        env.pop("XDG_CURRENT_DESKTOP", None)
        if desktop:
            env["XDG_CURRENT_DESKTOP"] = desktop
        done = subprocess.run(["xdg-mime", "query", "filetype", path], env=env,
                              stdout=subprocess.PIPE, text=True, check=True)
        return done.stdout.strip()

    def test_xdg_mime_names_the_type_of_pictures_only(self):
        cases = [
            ("plain.bin", picture(8, 4, 8, 20, top=255), True),
            ("plain-upper.BIN", picture(8, 4, 24, 21), True),
            ("prefix-20.BIN", picture(8, 4, 24, 22, pre=20), True),
            ("prefix-255.bin", picture(8, 4, 1, 23, pre=255), True),
            ("random.bin", bytes(random.Random(24).randrange(256) for _ in range(4000)), False),
            ("zeros.bin", bytes(2000), False),
            ("text.bin", b"not a picture\n" * 50, False),
            # A 40 at the start, but a refused depth.
            ("four-bit.bin", header(8, 4, 4) + bytes(200), False),
        ]
        # No desktop (xdg-mime asks shared-mime-info's own tool) and GNOME
        # (it asks GIO).
        for desktop in (None, "GNOME"):
            for name, data, is_picture in cases:
                with self.subTest(name=name, desktop=desktop):
                    path = self.write(name, data)
                    found = self.query(path, desktop)
                    if is_picture:
                        self.assertEqual(found, MIME)
                    else:
                        self.assertNotEqual(found, MIME)
                        self.assertTrue(found, "no type at all")


class Entries(unittest.TestCase):
    def test_the_desktop_entry_opens_bin_pictures_with_their_paths(self):
        path = os.path.join(PREFIX, "share", "applications", "oru-load.desktop")
        with open(path) as f:
            lines = [line.rstrip("\n") for line in f]
        # In full: the prefix's bin folder may be on no PATH yet.
        self.assertIn("Exec=%s %%F" % os.path.join(PREFIX, "bin", "oru-load"), lines)
        self.assertIn("MimeType=" + MIME + ";", lines)
        self.assertTrue(os.path.isfile(os.path.join(PREFIX, "bin", "oru-load")))
        self.assertTrue(os.path.isfile(
            os.path.join(PREFIX, "share", "icons", "hicolor", "32x32", "apps", "oru-load.png")))

    def test_the_metainfo_validates_and_provides_the_type(self):
        # The ID is the reverse of the homepage's host, and the program's name.
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            homepage = [line.split("=", 1)[1].strip() for line in f
                        if line.startswith("ORU_HOMEPAGE:")][0]
        host = homepage.split("://", 1)[1].split("/", 1)[0]
        cid = ".".join(reversed(host.split("."))) + ".oruload"
        path = os.path.join(PREFIX, "share", "metainfo", cid + ".metainfo.xml")
        with open(path) as f:
            text = f.read()
        self.assertIn("<id>%s</id>" % cid, text)
        self.assertIn("<mediatype>%s</mediatype>" % MIME, text)
        self.assertIn('<launchable type="desktop-id">oru-load.desktop</launchable>', text)
        done = subprocess.run(["appstreamcli", "validate", "--no-net", path],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_the_type_database_and_loader_cache_of_the_prefix_know_the_type(self):
        with open(os.path.join(PREFIX, "share", "mime", "types")) as f:
            self.assertIn(MIME, f.read().split())
        with open(ENV["GDK_PIXBUF_MODULE_FILE"]) as f:
            cache = f.read()
        self.assertIn('"' + MIME + '"', cache)
        # The system's own loaders are still there beside it.
        self.assertIn('"image/bmp"', cache)


def main():
    global BUILD, CONVERT, PREFIX, ENV
    BUILD, CONVERT = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    top = tempfile.mkdtemp(prefix="oru-prefix-")
    try:
        PREFIX = os.path.join(top, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DESTDIR=""))
        caches = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(PREFIX, "lib"))
                  for f in files if f == "loaders.cache"]
        assert len(caches) == 1, caches
        ENV = dict(os.environ, XDG_DATA_HOME=os.path.join(PREFIX, "share"),
                   XDG_DATA_DIRS="/usr/share", GDK_PIXBUF_MODULE_FILE=caches[0],
                   HOME=os.path.join(top, "home"))
        os.makedirs(ENV["HOME"])
        # GIO and gdk-pixbuf in this process read the type database and the
        # loader cache when first used, which is after this.
        os.environ.update(ENV)
        unittest.main(verbosity=2)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
