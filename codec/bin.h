/* Reading BIN pictures. A BIN file is a bitmap without its file header:
 *
 *     [prefix]  optional, when the first four bytes are not 40: its length
 *               is the byte at offset 12, if that lies inside the file
 *     header    40 bytes, the fields of the information header
 *     colours   N entries of blue, green, red, reserved
 *     pixels    up to 8 bits per pixel, run-length coded:
 *                   b (not FF)   b once
 *                   FF v n       v, n times (n from 0 to 255)
 *                   FF FF        end of the data
 *               deeper pictures: the surface's bytes as they stand
 *
 * The pixels are the memory image of a bottom-up surface, rows padded to
 * 32-bit words, written from the surface's first byte without regard to
 * rows. Nothing here reads a file or allocates, and the decoder's state is
 * the caller's (BinRle): the caller hands over bytes and output room. */
#ifndef ORU_CODEC_BIN_H
#define ORU_CODEC_BIN_H

#include <stddef.h>
#include <stdint.h>

#include "codec/picture.h"

#define BIN_MAX_PREFIX 255
#define BIN_RLE_ESCAPE 0xFF

/* The most of a file's start that BinParse and the colour table need. */
#define BIN_HEAD_MAX (BIN_MAX_PREFIX + PICTURE_HEADER_SIZE + 4 * PICTURE_MAX_COLORS)

/* What BinParse makes of a file. */
typedef struct BinPicture {
    PictureHeader header;
    size_t headerOffset; /* where the header starts */
    uint32_t colorCount; /* entries of the file's colour table, at headerOffset + 40 */
    size_t pixelOffset;  /* where the pixel data starts */
    int runLength;       /* 1: the pixels are run-length coded */
    uint32_t rowSize;    /* of the surface the picture needs */
    uint32_t imageSize;  /* bytes of that surface */
} BinPicture;

/* BinParse's verdicts, in the order the checks are made. */
#define BIN_OK 0
#define BIN_SHORT 1  /* ends inside its header or its colour table */
#define BIN_TYPE 2   /* planes or compression above 1 */
#define BIN_DEPTH 3  /* a 40-byte header of 4 bits per pixel */
#define BIN_COLORS 4 /* more colours than a colour table holds */
#define BIN_SIZE 5   /* width or height below 1 */
#define BIN_LARGE 6  /* pixel memory beyond the 32-bit sizes of a bitmap */

/* The reader's title for a verdict other than BIN_OK, as a format: the
 * file's path goes in its "%s", and for BIN_DEPTH the depth goes in a "%d"
 * before it. NULL for BIN_OK and for numbers that are no verdict. */
const char *BinVerdictFormat(int verdict);

/* Where the header of a file of fileSize bytes starts, from its first
 * available bytes: at 0 when they begin with 40, else at the offset byte 12
 * holds when that is less than the file's size, else at 0. The header found
 * is not tested for 40 again. */
size_t BinHeaderOffset(const uint8_t *data, size_t available, uint64_t fileSize);

/* Tests a file of fileSize bytes whose first available bytes are data;
 * available is the whole file or at least BIN_HEAD_MAX bytes. Returns
 * BIN_OK with *picture filled in, or the first check that failed (the
 * fields read so far are filled in then too). A depth no surface can have
 * passes: making the surface is what refuses it. */
int BinParse(const uint8_t *data, size_t available, uint64_t fileSize, BinPicture *picture);

/* ---- Run-length data ----
 * A decoder in the manner of a stream inflater: the caller owns the state,
 * points in and out at what it has, and calls BinRleDecode until it returns
 * 1. The decoder stops where the input or the output room runs out and
 * resumes there, so the input may come in pieces of any size and the
 * output may be taken in windows of any size; decoding a whole file into a
 * whole surface is one call.
 *
 * The surface's size, given at the start, bounds the output: a run that
 * would pass its end is cut there, and the data ends when the surface is
 * full. Data that stops without its end marker, even inside an item, has
 * given what it decoded up to there.
 *
 * Away from the ends of the input and of the room, the decoder moves many
 * bytes at a time and may write up to 31 bytes past the output it has
 * reached; when it returns, those bytes of the room are 0. A zero-filled
 * surface therefore holds the decoded bytes followed by zeros. */

/* Where the decoder stands between two calls: what it will take next. */
typedef enum BinRleMode {
    BIN_RLE_ITEM,  /* the start of an item: a literal, or the escape */
    BIN_RLE_VALUE, /* the escape taken; its run's value, or a second escape (the end) */
    BIN_RLE_COUNT, /* escape and value (runValue) taken; the run's count */
    BIN_RLE_RUN,   /* a run cut by the room: runLeft bytes of runValue to write */
    BIN_RLE_END    /* the end marker taken, or the surface full: nothing more */
} BinRleMode;

typedef struct BinRle {
    const uint8_t *in; /* next input byte */
    size_t inLeft;     /* input bytes from in on */
    uint8_t *out;      /* next output byte */
    size_t outLeft;    /* output room from out on */

    /* The decoder's own; set by BinRleStart. */
    BinRleMode mode;
    uint32_t surfaceLeft; /* bytes the surface can still take */
    uint32_t runLeft;     /* BIN_RLE_RUN: bytes of the run not yet written */
    uint8_t runValue;     /* BIN_RLE_COUNT and BIN_RLE_RUN: the run's value */
} BinRle;

/* A decoder for a surface of surfaceSize bytes; in and out still to set. */
void BinRleStart(BinRle *rle, uint32_t surfaceSize);

/* Decodes as far as the input and the room allow, advancing in, inLeft,
 * out and outLeft. 1 when the data has ended (the end marker, or a full
 * surface); 0 when it needs more input or more room. */
int BinRleDecode(BinRle *rle);

/* The same decoding one item and one literal at a time throughout, never
 * many bytes at once: slower, and the referee that BinRleDecode is held
 * against (the fuzz target and the tests). Every result, the state left
 * and the bytes written are BinRleDecode's. */
int BinRleDecodeItems(BinRle *rle);

#endif
