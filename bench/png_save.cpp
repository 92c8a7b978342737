// Writes a BIN picture as a PNG file the way the converter will: the
// viewer's reader, then the PNG writer, rows from the surface's top down;
// with "bottom-up" the rows go from the bottom up instead and the writer
// keeps them until the top one has come, as run-length coded data would
// hand them over.
//
//     oru-bench-png FILE.BIN OUT.PNG [bottom-up]
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "codec/bmp.h"
#include "codec/picture.h"
#include "compat/driver.h"
#include "load/load.h"
#include "out/file.h"
#include "out/png.h"
#include "tests/oracle/savepng.h"
#include "zb/zb.h"

static int SaveBottomUp(const char *path, ZBIMAGE *image)
{
    static BYTE row24[3 * 65536];
    uint32_t rowSize = 0;
    uint32_t colorCount = 0;
    ZBOUT out;
    ZBPNG png;
    int ok;

    if (image->info.biHeight <= 0 || image->width > 65536 ||
        !PictureRowSize(image->width, (uint32_t)image->bitCount, &rowSize) ||
        !ZBopenOut(path, &out))
        return 0;
    if (image->bitCount <= 8)
        colorCount = BmpColorCount(image->info.biClrUsed, (uint32_t)image->bitCount);
    ok = ZBpngStart(&png, &out, image->width, image->height, image->bitCount, image->colors,
                    colorCount, ZBPNG_BOTTOM_UP);
    for (uint32_t y = 0; ok && y < image->height; y++) {
        const BYTE *row = image->bits + (size_t)y * rowSize;
        if (image->bitCount == 16) {
            BmpRow16To24(row, image->width, row24);
            row = row24;
        }
        ok = ZBpngRow(&png, row);
    }
    ok = ok && ZBpngFinish(&png) && fflush(out.file) == 0;
    if (!ok) {
        ZBdropOut(&out);
        return 0;
    }
    return ZBcommitOut(&out);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: oru-bench-png FILE.BIN OUT.PNG [bottom-up]\n");
        return 2;
    }
    HWND window = DriverTestWindow();
    if (LoadBin(window, &ZBimage, argv[1], 1) != 1)
        return 1;
    int ok = argc > 3 && strcmp(argv[3], "bottom-up") == 0
                 ? SaveBottomUp(argv[2], &ZBimage)
                 : SaveReferencePng(window, argv[2], &ZBimage);
    ZBfree(window, &ZBimage);
    return ok ? 0 : 1;
}
