/* SaveReferencePng: see savepng.h. */
#include "tests/oracle/savepng.h"

#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "codec/bmp.h"
#include "codec/picture.h"
#include "load/error.h"
#include "out/file.h"
#include "out/png.h"

/* The picture held, from its surface's top row down. */
int SaveReferencePng(HWND window, const char *path, ZBIMAGE *image)
{
    ZBOUT out;
    ZBPNG png;
    uint32_t colorCount = 0;
    uint32_t rowSize;
    uint32_t rowSize24;
    const BYTE *source;
    ptrdiff_t step;
    BYTE *row24 = NULL;
    DWORD y;
    int ok;

    if (image->bitCount == 0) {
        return 0;
    }
    if (image->bitCount <= 8) {
        colorCount = BmpColorCount(image->info.biClrUsed, (uint32_t)image->bitCount);
    }
    /* What cannot be a PNG file is found before any file is made. */
    if (!ZBpngFits(image->width, image->height, image->bitCount) ||
        !PictureRowSize(image->width, (uint32_t)image->bitCount, &rowSize) ||
        !PictureRowSize(image->width, 24, &rowSize24)) {
        ZBreportOut(window, ERR_WRITE, path);
        return 0;
    }
    if (image->bitCount == 16) {
        row24 = (BYTE *)malloc(rowSize24);
        if (row24 == NULL) {
            ErrorBox(window, ERR_MEMORY, NULL);
            return 0;
        }
    }
    if (!ZBopenOut(path, &out)) {
        ZBreportOut(window, ERR_OPEN, path);
        free(row24);
        return 0;
    }

    ok = ZBpngStartWithResolution(&png, &out, image->width, image->height, image->bitCount,
                                  image->colors, colorCount, ZBPNG_TOP_DOWN,
                                  image->info.biXPelsPerMeter, image->info.biYPelsPerMeter);
    /* A surface whose height in its header is positive holds the bottom
     * row first. */
    if (image->info.biHeight == (LONG)image->height) {
        source = image->bits + (size_t)(image->height - 1) * rowSize;
        step = -(ptrdiff_t)rowSize;
    } else {
        source = image->bits;
        step = (ptrdiff_t)rowSize;
    }
    for (y = 0; ok && y < image->height; y++) {
        if (row24 != NULL) {
            BmpRow16To24(source, image->width, row24);
        }
        ok = ZBpngRow(&png, row24 != NULL ? row24 : source);
        source += step;
    }
    ok = ok && ZBpngFinish(&png);
    free(row24);

    /* The box is shown while the file is still open, as for a BMP file. */
    if (!ok && png.error == ZBPNG_ERR_MEMORY) {
        ErrorBox(window, ERR_MEMORY, NULL);
        ZBdropOut(&out);
        return 0;
    }
    return ZBfinishOut(window, path, &out, ok);
}
