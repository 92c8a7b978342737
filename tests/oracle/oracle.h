/* The independent checker (the oracle) that the fuzz targets and the
 * hardening and stream tests hold the program against: whether a
 * loaded record is consistent, whether a BMP file written by ZBsave is
 * well formed and agrees with the record, and whether the surface holds
 * exactly what the BIN file's bytes decode to.
 *
 * Each returns 1 when everything holds; otherwise 0 with a short reason in
 * why (why may be NULL). */
#ifndef ORU_TESTS_ORACLE_H
#define ORU_TESTS_ORACLE_H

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
 * its decoded pixel data followed by zero bytes. The run-length data is
 * decoded again through a small window: with splits 0 by the item-by-item
 * referee (BinRleDecodeItems) from the whole input, else by BinRleDecode in
 * pieces and windows of sizes drawn from splits as a seed. */
int CheckDecoded(const unsigned char *file, size_t size, const ZBIMAGE *image, unsigned long splits,
                 char *why, size_t whySize);

/* The file at binPath converted the viewer's way (LoadBin into a record
 * cleared as at the viewer's start, then ZBsave to bmpPath) and the
 * converter's streaming way (input chunks of chunk bytes, an output window
 * of windowSize bytes, to bmpPath too): both save the same bytes, or both
 * fail with the same text, the box or title the viewer shows. window is
 * the in-memory driver's test window; the record is released after. */
/* The resolution in the header of the BIN file at path into x and y, left
 * as they are when the file is no picture. */
void FileResolution(const char *path, LONG *x, LONG *y);

int CheckStreamMatches(HWND window, const char *binPath, const char *bmpPath, size_t chunk,
                       size_t windowSize, char *why, size_t whySize);

/* The same with PNG files: SaveReferencePng against the streaming path's
 * StreamWrite in PNG. */
int CheckStreamPngMatches(HWND window, const char *binPath, const char *pngPath, size_t chunk,
                          size_t windowSize, char *why, size_t whySize);

#endif
