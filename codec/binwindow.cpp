#include "codec/binwindow.h"

#include <string.h>

void BinWindowStart(BinWindow *window, BinRle *rle, uint8_t *data, size_t size)
{
    window->rle = rle;
    window->decode = BinRleDecode;
    window->data = data;
    window->size = size;
    window->used = 0;
    window->full = NULL;
    window->more = NULL;
    window->context = NULL;
}

int BinWindowDecode(BinWindow *window)
{
    BinRle *rle = window->rle;
    int inputEnded = 0;

    for (;;) {
        const uint8_t *inBefore = rle->in;
        size_t usedBefore = window->used;
        int ended;

        if (window->used >= window->size) {
            if (window->full == NULL)
                return BIN_WINDOW_FULL;
            /* A full that leaves the window full would be called for ever. */
            if (!window->full(window) || window->used >= window->size)
                return BIN_WINDOW_STOPPED;
            continue;
        }
        rle->out = window->data + window->used;
        rle->outLeft = window->size - window->used;
        ended = window->decode(rle);
        window->used = (size_t)(rle->out - window->data);
        if (ended)
            return BIN_WINDOW_ENDED;
        if (window->used >= window->size)
            continue;
        if (rle->inLeft != 0 && (rle->in != inBefore || window->used != usedBefore))
            continue;
        /* The input is used up, or the call made no progress: then more
         * would drop the input the decoder did not take. */
        if (rle->inLeft != 0 || inputEnded || window->more == NULL)
            return BIN_WINDOW_INPUT;
        if (!window->more(window))
            return BIN_WINDOW_STOPPED;
        /* The end of the data: one more call, with no input, for a decoder
         * that still holds something to give. */
        if (rle->inLeft == 0)
            inputEnded = 1;
    }
}

size_t BinWindowEndRow(uint8_t *data, size_t used, size_t rowSize)
{
    size_t whole = (used + rowSize - 1) / rowSize * rowSize;
    memset(data + used, 0, whole - used);
    return whole;
}
