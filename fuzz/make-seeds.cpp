/* Writes the fuzzer's seed corpus: small valid BIN files of every depth the
 * reader takes, with and without a prefix, into the folder given.
 *
 *   make-seeds DIR
 *
 * The seeds are made here rather than kept as files so that they follow
 * the format as this code states it. */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

static void Put16(Bytes &out, unsigned int v)
{
    out.push_back((unsigned char)(v & 0xFF));
    out.push_back((unsigned char)((v >> 8) & 0xFF));
}

static void Put32(Bytes &out, unsigned long v)
{
    Put16(out, (unsigned int)(v & 0xFFFF));
    Put16(out, (unsigned int)((v >> 16) & 0xFFFF));
}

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

static unsigned long long RowBytes(long width, unsigned int depth)
{
    return ((unsigned long long)width * depth + 31) / 32 * 4;
}

/* Raw bytes for the surface: rows with runs and literals, never 0xFF. */
static Bytes Pixels(const Seed &seed)
{
    size_t size = (size_t)(RowBytes(seed.width, seed.depth) * (unsigned long long)seed.height);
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
    Bytes out;
    size_t i = 0;
    while (i < raw.size()) {
        size_t n = 1;
        while (i + n < raw.size() && raw[i + n] == raw[i] && n < 255)
            n++;
        if (n >= 3) {
            out.push_back(0xFF);
            out.push_back(raw[i]);
            out.push_back((unsigned char)n);
        } else {
            out.insert(out.end(), raw.begin() + (long)i, raw.begin() + (long)(i + n));
        }
        i += n;
    }
    /* A run of count 0 writes nothing; one keeps that path in the corpus. */
    out.push_back(0xFF);
    out.push_back(0x08);
    out.push_back(0x00);
    if (endMarker) {
        out.push_back(0xFF);
        out.push_back(0xFF);
    }
    return out;
}

static Bytes Build(const Seed &seed)
{
    Bytes out;
    for (unsigned int i = 0; i < seed.prefix; i++)
        out.push_back(i == 12 ? (unsigned char)seed.prefix : (unsigned char)(0xA0 + i));
    Put32(out, seed.biSize);
    Put32(out, (unsigned long)seed.width);
    Put32(out, (unsigned long)seed.height);
    Put16(out, 1);
    Put16(out, seed.depth);
    Put32(out, seed.compression);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, seed.clrUsed);
    Put32(out, 0);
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
