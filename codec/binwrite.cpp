#include "codec/binwrite.h"

#include <string.h>

#include "codec/bin.h"

/* Shorter repeats cost less as literals than as a three-byte item. */
#define MIN_RUN 3
#define MAX_RUN 255

size_t BinEncodeRle(const uint8_t *raw, size_t size, uint8_t *out, size_t room)
{
    size_t i = 0;
    size_t n = 0;

    if (room < BIN_RLE_BOUND(size))
        return 0;
    while (i < size) {
        uint8_t value = raw[i];
        size_t run = 1;

        if (value == BIN_RLE_ESCAPE)
            return 0;
        while (i + run < size && raw[i + run] == value && run < MAX_RUN)
            run++;
        if (run >= MIN_RUN) {
            out[n++] = BIN_RLE_ESCAPE;
            out[n++] = value;
            out[n++] = (uint8_t)run;
        } else {
            memset(out + n, value, run);
            n += run;
        }
        i += run;
    }
    out[n++] = BIN_RLE_ESCAPE;
    out[n++] = BIN_RLE_ESCAPE;
    return n;
}

int BinPrefix(uint8_t *out, size_t length)
{
    if (length <= 12 || length > BIN_MAX_PREFIX)
        return 0;
    memset(out, 0xA5, length);
    out[12] = (uint8_t)length;
    return 1;
}
