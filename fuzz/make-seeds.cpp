/* Writes the fuzzer's seed corpus: small valid BIN files of every depth the
 * reader takes, with and without a prefix, into the folder given.
 *
 *   make-seeds DIR
 *
 * The seeds are made here rather than kept as files so that they follow
 * the format as this code states it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/binwrite.h"
#include "codec/picture.h"

typedef std::vector<unsigned char> Bytes;

struct Seed {
    const char *name;
    unsigned int prefix;  /* bytes before the header; byte 12 holds the count */
    unsigned long biSize; /* 40, or another value the reader still reads */
    long width;
    long height;
    unsigned int depth;
    unsigned long compression;
    unsigned long clrUsed;
    int endMarker; /* run-length data ends with FF FF */
    int trailing;  /* bytes after the end marker or the plain data */
    int longRuns;  /* runs of up to 255 bytes and long literal stretches */
};

/* Raw bytes for the surface: rows with runs and literals, never 0xFF. */
static Bytes Pixels(const Seed &seed)
{
    uint32_t rowSize = 0;
    uint32_t size = 0;
    PictureImageSize((uint32_t)seed.width, (uint32_t)seed.height, seed.depth, &rowSize, &size);
    Bytes raw(size);
    for (size_t i = 0; i < size; i++) {
        if (seed.longRuns)
            raw[i] = (unsigned char)(i % 700 < 300 ? 0x42 + i / 700 : (i * 37 + 11) % 255);
        else
            raw[i] = (unsigned char)((i / 5) % 3 == 0 ? 7 : (i * 37 + 11) % 255);
    }
    return raw;
}

static Bytes RunLength(const Bytes &raw, int endMarker)
{
    Bytes out(BIN_RLE_BOUND(raw.size()));
    size_t n = BinEncodeRle(raw.data(), raw.size(), out.data(), out.size());
    if (n == 0) {
        fprintf(stderr, "make-seeds: a seed's pixels hold FF, which the code cannot express\n");
        exit(1);
    }
    /* A run of count 0 writes nothing; one keeps that path in the corpus,
     * before the end marker or in its place. */
    out.resize(n - 2);
    out.insert(out.end(), {0xFF, 0x08, 0x00});
    if (endMarker)
        out.insert(out.end(), {0xFF, 0xFF});
    return out;
}

static Bytes Build(const Seed &seed)
{
    Bytes out(seed.prefix + PICTURE_HEADER_SIZE);
    if (seed.prefix != 0)
        BinPrefix(out.data(), seed.prefix);
    PictureHeader header = {(uint32_t)seed.biSize,
                            (int32_t)seed.width,
                            (int32_t)seed.height,
                            1,
                            (uint16_t)seed.depth,
                            (uint32_t)seed.compression,
                            0,
                            0,
                            0,
                            (uint32_t)seed.clrUsed,
                            0};
    PictureHeaderWrite(&header, out.data() + seed.prefix);
    /* The colour table follows the first 40 bytes whatever biSize says. */
    unsigned long colours = 0;
    if (seed.depth <= 8)
        colours = seed.clrUsed != 0 ? seed.clrUsed : 1UL << seed.depth;
    for (unsigned long i = 0; i < colours; i++) {
        out.push_back((unsigned char)(i * 3));
        out.push_back((unsigned char)(255 - i));
        out.push_back((unsigned char)(i ^ 0x5A));
        out.push_back(0);
    }
    Bytes raw = Pixels(seed);
    Bytes data = seed.depth <= 8 ? RunLength(raw, seed.endMarker) : raw;
    out.insert(out.end(), data.begin(), data.end());
    for (int i = 0; i < seed.trailing; i++)
        out.push_back((unsigned char)(0x30 + i));
    return out;
}

static const Seed seeds[] = {
    {"depth1", 0, 40, 33, 2, 1, 0, 0, 1, 0},
    {"depth1-prefix", 16, 40, 9, 3, 1, 0, 2, 1, 0},
    {"depth8", 0, 40, 3, 2, 8, 0, 0, 1, 2},
    {"depth8-prefix", 16, 40, 5, 4, 8, 0, 0, 1, 0},
    {"depth8-prefix255", 255, 40, 2, 2, 8, 0, 0, 1, 0},
    {"depth8-16colours", 0, 40, 7, 3, 8, 1, 16, 1, 0},
    {"depth8-no-end", 0, 40, 6, 2, 8, 0, 4, 0, 0},
    {"depth4-header52", 16, 52, 6, 3, 4, 0, 0, 1, 0},
    {"depth16", 0, 40, 3, 2, 16, 0, 0, 0, 0},
    {"depth16-prefix", 20, 40, 5, 3, 16, 0, 0, 0, 1},
    {"depth24", 0, 40, 3, 3, 24, 0, 5, 0, 0},
    {"depth24-prefix", 16, 40, 1, 1, 24, 0, 0, 0, 3},
    {"depth32", 0, 40, 2, 2, 32, 1, 0, 0, 0},
    {"depth32-prefix", 24, 40, 3, 1, 32, 0, 0, 0, 0},
    /* Large enough for the decoder's word-at-a-time path, away from both
     * ends of the data and of the surface. */
    {"depth8-large", 0, 40, 64, 40, 8, 0, 16, 1, 0, 1},
    {"depth1-large", 16, 40, 300, 20, 1, 0, 0, 1, 0, 1},
    {"depth4-large", 16, 52, 150, 20, 4, 0, 0, 0, 0, 1},
};

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make-seeds DIR\n");
        return 2;
    }
    for (const Seed &seed : seeds) {
        std::string path = std::string(argv[1]) + "/" + seed.name + ".BIN";
        Bytes bytes = Build(seed);
        FILE *file = fopen(path.c_str(), "wb");
        if (file == NULL || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            fclose(file) != 0) {
            fprintf(stderr, "make-seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
