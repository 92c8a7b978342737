/* Checks shared by the fuzz harness and the hardening tests: whether a
 * loaded record is consistent, whether a BMP file written by ZBsave is
 * well formed and agrees with the record, and whether the surface holds
 * exactly what the BIN file's bytes decode to.
 *
 * Each returns 1 when everything holds; otherwise 0 with a short reason in
 * why (why may be NULL). */
#ifndef ORU_FUZZCHECK_H
#define ORU_FUZZCHECK_H

#include <stddef.h>

#include "zb/zb.h"

/* A record after LoadBin returned 1: a picture of a surface depth with its
 * objects, info describing exactly the pixel memory. */
int CheckRecord(const ZBIMAGE *image, char *why, size_t whySize);

/* A BMP file on its own: the sizes in its headers agree with its length,
 * the colour table count with its depth, the pixel rows lie inside it. */
int CheckBmp(const unsigned char *file, size_t size, char *why, size_t whySize);

/* The BMP file ZBsave wrote for image (already passed CheckBmp): its size,
 * depth, colour table and, except for 16-bit pictures, its pixels equal the
 * record's. */
int CheckBmpMatches(const unsigned char *file, size_t size, const ZBIMAGE *image, char *why,
                    size_t whySize);

/* The BIN file that loaded into image: the record's geometry comes from its
 * header, the first colours from its colour table, and the pixel memory is
 * its decoded pixel data followed by zero bytes. */
int CheckDecoded(const unsigned char *file, size_t size, const ZBIMAGE *image, char *why,
                 size_t whySize);

/* Where the reader takes the header of a file of size bytes to start: at 0
 * when the file begins with 40, else at the offset byte 12 holds when that
 * lies inside the file, else at 0. */
size_t BinHeaderAt(const unsigned char *file, size_t size);

/* The bytes of a surface row of width pixels of depth bits, 0 when it does
 * not fit in 32 bits. */
unsigned long long RowBytes(unsigned long long width, unsigned int depth);

#endif
