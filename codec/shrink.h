/* A picture made smaller as its rows come, for hosts that ask for a small
 * picture of a large one (thumbnailers): each output pixel is the rounded
 * average of the picture's pixels that fall in it, picture row y in output
 * row y x outHeight / height and column x in x x outWidth / width. Rows may
 * come in either direction, as long as the rows of one output row come
 * together; each output row is handed to the caller when the next one
 * begins and at the end. The memory is the caller's: a few numbers for
 * each column. */
#ifndef ORU_CODEC_SHRINK_H
#define ORU_CODEC_SHRINK_H

#include <stddef.h>
#include <stdint.h>

typedef struct Shrink Shrink;

struct Shrink {
    uint32_t width; /* the picture's */
    uint32_t height;
    uint32_t outWidth; /* the smaller size, 1 to the picture's */
    uint32_t outHeight;
    /* An output row is finished: rgb holds its outWidth pixels as red,
     * green, blue bytes, until the next call. */
    void (*row)(Shrink *shrink, uint32_t outRow, const uint8_t *rgb);
    void *context; /* the caller's, for row */

    /* The shrink's own; set by ShrinkStart. */
    uint32_t *columnOf;    /* the output column of each picture column */
    uint32_t *columnCount; /* the picture columns of each output column */
    uint64_t *sums;        /* the output row being gathered, 3 a pixel */
    uint8_t *rgb;          /* the finished row */
    uint32_t sumRow;       /* the output row being gathered */
    uint32_t sumCount;     /* the picture rows added into it */
};

/* The bytes of memory ShrinkStart needs for a picture width pixels wide
 * shrunk to outWidth, or 0 when that does not fit in a size_t. */
size_t ShrinkBytes(uint32_t width, uint32_t outWidth);

/* Begins with the sizes and row set in shrink, in ShrinkBytes bytes of
 * memory aligned for 64-bit numbers. */
void ShrinkStart(Shrink *shrink, void *memory);

/* Adds picture row y (rgb: width pixels of red, green, blue). */
void ShrinkAddRow(Shrink *shrink, uint32_t y, const uint8_t *rgb);

/* Adds picture rows [0, rows), all of the colour rgb, from the lowest one
 * up: the rows above where a picture's data ended. */
void ShrinkAddTop(Shrink *shrink, uint32_t rows, const uint8_t rgb[3]);

/* Hands over the output row still being gathered. */
void ShrinkEnd(Shrink *shrink);

#endif
