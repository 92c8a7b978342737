/* The writers of the output formats and their table: see writer.h. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "codec/bmp.h"
#include "out/writer.h"

/* ---- BMP: the headers, then the rows as they come ---- */

static int BmpPut(ZBWRITER *w, const BYTE *data, size_t size)
{
    if (size > 0 && fwrite(data, 1, size, w->out->file) != size) {
        w->error = ZBWRITER_ERR_WRITE;
        return 0;
    }
    return 1;
}

static int BmpStart(ZBWRITER *w, ZBOUT *out, const ZBPICTURE *picture)
{
    w->error = ZBWRITER_ERR_NONE;
    w->out = out;
    return BmpPut(w, picture->head, picture->headSize);
}

static int BmpFinish(ZBWRITER *w)
{
    (void)w;
    return 1;
}

static void BmpAbort(ZBWRITER *w)
{
    (void)w;
}

/* ---- PNG: the encoder of png.h, taking the rows from the top ---- */

static int PngFailed(ZBWRITER *w)
{
    w->error = w->png.error == ZBPNG_ERR_MEMORY ? ZBWRITER_ERR_MEMORY : ZBWRITER_ERR_WRITE;
    return 0;
}

/* The colour table follows the BMP file's headers; 16-bit rows are handed
 * in as 24-bit ones. */
static int PngStart(ZBWRITER *w, ZBOUT *out, const ZBPICTURE *picture)
{
    w->error = ZBWRITER_ERR_NONE;
    w->out = out;
    if (!ZBpngStartWithResolution(&w->png, out, picture->width, picture->height,
                                  picture->bitCount == 16 ? 24 : picture->bitCount,
                                  (const RGBQUAD *)(picture->head + BMP_HEADERS_SIZE),
                                  (uint32_t)((picture->headSize - BMP_HEADERS_SIZE) / 4),
                                  ZBPNG_TOP_DOWN, picture->xPelsPerMeter, picture->yPelsPerMeter))
        return PngFailed(w);
    return 1;
}

static int PngRows(ZBWRITER *w, const BYTE *data, size_t size)
{
    (void)size;
    return ZBpngRow(&w->png, data) ? 1 : PngFailed(w);
}

static int PngFinish(ZBWRITER *w)
{
    return ZBpngFinish(&w->png) ? 1 : PngFailed(w);
}

static void PngAbort(ZBWRITER *w)
{
    ZBpngAbort(&w->png);
}

const ZBFORMAT ZBformats[] = {
    {"bmp", ".BMP", ZBWRITER_BOTTOM_UP, BmpStart, BmpPut, BmpFinish, BmpAbort},
    {"png", ".PNG", ZBWRITER_TOP_DOWN, PngStart, PngRows, PngFinish, PngAbort},
};
const int ZBformatCount = (int)(sizeof ZBformats / sizeof ZBformats[0]);

const ZBFORMAT *ZBformatByName(const char *name)
{
    int i;

    for (i = 0; i < ZBformatCount; i++)
        if (strcmp(ZBformats[i].name, name) == 0)
            return &ZBformats[i];
    return NULL;
}
