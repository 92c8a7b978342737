#include "codec/bin.h"

#include <string.h>

const char *BinVerdictFormat(int verdict)
{
    static const char *const formats[] = {
        NULL,
        "Broken file (too short):%s",
        "not support type: %s",
        "Not support type:%d:%s",
        "Broken file (too many colors):%s",
        "Broken file (bad size):%s",
        "Broken file (too large):%s",
    };

    if (verdict < 0 || verdict >= (int)(sizeof formats / sizeof formats[0]))
        return NULL;
    return formats[verdict];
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

/* The decoder moves eight bytes at a time while it is far enough from both
 * ends, and may write past the item it decodes as long as it stays within
 * the room: the next item writes over those bytes, and what the last item
 * left beyond the output reached is zeroed again. A per-item copy call
 * costs more than the item itself, since most items are a few dozen bytes. */
#define WORD_BYTES 8
#define RUN_STEP 32                 /* bytes a run stores per step */
#define MAX_OVERRUN (RUN_STEP - 1)  /* bytes written past an item */
#define OUT_MARGIN (255 + RUN_STEP) /* room the fast loop keeps at the end */
#define IN_MARGIN (2 * WORD_BYTES)  /* input the fast loop keeps: it reads so far ahead */

static const uint64_t ALL_ONES = 0x0101010101010101ull;
static const uint64_t ALL_HIGH = 0x8080808080808080ull;

static uint64_t LoadWord(const uint8_t *p)
{
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    return word;
}

static void StoreWord(uint8_t *p, uint64_t word)
{
    memcpy(p, &word, sizeof(word));
}

/* The high bit of every escape byte's lane. Lanes above the first escape
 * may be marked wrongly, the first one never is. */
static uint64_t EscapeLanes(uint64_t word)
{
    uint64_t flipped = ~word;
    return (flipped - ALL_ONES) & ~flipped & ALL_HIGH;
}

/* Bytes before the first escape of the word loaded from p (lanes != 0). */
static size_t BytesBeforeEscape(const uint8_t *p, uint64_t lanes)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    (void)p;
    return (size_t)__builtin_ctzll(lanes) / 8;
#else
    size_t n = 0;

    (void)lanes;
    while (p[n] != BIN_RLE_ESCAPE)
        n++;
    return n;
#endif
}

void BinRleStart(BinRle *rle, uint32_t surfaceSize)
{
    memset(rle, 0, sizeof *rle);
    rle->surfaceLeft = surfaceSize;
}

int BinRleDecode(BinRle *rle)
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

    if (room > OUT_MARGIN && (size_t)(inEnd - in) > IN_MARGIN) {
        const uint8_t *inFast = inEnd - IN_MARGIN;
        uint8_t *outFast = outEnd - OUT_MARGIN;

        while (in < inFast && out < outFast) {
            uint64_t value;
            size_t i;

            if (*in != BIN_RLE_ESCAPE) {
                /* A stretch of literals, two words a step; the bytes from
                 * the escape on are written over by the next item. */
                for (;;) {
                    uint64_t first = LoadWord(in);
                    uint64_t second = LoadWord(in + WORD_BYTES);
                    uint64_t lanes1 = EscapeLanes(first);
                    uint64_t lanes2 = EscapeLanes(second);

                    StoreWord(out, first);
                    StoreWord(out + WORD_BYTES, second);
                    if ((lanes1 | lanes2) != 0) {
                        size_t n;
                        if (lanes1 != 0)
                            n = BytesBeforeEscape(in, lanes1);
                        else
                            n = WORD_BYTES + BytesBeforeEscape(in + WORD_BYTES, lanes2);
                        in += n;
                        out += n;
                        break;
                    }
                    in += 2 * WORD_BYTES;
                    out += 2 * WORD_BYTES;
                    if (in >= inFast || out >= outFast)
                        break;
                }
                continue;
            }
            if (in[1] == BIN_RLE_ESCAPE) {
                in += 2;
                rle->ended = 1;
                goto pause;
            }
            value = in[1] * ALL_ONES;
            count = in[2];
            in += 3;
            for (i = 0; i < count; i += RUN_STEP) {
                StoreWord(out + i, value);
                StoreWord(out + i + WORD_BYTES, value);
                StoreWord(out + i + 2 * WORD_BYTES, value);
                StoreWord(out + i + 3 * WORD_BYTES, value);
            }
            out += count;
        }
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
