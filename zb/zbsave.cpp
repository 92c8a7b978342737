/* The BMP writer: stores the picture held as an uncompressed BMP file, rows
 * bottom-up with a positive height; 16-bit pictures become 24-bit files.
 *
 * The file goes out through out/file.cpp, which replaces an existing file
 * only once every byte is written, so that a failed save leaves it whole. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec/bmp.h"
#include "load/error.h"
#include "out/file.h"
#include "zb/zb.h"

/* The information header of the file: the record's, with the positive
 * height of a file whose rows run bottom-up, whatever the surface does. */
static void FileInfo(const ZBIMAGE *image, PictureHeader *info)
{
    info->size = image->info.biSize;
    info->width = image->info.biWidth;
    info->height = (int32_t)image->height;
    info->planes = image->info.biPlanes;
    info->bitCount = image->info.biBitCount;
    info->compression = image->info.biCompression;
    info->sizeImage = image->info.biSizeImage;
    info->xPelsPerMeter = image->info.biXPelsPerMeter;
    info->yPelsPerMeter = image->info.biYPelsPerMeter;
    info->clrUsed = image->info.biClrUsed;
    info->clrImportant = image->info.biClrImportant;
}

/* ------------------------------------------------------------------------
 * ZBsave: writes the picture held as a BMP file at path.
 */
int ZBsave(HWND window, const char *path, ZBIMAGE *image)
{
    BYTE head[BMP_HEAD_MAX];
    ZBOUT out;
    PictureHeader info;
    uint32_t rowSize;
    size_t headSize;
    FILE *file;
    int ok;

    if (image->bitCount == 0) {
        return 0;
    }
    if (image->bitCount == 16) {
        return ZBsave16(window, path, image);
    }

    /* A picture whose sizes do not fit the header's 32-bit fields cannot be
     * stored; that is found before any file is made. The table goes out as
     * the record holds it, reserved bytes included. */
    FileInfo(image, &info);
    headSize = BmpFileHead(&info, (const uint8_t *)image->colors, head);
    if (headSize == 0 || !PictureRowSize(image->width, (uint32_t)image->bitCount, &rowSize)) {
        ZBreportOut(window, ERR_WRITE, path);
        return 0;
    }

    if (!ZBopenOut(path, &out)) {
        ZBreportOut(window, ERR_OPEN, path);
        return 0;
    }
    file = out.file;

    ok = fwrite(head, 1, headSize, file) == headSize;
    if (ok && image->info.biHeight == (LONG)image->height) {
        ok = fwrite(image->bits, 1, image->info.biSizeImage, file) == image->info.biSizeImage;
    } else if (ok) {
        /* A top-down surface holds the top row first; the file wants the
         * bottom row first. */
        DWORD row;
        for (row = image->height; ok && row > 0; row--) {
            ok = fwrite(image->bits + (size_t)(row - 1) * rowSize, 1, rowSize, file) == rowSize;
        }
    }

    return ZBfinishOut(window, path, &out, ok);
}

/* ------------------------------------------------------------------------
 * ZBsave16: writes a 16-bit picture as a 24-bit BMP file.
 */
int ZBsave16(HWND window, const char *path, ZBIMAGE *image)
{
    BYTE head[BMP_HEAD_MAX];
    ZBOUT out;
    PictureHeader info;
    size_t headSize;
    uint32_t rowSize16;
    uint32_t rowSize24;
    const BYTE *source;
    ptrdiff_t step;
    BYTE *row;
    FILE *file;
    DWORD y;
    int ok;

    if (image->bitCount != 16) {
        return 0;
    }

    /* The 24-bit rows are half as long again as the surface's, so the sizes
     * of the file are checked afresh. */
    FileInfo(image, &info);
    headSize = BmpFileHead(&info, (const uint8_t *)image->colors, head);
    if (headSize == 0 || !PictureRowSize(image->width, 24, &rowSize24) ||
        !PictureRowSize(image->width, 16, &rowSize16)) {
        ZBreportOut(window, ERR_WRITE, path);
        return 0;
    }

    if (!ZBopenOut(path, &out)) {
        ZBreportOut(window, ERR_OPEN, path);
        return 0;
    }
    file = out.file;

    row = (BYTE *)malloc(rowSize24 != 0 ? rowSize24 : 1);
    if (row == NULL) {
        ErrorBox(window, ERR_MEMORY, NULL);
        ZBdropOut(&out);
        return 0;
    }
    /* The fill at the end of each row is never written by the conversion. */
    memset(row, 0, rowSize24);

    ok = fwrite(head, 1, headSize, file) == headSize;

    if (image->height == 0 || image->info.biHeight == (LONG)image->height) {
        source = image->bits;
        step = (ptrdiff_t)rowSize16;
    } else {
        source = image->bits + (size_t)(image->height - 1) * rowSize16;
        step = -(ptrdiff_t)rowSize16;
    }

    for (y = 0; ok && y < image->height; y++) {
        BmpRow16To24(source, image->width, row);
        ok = fwrite(row, 1, rowSize24, file) == rowSize24;
        source += step;
    }

    ok = ZBfinishOut(window, path, &out, ok);
    free(row);
    return ok;
}
