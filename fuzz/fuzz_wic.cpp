/* libFuzzer target: arbitrary bytes as a BIN file through the WIC decoder's
 * core (wic/wicbin.h), the code behind the DLL's Initialize, QueryCapability
 * and CopyPixels, read as the DLL reads its stream: the file's start, then
 * the rest in chunks of a size drawn from the input.
 *
 * Whole, the outcome must be the converter's: a picture exactly when the
 * converter's streaming path writes a BMP file, and then the held pixels
 * byte for byte the BMP file's pixel rows, the palette its colour table,
 * and CopyPixels of the whole picture and of a rectangle drawn from the
 * input the BMP file's pixels. As a stream that ends early (it says the
 * whole size and gives fewer bytes), the outcome is a refusal or a cut
 * short, or a picture when the data ended before the cut. A finding is
 * anything the sanitizers catch or an outcome that differs. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "codec/bin.h"
#include "codec/picture.h"
#include "fuzz/fuzzpaths.h"
#include "tools/stream.h"
#include "wic/wicbin.h"

/* Pictures larger than this are only judged: every byte past the input's
 * own is zero, and each costs time. */
static const uint32_t MAX_IMAGE = 1 << 18;

static void Cleanup(void)
{
    unlink(fuzzPaths.bin);
    unlink(fuzzPaths.bmp);
    rmdir(fuzzPaths.folder);
}

static void MakePaths(void)
{
    FuzzMakePaths("fuzz_wic", "oru-fuzz-wic-");
    atexit(Cleanup);
}

static unsigned long Seed(const uint8_t *data, size_t size)
{
    unsigned long hash = 2166136261UL;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ data[i]) * 16777619UL;
    return hash | 1;
}

/* A stream in memory that gives its bytes up to cut, and at most a piece
 * of limit bytes a read, as streams may. */
struct Memory {
    const uint8_t *data;
    size_t cut;
    uint32_t limit;
};

static int ReadMemory(void *context, uint64_t position, uint8_t *data, uint32_t want, uint32_t *got)
{
    const Memory *memory = (const Memory *)context;
    *got = 0;
    if (position >= memory->cut)
        return 1;
    uint64_t left = memory->cut - position;
    uint32_t n = want < left ? want : (uint32_t)left;
    if (n > memory->limit)
        n = memory->limit;
    memcpy(data, memory->data + position, n);
    *got = n;
    return 1;
}

