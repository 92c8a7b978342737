/* Making BIN files, for the tests, the fuzzer's seeds and the benchmarks:
 * the prefix and the run-length code. The header is PictureHeaderWrite's,
 * and the colour table is entries of blue, green, red, reserved. */
#ifndef ORU_CODEC_BINWRITE_H
#define ORU_CODEC_BINWRITE_H

#include <stddef.h>
#include <stdint.h>

/* The most bytes BinEncodeRle writes for size raw bytes: runs never grow,
 * literals stay one byte, and the end marker takes two. */
#define BIN_RLE_BOUND(size) ((size) + 2)

/* Codes the size bytes of raw: repeats of 3 or more bytes become FF v n
 * items (n up to 255, longer repeats split), other bytes stay literals, and
 * the end marker FF FF closes the data. Returns the bytes written to out;
 * 0 when raw holds the byte FF, which the code cannot express, or when room
 * is less than BIN_RLE_BOUND(size). */
size_t BinEncodeRle(const uint8_t *raw, size_t size, uint8_t *out, size_t room);

/* A prefix of length bytes (13 to 255) that leads to a header at offset
 * length: byte 12 holds length, the first four bytes are not 40 and the
 * other bytes are filler. 1, or 0 for a length outside 13 to 255. */
int BinPrefix(uint8_t *out, size_t length);

#endif
