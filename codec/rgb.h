/* What the viewer shows of a surface's row, as red, green, blue bytes: for
 * programs that take pictures as plain colour rows rather than as a
 * bitmap with a colour table.
 *
 *     1, 4, 8 bits   indices into the colour table, the leftmost pixel in
 *                    the highest bits of a byte
 *     16 bits        blue in bits 0-4, green 5-9, red 10-14, each 5-bit
 *                    channel k shown as 8 x k (what the BMP writer stores)
 *     24, 32 bits    blue, green, red as stored; the fourth byte of a 32-bit
 *                    pixel is not shown (the viewer draws it as opaque
 *                    colour), so it carries no transparency here either */
#ifndef ORU_CODEC_RGB_H
#define ORU_CODEC_RGB_H

#include <stddef.h>
#include <stdint.h>

#include "codec/picture.h"

/* A surface's colour table as red, green, blue triples. */
typedef struct PictureRgbTable {
    uint8_t rgb[3 * PICTURE_MAX_COLORS];
} PictureRgbTable;

/* The table from a file's count entries of blue, green, red, reserved;
 * entries past count (at most PICTURE_MAX_COLORS are taken) are black, as
 * in the colour table of a fresh surface. */
void PictureRgbTableFrom(const uint8_t *entries, uint32_t count, PictureRgbTable *table);

/* One row of width pixels of depth bits into 3 x width bytes. 1, or 0 for
 * a depth no surface has (nothing is written then). */
int PictureRowRgb(const uint8_t *row, uint32_t width, uint32_t depth, const PictureRgbTable *table,
                  uint8_t *rgb);

#endif
