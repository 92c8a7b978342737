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

/* The colour-table entries a file with these header fields carries:
 * clrUsed, or the whole table of the depth when that is 0 and the depth is
 * 8 or less; never more than a table holds. */
uint32_t BmpColorCount(uint32_t clrUsed, uint32_t bitCount);

/* The 54 bytes of the file header and the information header of a file
 * whose colour table has colorCount entries and whose pixel rows take
 * info->sizeImage bytes; info is written as it stands. 1, or 0 when the
 * file's size does not fit in 32 bits. */
int BmpHeaders(const PictureHeader *info, uint32_t colorCount, uint8_t *bytes);

/* The information header of the 24-bit file that stores a 16-bit picture
 * of the given header: 24 bits per pixel and the image size of its rows.
 * 1, or 0 when those sizes do not fit in 32 bits. */
int Bmp24From16(const PictureHeader *info16, PictureHeader *info24);

/* One row of width 16-bit pixels as 3 bytes each (blue, green, red); the
 * row's fill bytes are not written. */
void BmpRow16To24(const uint8_t *in, uint32_t width, uint8_t *out);

#endif
