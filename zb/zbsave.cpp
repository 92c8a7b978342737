/* The BMP writer: stores the picture held as an uncompressed BMP file, rows
 * bottom-up with a positive height; 16-bit pictures become 24-bit files.
 *
 * A file is never written in place. Everything goes to a temporary file
 * beside the target, which replaces the target only once every byte has
 * reached the disk, so a failed save leaves an existing file whole. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "codec/bmp.h"
#include "load/error.h"
#include "zb/zb.h"

char titleText[1024];

/* Room for the longest path plus the temporary suffix. */
#define ZB_TEMP_PATH_SIZE (PATH_BUFFER + 32)

/* Tries of fresh temporary names before giving up. */
#define ZB_TEMP_TRIES 16

static unsigned long tempCounter;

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

static void ReportOpen(HWND window, const char *path)
{
    FormatText(titleText, sizeof titleText, "open write file [%s]", path);
    ErrorBox(window, ERR_OPEN, titleText);
}

static void ReportWrite(HWND window, const char *path)
{
    FormatText(titleText, sizeof titleText, "write file [%s]", path);
    ErrorBox(window, ERR_WRITE, titleText);
}

/* Creates a temporary file in path's folder, so that moving it over path is
 * a rename. The name only has to be unlikely to be taken; a name that is
 * taken already is skipped so that nobody's file is truncated. */
static FILE *OpenTemp(const char *path, char *tempPath)
{
    unsigned long tag;
    FILE *probe;
    size_t folderLength;
    int i;
    int length;

    /* The temporary name replaces the target's own name, not extends it:
     * a target name as long as the file system allows leaves no room for
     * a suffix. */
    folderLength = ZBfolderLength(path);

    /* The address of a local differs between runs where the address space
     * is randomised; the clock and the counter differ between saves. */
    tag = (unsigned long)time(NULL) ^ ((unsigned long)clock() << 12) ^
          (unsigned long)((uintptr_t)&tag >> 4);
    for (i = 0; i < ZB_TEMP_TRIES; i++) {
        tempCounter++;
        length = snprintf(tempPath, ZB_TEMP_PATH_SIZE, "%.*s~oru%08lx.tmp", (int)folderLength,
                          path, (tag + tempCounter * 2654435761ul) & 0xFFFFFFFFul);
        if (length < 0 || length >= ZB_TEMP_PATH_SIZE) {
            return NULL;
        }
        probe = fopen(tempPath, "rb");
        if (probe != NULL) {
            fclose(probe);
            continue;
        }
        return fopen(tempPath, "wb");
    }
    return NULL;
}

/* Ends a save: the data counts as written only when the flush and the close
 * succeed too, and only then does the file take the target's name. The box
 * of a failed write is shown while the file is still open. */
static int FinishFile(HWND window, const char *path, const char *tempPath, FILE *file, int ok)
{
    if (ok && fflush(file) != 0) {
        ok = 0;
    }
    if (!ok) {
        ReportWrite(window, path);
        fclose(file);
        DeleteFileA(tempPath);
        return 0;
    }
    if (fclose(file) != 0 || !MoveFileExA(tempPath, path, MOVEFILE_REPLACE_EXISTING)) {
        ReportWrite(window, path);
        DeleteFileA(tempPath);
        return 0;
    }
    return 1;
}

/* ------------------------------------------------------------------------
 * ZBsave: writes the picture held as a BMP file at path.
 */
int ZBsave(HWND window, const char *path, ZBIMAGE *image)
{
    BYTE head[BMP_HEADERS_SIZE + 4 * PICTURE_MAX_COLORS];
    char tempPath[ZB_TEMP_PATH_SIZE];
    PictureHeader info;
    uint32_t colorCount;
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
     * stored; that is found before any file is made. */
    colorCount = BmpColorCount(image->info.biClrUsed, (uint32_t)image->bitCount);
    FileInfo(image, &info);
    if (!BmpHeaders(&info, colorCount, head) ||
        !PictureRowSize(image->width, (uint32_t)image->bitCount, &rowSize)) {
        ReportWrite(window, path);
        return 0;
    }
    /* The entries are bytes in the file's order: blue, green, red,
     * reserved. */
    headSize = BMP_HEADERS_SIZE + 4 * (size_t)colorCount;
    memcpy(head + BMP_HEADERS_SIZE, image->colors, 4 * (size_t)colorCount);

    file = OpenTemp(path, tempPath);
    if (file == NULL) {
        ReportOpen(window, path);
        return 0;
    }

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

    return FinishFile(window, path, tempPath, file, ok);
}

/* ------------------------------------------------------------------------
 * ZBsave16: writes a 16-bit picture as a 24-bit BMP file.
 */
int ZBsave16(HWND window, const char *path, ZBIMAGE *image)
{
    BYTE head[BMP_HEADERS_SIZE];
    char tempPath[ZB_TEMP_PATH_SIZE];
    PictureHeader info16;
    PictureHeader info;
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
    FileInfo(image, &info16);
    if (!Bmp24From16(&info16, &info) || !BmpHeaders(&info, 0, head) ||
        !PictureRowSize(image->width, 24, &rowSize24) ||
        !PictureRowSize(image->width, 16, &rowSize16)) {
        ReportWrite(window, path);
        return 0;
    }

    file = OpenTemp(path, tempPath);
    if (file == NULL) {
        ReportOpen(window, path);
        return 0;
    }

    row = (BYTE *)malloc(rowSize24 != 0 ? rowSize24 : 1);
    if (row == NULL) {
        ErrorBox(window, ERR_MEMORY, NULL);
        fclose(file);
        DeleteFileA(tempPath);
        return 0;
    }
    /* The fill at the end of each row is never written by the conversion. */
    memset(row, 0, rowSize24);

    ok = fwrite(head, 1, sizeof head, file) == sizeof head;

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

    ok = FinishFile(window, path, tempPath, file, ok);
    free(row);
    return ok;
}
