#!/usr/bin/env python3
"""Draws res/oru-load.ico, the viewer's class icon: an open eye.

One 32 x 32 image with 16 colours (4 bits per pixel, the standard 16-colour
palette) and a transparency mask. Run it from anywhere; it writes the icon
next to itself. The generated file is committed, so the build needs no
Python.
"""
import os
import struct

SIZE = 32

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_BLUE, DARK_CYAN, GREY, BLUE, CYAN, WHITE = 0, 4, 6, 8, 12, 14, 15
CLEAR = None  # transparent


def lid(x):
    """Half the eye's opening at column x (the centre is 15.5)."""
    u = (x - 15.5) / 15.0
    return 11.0 * (1.0 - u * u)


def pixel(x, y):
    """The colour index at (x, y), y counted from the top, or CLEAR."""
    cx, cy = 15.5, 15.5
    dy = abs(y - cy)
    h = lid(x)
    if h <= 0 or dy > h + 1.2:
        return CLEAR
    if dy > h - 0.6:
        return BLACK  # the eyelids' outline
    r2 = (x - cx) ** 2 + (y - cy) ** 2
    if (x - 12.5) ** 2 + (y - 12.5) ** 2 <= 3.0:
        return WHITE  # the light on the eye
    if r2 <= 12.0:
        return BLACK  # pupil
    if r2 <= 42.0:
        return BLUE if (x + y) % 3 else DARK_BLUE  # iris
    if r2 <= 56.0:
        return DARK_CYAN  # rim of the iris
    return WHITE


def icon_bytes():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]

    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)

    xor_rows = []
    and_rows = []
    for row in reversed(rows):  # bitmaps are stored bottom-up
        xor = bytearray()
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append((hi << 4) | lo)
        mask = 0
        for x in range(SIZE):
            mask = (mask << 1) | (1 if row[x] is None else 0)
        xor_rows.append(bytes(xor))
        and_rows.append(struct.pack(">I", mask))  # rows of 4 bytes, already aligned
    xor_bits = b"".join(xor_rows)
    and_bits = b"".join(and_rows)

    # The image's header gives twice the height: the colour bits, then the mask.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor_bits) + len(and_bits), 0, 0, 0, 0)
    image = header + colours + xor_bits + and_bits

    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "oru-load.ico")
    with open(path, "wb") as f:
        f.write(icon_bytes())


if __name__ == "__main__":
    main()
