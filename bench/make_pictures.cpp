// Writes the benchmark's pictures into a folder, for bench/compare.sh:
// pic8.BIN, the same picture as an RLE8 BMP file, pic8-rle8.BMP, and the
// 24-bit picture pic24.BIN.
#include <stdio.h>

#include <string>

#include "picture.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: oru-bench-pictures DIR\n");
        return 2;
    }
    std::string folder = argv[1];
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
