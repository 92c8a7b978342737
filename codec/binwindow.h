/* Run-length data decoded through an output window: the loop that every
 * caller of BinRleDecode shares, whatever it does with the bytes.
 *
 * The window is the caller's memory. The decoding fills it from used on;
 * when it is full the caller's full takes its bytes and says how many stay
 * at its start. When the input is used up the caller's more gives the next
 * piece, or, for a caller that is handed its input in pieces (a loader fed
 * by its host), the decoding returns to wait for the next one.
 *
 * A decoder call that neither takes input nor gives output, while both
 * are left, would be repeated for ever: it is taken as the input being
 * used up, and the decoding returns without asking for more. */
#ifndef ORU_CODEC_BINWINDOW_H
#define ORU_CODEC_BINWINDOW_H

#include <stddef.h>
#include <stdint.h>

#include "codec/bin.h"

typedef struct BinWindow BinWindow;

struct BinWindow {
    BinRle *rle;                /* the decoder's state; rle->in and rle->inLeft the input */
    int (*decode)(BinRle *rle); /* BinRleDecode; the tests put in others */
    uint8_t *data;              /* the window */
    size_t size;                /* its bytes */
    size_t used;                /* bytes of it filled; the decoding goes on from there */
    /* The window is full: takes its bytes and sets used to those that stay
     * at its start, fewer than size. 0 stops the decoding. When NULL, the
     * decoding returns BIN_WINDOW_FULL instead. */
    int (*full)(BinWindow *window);
    /* The input is used up: points rle->in and rle->inLeft at the next
     * piece, inLeft 0 at the end of the data. 0 stops the decoding. When
     * NULL, the decoding returns BIN_WINDOW_INPUT instead. */
    int (*more)(BinWindow *window);
    void *context; /* the caller's, for full and more */
};

/* What BinWindowDecode stopped at. */
#define BIN_WINDOW_ENDED 0 /* the data has ended: its end marker, or a full surface */
#define BIN_WINDOW_FULL 1  /* the window is full, and there is no full */
/* The input is used up (or a call made no progress), and there is no more
 * or it had nothing left to give. */
#define BIN_WINDOW_INPUT 2
#define BIN_WINDOW_STOPPED 3 /* full or more returned 0 */

/* A window of size bytes at data, empty, for the decoder state rle (whose
 * input the caller sets), decoded with BinRleDecode; no full, no more. */
void BinWindowStart(BinWindow *window, BinRle *rle, uint8_t *data, size_t size);

/* Decodes until the data ends, or the window is full or the input used up
 * with no one to hand it to. BIN_WINDOW_*; used and the decoder's state are
 * where it stopped, so a later call goes on from there. */
int BinWindowDecode(BinWindow *window);

/* The data has ended inside a row: of the used bytes at data, in rows of
 * rowSize bytes, the rest of the last row is zeroed, as the rest of a
 * surface is. The bytes of whole rows that makes. */
size_t BinWindowEndRow(uint8_t *data, size_t used, size_t rowSize);

#endif
