#include "wic/wicbin.h"

#include <string.h>

#include "codec/binwindow.h"
#include "codec/bmp.h"

int WicBinJudge(const uint8_t *head, size_t available, uint64_t fileSize, WicBinFrame *frame)
{
    BinPicture *p = &frame->picture;
    uint32_t depth;
    uint32_t i;
    int verdict;

    memset(frame, 0, sizeof *frame);
    verdict = BinParse(head, available, fileSize, p);
    if (verdict == BIN_TYPE || verdict == BIN_DEPTH)
        return WICBIN_BADHEADER;
    if (verdict != BIN_OK)
        return WICBIN_BADIMAGE;
    depth = p->header.bitCount;
    /* 2, 12, 48 bits...: the reader hands them on, and no surface takes them. */
    if (!PictureIsSurfaceDepth(depth))
        return WICBIN_BADHEADER;

    frame->width = (uint32_t)p->header.width;
    frame->height = (uint32_t)p->header.height;
    if (depth == 16) {
        /* Beyond 32 bits as 24-bit rows is beyond the limit too. */
        if (!PictureImageSize(frame->width, frame->height, 24, &frame->stride, &frame->imageSize))
            return WICBIN_MEMORY;
        frame->bitsPerPixel = 24;
    } else {
        frame->stride = p->rowSize;
        frame->imageSize = p->imageSize;
        frame->bitsPerPixel = depth;
    }
    if (frame->imageSize > WICBIN_MAX_BYTES)
        return WICBIN_MEMORY;

    /* The BMP file's table: the depth's whole table, the file's colours
     * first and black after them. */
    if (depth <= 8) {
        const uint8_t *entries = head + p->headerOffset + PICTURE_HEADER_SIZE;
        frame->colorCount = BmpColorCount(PictureColorCount(depth), depth);
        for (i = 0; i < frame->colorCount; i++) {
            uint32_t color = 0;
            if (i < p->colorCount)
                color = (uint32_t)entries[4 * i] | (uint32_t)entries[4 * i + 1] << 8 |
                        (uint32_t)entries[4 * i + 2] << 16;
            frame->palette[i] = 0xFF000000u | color;
        }
    }
    return WICBIN_OK;
}

void WicBinDecodeStart(WicBinDecode *decode, const WicBinFrame *frame, uint8_t *pixels)
{
    memset(decode, 0, sizeof *decode);
    decode->frame = frame;
    decode->pixels = pixels;
    BinRleStart(&decode->rle, frame->picture.imageSize);
    decode->rle.out = pixels;
    decode->rle.outLeft = frame->imageSize;
}

/* 16-bit surface bytes: each pixel becomes 3 bytes of its 24-bit row, the
 * rows' fill bytes are dropped. */
static void Feed16(WicBinDecode *decode, const uint8_t *data, size_t size)
{
    const WicBinFrame *frame = decode->frame;
    uint32_t rowSize16 = frame->picture.rowSize;
    uint32_t surfaceSize = frame->picture.imageSize;
    uint32_t pixelBytes = 2 * frame->width;

    while (size > 0 && decode->surfaceDone < surfaceSize) {
        uint32_t row = decode->surfaceDone / rowSize16;
        uint32_t column = decode->surfaceDone % rowSize16;
        uint8_t *out = decode->pixels + (size_t)row * frame->stride + 3 * (size_t)(column / 2);
        size_t n;

        if (column >= pixelBytes) {
            n = rowSize16 - column;
            if (n > size)
                n = size;
        } else if (column % 2 == 1) {
            uint8_t pixel[2] = {decode->low, data[0]};
            BmpRow16To24(pixel, 1, out);
            n = 1;
        } else if (size >= 2) {
            size_t pixels = (pixelBytes - column) / 2;
            if (pixels > size / 2)
                pixels = size / 2;
            BmpRow16To24(data, (uint32_t)pixels, out);
            n = 2 * pixels;
        } else {
            decode->low = data[0];
            n = 1;
        }
        decode->surfaceDone += (uint32_t)n;
        data += n;
        size -= n;
    }
}

int WicBinDecodeFeed(WicBinDecode *decode, const uint8_t *data, size_t size)
{
    const WicBinFrame *frame = decode->frame;

    if (decode->ended)
        return 1;
    if (frame->picture.runLength) {
        BinWindow window;
        /* The window is the whole surface, so only the input runs out. */
        BinWindowStart(&window, &decode->rle, decode->pixels, frame->imageSize);
        window.used = (size_t)(decode->rle.out - decode->pixels);
        decode->rle.in = data;
        decode->rle.inLeft = size;
        decode->ended = BinWindowDecode(&window) == BIN_WINDOW_ENDED;
    } else if (frame->picture.header.bitCount == 16) {
        Feed16(decode, data, size);
        decode->ended = decode->surfaceDone == frame->picture.imageSize;
    } else {
        size_t n = frame->imageSize - decode->surfaceDone;
        if (n > size)
            n = size;
        memcpy(decode->pixels + decode->surfaceDone, data, n);
        decode->surfaceDone += (uint32_t)n;
        decode->ended = decode->surfaceDone == frame->imageSize;
    }
    return decode->ended;
}

