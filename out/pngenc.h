/* What the PNG writer asks of the platform's encoder (png-zlib.cpp on
 * Linux, png-wic.cpp on Windows). The writer hands over rows top-down,
 * packed as the file has them: indexes at the picture's bit depth, the
 * last byte's unused bits 0, or 3 bytes a pixel in the order the encoder
 * names. */
#ifndef ORU_OUT_PNGENC_H
#define ORU_OUT_PNGENC_H

#include <stdio.h>

#include "out/png.h"

/* 1 when the encoder takes red, green, blue; 0 for blue, green, red. */
extern const int PngEncoderRgb;

/* Starts the file for png's width, height and bitCount in file, with the
 * colour table for indexed pictures; sets png->encoder. 1, or 0 with
 * png->error set and nothing held. */
int PngEncoderStart(ZBPNG *png, FILE *file, const RGBQUAD *colors, uint32_t colorCount);

/* The next row from the top, png->packedSize bytes. 1, or 0 with
 * png->error set. */
int PngEncoderRow(ZBPNG *png, const BYTE *packed);

/* After the last row: the file's end. 1, or 0 with png->error set. */
int PngEncoderEnd(ZBPNG *png);

/* Gives back what the encoder holds; png->encoder becomes NULL. */
void PngEncoderFree(ZBPNG *png);

#endif
