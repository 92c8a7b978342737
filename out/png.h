/* The PNG writer: the pixels of the BMP file the BMP writer makes, as a PNG
 * file, written into an output of file.h row by row.
 *
 *   1, 4, 8 bits   indexed colour of the same bit depth, PLTE holding the
 *                  BMP file's colour table (as many entries as it carries:
 *                  all 256 for an 8-bit picture without clrUsed)
 *   16 bits        8-bit RGB, from the 24-bit rows the BMP file carries
 *   24 bits        8-bit RGB
 *   32 bits        8-bit RGB: the fourth byte of a pixel is ignored by BMP
 *                  viewers, so it is no alpha channel here either
 *
 * No chunk but IHDR, PLTE, pHYs when a resolution is given, IDAT and IEND
 * (and what the platform's encoder adds of its own); no interlacing. Linux writes
 * through our own encoder on zlib (png-zlib.cpp), Windows through the
 * Windows Imaging Component's PNG encoder.
 *
 * Rows are taken as the BMP writer has them: 1/4/8 bits the palette indexes
 * as stored in the surface (the fill after the last pixel ignored), 16 bits
 * already converted to 24-bit BGR (BmpRow16To24), 24 bits BGR, 32 bits
 * BGRX. A PNG file stores its rows top-down; the order in which they are
 * handed over is chosen at the start:
 *
 *   ZBPNG_TOP_DOWN   each row is encoded as it comes: one row of memory
 *                    (the rows of a surface, or of plain 16/24/32-bit
 *                    pixel data, can be read from the top at no cost)
 *   ZBPNG_BOTTOM_UP  the order of run-length coded data, which can only be
 *                    decoded from the bottom row up: the rows are kept,
 *                    packed as the PNG file has them (height x
 *                    ceil(width x bits / 8) bytes, 3 bytes a pixel for 16,
 *                    24 and 32 bits), and encoded top-down when the top row
 *                    has come
 *
 * Use, with the output opened by the caller:
 *
 *     ZBopenOut(path, &out);
 *     ZBpngStart(&png, &out, width, height, bitCount, colors, count, order);
 *     for each row: ZBpngRow(&png, row);
 *     ZBpngFinish(&png);     1: every byte is in out.file
 *     then ZBcommitOut(&out), or ZBdropOut(&out) after any 0
 *
 * After a 0 from ZBpngStart, ZBpngRow or ZBpngFinish, png->error says why
 * (ZBPNG_ERR_*), and the writer has given back all it held: nothing more
 * is to be called on it but the output's ZBdropOut. ZBpngAbort gives up a
 * writer that is under way. One writer serves one thread; writers on
 * several threads do not share anything. */
#ifndef ORU_OUT_PNG_H
#define ORU_OUT_PNG_H

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "out/file.h"

#define ZBPNG_TOP_DOWN 0
#define ZBPNG_BOTTOM_UP 1

#define ZBPNG_ERR_NONE 0
#define ZBPNG_ERR_WRITE 1  /* the output failed, or the picture cannot be a PNG file */
#define ZBPNG_ERR_MEMORY 2 /* a buffer could not be had */
#define ZBPNG_ERR_USAGE 3  /* a row too many, or too few at the finish */

/* How hard the encoder compresses, from 0 (stored, not compressed) to 9
 * (smallest, slowest): zlib's level. From level 1 on, RGB and 8-bit rows
 * are filtered, each with the filter of the five that leaves the smallest
 * sum of differences, and compressed with zlib's strategy for filtered
 * data; 1- and 4-bit rows are not filtered. Read by every writer when it
 * starts: set it before any starts. On Windows the system's encoder keeps
 * its own settings. */
#define ZBPNG_MIN_LEVEL 0
#define ZBPNG_MAX_LEVEL 9
#define ZBPNG_DEFAULT_LEVEL 8
extern int ZBpngLevel;

/* How many pieces of a file the encoder compresses at a time, each on a
 * thread of its own (1: on the caller's thread only); the file's bytes are
 * the same whatever it is. Read by every writer when it starts. On Windows
 * the system's encoder keeps its own ways. */
extern int ZBpngThreads;

typedef struct ZBPNG {
    int error;    /* ZBPNG_ERR_* of the last failure */
    int bitCount; /* of the picture: 1, 4, 8, 16, 24 or 32 */
    int order;    /* ZBPNG_TOP_DOWN or ZBPNG_BOTTOM_UP */
    uint32_t width;
    uint32_t height;
    uint32_t rowsIn;    /* rows handed over so far */
    uint32_t xPerMeter; /* pHYs, in pixels per metre; 0 and 0: none */
    uint32_t yPerMeter;
    size_t packedSize; /* bytes of one row in the PNG file */
    BYTE *packed;      /* one packed row, or every row when bottom-up */
    void *encoder;     /* the platform's */
} ZBPNG;

/* Starts a PNG file of width x height pixels of bitCount bits in out->file.
 * colors holds colorCount entries (blue, green, red, reserved) for 1, 4
 * and 8 bits, 1 to 2^bitCount of them; it is not read for deeper ones. 1,
 * or 0 with png->error: a picture of no pixels (PNG has none such), a
 * depth of none of the above and a colour table of no or too many entries
 * are ZBPNG_ERR_WRITE. */
int ZBpngStart(ZBPNG *png, ZBOUT *out, uint32_t width, uint32_t height, int bitCount,
               const RGBQUAD *colors, uint32_t colorCount, int order);

/* The same, with the resolution of a BMP header (biXPelsPerMeter,
 * biYPelsPerMeter) as the file's pHYs chunk when either is above 0; one
 * that is not stands for the other (square pixels). */
int ZBpngStartWithResolution(ZBPNG *png, ZBOUT *out, uint32_t width, uint32_t height, int bitCount,
                             const RGBQUAD *colors, uint32_t colorCount, int order,
                             int32_t xPelsPerMeter, int32_t yPelsPerMeter);

/* The next row in the order chosen. 1, or 0 with png->error. */
int ZBpngRow(ZBPNG *png, const BYTE *row);

/* Writes what is left and the file's end into out->file and gives back
 * what the writer held. 1, or 0 with png->error (ZBPNG_ERR_USAGE when rows
 * are missing). */
int ZBpngFinish(ZBPNG *png);

/* Gives up a writer under way; nothing more is written. */
void ZBpngAbort(ZBPNG *png);

/* 1 when a picture of width x height pixels of bitCount bits can be a PNG
 * file (ZBpngStart would not refuse it as ZBPNG_ERR_WRITE for its size or
 * depth), 0 when not. */
int ZBpngFits(uint32_t width, uint32_t height, int bitCount);

#endif