void WicBinDecodeFinish(WicBinDecode *decode)
{
    const WicBinFrame *frame = decode->frame;
    uint8_t zero = 0;

    if (!decode->ended && frame->picture.header.bitCount == 16 && decode->surfaceDone % 2 == 1 &&
        decode->surfaceDone % frame->picture.rowSize < 2 * frame->width)
        Feed16(decode, &zero, 1);
    decode->ended = 1;
}

int WicBinCheckCopy(const WicBinFrame *frame, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t stride, const uint8_t *out, size_t outSize)
{
    uint64_t rowBytes;

    if (x < 0 || y < 0 || width < 0 || height < 0 || (uint64_t)x + (uint64_t)width > frame->width ||
        (uint64_t)y + (uint64_t)height > frame->height)
        return WICBIN_ARG;
    if (width == 0 || height == 0)
        return WICBIN_OK;
    rowBytes = ((uint64_t)width * frame->bitsPerPixel + 7) / 8;
    if (out == NULL || stride < rowBytes)
        return WICBIN_ARG;
    if ((uint64_t)stride * (uint64_t)(height - 1) + rowBytes > outSize)
        return WICBIN_SMALL;
    return WICBIN_OK;
}

int WicBinCopy(const WicBinFrame *frame, const uint8_t *pixels, int32_t x, int32_t y, int32_t width,
               int32_t height, uint32_t stride, uint8_t *out, size_t outSize)
{
    uint32_t bits = frame->bitsPerPixel;
    uint64_t rowBytes = ((uint64_t)width * bits + 7) / 8;
    int outcome = WicBinCheckCopy(frame, x, y, width, height, stride, out, outSize);
    int32_t r;

    if (outcome != WICBIN_OK || width == 0 || height == 0)
        return outcome;
    for (r = 0; r < height; r++) {
        /* The held rows run bottom-up. */
        const uint8_t *row =
            pixels + (size_t)(frame->height - 1 - (uint32_t)(y + r)) * frame->stride;
        uint8_t *to = out + (size_t)r * stride;
        uint64_t startBit = (uint64_t)x * bits;
        if (bits >= 8) {
            memcpy(to, row + startBit / 8, (size_t)rowBytes);
        } else {
            const uint8_t *from = row + startBit / 8;
            unsigned shift = (unsigned)(startBit % 8);
            size_t last = (size_t)(frame->stride - startBit / 8) - 1;
            size_t i;
            unsigned spare = (unsigned)(rowBytes * 8 - (uint64_t)width * bits);
            for (i = 0; i < rowBytes; i++) {
                unsigned value = (unsigned)from[i] << shift;
                if (shift != 0 && i < last)
                    value |= (unsigned)from[i + 1] >> (8 - shift);
                to[i] = (uint8_t)value;
            }
            to[rowBytes - 1] &= (uint8_t)(0xFFu << spare);
        }
    }
    return WICBIN_OK;
}

/* Up to want bytes at position, fewer only at the file's end. */
static int ReadFully(WicBinReader read, void *context, uint64_t position, uint8_t *data,
                     uint32_t want, uint32_t *got)
{
    *got = 0;
    while (*got < want) {
        uint32_t n = 0;
        if (!read(context, position + *got, data + *got, want - *got, &n))
            return 0;
        if (n == 0)
            break;
        *got += n;
    }
    return 1;
}

int WicBinOpen(WicBinReader read, void *context, uint64_t size, WicBinHead *head,
               WicBinFrame *frame)
{
    uint32_t want = BIN_HEAD_MAX;

    memset(frame, 0, sizeof *frame);
    head->size = size;
    if (size < want)
        want = (uint32_t)size;
    if (!ReadFully(read, context, 0, head->bytes, want, &head->used))
        return WICBIN_READ;
    return WicBinJudge(head->bytes, head->used, head->size, frame);
}

int WicBinDecodeFile(WicBinReader read, void *context, const WicBinHead *head,
                     const WicBinFrame *frame, uint8_t *pixels, uint8_t *chunk, uint32_t chunkSize)
{
    const BinPicture *p = &frame->picture;
    WicBinDecode decode;
    uint64_t next = head->used; /* bytes of the file taken */
    int ended = 0;

    WicBinDecodeStart(&decode, frame, pixels);
    if (head->used > p->pixelOffset)
        ended =
            WicBinDecodeFeed(&decode, head->bytes + p->pixelOffset, head->used - p->pixelOffset);
    while (!ended && next < head->size) {
        uint32_t want = chunkSize;
        uint32_t got = 0;
        if (head->size - next < want)
            want = (uint32_t)(head->size - next);
        if (!read(context, next, chunk, want, &got))
            return WICBIN_READ;
        if (got == 0)
            return WICBIN_BADIMAGE;
        next += got;
        ended = WicBinDecodeFeed(&decode, chunk, got);
    }
    WicBinDecodeFinish(&decode);
    return WICBIN_OK;
}
