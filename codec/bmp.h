/* Writing BMP files: the bytes of the headers for a picture, and the
 * conversion of 16-bit rows to the 24-bit rows the files carry instead.
 *
 *     0   file header, 14 bytes: "BM", the file's size (4), two reserved
 *         words of 0, the offset of the pixel rows (4)
 *     14  information header, 40 bytes, with a positive height: the rows
 *         run bottom-up
 *     54  colour table: 4 bytes an entry (blue, green, red, reserved)
 *         then the pixel rows, each padded to 32-bit words
 *
 * All fields are little-endian. Nothing here writes a file. */
#ifndef ORU_CODEC_BMP_H
#define ORU_CODEC_BMP_H

#include <stddef.h>
#include <stdint.h>

#include "codec/picture.h"

#define BMP_FILE_HEADER_SIZE 14
#define BMP_HEADERS_SIZE (BMP_FILE_HEADER_SIZE + PICTURE_HEADER_SIZE)
/* The most bytes a file has before its pixel rows: a full colour table. */
#define BMP_HEAD_MAX (BMP_HEADERS_SIZE + 4 * PICTURE_MAX_COLORS)

/* The colour-table entries a file with these header fields carries:
 * clrUsed, or the whole table of the depth when that is 0 and the depth is
 * 8 or less; never more than a table holds. */
uint32_t BmpColorCount(uint32_t clrUsed, uint32_t bitCount);

/* The 54 bytes of the file header and the information header of a file
 * whose colour table has colorCount entries and whose pixel rows take
 * info->sizeImage bytes; info is written as it stands. 1, or 0 when the
 * file's size does not fit in 32 bits. */
int BmpHeaders(const PictureHeader *info, uint32_t colorCount, uint8_t *bytes);

/* ---- The viewer's surface and the file saved from it ----
 * The viewer saves the surface's information header and colour table as
 * they stand, and the converter, which makes no surface, saves the same
 * bytes; these three give both the same values. */

/* The information header of the surface the viewer makes for a picture of
 * width x height pixels of depth bits: 40 bytes, one plane, uncompressed,
 * a height of -height for top-down rows, sizeImage the bytes of its rows (0
 * when a size is below 1 or the rows do not fit in 32 bits), clrUsed and
 * clrImportant the colour count of the depth (0 for a depth below 0). */
void BmpSurfaceInfo(int32_t width, int32_t height, int32_t depth, int topDown, PictureHeader *info);

/* What the palette of a 4- or 8-bit surface leaves in its colour table
 * (4 bytes an entry: blue, green, red, reserved): 1 in the reserved byte of
 * each of the depth's 16 or 256 entries, whose palette entries may be
 * animated. Tables of other depths are not touched. */
void BmpMarkPalette(uint8_t *table, uint32_t depth);

/* The bytes of a BMP file before its pixel rows, for a surface whose
 * information header is info, with the file's positive height, and whose
 * colour table is table: the file header, the information header, and as
 * many of the table's entries as BmpColorCount gives, reserved bytes as
 * they stand. A 16-bit surface gives the headers of its 24-bit file
 * (Bmp24From16) and no table. The count of bytes written to head (at most
 * BMP_HEAD_MAX), or 0 when the file's sizes do not fit in 32 bits. */
size_t BmpFileHead(const PictureHeader *info, const uint8_t *table, uint8_t *head);

/* The information header of the 24-bit file that stores a 16-bit picture
 * of the given header: 24 bits per pixel and the image size of its rows.
 * 1, or 0 when those sizes do not fit in 32 bits. */
int Bmp24From16(const PictureHeader *info16, PictureHeader *info24);

/* One row of width 16-bit pixels as 3 bytes each (blue, green, red); the
 * row's fill bytes are not written. */
void BmpRow16To24(const uint8_t *in, uint32_t width, uint8_t *out);

#endif
