/* The WIC decoder's core, free of COM and of any platform API, so that the
 * fuzz target and the native tests run the same code as the DLL: the
 * judgement of a file's start, the decoding of its pixel data into the
 * pixels of the converter's BMP file, and the copy of a rectangle of them.
 *
 * The pixels are held as the BMP file holds them: rows bottom-up, each
 * padded to 32-bit words; 1-, 4- and 8-bit pictures as indices into the BMP
 * file's colour table, 16-bit pictures turned into 24-bit rows as the writer
 * turns them, 24- and 32-bit pictures as stored. What the file's data does
 * not reach is 0, as in the converter's file. Nothing here reads a stream,
 * allocates or keeps state of its own. */
#ifndef ORU_WIC_WICBIN_H
#define ORU_WIC_WICBIN_H

#include <stddef.h>
#include <stdint.h>

#include "codec/bin.h"

/* The most bytes of pixels a decoder holds. A 60-byte file can ask for a
 * 4 GiB picture whose every byte past its data is 0; a thumbnailer taking
 * gigabytes for it would hurt, while 6000 x 4000 pixels of 24 bits take
 * 69 MiB. */
#define WICBIN_MAX_BYTES ((uint32_t)1 << 30)

/* Outcomes; the COM layer turns them into HRESULTs. */
#define WICBIN_OK 0
#define WICBIN_BADHEADER 1 /* a kind the reader does not take: WINCODEC_ERR_BADHEADER */
#define WICBIN_BADIMAGE 2  /* a broken file: WINCODEC_ERR_BADIMAGE */
#define WICBIN_MEMORY 3    /* over WICBIN_MAX_BYTES: E_OUTOFMEMORY */
#define WICBIN_ARG 4       /* a rectangle or stride CopyPixels cannot take: E_INVALIDARG */
#define WICBIN_SMALL 5     /* a buffer too small: WINCODEC_ERR_INSUFFICIENTBUFFER */
#define WICBIN_READ 6      /* the reader failed: its own error */

/* A picture as the decoder gives it. */
typedef struct WicBinFrame {
    BinPicture picture; /* what the reader's checks made of the file */
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerPixel;                /* of the pixels given: 1, 4, 8, 24 or 32 */
    uint32_t stride;                      /* bytes of one held row */
    uint32_t imageSize;                   /* bytes of the held pixels */
    uint32_t colorCount;                  /* entries of the palette: 2, 16, 256, or 0 */
    uint32_t palette[PICTURE_MAX_COLORS]; /* 0xAARRGGBB, opaque */
} WicBinFrame;

/* The verdict on a file of fileSize bytes whose first available bytes are
 * head (the whole file, or at least BIN_HEAD_MAX bytes): WICBIN_OK with
 * *frame filled in, or why it is refused. The kinds the viewer's reader
 * refuses (planes or compression above 1, a 40-byte header of 4 bits) and
 * depths no surface can have are WICBIN_BADHEADER; a file too short for
 * its header or colour table, too many colours, a width or height below 1
 * and sizes beyond 32 bits are WICBIN_BADIMAGE. */
int WicBinJudge(const uint8_t *head, size_t available, uint64_t fileSize, WicBinFrame *frame);

/* ---- Reading a file ----
 * The file is read through the caller's reader, which puts up to want
 * bytes from position on into data: 1 with *got (0 at the file's end), 0
 * when reading fails. */
typedef int (*WicBinReader)(void *context, uint64_t position, uint8_t *data, uint32_t want,
                            uint32_t *got);

/* The file's start: as much of it as the header can need. */
typedef struct WicBinHead {
    uint64_t size; /* of the whole file, as its owner says */
    uint8_t bytes[BIN_HEAD_MAX];
    uint32_t used;
} WicBinHead;

/* Reads the start of a file of size bytes and judges it (WicBinJudge), or
 * WICBIN_READ. A file that ends before its size while its start is read
 * holds less than its size says, and is judged on what it holds. */
int WicBinOpen(WicBinReader read, void *context, uint64_t size, WicBinHead *head,
               WicBinFrame *frame);

/* Decodes the pixel data of a file opened so into pixels (frame->imageSize
 * bytes, zeroed by the caller), reading the rest of the file chunkSize
 * bytes at a time into chunk. WICBIN_OK; WICBIN_READ; WICBIN_BADIMAGE when
 * the file ends before its size while its data is still wanted (cut short
 * while read, as the converter reports it). */
int WicBinDecodeFile(WicBinReader read, void *context, const WicBinHead *head,
                     const WicBinFrame *frame, uint8_t *pixels, uint8_t *chunk, uint32_t chunkSize);

/* Decoding the pixel data, which may come in pieces of any size. */
typedef struct WicBinDecode {
    const WicBinFrame *frame;
    uint8_t *pixels;      /* frame->imageSize bytes, zeroed by the caller */
    BinRle rle;           /* run-length data */
    uint32_t surfaceDone; /* plain data: bytes of the surface taken */
    uint8_t low;          /* 16 bits: the first byte of a pixel cut by a piece's end */
    int ended;
} WicBinDecode;

void WicBinDecodeStart(WicBinDecode *decode, const WicBinFrame *frame, uint8_t *pixels);

/* The next size bytes of the file's pixel data. 1 when the picture is
 * complete (the end marker, or a full surface) and needs no more. */
int WicBinDecodeFeed(WicBinDecode *decode, const uint8_t *data, size_t size);

/* The file's data has ended: a 16-bit pixel cut after its first byte is
 * that byte and a 0, as in the converter's zero-filled surface. */
void WicBinDecodeFinish(WicBinDecode *decode);

/* Whether WicBinCopy can take these arguments: WICBIN_OK, WICBIN_ARG for
 * a rectangle outside the picture (or negative), a stride shorter than a
 * row of the rectangle or no buffer, WICBIN_SMALL for a buffer that cannot
 * hold the rows. An empty rectangle is WICBIN_OK and copies nothing. */
int WicBinCheckCopy(const WicBinFrame *frame, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t stride, const uint8_t *out, size_t outSize);

/* The rectangle of width x height pixels at (x, y) from the top left, rows
 * top-down, stride bytes apart, into out of outSize bytes: each row from
 * its first byte, the leftmost pixel in the highest bits, the bits after
 * the rectangle's last pixel in its last byte 0. */
int WicBinCopy(const WicBinFrame *frame, const uint8_t *pixels, int32_t x, int32_t y, int32_t width,
               int32_t height, uint32_t stride, uint8_t *out, size_t outSize);

#endif
