// Writes the benchmark's pictures into a folder, for bench/compare.sh:
// pic8.BIN, the same picture as an RLE8 BMP file, pic8-rle8.BMP, and the
// 24-bit picture pic24.BIN. Given a width and a height, it writes pictures
// of that size instead, for bench/stream.sh: pic8-WxH.BIN and
// pic24-WxH.BIN. Given "photo", the 24-bit pictures like a photograph's
// for bench/png-settings.sh: pic24-smooth.BIN and pic24-noisy.BIN. Given
// "photo WIDTH HEIGHT", the four pictures of bench/png-peers.sh at that
// size: pic8.BIN, pic24-noisy.BIN, pic24-smooth.BIN and pic24-runs.BIN.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "picture.h"

int main(int argc, char **argv)
{
    bool photo = argc >= 3 && std::string(argv[2]) == "photo";
    if (argc != 2 && !(argc == 4 && !photo) && !(argc == 3 && photo) && !(argc == 5 && photo)) {
        fprintf(stderr, "usage: oru-bench-pictures DIR [WIDTH HEIGHT | photo [WIDTH HEIGHT]]\n");
        return 2;
    }
    std::string folder = argv[1];
    if (argc == 5) {
        int width = atoi(argv[3]), height = atoi(argv[4]);
        if (width < 1 || height < 1 ||
            !WriteBytes(folder + "/pic8.BIN", Bin8(width, height, MixedSurface8(width, height))) ||
            !WriteBytes(folder + "/pic24-noisy.BIN",
                        BinPlain(width, height, 24, PhotoSurface24(width, height, 6))) ||
            !WriteBytes(folder + "/pic24-smooth.BIN",
                        BinPlain(width, height, 24, PhotoSurface24(width, height, 0))) ||
            !WriteBytes(folder + "/pic24-runs.BIN",
                        BinPlain(width, height, 24, RunsSurface24(width, height, 3)))) {
            fprintf(stderr, "oru-bench-pictures: cannot write into %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    if (argc == 3) {
        if (!WriteBytes(folder + "/pic24-smooth.BIN",
                        BinPlain(BENCH_WIDTH, BENCH_HEIGHT, 24,
                                 PhotoSurface24(BENCH_WIDTH, BENCH_HEIGHT, 0))) ||
            !WriteBytes(folder + "/pic24-noisy.BIN",
                        BinPlain(BENCH_WIDTH, BENCH_HEIGHT, 24,
                                 PhotoSurface24(BENCH_WIDTH, BENCH_HEIGHT, 6)))) {
            fprintf(stderr, "oru-bench-pictures: cannot write into %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    if (argc == 4) {
        int width = atoi(argv[2]), height = atoi(argv[3]);
        std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (width < 1 || height < 1 ||
            !WriteBytes(folder + "/pic8-" + size + ".BIN",
                        Bin8(width, height, MixedSurface8(width, height))) ||
            !WriteBytes(folder + "/pic24-" + size + ".BIN",
                        BinPlain(width, height, 24,
                                 NoiseSurface(BenchRowSize(width, 24) * (size_t)height)))) {
            fprintf(stderr, "oru-bench-pictures: cannot write %s pictures into %s\n", size.c_str(),
                    argv[1]);
            return 1;
        }
        return 0;
    }
    Bytes surface8 = MixedSurface8(BENCH_WIDTH, BENCH_HEIGHT);
    Bytes surface24 = NoiseSurface(BenchRowSize(BENCH_WIDTH, 24) * BENCH_HEIGHT);
    if (!WriteBytes(folder + "/pic8.BIN", Bin8(BENCH_WIDTH, BENCH_HEIGHT, surface8)) ||
        !WriteBytes(folder + "/pic8-rle8.BMP", BmpRle8(BENCH_WIDTH, BENCH_HEIGHT, surface8)) ||
        !WriteBytes(folder + "/pic24.BIN", BinPlain(BENCH_WIDTH, BENCH_HEIGHT, 24, surface24))) {
        fprintf(stderr, "oru-bench-pictures: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
