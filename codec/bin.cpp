#include "codec/bin.h"

#include <string.h>

#include "codec/binfast.h"
#include "codec/texts.h"

/* The titles of the viewer, by verdict. */
/* clang-format off */
static const char *const verdictFormats[] = {
    NULL,
    TEXT_TOO_SHORT,
    TEXT_NOT_SUPPORTED,
    TEXT_DEPTH,
    TEXT_TOO_MANY_COLORS,
    TEXT_BAD_SIZE,
    TEXT_TOO_LARGE,
};
/* clang-format on */

const char *BinVerdictFormat(int verdict)
{
    if (verdict < 0 || (size_t)verdict >= sizeof verdictFormats / sizeof verdictFormats[0])
        return NULL;
    return verdictFormats[verdict];
}

size_t BinHeaderOffset(const uint8_t *data, size_t available, uint64_t fileSize)
{
    if (available >= 4 && fileSize >= 4 && GetLe32(data) == PICTURE_HEADER_SIZE)
        return 0;
    if (available > 12 && fileSize > 12 && data[12] < fileSize)
        return data[12];
    return 0;
}

int BinParse(const uint8_t *data, size_t available, uint64_t fileSize, BinPicture *picture)
{
    const PictureHeader *header = &picture->header;
    uint64_t pixelOffset;

    memset(picture, 0, sizeof *picture);
    /* Less than the caller promised: the header cannot be known. */
    if (available < fileSize && available < BIN_HEAD_MAX)
        return BIN_SHORT;

    picture->headerOffset = BinHeaderOffset(data, available, fileSize);
    if (fileSize - picture->headerOffset < PICTURE_HEADER_SIZE)
        return BIN_SHORT;
    PictureHeaderRead(data + picture->headerOffset, &picture->header);

    if (header->planes > 1 || header->compression > 1)
        return BIN_TYPE;
    if (header->size == PICTURE_HEADER_SIZE && header->bitCount == 4)
        return BIN_DEPTH;

    /* Headers of any other size count their colours the same way. */
    if (header->bitCount > 8)
        picture->colorCount = 0;
    else if (header->clrUsed != 0)
        picture->colorCount = header->clrUsed;
    else
        picture->colorCount = (uint32_t)1 << header->bitCount;
    if (picture->colorCount > PICTURE_MAX_COLORS)
        return BIN_COLORS;

    pixelOffset = picture->headerOffset + PICTURE_HEADER_SIZE + 4 * (uint64_t)picture->colorCount;
    if (pixelOffset > fileSize)
        return BIN_SHORT;
    picture->pixelOffset = (size_t)pixelOffset;

    if (header->width < 1 || header->height < 1)
        return BIN_SIZE;
    if (!PictureImageSize((uint32_t)header->width, (uint32_t)header->height, header->bitCount,
                          &picture->rowSize, &picture->imageSize))
        return BIN_LARGE;
    picture->runLength = header->bitCount <= 8;
    return BIN_OK;
}

/* ---- Run-length data ---- */

/* What a call leaves written past the output it reached (the fast path's
 * stores past an item); those bytes are zeroed again on return. */
#define MAX_OVERRUN BIN_FAST_OVERRUN

void BinRleStart(BinRle *rle, uint32_t surfaceSize)
{
    memset(rle, 0, sizeof *rle);
    rle->mode = BIN_RLE_ITEM;
    rle->surfaceLeft = surfaceSize;
}

/* Writes a run of count bytes of value from out, as far as outEnd, the
 * end of this call's room (room bytes from its start). What the room cannot
 * take is left for the next call as BIN_RLE_RUN, cut at the end of the
 * surface, not at the end of the room. */
static uint8_t *Run(BinRle *rle, BinRleMode *mode, uint8_t *out, uint8_t *outEnd, size_t room,
                    uint8_t value, size_t count)
{
    size_t fits = (size_t)(outEnd - out);

    if (count > fits) {
        rle->runValue = value;
        rle->runLeft = (uint32_t)(count - fits);
        if (rle->runLeft > rle->surfaceLeft - room)
            rle->runLeft = rle->surfaceLeft - (uint32_t)room;
        if (rle->runLeft != 0)
            *mode = BIN_RLE_RUN;
        count = fits;
    }
    memset(out, value, count);
    return out + count;
}

/* The decoder; fast 0 keeps it to the item-by-item path throughout. Each
 * mode takes what it waits for and goes on to the next, until the input or
 * the room runs out; the fast path is tried once, at the first item. */
static int Decode(BinRle *rle, int fast)
{
    const uint8_t *in = rle->in;
    const uint8_t *inEnd = in + rle->inLeft;
    uint8_t *outStart = rle->out;
    uint8_t *out = outStart;
    size_t room = rle->outLeft < rle->surfaceLeft ? rle->outLeft : rle->surfaceLeft;
    uint8_t *outEnd = out + room;
    /* Kept here while the bytes written, which may alias it, go out. */
    BinRleMode mode = rle->mode;
    size_t rest;

    if (mode == BIN_RLE_END)
        return 1;
    while (out < outEnd) {
        switch (mode) {
        case BIN_RLE_ITEM:
            /* Far from both ends, whole items many bytes at a time. */
            if (fast && (size_t)(outEnd - out) >= BIN_FAST_OUT &&
                (size_t)(inEnd - in) >= BIN_FAST_IN) {
                fast = 0;
                if (BinRleFast(&in, inEnd, &out, outEnd))
                    mode = BIN_RLE_END;
                continue;
            }
            /* Near either end, one item at a time and nothing past it. */
            fast = 0;
            while (in < inEnd && out < outEnd) {
                if (*in != BIN_RLE_ESCAPE) {
                    *out++ = *in++;
                    continue;
                }
                if (inEnd - in < 3 || in[1] == BIN_RLE_ESCAPE)
                    break;
                out = Run(rle, &mode, out, outEnd, room, in[1], in[2]);
                in += 3;
            }
            if (in == inEnd || out == outEnd)
                goto pause;
            /* The end marker, or an item the input ends inside. */
            in++;
            mode = BIN_RLE_VALUE;
            continue;
        case BIN_RLE_VALUE:
            if (in == inEnd)
                goto pause;
            if (*in == BIN_RLE_ESCAPE) {
                in++;
                mode = BIN_RLE_END;
                goto pause;
            }
            rle->runValue = *in++;
            mode = BIN_RLE_COUNT;
            continue;
        case BIN_RLE_COUNT:
            if (in == inEnd)
                goto pause;
            mode = BIN_RLE_ITEM;
            out = Run(rle, &mode, out, outEnd, room, rle->runValue, *in++);
            continue;
        case BIN_RLE_RUN:
            mode = BIN_RLE_ITEM;
            out = Run(rle, &mode, out, outEnd, room, rle->runValue, rle->runLeft);
            continue;
        case BIN_RLE_END:
            goto pause;
        }
    }

pause:
    rest = (size_t)(outEnd - out);
    memset(out, 0, rest < MAX_OVERRUN ? rest : MAX_OVERRUN);
    rle->in = in;
    rle->inLeft = (size_t)(inEnd - in);
    rle->out = out;
    rle->outLeft -= (size_t)(out - outStart);
    rle->surfaceLeft -= (uint32_t)(out - outStart);
    if (rle->surfaceLeft == 0)
        mode = BIN_RLE_END;
    rle->mode = mode;
    return mode == BIN_RLE_END;
}

int BinRleDecode(BinRle *rle)
{
    return Decode(rle, 1);
}

int BinRleDecodeItems(BinRle *rle)
{
    return Decode(rle, 0);
}
