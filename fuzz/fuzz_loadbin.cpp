/* libFuzzer target: arbitrary bytes as a BIN file through LoadBin and, when
 * a picture loads, through ZBsave and back.
 *
 * LoadBin takes a path, so each input is written to a file in a folder of
 * its own (under /dev/shm when there is one, to keep the disk out of it). A
 * picture that loads is also drawn in every scale mode and fitted, as the
 * viewer does, and converted by the converter's streaming path, which must
 * give the same bytes or the same failure text. A finding is anything the sanitizers catch, or a loaded
 * picture or written BMP file that the oracle (tests/oracle/) finds wrong. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "codec/bin.h"
#include "compat/driver.h"
#include "fuzz/fuzzpaths.h"
#include "load/load.h"
#include "tests/oracle/oracle.h"
#include "zb/zb.h"

/* Making a surface is legal for any size the header gives, but a large one
 * costs time per input while every byte of it past the input's own bytes is
 * zero; such inputs are skipped. */
static const unsigned long long MAX_SURFACE = 1 << 20;

#define WINDOW_WIDTH 96
#define WINDOW_HEIGHT 80

static void MakePaths(void)
{
    FuzzMakePaths("fuzz_loadbin", "oru-fuzz-");
}

/* The surface the header asks for, as the reader finds it. */
static int TooLarge(const uint8_t *data, size_t size)
{
    BinPicture picture;
    return BinParse(data, size, size, &picture) == BIN_OK && picture.imageSize > MAX_SURFACE;
}

/* Piece and window sizes for the second decoding, the same for the same
 * input so that a finding can be replayed. */
static unsigned long SplitSeed(const uint8_t *data, size_t size)
{
    unsigned long hash = 2166136261UL;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ data[i]) * 16777619UL;
    return hash | 1;
}

static unsigned char *ReadWhole(const char *path, size_t *size)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return NULL;
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char *data = (unsigned char *)malloc(length > 0 ? (size_t)length : 1);
    if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
        free(data);
        data = NULL;
    }
    fclose(file);
    *size = (size_t)length;
    return data;
}

/* At exit the driver's windows go, so that the leak check at the fuzzer's
 * end sees only what the program itself left; so do the files. */
static void ReleaseDriver(void)
{
    DriverReset();
    unlink(fuzzPaths.bin);
    unlink(fuzzPaths.bmp);
    rmdir(fuzzPaths.folder);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzzPaths.bin[0] == '\0')
        MakePaths();
    if (TooLarge(data, size))
        return -1;

    FILE *file = fopen(fuzzPaths.bin, "wb");
    if (file == NULL || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        FuzzFinding("setup", "cannot write the input file");

    /* One window serves many inputs; it is made again now and then so that
     * the driver's record of boxes stays small. */
    static HWND window;
    static unsigned long inputs;
    if (window == NULL || ++inputs % 4096 == 0) {
        if (window == NULL)
            atexit(ReleaseDriver);
        DriverReset();
        window = DriverTestWindow();
        /* A small client area keeps each drawing cheap; pictures still
         * come out larger and smaller than it. */
        SetWindowPos(window, NULL, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, SWP_NOMOVE | SWP_NOZORDER);
    }
    int liveBefore = DriverLiveGdiObjects();
    char why[2048];

    /* The converter's streaming path, in input chunks and output windows
     * of sizes drawn from the input, saves what the viewer saves or fails
     * with its text. */
    unsigned long seed = SplitSeed(data, size);
    size_t chunk = 1 + (seed >> 3) % 997, windowSize = 8 + (seed >> 13) % 1500;
    if (!CheckStreamMatches(window, fuzzPaths.bin, fuzzPaths.bmp, chunk, windowSize, why,
                            sizeof why))
        FuzzFinding("streaming", why);
    /* And as a PNG file, whose bands start at marks of the first pass; one
     * input in four, as encoding costs more than the rest. */
    if ((seed & 3) == 0 && !CheckStreamPngMatches(window, fuzzPaths.bin, fuzzPaths.bmp, chunk,
                                                  windowSize, why, sizeof why))
        FuzzFinding("streaming PNG", why);
    if (LoadBin(window, &ZBimage, fuzzPaths.bin, 1) == 1) {
        if (!CheckRecord(&ZBimage, why, sizeof why))
            FuzzFinding("record", why);
        if (strcmp(ZBimage.sourcePath, fuzzPaths.bin) != 0)
            FuzzFinding("record", "sourcePath is not the path");
        if (!CheckDecoded(data, size, &ZBimage, 0, why, sizeof why))
            FuzzFinding("decoding", why);
        if (!CheckDecoded(data, size, &ZBimage, SplitSeed(data, size), why, sizeof why))
            FuzzFinding("decoding in pieces", why);
        if (ZBsave(window, fuzzPaths.bmp, &ZBimage) != 1)
            FuzzFinding("save",
                        DriverBoxCount() > 0 ? DriverBoxAt(DriverBoxCount() - 1)->text : "failed");
        size_t bmpSize = 0;
        unsigned char *bmp = ReadWhole(fuzzPaths.bmp, &bmpSize);
        if (bmp == NULL)
            FuzzFinding("save", "the BMP file cannot be read back");
        if (!CheckBmp(bmp, bmpSize, why, sizeof why) ||
            !CheckBmpMatches(bmp, bmpSize, &ZBimage, why, sizeof why))
            FuzzFinding("BMP file", why);
        free(bmp);
        unlink(fuzzPaths.bmp);

        /* The picture is drawn as the viewer draws it, in every scale mode,
         * and the window fitted to it when that stays a window's size. A
         * scaled drawing visits every pixel of the picture, so large ones
         * are drawn unscaled only. */
        int small = (unsigned long long)ZBimage.width * ZBimage.height <= 65536;
        for (int mode = small ? SCALE_SHRINK : SCALE_NONE; mode <= SCALE_NONE; mode++) {
            scaleMode = mode;
            lastDrawWidth = 0xFFFFFFFFu;
            lastDrawHeight = 0xFFFFFFFFu;
            ZBdraw(window, &ZBimage);
        }
        if (ZBimage.width <= 256 && ZBimage.height <= 256) {
            syncWindow = 1;
            ZBfit(window, &ZBimage);
            ZBdraw(window, &ZBimage);
            syncWindow = 0;
            SetWindowPos(window, NULL, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT,
                         SWP_NOMOVE | SWP_NOZORDER);
        }
    } else if (ZBimage.bitCount != 0) {
        /* A refusal before ZBmake keeps the previous picture, and there was
         * none; a ZBmake failure leaves none. */
        FuzzFinding("refusal", "a picture is held after a refused load");
    }
    ZBfree(window, &ZBimage);
    ZBimage.bitCount = 0;
    if (DriverLiveGdiObjects() != liveBefore)
        FuzzFinding("release", "GDI objects are left after ZBfree");
    return 0;
}
