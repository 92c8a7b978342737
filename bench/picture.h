/* The benchmark's pictures, made on the spot: an 8-bit picture of runs and
 * literal stretches in turn, and a 24-bit picture of noise, written as BIN
 * files, and the 8-bit one also as a run-length coded (RLE8) BMP file for
 * tools that cannot read BIN files. */
#ifndef ORU_BENCH_PICTURE_H
#define ORU_BENCH_PICTURE_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "codec/binwrite.h"
#include "codec/bmp.h"
#include "codec/picture.h"

#define BENCH_WIDTH 6000
#define BENCH_HEIGHT 4000

typedef std::vector<uint8_t> Bytes;

/* A fixed generator, so every run measures the same picture. */
static inline uint32_t NextRandom(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

static inline size_t BenchRowSize(int width, int bitCount)
{
    uint32_t rowSize = 0;
    PictureRowSize((uint32_t)width, (uint32_t)bitCount, &rowSize);
    return rowSize;
}

/* Surface bytes of the 8-bit picture, rows bottom-up: runs of 3 to 100
 * bytes and stretches of 1 to 100 distinct bytes take turns, so about half
 * the pixels are runs. No byte is 0xFF, which the BIN code cannot hold. */
static inline Bytes MixedSurface8(int width, int height)
{
    Bytes surface(BenchRowSize(width, 8) * (size_t)height);
    uint32_t state = 12345;
    size_t i = 0;
    while (i < surface.size()) {
        size_t length = 1 + NextRandom(&state) % 100;
        uint8_t value = (uint8_t)(NextRandom(&state) % 255);
        int run = (NextRandom(&state) & 1) != 0;
        if (run && length < 3)
            length = 3;
        for (size_t k = 0; k < length && i < surface.size(); k++, i++) {
            surface[i] = value;
            if (!run)
                value = (uint8_t)((value + 1 + NextRandom(&state) % 200) % 255);
        }
    }
    return surface;
}

static inline Bytes NoiseSurface(size_t size)
{
    Bytes surface(size);
    uint32_t state = 777;
    for (size_t i = 0; i < size; i++)
        surface[i] = (uint8_t)NextRandom(&state);
    return surface;
}

/* Surface bytes of a 24-bit picture like a photograph's: gradients that
 * bend across the picture, and with noise > 0 each byte moved by up to
 * that much either way, as a camera's sensor noise would. */
static inline Bytes PhotoSurface24(int width, int height, int noise)
{
    size_t rowSize = BenchRowSize(width, 24);
    Bytes surface(rowSize * (size_t)height);
    uint32_t state = 4242;
    for (int y = 0; y < height; y++) {
        uint8_t *row = &surface[(size_t)y * rowSize];
        for (int x = 0; x < width; x++) {
            int base[3] = {255 * x / width, 255 * y / height,
                           (int)(127 + 127 * ((x / 7 + y / 5) % 512 - 256) / 256.0)};
            for (int c = 0; c < 3; c++) {
                int v = base[c];
                if (noise > 0)
                    v += (int)(NextRandom(&state) % (uint32_t)(2 * noise + 1)) - noise;
                row[3 * x + c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return surface;
}

/* Surface bytes of a 24-bit picture of runs: each row is cut into runs of 1
 * to 64 pixels of one random colour, with noise of up to noise levels
 * either way in every byte; a row has nothing in common with the one
 * below, so PNG's Up filter does not help it. */
static inline Bytes RunsSurface24(int width, int height, int noise)
{
    size_t rowSize = BenchRowSize(width, 24);
    Bytes surface(rowSize * (size_t)height);
    uint32_t state = 777;
    for (int y = 0; y < height; y++) {
        uint8_t *row = &surface[(size_t)y * rowSize];
        int x = 0;
        while (x < width) {
            int length = 1 + (int)(NextRandom(&state) % 64);
            uint32_t colour = NextRandom(&state);
            for (int k = 0; k < length && x < width; k++, x++) {
                for (int c = 0; c < 3; c++) {
                    int v = (int)((colour >> (8 * c)) & 0xFF);
                    if (noise > 0)
                        v += (int)(NextRandom(&state) % (uint32_t)(2 * noise + 1)) - noise;
                    row[3 * x + c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
    }
    return surface;
}

/* The 40-byte information header. */
static inline void PutInfo(Bytes *out, int width, int height, int bitCount, uint32_t compression,
                           uint32_t sizeImage, uint32_t colors)
{
    PictureHeader header = {40, width, height, 1, (uint16_t)bitCount, compression, sizeImage,
                            0,  0,     colors, 0};
    size_t at = out->size();
    out->resize(at + PICTURE_HEADER_SIZE);
    PictureHeaderWrite(&header, out->data() + at);
}

static inline void PutPalette(Bytes *out)
{
    for (int i = 0; i < 256; i++) {
        out->push_back((uint8_t)i);
        out->push_back((uint8_t)(255 - i));
        out->push_back((uint8_t)(i * 3));
        out->push_back(0);
    }
}

/* An 8-bit BIN file: header, 256 colours, the run-length coded pixels. */
static inline Bytes Bin8(int width, int height, const Bytes &surface)
{
    Bytes out;
    PutInfo(&out, width, height, 8, 0, 0, 0);
    PutPalette(&out);
    size_t at = out.size();
    out.resize(at + BIN_RLE_BOUND(surface.size()));
    size_t n = BinEncodeRle(surface.data(), surface.size(), out.data() + at, out.size() - at);
    out.resize(at + n);
    return out;
}

/* A BIN file of more than 8 bits per pixel: the surface bytes as they are. */
static inline Bytes BinPlain(int width, int height, int bitCount, const Bytes &surface)
{
    Bytes out;
    PutInfo(&out, width, height, bitCount, 0, 0, 0);
    out.insert(out.end(), surface.begin(), surface.end());
    return out;
}

/* The same 8-bit picture as a BMP file in the RLE8 code: per row, runs as
 * (count, value), stretches of 3 or more odd bytes in absolute mode
 * (0, count, bytes, padded to 16 bits), 0 0 at each row's end, 0 1 at the
 * end of the picture. */
static inline Bytes BmpRle8(int width, int height, const Bytes &surface)
{
    size_t rowSize = BenchRowSize(width, 8);
    Bytes code;
    for (int y = 0; y < height; y++) {
        const uint8_t *row = &surface[(size_t)y * rowSize];
        int x = 0;
        while (x < width) {
            int n = 1;
            while (x + n < width && row[x + n] == row[x] && n < 255)
                n++;
            if (n >= 2) {
                code.push_back((uint8_t)n);
                code.push_back(row[x]);
                x += n;
                continue;
            }
            /* A stretch ends where a run of two begins. */
            int m = 1;
            while (x + m < width && m < 255 && !(x + m + 1 < width && row[x + m] == row[x + m + 1]))
                m++;
            if (m < 3) {
                for (int k = 0; k < m; k++) {
                    code.push_back(1);
                    code.push_back(row[x + k]);
                }
            } else {
                code.push_back(0);
                code.push_back((uint8_t)m);
                code.insert(code.end(), row + x, row + x + m);
                if (m & 1)
                    code.push_back(0);
            }
            x += m;
        }
        code.push_back(0);
        code.push_back(y + 1 < height ? 0 : 1);
    }

    PictureHeader info = {40, width, height, 1, 8, 1, (uint32_t)code.size(), 0, 0, 256, 0};
    Bytes out(BMP_HEADERS_SIZE);
    BmpHeaders(&info, 256, out.data());
    PutPalette(&out);
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

static inline bool WriteBytes(const std::string &path, const Bytes &data)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
    return fclose(file) == 0 && ok;
}

#endif
