/* The BIN reader: one picture file into the image buffer.
 *
 * The whole file is read into one buffer before anything is tested; what
 * the bytes mean (the prefix, the header's checks, the run-length code) is
 * the codec's, and this file turns its verdicts into the titles and boxes
 * the user sees. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec/bin.h"
#include "codec/binwindow.h"
#include "compat/sysfile.h"
#include "load/load.h"

/* Titles and details are cut on a character boundary to this buffer. */
#define TEXT_SIZE LOAD_TEXT_SIZE

/* The buffer holds the file and this much more. */
#define BUFFER_SLACK 16
static_assert(BUFFER_SLACK <= SYS_READ_AHEAD_SLACK, "a file read ahead has the reader's slack");

/* ---- Reading ---- */

/* The file buffer, kept from one load to the next: a file that fits it
 * needs no new memory, whose pages the system would have to find and
 * clear (a 24-bit picture of 24 megapixels is 72 MB). A larger file takes
 * a new buffer, and the old one goes first. */
static BYTE *keptBuffer;
static size_t keptSize;

/* A buffer of at least size bytes, or NULL when there is no memory for it. */
static BYTE *FileBuffer(size_t size)
{
    if (size <= keptSize)
        return keptBuffer;
    free(keptBuffer);
    keptSize = 0;
    keptBuffer = (BYTE *)malloc(size);
    if (keptBuffer == NULL)
        return NULL;
    keptSize = size;
    /* Fresh memory that the read fills page by page. */
    SysHugePages(keptBuffer, size);
    return keptBuffer;
}

/* The whole of an open file into the buffer: 1 with *data and *size, 0
 * after the box. */
static int ReadWhole(HWND window, FILE *file, BYTE **data, size_t *size)
{
    uint64_t fileSize;

    /* A size that cannot be taken is a file that cannot be read. */
    if (!SysFileSize(file, &fileSize)) {
        ErrorBox(window, ERR_READ, NULL);
        return 0;
    }
    if (fileSize > (uint64_t)(SIZE_MAX - BUFFER_SLACK)) {
        ErrorBox(window, ERR_MEMORY, NULL);
        return 0;
    }
    /* Read ahead while the program started: that buffer becomes the kept
     * one. */
    BYTE *early;
    size_t earlySize;
    if (SysTakeReadAhead(file, &early, &earlySize)) {
        free(keptBuffer);
        keptBuffer = early;
        keptSize = earlySize + SYS_READ_AHEAD_SLACK;
        *data = early;
        *size = earlySize;
        return 1;
    }
    *size = (size_t)fileSize;
    *data = FileBuffer(*size + BUFFER_SLACK);
    if (*data == NULL) {
        ErrorBox(window, ERR_MEMORY, NULL);
        return 0;
    }
    if (fread(*data, 1, *size, file) != *size) {
        ErrorBox(window, ERR_READ, NULL);
        return 0;
    }
    return 1;
}

/* The file's picture into image: 1, or 0 after its title or ZBmake's box. */
static int MakePicture(HWND window, ZBIMAGE *image, const char *path, const BYTE *data, size_t size)
{
    char text[TEXT_SIZE];
    BinPicture picture;
    const BYTE *entry;
    size_t pathLength;
    DWORD i;
    int verdict;

    verdict = BinParse(data, size, size, &picture);
    if (verdict != BIN_OK) {
        /* Every refusal comes before the colours are copied, so the
         * previous picture stays whole. */
        LoadRefusalText(text, sizeof(text), verdict, &picture, path);
        ShowTitle(window, text);
        return 0;
    }

    /* ZBmake builds the surface's colour table and palette from colors. */
    entry = data + picture.headerOffset + PICTURE_HEADER_SIZE;
    for (i = 0; i < picture.colorCount; i++, entry += 4) {
        image->colors[i].rgbBlue = entry[0];
        image->colors[i].rgbGreen = entry[1];
        image->colors[i].rgbRed = entry[2];
    }

    /* ZBmake has shown its own box. */
    if (ZBmake(window, image, (int)picture.header.width, (int)picture.header.height,
               (int)picture.header.bitCount, 0) != 1)
        return 0;

    /* The surface holds what the last picture left there: the bytes the
     * data does not reach are cleared, and only those. */
    if (picture.runLength) {
        BinRle rle;
        BinWindow surface;
        BinRleStart(&rle, image->info.biSizeImage);
        rle.in = data + picture.pixelOffset;
        rle.inLeft = size - picture.pixelOffset;
        BinWindowStart(&surface, &rle, image->bits, image->info.biSizeImage);
        BinWindowDecode(&surface);
        memset(image->bits + surface.used, 0, image->info.biSizeImage - surface.used);
    } else {
        size_t length = size - picture.pixelOffset;
        if (length > image->info.biSizeImage)
            length = image->info.biSizeImage;
        memcpy(image->bits, data + picture.pixelOffset, length);
        memset(image->bits + length, 0, image->info.biSizeImage - length);
    }

    image->imageCount = 1;
    image->imageIndex = 1;
    /* Callers pass at most 1039 characters; a longer path is cut, not
     * overrun. */
    pathLength = strlen(path);
    if (pathLength > sizeof(image->sourcePath) - 1)
        pathLength = sizeof(image->sourcePath) - 1;
    memcpy(image->sourcePath, path, pathLength);
    image->sourcePath[pathLength] = '\0';
    return 1;
}

/* ---- LoadBin ---- */

int LoadBin(HWND window, ZBIMAGE *image, const char *path, int picture)
{
    char text[TEXT_SIZE];
    FILE *file;
    BYTE *data = NULL;
    size_t size = 0;
    int result = 0;

    /* A BIN file holds one picture, whichever is asked for. */
    (void)picture;

    file = SysOpenReadFile(path);
    if (file == NULL) {
        LoadOpenDetail(text, sizeof(text), path);
        ErrorBox(window, ERR_OPEN, text);
        return 0;
    }
    /* The file stays open until the picture is made. */
    if (ReadWhole(window, file, &data, &size))
        result = MakePicture(window, image, path, data, size);
    fclose(file);
    return result;
}