/* The converter's BMP file of the input, in memory; NULL when it refuses. */
static uint8_t *ConverterBmp(const uint8_t *data, size_t size, size_t *bmpSize)
{
    FILE *file = fopen(fuzzPaths.bin, "wb");
    if (file == NULL || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        FuzzFinding("setup", "cannot write the input file");

    static StreamBuffers buffers;
    if (buffers.chunk == NULL && !StreamAllocBuffers(&buffers, STREAM_CHUNK, STREAM_WINDOW))
        FuzzFinding("setup", "no memory for the converter's buffers");
    StreamFile stream;
    char message[STREAM_MESSAGE_SIZE];
    int ok =
        StreamBegin(&stream, fuzzPaths.bin, &buffers, message, sizeof message) &&
        StreamWrite(&stream, ZBformatByName("bmp"), fuzzPaths.bmp, NULL, message, sizeof message);
    StreamEnd(&stream);
    if (!ok)
        return NULL;
    file = fopen(fuzzPaths.bmp, "rb");
    if (file == NULL)
        FuzzFinding("setup", "the BMP file cannot be read back");
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    uint8_t *bytes = (uint8_t *)malloc(length > 0 ? (size_t)length : 1);
    if (bytes == NULL || fread(bytes, 1, (size_t)length, file) != (size_t)length)
        FuzzFinding("setup", "the BMP file cannot be read back");
    fclose(file);
    unlink(fuzzPaths.bmp);
    *bmpSize = (size_t)length;
    return bytes;
}

/* Pixel x of a row of bits-deep pixels, as one number. */
static uint32_t PixelOf(const uint8_t *row, uint32_t x, uint32_t bits)
{
    if (bits < 8) {
        uint32_t bit = x * bits;
        return (uint32_t)(row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < bits / 8; i++)
        v |= (uint32_t)row[x * (bits / 8) + i] << (8 * i);
    return v;
}

/* CopyPixels of the rectangle against the BMP file's rows. */
static void CheckCopy(const WicBinFrame *frame, const uint8_t *pixels, const uint8_t *bmpRows,
                      uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t extra)
{
    uint32_t bits = frame->bitsPerPixel;
    uint32_t stride = (uint32_t)(((uint64_t)w * bits + 7) / 8) + extra;
    size_t size = (size_t)stride * h;
    uint8_t *out = (uint8_t *)malloc(size ? size : 1);
    if (out == NULL)
        FuzzFinding("setup", "no memory for a copy");
    if (WicBinCopy(frame, pixels, (int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h, stride, out,
                   size) != WICBIN_OK)
        FuzzFinding("copy", "a rectangle inside the picture refused");
    for (uint32_t r = 0; r < h; r++) {
        const uint8_t *bmpRow = bmpRows + (size_t)(frame->height - 1 - (y + r)) * frame->stride;
        for (uint32_t c = 0; c < w; c++)
            if (PixelOf(out + (size_t)r * stride, c, bits) != PixelOf(bmpRow, x + c, bits))
                FuzzFinding("copy", "a pixel differs from the BMP file's");
        uint32_t spare = stride * 8 - extra * 8 - w * bits;
        if (spare != 0 && (out[(size_t)r * stride + stride - extra - 1] & ((1u << spare) - 1)) != 0)
            FuzzFinding("copy", "the bits after the rectangle are not 0");
    }
    size_t need = (size_t)stride * (h - 1) + (stride - extra);
    if (WicBinCopy(frame, pixels, (int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h, stride, out,
                   need - 1) != WICBIN_SMALL)
        FuzzFinding("copy", "a buffer one byte short taken");
    free(out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (fuzzPaths.bin[0] == '\0')
        MakePaths();
    unsigned long seed = Seed(data, size);

    WicBinHead head;
    WicBinFrame frame;
    Memory whole = {data, size, 1 + (uint32_t)((seed >> 7) % 4096)};
    int outcome = WicBinOpen(ReadMemory, &whole, size, &head, &frame);
    /* Over the decoder's limit the converter would write gigabytes. */
    if ((outcome == WICBIN_OK && frame.imageSize > MAX_IMAGE) || outcome == WICBIN_MEMORY)
        return -1;
    if (outcome != WICBIN_OK && outcome != WICBIN_BADHEADER && outcome != WICBIN_BADIMAGE &&
        outcome != WICBIN_MEMORY)
        FuzzFinding("open", "an outcome that is no refusal");

    size_t bmpSize = 0;
    uint8_t *bmp = ConverterBmp(data, size, &bmpSize);
    if ((bmp != NULL) != (outcome == WICBIN_OK))
        FuzzFinding("open", bmp != NULL ? "refuses what the converter converts"
                                        : "takes what the converter refuses");
    if (outcome != WICBIN_OK) {
        free(bmp);
        return 0;
    }

    uint8_t *pixels = (uint8_t *)calloc(frame.imageSize ? frame.imageSize : 1, 1);
    uint32_t chunkSize = 1 + (uint32_t)((seed >> 17) % 3000);
    uint8_t *chunk = (uint8_t *)malloc(chunkSize);
    if (pixels == NULL || chunk == NULL)
        FuzzFinding("setup", "no memory for the pixels");
    if (WicBinDecodeFile(ReadMemory, &whole, &head, &frame, pixels, chunk, chunkSize) != WICBIN_OK)
        FuzzFinding("decode", "the whole file fails");

    /* The BMP file's colour table and pixel rows. */
    uint32_t offBits = GetLe32(bmp + 10);
    if (offBits - 54 != 4 * frame.colorCount)
        FuzzFinding("palette", "not as many colours as the BMP file's");
    for (uint32_t i = 0; i < frame.colorCount; i++) {
        const uint8_t *entry = bmp + 54 + 4 * i;
        uint32_t color =
            0xFF000000u | (uint32_t)entry[2] << 16 | (uint32_t)entry[1] << 8 | entry[0];
        if (frame.palette[i] != color)
            FuzzFinding("palette", "a colour differs from the BMP file's");
    }
    if (bmpSize != (size_t)offBits + frame.imageSize ||
        memcmp(bmp + offBits, pixels, frame.imageSize) != 0)
        FuzzFinding("decode", "the pixels differ from the BMP file's rows");
    CheckCopy(&frame, pixels, bmp + offBits, 0, 0, frame.width, frame.height, 0);
    uint32_t x = (uint32_t)(seed >> 3) % frame.width, y = (uint32_t)(seed >> 11) % frame.height;
    uint32_t w = 1 + (uint32_t)(seed >> 19) % (frame.width - x);
    uint32_t h = 1 + (uint32_t)(seed >> 25) % (frame.height - y);
    CheckCopy(&frame, pixels, bmp + offBits, x, y, w, h, (uint32_t)(seed >> 29) % 5);

    /* A stream that ends early: the header judged on what it gives, the
     * data cut short unless it had ended before the cut. */
    Memory cut = {data, (size_t)((seed >> 5) % (size + 1)), whole.limit};
    WicBinHead cutHead;
    WicBinFrame cutFrame;
    int cutOutcome = WicBinOpen(ReadMemory, &cut, size, &cutHead, &cutFrame);
    if (cutOutcome == WICBIN_OK) {
        memset(pixels, 0, frame.imageSize);
        int decoded =
            WicBinDecodeFile(ReadMemory, &cut, &cutHead, &cutFrame, pixels, chunk, chunkSize);
        if (decoded == WICBIN_OK && memcmp(bmp + offBits, pixels, frame.imageSize) != 0)
            FuzzFinding("cut stream", "a picture taken whole differs from the BMP file's");
        if (decoded != WICBIN_OK && (decoded != WICBIN_BADIMAGE || cut.cut == size))
            FuzzFinding("cut stream", "an outcome that is no cut");
    } else if (cutOutcome != WICBIN_BADIMAGE) {
        FuzzFinding("cut stream", "a start that ends early is no broken file");
    }
    free(chunk);
    free(pixels);
    free(bmp);
    return 0;
}
