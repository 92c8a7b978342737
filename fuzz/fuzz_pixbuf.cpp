/* libFuzzer target: arbitrary bytes through the gdk-pixbuf loader's entries,
 * fed whole and in pieces of sizes taken from the input.
 *
 * Either way the outcome must be the same: the same error text, or a
 * picture of the header's size whose pixels are the colours of the surface
 * the codec decodes from the whole file in one call (the surface the
 * reader makes; fuzz_loadbin checks that the reader's equals it), its rows
 * turned top-down. An error must carry a text. A picture larger than the
 * limit below is only sized: its loading stops at the header, as a program
 * that asks only for the size stops it. */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/bin.h"
#include "codec/rgb.h"
#include "gdkpixbuf/oru-bin-loader.h"

static const uint64_t MAX_PIXELS = 1 << 18;

static GdkPixbufModule module;

struct Outcome {
    int ok;
    int prepared;
    int width;
    int height;
    std::string error;
    std::vector<uint8_t> rgb; /* top-down rows of 3 x width bytes */
};

struct Run {
    GdkPixbuf *pixbuf;
    int sizeOnly;
    int prepared;
    int lastUpdate; /* the top row of the last update; updates go upwards */
};

static void Finding(const char *what, const char *why)
{
    fprintf(stderr, "fuzz_pixbuf: %s: %s\n", what, why);
    abort();
}

static void Size(gint *width, gint *height, gpointer data)
{
    Run *run = (Run *)data;
    if ((uint64_t)*width * (uint64_t)*height > MAX_PIXELS) {
        run->sizeOnly = 1;
        *width = 0;
        *height = 0;
    }
}

static void Prepared(GdkPixbuf *pixbuf, GdkPixbufAnimation *, gpointer data)
{
    Run *run = (Run *)data;
    if (run->prepared++)
        Finding("prepared", "twice");
    run->pixbuf = (GdkPixbuf *)g_object_ref(pixbuf);
    run->lastUpdate = gdk_pixbuf_get_height(pixbuf);
}

static void Updated(GdkPixbuf *pixbuf, int x, int y, int width, int height, gpointer data)
{
    Run *run = (Run *)data;
    if (pixbuf != run->pixbuf || x != 0 || width != gdk_pixbuf_get_width(pixbuf) || height < 1 ||
        y + height != run->lastUpdate || y < 0)
        Finding("update", "not the rows just above the last ones");
    run->lastUpdate = y;
}

static Outcome Load(const uint8_t *data, size_t size, unsigned long seed)
{
    Outcome outcome = {};
    Run run = {};
    GError *error = NULL;
    gpointer context = module.begin_load(Size, Prepared, Updated, &run, &error);
    int ok = context != NULL;
    size_t at = 0;

    while (ok && at < size) {
        size_t piece = size - at;
        if (seed != 0) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            piece = 1 + (size_t)((seed >> 33) % 700);
            if (piece > size - at)
                piece = size - at;
        }
        ok = module.load_increment(context, data + at, (guint)piece, &error);
        at += piece;
    }
    if (context != NULL && !module.stop_load(context, ok ? &error : NULL))
        ok = 0;
    outcome.ok = ok;
    outcome.prepared = run.prepared;
    if (!ok) {
        if (error == NULL || error->message == NULL || error->message[0] == '\0')
            Finding("error", "a failure without a text");
        outcome.error = error->message;
    }
    if (error != NULL)
        g_error_free(error);
    if (run.pixbuf != NULL) {
        int width = gdk_pixbuf_get_width(run.pixbuf);
        int height = gdk_pixbuf_get_height(run.pixbuf);
        int stride = gdk_pixbuf_get_rowstride(run.pixbuf);
        const guchar *pixels = gdk_pixbuf_read_pixels(run.pixbuf);
        if (ok && run.lastUpdate != 0)
            Finding("update", "rows never updated");
        outcome.width = width;
        outcome.height = height;
        for (int y = 0; y < height; y++)
            outcome.rgb.insert(outcome.rgb.end(), pixels + (size_t)y * stride,
                               pixels + (size_t)y * stride + 3 * (size_t)width);
        g_object_unref(run.pixbuf);
    }
    if (run.sizeOnly && run.prepared)
        Finding("size", "a picture made after only its size was asked for");
    return outcome;
}

/* The colours of the surface decoded in one call, top-down. */
static std::vector<uint8_t> Reference(const uint8_t *data, size_t size, const BinPicture *p)
{
    std::vector<uint8_t> surface(p->imageSize, 0);
    std::vector<uint8_t> rgb;
    PictureRgbTable table;
    uint32_t width = (uint32_t)p->header.width;
    uint32_t height = (uint32_t)p->header.height;

    if (p->runLength) {
        BinRle rle;
        BinRleStart(&rle, p->imageSize);
        rle.in = data + p->pixelOffset;
        rle.inLeft = size - p->pixelOffset;
        rle.out = surface.data();
        rle.outLeft = p->imageSize;
        BinRleDecode(&rle);
    } else {
        size_t length = size - p->pixelOffset;
        if (length > p->imageSize)
            length = p->imageSize;
        memcpy(surface.data(), data + p->pixelOffset, length);
    }
    PictureRgbTableFrom(data + p->headerOffset + PICTURE_HEADER_SIZE, p->colorCount, &table);
    rgb.resize(3 * (size_t)width * height);
    for (uint32_t y = 0; y < height; y++)
        PictureRowRgb(surface.data() + (size_t)(height - 1 - y) * p->rowSize, width,
                      p->header.bitCount, &table, rgb.data() + 3 * (size_t)width * y);
    return rgb;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (module.begin_load == NULL)
        fill_vtable(&module);

    unsigned long seed = 2166136261UL;
    for (size_t i = 0; i < size; i++)
        seed = (seed ^ data[i]) * 16777619UL;
    Outcome whole = Load(data, size, 0);
    Outcome pieces = Load(data, size, seed | 1);

    if (whole.ok != pieces.ok || whole.error != pieces.error || whole.width != pieces.width ||
        whole.height != pieces.height || whole.rgb != pieces.rgb)
        Finding("pieces", "loading in pieces differs from loading whole");

    BinPicture picture;
    int verdict = BinParse(data, size, size, &picture);
    if (verdict != BIN_OK && whole.ok)
        Finding("verdict", "a file the reader refuses was loaded");
    if (whole.ok && whole.prepared) {
        if (whole.width != picture.header.width || whole.height != picture.header.height)
            Finding("size", "not the header's size");
        if (whole.rgb != Reference(data, size, &picture))
            Finding("pixels", "not the colours of the decoded surface");
    }
    return 0;
}
