/* What the fuzz targets of the loaders hold their pictures against: the
 * colours of the surface the codec decodes from the whole file in one call
 * (the surface the reader makes), and their averages at a smaller size. */
#ifndef ORU_FUZZ_FUZZRGB_H
#define ORU_FUZZ_FUZZRGB_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "codec/bin.h"

/* The colours of the surface of the file data (size bytes, which BinParse
 * made p of) decoded in one call, rows top-down, 3 bytes a pixel. */
std::vector<uint8_t> FuzzReference(const uint8_t *data, size_t size, const BinPicture *p);

/* The rounded average of each box of rgb (width x height, top-down) in a
 * picture of outWidth x outHeight: row y in box row y x outHeight / height,
 * and so for columns. */
std::vector<uint8_t> FuzzShrunk(const std::vector<uint8_t> &rgb, uint32_t width, uint32_t height,
                                uint32_t outWidth, uint32_t outHeight);

#endif
