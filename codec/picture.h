/* What a picture's numbers come to, for the BIN files the program reads and
 * the BMP files it writes: the 40-byte information header both carry, the
 * colour count of a depth, and the sizes of a row and of the pixel memory.
 *
 * Every size here is computed in 32 bits, as the bitmap format's own fields
 * are, with the overflow checked: a picture whose sizes do not fit is one
 * that no bitmap can describe, whatever the host's word size. */
#ifndef ORU_CODEC_PICTURE_H
#define ORU_CODEC_PICTURE_H

#include <stddef.h>
#include <stdint.h>

/* The most colour entries a bitmap's table holds (8 bits per pixel). */
#define PICTURE_MAX_COLORS 256

/* The information header: 40 bytes, little-endian, in this field order
 * (the fields and widths of BITMAPINFOHEADER).
 *
 *     0 size   4 width   8 height   12 planes (2)   14 bitCount (2)
 *    16 compression   20 sizeImage   24 xPelsPerMeter   28 yPelsPerMeter
 *    32 clrUsed   36 clrImportant */
#define PICTURE_HEADER_SIZE 40

typedef struct PictureHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
} PictureHeader;

void PictureHeaderRead(const uint8_t *bytes, PictureHeader *header);
void PictureHeaderWrite(const PictureHeader *header, uint8_t *bytes);

/* Little-endian fields, whatever the host. */
uint16_t GetLe16(const uint8_t *p);
uint32_t GetLe32(const uint8_t *p);
void SetLe16(uint8_t *p, uint16_t value);
void SetLe32(uint8_t *p, uint32_t value);

/* a * b and a + b in 32 bits: 1 with the result, 0 when it does not fit. */
int CheckedMul32(uint32_t a, uint32_t b, uint32_t *result);
int CheckedAdd32(uint32_t a, uint32_t b, uint32_t *result);

/* The depths a drawing surface (a DIB section) can be made with: 1, 4, 8,
 * 16, 24 and 32 bits per pixel. */
int PictureIsSurfaceDepth(uint32_t depth);

/* The colour count a surface of depth carries in its header: 256 for 8 bits,
 * 16 for 4 bits, 0 for every other depth (a 1-bit surface's 0 means its two
 * entries, deeper ones have no table). */
uint32_t PictureColorCount(uint32_t depth);

/* The bytes of one row of width pixels of depth bits: width x depth bits
 * rounded up to whole 32-bit words. 1 with *rowSize; 0 when the row's bits
 * (plus the 31 of the rounding) do not fit in 32 bits. */
int PictureRowSize(uint32_t width, uint32_t depth, uint32_t *rowSize);

/* The pixel memory of height such rows. 1 with *rowSize and *imageSize; 0
 * when the row or the whole does not fit in 32 bits. */
int PictureImageSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t *rowSize,
                     uint32_t *imageSize);

#endif
