#!/usr/bin/env python3
"""Draws res/oru-load.ico, the programs' icon: an open eye.

One drawing, in a 32-unit square, rendered at every size Windows asks for
(16, 20, 24, 32, 40, 48, 64 and 256 pixels) in 32-bit colour with an alpha
channel: each pixel is the mean of 8 x 8 samples, so edges are smooth at
every size. The 256-pixel image is stored PNG-compressed, as Windows Vista
and later read it; the others as uncompressed bitmaps with their masks, which
every version reads. The Linux build makes its icons from the same file.
Run it from anywhere; it writes the icon next to itself. The generated file
is committed, so the build needs no Python.
"""
import os
import struct
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_FROM = 256  # images this large are stored as PNG
SAMPLES = 8     # per side of a pixel

BLACK = (0x10, 0x10, 0x18)
WHITE = (0xFF, 0xFF, 0xFF)
IRIS_INNER = (0x30, 0x60, 0xE0)
IRIS_OUTER = (0x10, 0x28, 0x90)
RIM = (0x00, 0x70, 0x80)


def lid(x):
    """Half the eye's opening at x (the centre is 15.5)."""
    u = (x - 15.5) / 15.0
    return 11.0 * (1.0 - u * u)


def colour_at(x, y):
    """The colour at the point (x, y) of the 32-unit drawing, y counted from
    the top, or None where the icon is transparent."""
    cx, cy = 15.5, 15.5
    dy = abs(y - cy)
    h = lid(x)
    if h <= 0 or dy > h + 1.2:
        return None
    if dy > h - 0.6:
        return BLACK  # the eyelids' outline
    r2 = (x - cx) ** 2 + (y - cy) ** 2
    if (x - 12.5) ** 2 + (y - 12.5) ** 2 <= 3.0:
        return WHITE  # the light on the eye
    if r2 <= 12.0:
        return BLACK  # pupil
    if r2 <= 42.0:
        t = (r2 - 12.0) / 30.0
        return tuple(int(a + (b - a) * t) for a, b in zip(IRIS_INNER, IRIS_OUTER))
    if r2 <= 56.0:
        return RIM
    return WHITE


def render(size):
    """Rows of (red, green, blue, alpha), top row first."""
    rows = []
    step = 32.0 / size
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                y = (py + (sy + 0.5) / SAMPLES) * step - 0.5
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * step - 0.5
                    c = colour_at(x, y)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        covered += 1
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((r // covered, g // covered, b // covered,
                            covered * 255 // (SAMPLES * SAMPLES)))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bitmap_bytes(rows):
    """A 32-bit icon bitmap: the header gives twice the height (the colour
    bits, then the mask), rows bottom-up, the mask set where it is clear."""
    size = len(rows)
    colours = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colours) + len(mask), 0, 0, 0, 0)
    return header + colours + bytes(mask)


def icon_bytes():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append(png_bytes(rows) if size >= PNG_FROM else bitmap_bytes(rows))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(SIZES, images):
        side = size if size < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "oru-load.ico")
    with open(path, "wb") as f:
        f.write(icon_bytes())


if __name__ == "__main__":
    main()
