/* The run-length decoder's fast path, for codec/bin.cpp only: whole items
 * many bytes at a time, far from the ends of the input and of the room. */
#ifndef ORU_CODEC_BINFAST_H
#define ORU_CODEC_BINFAST_H

#include <stddef.h>
#include <stdint.h>

/* Input the fast path may read from the start of an item: the bitmap
 * words it looks for the next escape in, and the run after it. */
#define BIN_FAST_IN 192
/* Room it may use from the start of an item: a literal stretch as long as
 * the bitmap words it looks at (128 bytes), then a run of 255. */
#define BIN_FAST_OUT (128 + 255)
/* Bytes past the output reached that it may have written on return. */
#define BIN_FAST_OVERRUN 31

/* The form the fast path takes: the widest the processor has, or one
 * narrower for the tests and the benchmark to hold against the others. A
 * form the processor lacks gives way to the next narrower one. */
#define BIN_FAST_WIDEST 0
#define BIN_FAST_SSE2 1
#define BIN_FAST_WORDS 2
extern int binFastForm;

/* Decodes whole items from *in into *out while at least BIN_FAST_IN input
 * bytes and BIN_FAST_OUT bytes of room are left; the conditions are at the
 * top of its definition. 1 when it took the end marker, else 0. */
int BinRleFast(const uint8_t **in, const uint8_t *inEnd, uint8_t **out, uint8_t *outEnd);

#endif
