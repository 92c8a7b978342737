// The run-length decoder alone, in memory, against memcpy of the same bytes
// in the same run: each picture's data is decoded through a 256 KiB output
// window (as the converter takes it), and its decoded surface is copied
// through the same window; the two take turns, and the medians and their
// ratio are printed, for each form of the fast path (codec/binfast.cpp) and
// for the item-by-item referee.
//   oru-bench-decode [ROUNDS]
// Pictures, 6000 x 4000 at 8 bits per pixel:
//   noisy    runs of 1 to 40 pixels of one value; one piece in ten is a
//            single pixel of noise instead
//   speckle  the same runs, with one pixel in ten replaced by noise
//   bench    the benchmark's picture: runs of 3 to 100 and literal
//            stretches of 1 to 100 taking turns (MixedSurface8)
//   smooth   runs of 50 to 250 pixels
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "codec/bin.h"
#include "codec/binfast.h"
#include "picture.h"

#define WINDOW (256 * 1024)

static double NowNs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

#define NO_NOISE 0
#define NOISE_PIECES 1 /* one piece in ten is a single pixel instead of a run */
#define NOISE_PIXELS 2 /* one pixel in ten, anywhere, is replaced */

// Runs of shortest to longest pixels of one value, with noise as above.
static Bytes RunSurface(size_t size, uint32_t seed, int shortest, int longest, int noise)
{
    Bytes surface(size);
    uint32_t state = seed;
    size_t i = 0;
    while (i < size) {
        size_t length = (size_t)shortest + NextRandom(&state) % (uint32_t)(longest - shortest + 1);
        if (noise == NOISE_PIECES && NextRandom(&state) % 10 == 0)
            length = 1;
        uint8_t value = (uint8_t)(NextRandom(&state) % 255);
        for (size_t k = 0; k < length && i < size; k++, i++)
            surface[i] = noise == NOISE_PIXELS && NextRandom(&state) % 10 == 0
                             ? (uint8_t)(NextRandom(&state) % 255)
                             : value;
    }
    return surface;
}

static Bytes Encode(const Bytes &surface)
{
    Bytes code(BIN_RLE_BOUND(surface.size()));
    code.resize(BinEncodeRle(surface.data(), surface.size(), code.data(), code.size()));
    return code;
}

static uint8_t window[WINDOW];

typedef int (*DecodeFunction)(BinRle *rle);

// Decodes the whole data through the window; the bytes produced.
static size_t DecodeAll(DecodeFunction decode, const Bytes &code, size_t surfaceSize)
{
    BinRle rle;
    size_t total = 0;
    BinRleStart(&rle, (uint32_t)surfaceSize);
    rle.in = code.data();
    rle.inLeft = code.size();
    for (;;) {
        rle.out = window;
        rle.outLeft = WINDOW;
        int ended = decode(&rle);
        total += (size_t)(rle.out - window);
        if (ended)
            break;
    }
    return total;
}

static void CopyAll(const Bytes &surface)
{
    for (size_t at = 0; at < surface.size(); at += WINDOW) {
        size_t n = std::min((size_t)WINDOW, surface.size() - at);
        memcpy(window, surface.data() + at, n);
        __asm__ __volatile__("" : : "r"(window) : "memory");
    }
}

static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 15;
    if (rounds < 7)
        rounds = 7;
    size_t size = BenchRowSize(BENCH_WIDTH, 8) * BENCH_HEIGHT;
    struct Picture {
        const char *name;
        Bytes surface;
    } pictures[] = {
        {"noisy", RunSurface(size, 4242, 1, 40, NOISE_PIECES)},
        {"speckle", RunSurface(size, 4242, 1, 40, NOISE_PIXELS)},
        {"bench", MixedSurface8(BENCH_WIDTH, BENCH_HEIGHT)},
        {"smooth", RunSurface(size, 99, 50, 250, NO_NOISE)},
    };
    printf("6000 x 4000 at 8 bits, %d KiB window, median of %d rounds taking turns; ms, and\n"
           "the speed as a fraction of memcpy's in brackets\n",
           WINDOW / 1024, rounds);
    printf("  %-8s %8s %7s %15s %15s %15s %15s\n", "picture", "data MiB", "memcpy", "widest form",
           "SSE2 form", "word form", "item by item");
    static const int forms[] = {BIN_FAST_WIDEST, BIN_FAST_SSE2, BIN_FAST_WORDS, -1};
    for (Picture &picture : pictures) {
        Bytes code = Encode(picture.surface);
        if (code.empty() || DecodeAll(BinRleDecode, code, size) != size ||
            DecodeAll(BinRleDecodeItems, code, size) != size) {
            fprintf(stderr, "oru-bench-decode: %s does not decode to its size\n", picture.name);
            return 1;
        }
        std::vector<double> copy, times[4];
        for (int i = 0; i < rounds; i++) {
            double t0 = NowNs();
            CopyAll(picture.surface);
            copy.push_back(NowNs() - t0);
            for (int f = 0; f < 4; f++) {
                binFastForm = forms[f] < 0 ? BIN_FAST_WIDEST : forms[f];
                double t1 = NowNs();
                DecodeAll(forms[f] < 0 ? BinRleDecodeItems : BinRleDecode, code, size);
                times[f].push_back(NowNs() - t1);
            }
            binFastForm = BIN_FAST_WIDEST;
        }
        double c = Median(copy);
        printf("  %-8s %8.2f %7.2f", picture.name, code.size() / 1048576.0, c / 1e6);
        for (int f = 0; f < 4; f++) {
            double t = Median(times[f]);
            printf(" %7.2f (%.2f)", t / 1e6, c / t);
        }
        printf("\n");
    }
    return 0;
}
