#include "codec/shrink.h"

#include <string.h>

size_t ShrinkBytes(uint32_t width, uint32_t outWidth)
{
    /* Sums (8 bytes each of 3 a pixel), the two column tables (4 bytes a
     * column) and the finished row (3 a pixel); 64-bit arithmetic cannot
     * overflow on 32-bit counts. */
    uint64_t bytes = 24 * (uint64_t)outWidth + 4 * (uint64_t)width + 4 * (uint64_t)outWidth +
                     3 * (uint64_t)outWidth;
    if (bytes > (uint64_t)SIZE_MAX)
        return 0;
    return (size_t)bytes;
}

void ShrinkStart(Shrink *shrink, void *memory)
{
    uint8_t *at = (uint8_t *)memory;
    uint32_t x;

    shrink->sums = (uint64_t *)at;
    at += 24 * (size_t)shrink->outWidth;
    shrink->columnOf = (uint32_t *)at;
    at += 4 * (size_t)shrink->width;
    shrink->columnCount = (uint32_t *)at;
    at += 4 * (size_t)shrink->outWidth;
    shrink->rgb = at;
    memset(shrink->sums, 0, 24 * (size_t)shrink->outWidth);
    memset(shrink->columnCount, 0, 4 * (size_t)shrink->outWidth);
    for (x = 0; x < shrink->width; x++) {
        shrink->columnOf[x] = (uint32_t)((uint64_t)x * shrink->outWidth / shrink->width);
        shrink->columnCount[shrink->columnOf[x]]++;
    }
    shrink->sumRow = 0;
    shrink->sumCount = 0;
}

/* The output row of picture row y. */
static uint32_t OutRowOf(const Shrink *shrink, uint32_t y)
{
    return (uint32_t)((uint64_t)y * shrink->outHeight / shrink->height);
}

void ShrinkEnd(Shrink *shrink)
{
    uint32_t x;

    if (shrink->sumCount == 0)
        return;
    for (x = 0; x < shrink->outWidth; x++) {
        uint64_t n = (uint64_t)shrink->columnCount[x] * shrink->sumCount;
        int c;
        for (c = 0; c < 3; c++) {
            shrink->rgb[3 * (size_t)x + c] =
                (uint8_t)((shrink->sums[3 * (size_t)x + c] + n / 2) / n);
            shrink->sums[3 * (size_t)x + c] = 0;
        }
    }
    shrink->sumCount = 0;
    shrink->row(shrink, shrink->sumRow, shrink->rgb);
}

/* Starts gathering output row outRow, after the one next to it. */
static void GatherInto(Shrink *shrink, uint32_t outRow)
{
    if (shrink->sumCount != 0 && outRow != shrink->sumRow)
        ShrinkEnd(shrink);
    shrink->sumRow = outRow;
}

void ShrinkAddRow(Shrink *shrink, uint32_t y, const uint8_t *rgb)
{
    uint32_t x;

    GatherInto(shrink, OutRowOf(shrink, y));
    for (x = 0; x < shrink->width; x++) {
        uint64_t *sum = shrink->sums + 3 * (size_t)shrink->columnOf[x];
        sum[0] += rgb[3 * (size_t)x];
        sum[1] += rgb[3 * (size_t)x + 1];
        sum[2] += rgb[3 * (size_t)x + 2];
    }
    shrink->sumCount++;
}

void ShrinkAddTop(Shrink *shrink, uint32_t rows, const uint8_t rgb[3])
{
    /* Each output row over them takes as many rows of one colour as fall
     * in it at once. */
    while (rows > 0) {
        uint32_t outRow = OutRowOf(shrink, rows - 1);
        uint32_t first = (uint32_t)(((uint64_t)outRow * shrink->height + shrink->outHeight - 1) /
                                    shrink->outHeight);
        uint32_t n = rows - first;
        uint32_t x;
        GatherInto(shrink, outRow);
        for (x = 0; x < shrink->outWidth; x++) {
            uint64_t times = (uint64_t)n * shrink->columnCount[x];
            shrink->sums[3 * (size_t)x] += times * rgb[0];
            shrink->sums[3 * (size_t)x + 1] += times * rgb[1];
            shrink->sums[3 * (size_t)x + 2] += times * rgb[2];
        }
        shrink->sumCount += n;
        rows = first;
    }
}
