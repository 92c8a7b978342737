/* The PNG writer: what both platforms share. The rows are brought into the
 * file's packing here and handed to the platform's encoder top-down; see
 * png.h for the orders and what they cost. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "out/png.h"
#include "out/pngenc.h"

int ZBpngLevel = ZBPNG_DEFAULT_LEVEL;
int ZBpngThreads = 1;

/* IHDR holds width and height as 31-bit numbers. */
#define PNG_MAX_SIZE 0x7FFFFFFFu

/* The bytes of one packed row, or 0 when the picture cannot be a PNG file
 * or its row does not fit in memory's numbers. */
static size_t PackedSize(uint32_t width, uint32_t height, int bitCount)
{
    uint64_t bits;

    if (width == 0 || height == 0 || width > PNG_MAX_SIZE || height > PNG_MAX_SIZE) {
        return 0;
    }
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
        bits = (uint64_t)width * (uint64_t)bitCount;
        break;
    case 16:
    case 24:
    case 32:
        bits = (uint64_t)width * 24u;
        break;
    default:
        return 0;
    }
    if ((bits + 7) / 8 > SIZE_MAX) {
        return 0;
    }
    return (size_t)((bits + 7) / 8);
}

static int Fail(ZBPNG *png, int error)
{
    png->error = error;
    free(png->packed);
    png->packed = NULL;
    PngEncoderFree(png);
    return 0;
}

int ZBpngStart(ZBPNG *png, ZBOUT *out, uint32_t width, uint32_t height, int bitCount,
               const RGBQUAD *colors, uint32_t colorCount, int order)
{
    return ZBpngStartWithResolution(png, out, width, height, bitCount, colors, colorCount, order, 0,
                                    0);
}

int ZBpngStartWithResolution(ZBPNG *png, ZBOUT *out, uint32_t width, uint32_t height, int bitCount,
                             const RGBQUAD *colors, uint32_t colorCount, int order,
                             int32_t xPelsPerMeter, int32_t yPelsPerMeter)
{
    size_t rows;

    memset(png, 0, sizeof *png);
    if (xPelsPerMeter > 0 || yPelsPerMeter > 0) {
        png->xPerMeter = (uint32_t)(xPelsPerMeter > 0 ? xPelsPerMeter : yPelsPerMeter);
        png->yPerMeter = (uint32_t)(yPelsPerMeter > 0 ? yPelsPerMeter : xPelsPerMeter);
    }
    png->width = width;
    png->height = height;
    png->bitCount = bitCount;
    png->order = order;
    png->packedSize = PackedSize(width, height, bitCount);
    if (png->packedSize == 0 || (order != ZBPNG_TOP_DOWN && order != ZBPNG_BOTTOM_UP)) {
        return Fail(png, ZBPNG_ERR_WRITE);
    }
    if (bitCount <= 8 && (colorCount == 0 || colorCount > (1u << bitCount))) {
        return Fail(png, ZBPNG_ERR_WRITE);
    }

    rows = order == ZBPNG_BOTTOM_UP ? height : 1;
    if (png->packedSize > SIZE_MAX / rows) {
        return Fail(png, ZBPNG_ERR_MEMORY);
    }
    png->packed = (BYTE *)malloc(png->packedSize * rows);
    if (png->packed == NULL) {
        return Fail(png, ZBPNG_ERR_MEMORY);
    }
    if (!PngEncoderStart(png, out->file, colors, colorCount)) {
        return Fail(png, png->error);
    }
    return 1;
}

/* One row as the BMP writer has it into the file's packing at packed. */
static void Pack(const ZBPNG *png, const BYTE *row, BYTE *packed)
{
    uint32_t x;
    uint32_t unused;
    int step;

    if (png->bitCount <= 8) {
        memcpy(packed, row, png->packedSize);
        /* The surface's bits past the last pixel are whatever it held; the
         * file gets zeros, so that equal pictures make equal files. */
        unused = (uint32_t)(png->packedSize * 8 - (uint64_t)png->width * (uint32_t)png->bitCount);
        packed[png->packedSize - 1] &= (BYTE)(0xFFu << unused);
        return;
    }
    step = png->bitCount == 32 ? 4 : 3;
    if (!PngEncoderRgb && step == 3) {
        memcpy(packed, row, png->packedSize);
        return;
    }
    for (x = 0; x < png->width; x++) {
        if (PngEncoderRgb) {
            packed[0] = row[2];
            packed[1] = row[1];
            packed[2] = row[0];
        } else {
            packed[0] = row[0];
            packed[1] = row[1];
            packed[2] = row[2];
        }
        packed += 3;
        row += step;
    }
}

int ZBpngRow(ZBPNG *png, const BYTE *row)
{
    uint32_t y;

    if (png->rowsIn >= png->height) {
        return Fail(png, ZBPNG_ERR_USAGE);
    }
    if (png->order == ZBPNG_TOP_DOWN) {
        Pack(png, row, png->packed);
        png->rowsIn++;
        if (!PngEncoderRow(png, png->packed)) {
            return Fail(png, png->error);
        }
        return 1;
    }

    /* Bottom-up: the rows wait in their places from the top until the top
     * row is there. */
    Pack(png, row, png->packed + (size_t)(png->height - 1 - png->rowsIn) * png->packedSize);
    png->rowsIn++;
    if (png->rowsIn < png->height) {
        return 1;
    }
    for (y = 0; y < png->height; y++) {
        if (!PngEncoderRow(png, png->packed + (size_t)y * png->packedSize)) {
            return Fail(png, png->error);
        }
    }
    return 1;
}

int ZBpngFinish(ZBPNG *png)
{
    if (png->rowsIn != png->height) {
        return Fail(png, ZBPNG_ERR_USAGE);
    }
    if (!PngEncoderEnd(png)) {
        return Fail(png, png->error);
    }
    free(png->packed);
    png->packed = NULL;
    PngEncoderFree(png);
    return 1;
}

void ZBpngAbort(ZBPNG *png)
{
    Fail(png, png->error);
}

int ZBpngFits(uint32_t width, uint32_t height, int bitCount)
{
    return PackedSize(width, height, bitCount) != 0;
}
