#include "codec/bin.h"

#include <string.h>

#include "codec/binfast.h"
#include "codec/texts.h"

/* The titles of the viewer, by verdict. */
static const char *const verdictFormats[] = {
    NULL,
    TEXT_TOO_SHORT,
    TEXT_NOT_SUPPORTED,
    TEXT_DEPTH,
    TEXT_TOO_MANY_COLORS,
    TEXT_BAD_SIZE,
    TEXT_TOO_LARGE,
};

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
    rle->surfaceLeft = surfaceSize;
}

/* The decoder; fast 0 keeps it to the item-by-item path throughout. */
static int Decode(BinRle *rle, int fast)
{
    const uint8_t *in = rle->in;
    const uint8_t *inEnd = in + rle->inLeft;
    uint8_t *outStart = rle->out;
    uint8_t *out = outStart;
    /* A run is cut at the end of the surface, not at the end of the room. */
    size_t room = rle->outLeft < rle->surfaceLeft ? rle->outLeft : rle->surfaceLeft;
    uint8_t *outEnd = out + room;
    size_t rest;
    size_t count;

    if (rle->ended)
        return 1;

    /* What the last call could not finish: a run cut by the room, or an item
     * cut by the end of the input. */
    if (rle->runLeft != 0) {
        count = rle->runLeft < room ? rle->runLeft : room;
        memset(out, rle->runValue, count);
        out += count;
        rle->runLeft -= (uint32_t)count;
        if (rle->runLeft != 0)
            goto pause;
    }
    while (rle->held != 0 && in < inEnd && out < outEnd) {
        if (rle->held == 1) {
            if (*in == BIN_RLE_ESCAPE) {
                in++;
                rle->ended = 1;
                goto pause;
            }
            rle->heldValue = *in++;
            rle->held = 2;
            continue;
        }
        count = *in++;
        rle->held = 0;
        if (count > (size_t)(outEnd - out)) {
            rle->runValue = rle->heldValue;
            rle->runLeft = (uint32_t)(count - (size_t)(outEnd - out));
            if (rle->runLeft > rle->surfaceLeft - room)
                rle->runLeft = rle->surfaceLeft - (uint32_t)room;
            count = (size_t)(outEnd - out);
        }
        memset(out, rle->heldValue, count);
        out += count;
    }
    if (rle->held != 0 || rle->runLeft != 0)
        goto pause;

    /* Far from both ends, whole items many bytes at a time. */
    if (fast && (size_t)(outEnd - out) >= BIN_FAST_OUT && (size_t)(inEnd - in) >= BIN_FAST_IN &&
        BinRleFast(&in, inEnd, &out, outEnd)) {
        rle->ended = 1;
        goto pause;
    }

    /* Near either end, one item at a time and nothing past it. */
    while (in < inEnd && out < outEnd) {
        size_t left;
        uint8_t value;

        if (*in != BIN_RLE_ESCAPE) {
            *out++ = *in++;
            continue;
        }
        left = (size_t)(inEnd - in);
        if (left >= 2 && in[1] == BIN_RLE_ESCAPE) {
            in += 2;
            rle->ended = 1;
            break;
        }
        if (left < 3) {
            /* The rest of the item is in the next piece of input, if any. */
            rle->held = (int)left;
            if (left == 2)
                rle->heldValue = in[1];
            in += left;
            break;
        }
        value = in[1];
        count = in[2];
        in += 3;
        if (count > (size_t)(outEnd - out)) {
            rle->runValue = value;
            rle->runLeft = (uint32_t)(count - (size_t)(outEnd - out));
            if (rle->runLeft > rle->surfaceLeft - room)
                rle->runLeft = rle->surfaceLeft - (uint32_t)room;
            count = (size_t)(outEnd - out);
        }
        memset(out, value, count);
        out += count;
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
        rle->ended = 1;
    return rle->ended;
}

int BinRleDecode(BinRle *rle)
{
    return Decode(rle, 1);
}

int BinRleDecodeItems(BinRle *rle)
{
    return Decode(rle, 0);
}
