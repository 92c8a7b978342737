/* libFuzzer target: arbitrary bytes through the gdk-pixbuf loader's entries,
 * fed whole and in pieces of sizes taken from the input.
 *
 * Either way the outcome must be the same: the same error text, or a
 * picture of the header's size whose pixels are the colours of the surface
 * the codec decodes from the whole file in one call (the surface the
 * reader makes; fuzz_loadbin checks that the reader's equals it), its rows
 * turned top-down. An error must carry a text. A picture larger than the
 * limit below is only sized: its loading stops at the header, as a program
 * that asks only for the size stops it.
 *
 * A loaded picture is loaded again at a smaller size taken from the input,
 * whole and in pieces, as a thumbnailer asks for it: each pixel must be the
 * rounded average of the reference's pixels whose row and column fall in
 * it (row y in output row y x height' / height, and so for columns). */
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
#include "fuzz/fuzzrgb.h"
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
    int askWidth; /* the size asked for; 0: the header's */
    int askHeight;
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
    } else if (run->askWidth != 0) {
        *width = run->askWidth;
        *height = run->askHeight;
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

static Outcome Load(const uint8_t *data, size_t size, unsigned long seed, int askWidth = 0,
                    int askHeight = 0)
{
    Outcome outcome = {};
    Run run = {};
    run.askWidth = askWidth;
    run.askHeight = askHeight;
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
        std::vector<uint8_t> reference = FuzzReference(data, size, &picture);
        if (whole.rgb != reference)
            Finding("pixels", "not the colours of the decoded surface");

        int askWidth = 1 + (int)((seed >> 3) % (unsigned long)whole.width);
        int askHeight = 1 + (int)((seed >> 17) % (unsigned long)whole.height);
        Outcome small = Load(data, size, 0, askWidth, askHeight);
        Outcome smallPieces = Load(data, size, seed | 1, askWidth, askHeight);
        if (!small.ok || small.width != askWidth || small.height != askHeight)
            Finding("scaled", "not made at the size asked for");
        if (small.rgb != smallPieces.rgb || !smallPieces.ok)
            Finding("scaled", "loading in pieces differs from loading whole");
        if (small.rgb != FuzzShrunk(reference, (uint32_t)whole.width, (uint32_t)whole.height,
                                    (uint32_t)askWidth, (uint32_t)askHeight))
            Finding("scaled", "not the averages of the picture's pixels");
    }
    return 0;
}
