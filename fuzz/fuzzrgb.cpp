#include "fuzz/fuzzrgb.h"

#include <string.h>

#include "codec/rgb.h"

/* The colours of the surface decoded in one call, top-down. */
std::vector<uint8_t> FuzzReference(const uint8_t *data, size_t size, const BinPicture *p)
{
    std::vector<uint8_t> surface(p->imageSize, 0);
    std::vector<uint8_t> rgb;
    PictureRgbTable table;
    uint32_t width = (uint32_t)p->header.width;
    uint32_t height = (uint32_t)p->header.height;

    if (p->runLength) {
        BinRle rle;
        BinRleStart(&rle, p->imageSize);
        rle.in = data + p->pixelOffset;
        rle.inLeft = size - p->pixelOffset;
        rle.out = surface.data();
        rle.outLeft = p->imageSize;
        BinRleDecode(&rle);
    } else {
        size_t length = size - p->pixelOffset;
        if (length > p->imageSize)
            length = p->imageSize;
        memcpy(surface.data(), data + p->pixelOffset, length);
    }
    PictureRgbTableFrom(data + p->headerOffset + PICTURE_HEADER_SIZE, p->colorCount, &table);
    rgb.resize(3 * (size_t)width * height);
    for (uint32_t y = 0; y < height; y++)
        PictureRowRgb(surface.data() + (size_t)(height - 1 - y) * p->rowSize, width,
                      p->header.bitCount, &table, rgb.data() + 3 * (size_t)width * y);
    return rgb;
}

/* The rounded average of each box of rgb (width x height, top-down) in a
 * picture of outWidth x outHeight. */
std::vector<uint8_t> FuzzShrunk(const std::vector<uint8_t> &rgb, uint32_t width, uint32_t height,
                                uint32_t outWidth, uint32_t outHeight)
{
    std::vector<uint64_t> sums(3 * (size_t)outWidth * outHeight, 0);
    std::vector<uint64_t> counts((size_t)outWidth * outHeight, 0);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            size_t box = (size_t)((uint64_t)y * outHeight / height) * outWidth +
                         (size_t)((uint64_t)x * outWidth / width);
            for (int c = 0; c < 3; c++)
                sums[3 * box + c] += rgb[3 * ((size_t)y * width + x) + c];
            counts[box]++;
        }
    std::vector<uint8_t> out(sums.size());
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (uint8_t)((sums[i] + counts[i / 3] / 2) / counts[i / 3]);
    return out;
}
