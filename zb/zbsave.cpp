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

#include "load/error.h"
#include "zb/zb.h"

char titleText[1024];

#define BMP_FILE_HEADER_SIZE 14
#define BMP_HEADERS_SIZE (BMP_FILE_HEADER_SIZE + sizeof(BITMAPINFOHEADER))
#define ZB_MAX_COLORS 256

/* Room for the longest path plus the temporary suffix. */
#define ZB_TEMP_PATH_SIZE (PATH_BUFFER + 32)

/* Tries of fresh temporary names before giving up. */
#define ZB_TEMP_TRIES 16

static unsigned long tempCounter;

/* a * b in 32 bits; 0 when the product does not fit. */
static int MulSize(DWORD a, DWORD b, DWORD *result)
{
    if (a != 0 && b > 0xFFFFFFFFu / a) {
        return 0;
    }
    *result = a * b;
    return 1;
}

/* a + b in 32 bits; 0 when the sum does not fit. */
static int AddSize(DWORD a, DWORD b, DWORD *result)
{
    if (b > 0xFFFFFFFFu - a) {
        return 0;
    }
    *result = a + b;
    return 1;
}

static void PutWord(BYTE *p, WORD value)
{
    p[0] = (BYTE)(value & 0xFF);
    p[1] = (BYTE)(value >> 8);
}

static void PutDword(BYTE *p, DWORD value)
{
    p[0] = (BYTE)(value & 0xFF);
    p[1] = (BYTE)((value >> 8) & 0xFF);
    p[2] = (BYTE)((value >> 16) & 0xFF);
    p[3] = (BYTE)(value >> 24);
}

/* The 14-byte file header, little-endian whatever the host. */
static void BuildFileHeader(BYTE *header, DWORD fileSize, DWORD offBits)
{
    header[0] = 'B';
    header[1] = 'M';
    PutDword(header + 2, fileSize);
    PutWord(header + 6, 0);
    PutWord(header + 8, 0);
    PutDword(header + 10, offBits);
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
    BYTE fileHeader[BMP_FILE_HEADER_SIZE];
    char tempPath[ZB_TEMP_PATH_SIZE];
    DWORD colorCount;
    DWORD tableSize;
    DWORD offBits;
    DWORD fileSize;
    DWORD bits;
    DWORD rowSize;
    LONG savedHeight;
    FILE *file;
    int ok;

    if (image->bitCount == 0) {
        return 0;
    }
    if (image->bitCount == 16) {
        return ZBsave16(window, path, image);
    }

    /* A count of 0 means the full table for depths up to 8. */
    colorCount = image->info.biClrUsed;
    if (colorCount == 0 && image->bitCount > 0 && image->bitCount <= 8) {
        colorCount = 1u << image->bitCount;
    }
    /* The record holds no more entries than this. */
    if (colorCount > ZB_MAX_COLORS) {
        colorCount = ZB_MAX_COLORS;
    }
    tableSize = colorCount * sizeof(RGBQUAD);
    offBits = BMP_HEADERS_SIZE + tableSize;

    /* A picture whose sizes do not fit the header's 32-bit fields cannot be
     * stored; that is found before any file is made. */
    if (!AddSize(offBits, image->info.biSizeImage, &fileSize) ||
        !MulSize(image->width, (DWORD)image->bitCount, &bits) || bits > 0xFFFFFFFFu - 31) {
        ReportWrite(window, path);
        return 0;
    }
    rowSize = (bits + 31) / 32 * 4;

    file = OpenTemp(path, tempPath);
    if (file == NULL) {
        ReportOpen(window, path);
        return 0;
    }

    BuildFileHeader(fileHeader, fileSize, offBits);
    ok = fwrite(fileHeader, 1, sizeof fileHeader, file) == sizeof fileHeader;

    /* The file always runs bottom-up with a positive height, whatever the
     * surface does. info is followed by colors, and both are stored as the
     * file stores them on the little-endian machines the program runs on,
     * so one write takes both. */
    savedHeight = image->info.biHeight;
    if (ok) {
        image->info.biHeight = (LONG)image->height;
        ok = fwrite(&image->info, 1, sizeof(BITMAPINFOHEADER) + tableSize, file) ==
             sizeof(BITMAPINFOHEADER) + tableSize;
        image->info.biHeight = savedHeight;
    }

    if (ok && savedHeight == (LONG)image->height) {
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
    BYTE fileHeader[BMP_FILE_HEADER_SIZE];
    char tempPath[ZB_TEMP_PATH_SIZE];
    BITMAPINFOHEADER info;
    DWORD width;
    DWORD rowSize16;
    DWORD rowSize24;
    DWORD imageSize;
    DWORD fileSize;
    const BYTE *source;
    ptrdiff_t step;
    BYTE *row;
    FILE *file;
    DWORD y;
    DWORD x;
    int ok;

    if (image->bitCount != 16) {
        return 0;
    }

    /* The 24-bit rows are half as long again as the surface's, so the sizes
     * of the file are checked afresh. */
    width = image->width;
    if (width > (0xFFFFFFFFu - 3) / 3 || !MulSize((width * 3 + 3) & ~3u, image->height, &imageSize) ||
        !AddSize(BMP_HEADERS_SIZE, imageSize, &fileSize)) {
        ReportWrite(window, path);
        return 0;
    }
    rowSize24 = (width * 3 + 3) & ~3u;
    rowSize16 = (width * 2 + 3) & ~3u;

    file = OpenTemp(path, tempPath);
    if (file == NULL) {
        ReportOpen(window, path);
        return 0;
    }

    info = image->info;
    info.biBitCount = 24;
    info.biHeight = (LONG)image->height;
    info.biSizeImage = imageSize;

    row = (BYTE *)malloc(rowSize24 != 0 ? rowSize24 : 1);
    if (row == NULL) {
        ErrorBox(window, ERR_MEMORY, NULL);
        fclose(file);
        DeleteFileA(tempPath);
        return 0;
    }
    /* The fill at the end of each row is never written by the conversion. */
    memset(row, 0, rowSize24);

    BuildFileHeader(fileHeader, fileSize, BMP_HEADERS_SIZE);
    ok = fwrite(fileHeader, 1, sizeof fileHeader, file) == sizeof fileHeader;
    if (ok) {
        ok = fwrite(&info, 1, sizeof info, file) == sizeof info;
    }

    if (image->height == 0 || image->info.biHeight == (LONG)image->height) {
        source = image->bits;
        step = (ptrdiff_t)rowSize16;
    } else {
        source = image->bits + (size_t)(image->height - 1) * rowSize16;
        step = -(ptrdiff_t)rowSize16;
    }

    /* Each 5-bit channel k becomes 8 × k: blue in bits 0-4, green 5-9,
     * red 10-14; bit 15 carries nothing. */
    for (y = 0; ok && y < image->height; y++) {
        BYTE *out = row;
        for (x = 0; x < width; x++) {
            unsigned int v = (unsigned int)source[2 * x] | ((unsigned int)source[2 * x + 1] << 8);
            out[0] = (BYTE)((v & 0x1F) << 3);
            out[1] = (BYTE)((v >> 2) & 0xF8);
            out[2] = (BYTE)((v >> 7) & 0xF8);
            out += 3;
        }
        ok = fwrite(row, 1, rowSize24, file) == rowSize24;
        source += step;
    }

    ok = FinishFile(window, path, tempPath, file, ok);
    free(row);
    return ok;
}
