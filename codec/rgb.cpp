#include "codec/rgb.h"

#include <string.h>

#include "codec/bmp.h"

void PictureRgbTableFrom(const uint8_t *entries, uint32_t count, PictureRgbTable *table)
{
    uint32_t i;

    memset(table, 0, sizeof *table);
    if (count > PICTURE_MAX_COLORS)
        count = PICTURE_MAX_COLORS;
    for (i = 0; i < count; i++) {
        table->rgb[3 * i] = entries[4 * i + 2];
        table->rgb[3 * i + 1] = entries[4 * i + 1];
        table->rgb[3 * i + 2] = entries[4 * i];
    }
}

/* Pixels of bits (1, 4 or 8) each, packed from the high bits of each byte. */
static void IndexedRow(const uint8_t *row, uint32_t width, uint32_t bits,
                       const PictureRgbTable *table, uint8_t *rgb)
{
    uint32_t perByte = 8 / bits;
    uint32_t mask = (1u << bits) - 1;
    uint32_t x;

    for (x = 0; x < width; x++) {
        uint32_t shift = 8 - bits * (x % perByte + 1);
        uint32_t index = ((uint32_t)row[x / perByte] >> shift) & mask;
        memcpy(rgb + 3 * (size_t)x, table->rgb + 3 * index, 3);
    }
}

int PictureRowRgb(const uint8_t *row, uint32_t width, uint32_t depth, const PictureRgbTable *table,
                  uint8_t *rgb)
{
    uint32_t step = depth / 8;
    uint32_t x;

    switch (depth) {
    case 1:
    case 4:
    case 8:
        IndexedRow(row, width, depth, table, rgb);
        return 1;
    case 16:
        /* The writer's own conversion, so that a shown pixel and a saved
         * one cannot differ. */
        for (x = 0; x < width; x++, row += 2, rgb += 3) {
            uint8_t bgr[3];
            BmpRow16To24(row, 1, bgr);
            rgb[0] = bgr[2];
            rgb[1] = bgr[1];
            rgb[2] = bgr[0];
        }
        return 1;
    case 24:
    case 32:
        for (x = 0; x < width; x++, row += step, rgb += 3) {
            rgb[0] = row[2];
            rgb[1] = row[1];
            rgb[2] = row[0];
        }
        return 1;
    default:
        return 0;
    }
}
