/* A gdk-pixbuf loader for BIN pictures: any program that opens pictures
 * through gdk-pixbuf (image viewers, file choosers' previews, thumbnailers)
 * gets them as the viewer shows them.
 *
 * Only the codec is used: the header's checks, the resumable run-length
 * decoder and the colours of a surface row. The bytes come in pieces of any
 * size. The file's start is kept until the header can be judged; from then
 * on the pixels are decoded into a window of whole surface rows, and each
 * filled window is turned into the picture's rows. The surface runs
 * bottom-up, so the picture fills from its last row upwards.
 *
 * The memory follows what the file holds and the size asked for, not the
 * size the header declares: rows the data does not reach are coloured only
 * at the end, and not at all where their colour is black (the picture's
 * memory comes zeroed, and pages never written cost nothing). A host that
 * asks for a smaller size (a thumbnailer) gets it made directly: each row
 * is added into the output row it falls in as it comes, and each output
 * pixel is the average of the picture's pixels it covers, so the memory is
 * the small picture and a row.
 *
 * What the viewer refuses, this refuses with the viewer's title, less the
 * path, which a loader is not told: "Broken file (too short)". Depths that
 * pass the header's checks but that no surface can have (2, 3, 12 bits...)
 * get "Not support type:2", the form of the title the viewer gives a 4-bit
 * picture (the viewer itself shows an internal error box there). A picture
 * too large for this loader's limit gets the viewer's out-of-memory text. */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gmodule.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "codec/bin.h"
#include "codec/binwindow.h"
#include "codec/picture.h"
#include "codec/rgb.h"
#include "codec/shrink.h"
#include "codec/texts.h"
#include "gdkpixbuf/oru-bin-loader.h"

/* The most bytes a picture may take (3 a pixel). A header can ask for a
 * 4 GiB surface in a 60-byte file; every byte of it past the file's data
 * would be black, so a limit costs nothing real, while a thumbnailer taking
 * gigabytes for such a file would. 6000 x 4000 pixels take 69 MiB. */
#define MAX_PIXBUF_BYTES ((uint64_t)1 << 30)

/* Surface rows are decoded this many bytes at a time (at least one row). */
#define WINDOW_BYTES (64 * 1024)

enum { STATE_HEAD, STATE_PIXELS, STATE_DONE, STATE_FAILED };

/* The loader's verdict beside BinParse's for a depth no surface has (2, 7,
 * 12, ...): BinParse passes it, since in the viewer making the surface is
 * what refuses it; the loader refuses it before any pixbuf, as it refuses
 * a 4-bit picture: a type it does not support, with the 4-bit title and
 * the depth. */
#define VERDICT_NO_SURFACE (-1)

struct BinContext {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;

    int state;
    uint8_t head[BIN_HEAD_MAX]; /* the file's start, until it is judged */
    size_t headUsed;
    uint64_t taken; /* bytes of the file seen */

    BinPicture picture;
    PictureRgbTable table;
    GdkPixbuf *pixbuf;
    BinRle rle;
    uint32_t surfaceLeft; /* surface bytes not yet decoded, plain pixels */
    uint8_t *window;      /* windowRows surface rows */
    uint32_t windowRows;
    size_t windowUsed;
    uint32_t rowsDone;  /* surface rows turned into picture rows */
    uint8_t zeroRgb[3]; /* the colour of a surface of zeros */

    /* Made smaller than the picture: pixbuf is the shrink's output size. */
    int scaled;
    uint8_t *rgbRow; /* one picture row, 3 bytes a pixel */
    Shrink shrink;
    void *shrinkMemory;
};

static void Fail(BinContext *context, GError **error, int code, const char *text)
{
    context->state = STATE_FAILED;
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text);
}

/* The viewer's title for a verdict of BinParse's or VERDICT_NO_SURFACE,
 * without the path at its end. */
static void FailVerdict(BinContext *context, GError **error, int verdict, int depth)
{
    char text[128];
    size_t length;
    const char *format = BinVerdictFormat(verdict == VERDICT_NO_SURFACE ? BIN_DEPTH : verdict);

    if (strstr(format, "%d") != NULL)
        snprintf(text, sizeof text, format, depth, "");
    else
        snprintf(text, sizeof text, format, "");
    length = strlen(text);
    while (length > 0 && (text[length - 1] == ':' || text[length - 1] == ' '))
        text[--length] = '\0';
    Fail(context, error,
         verdict == BIN_TYPE || verdict == BIN_DEPTH || verdict == VERDICT_NO_SURFACE
             ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
             : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         text);
}

/* A finished output row into the picture. */
static void ShrunkRow(Shrink *shrink, uint32_t outRow, const uint8_t *rgb)
{
    BinContext *context = (BinContext *)shrink->context;
    guchar *row = gdk_pixbuf_get_pixels(context->pixbuf) +
                  (size_t)outRow * (size_t)gdk_pixbuf_get_rowstride(context->pixbuf);

    memcpy(row, rgb, 3 * (size_t)shrink->outWidth);
    if (context->updatedFunc != NULL)
        context->updatedFunc(context->pixbuf, 0, (int)outRow, (int)shrink->outWidth, 1,
                             context->userData);
}

/* Surface rows [rowsDone, rowsDone + count) from the window into the
 * picture, whose rows run top-down. */
static void EmitRows(BinContext *context, uint32_t count)
{
    const BinPicture *p = &context->picture;
    guchar *pixels = gdk_pixbuf_get_pixels(context->pixbuf);
    int stride = gdk_pixbuf_get_rowstride(context->pixbuf);
    uint32_t width = (uint32_t)p->header.width;
    uint32_t height = (uint32_t)p->header.height;
    uint32_t i;

    if (count == 0)
        return;
    for (i = 0; i < count; i++) {
        uint32_t y = height - 1 - (context->rowsDone + i);
        const uint8_t *surface = context->window + (size_t)i * p->rowSize;
        if (!context->scaled) {
            PictureRowRgb(surface, width, p->header.bitCount, &context->table,
                          pixels + (size_t)y * (size_t)stride);
            continue;
        }
        PictureRowRgb(surface, width, p->header.bitCount, &context->table, context->rgbRow);
        ShrinkAddRow(&context->shrink, y, context->rgbRow);
    }
    context->rowsDone += count;
    if (!context->scaled && context->updatedFunc != NULL)
        context->updatedFunc(context->pixbuf, 0, (int)(height - context->rowsDone), p->header.width,
                             (int)count, context->userData);
}

/* The rows the data did not reach, picture rows [0, rows), all of the
 * colour of 0, into the picture: written only now, and not at all where
 * that colour is black. */
static void FillTop(BinContext *context, uint32_t rows)
{
    const uint8_t *c0 = context->zeroRgb;

    if (!context->scaled) {
        guchar *pixels = gdk_pixbuf_get_pixels(context->pixbuf);
        size_t stride = (size_t)gdk_pixbuf_get_rowstride(context->pixbuf);
        uint32_t width = (uint32_t)context->picture.header.width;
        uint32_t x, y;
        if (rows == 0 || (c0[0] == 0 && c0[1] == 0 && c0[2] == 0))
            return;
        for (x = 0; x < width; x++)
            memcpy(pixels + 3 * (size_t)x, c0, 3);
        for (y = 1; y < rows; y++)
            memcpy(pixels + y * stride, pixels, 3 * (size_t)width);
        return;
    }
    ShrinkAddTop(&context->shrink, rows, c0);
}

/* The window's whole rows into the picture; a part row stays. */
static void EmitWindow(BinContext *context)
{
    uint32_t rows = (uint32_t)(context->windowUsed / context->picture.rowSize);
    size_t rest = context->windowUsed - (size_t)rows * context->picture.rowSize;

    EmitRows(context, rows);
    memmove(context->window, context->window + (size_t)rows * context->picture.rowSize, rest);
    context->windowUsed = rest;
}

/* The room of the window from windowUsed on. */
static size_t WindowRoom(const BinContext *context)
{
    return (size_t)context->windowRows * context->picture.rowSize - context->windowUsed;
}

/* The surface is full or its data has ended: the rest of a part row is 0,
 * as the rest of the surface is, and so are the rows above. */
static void EndPixels(BinContext *context)
{
    uint32_t height = (uint32_t)context->picture.header.height;
    uint32_t left;

    if (context->windowUsed != 0) {
        context->windowUsed =
            BinWindowEndRow(context->window, context->windowUsed, context->picture.rowSize);
        EmitWindow(context);
    }
    left = height - context->rowsDone;
    FillTop(context, left);
    if (context->scaled)
        ShrinkEnd(&context->shrink);
    else if (left > 0 && context->updatedFunc != NULL)
        context->updatedFunc(context->pixbuf, 0, 0, context->picture.header.width, (int)left,
                             context->userData);
    context->rowsDone = height;
    context->state = STATE_DONE;
}

/* The decoder has filled the window: its whole rows go out. */
static int EmitFull(BinWindow *window)
{
    BinContext *context = (BinContext *)window->context;

    context->windowUsed = window->used;
    EmitWindow(context);
    window->used = context->windowUsed;
    return 1;
}

static void TakePixels(BinContext *context, const uint8_t *data, size_t size)
{
    if (context->state != STATE_PIXELS)
        return;
    if (context->picture.runLength) {
        BinWindow window;
        int ended;
        BinWindowStart(&window, &context->rle, context->window,
                       (size_t)context->windowRows * context->picture.rowSize);
        window.used = context->windowUsed;
        window.full = EmitFull;
        window.context = context;
        context->rle.in = data;
        context->rle.inLeft = size;
        ended = BinWindowDecode(&window) == BIN_WINDOW_ENDED;
        context->windowUsed = window.used;
        /* Else nothing more to do until the next bytes. */
        if (ended)
            EndPixels(context);
        return;
    }
    while (size > 0) {
        size_t count = WindowRoom(context);
        if (count > size)
            count = size;
        if (count > context->surfaceLeft)
            count = context->surfaceLeft;
        memcpy(context->window + context->windowUsed, data, count);
        context->windowUsed += count;
        context->surfaceLeft -= (uint32_t)count;
        data += count;
        size -= count;
        if (context->surfaceLeft == 0) {
            EndPixels(context);
            return;
        }
        if (WindowRoom(context) == 0)
            EmitWindow(context);
    }
}

static void FreePixels(guchar *pixels, gpointer)
{
    g_free(pixels);
}

/* Judges the file's start (the whole file when it is shorter than
 * BIN_HEAD_MAX), makes the picture and decodes what of the pixels the
 * start holds. 0 after the error. */
static int Begin(BinContext *context, GError **error)
{
    BinPicture *p = &context->picture;
    const uint8_t *entries;
    uint32_t width;
    uint32_t height;
    uint64_t bytes;
    int verdict;
    int askedWidth;
    int askedHeight;
    uint8_t zeroRow[4] = {0, 0, 0, 0};

    /* With BIN_HEAD_MAX bytes at hand, every check comes out as it would
     * for the whole file, so the bytes seen stand for the file's size. */
    verdict = BinParse(context->head, context->headUsed, context->headUsed, p);
    if (verdict != BIN_OK) {
        FailVerdict(context, error, verdict, (int)p->header.bitCount);
        return 0;
    }
    if (!PictureIsSurfaceDepth(p->header.bitCount)) {
        FailVerdict(context, error, VERDICT_NO_SURFACE, (int)p->header.bitCount);
        return 0;
    }
    width = (uint32_t)p->header.width;
    height = (uint32_t)p->header.height;
    bytes = 3 * (uint64_t)width * height;
    if (bytes > MAX_PIXBUF_BYTES) {
        Fail(context, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, TEXT_MEMORY);
        return 0;
    }

    entries = context->head + p->headerOffset + PICTURE_HEADER_SIZE;
    PictureRgbTableFrom(entries, p->colorCount, &context->table);

    askedWidth = (int)width;
    askedHeight = (int)height;
    if (context->sizeFunc != NULL) {
        context->sizeFunc(&askedWidth, &askedHeight, context->userData);
        /* Only the size was wanted. */
        if (askedWidth == 0 || askedHeight == 0) {
            context->state = STATE_DONE;
            return 1;
        }
    }

    context->windowRows = WINDOW_BYTES / p->rowSize;
    if (context->windowRows == 0)
        context->windowRows = 1;
    if (context->windowRows > height)
        context->windowRows = height;
    context->window = (uint8_t *)g_try_malloc0((gsize)context->windowRows * p->rowSize);
    PictureRowRgb(zeroRow, 1, p->header.bitCount, &context->table, context->zeroRgb);

    if ((uint32_t)askedWidth < width || (uint32_t)askedHeight < height) {
        /* Smaller, never larger: the host scales up what it wants larger. */
        Shrink *shrink = &context->shrink;
        size_t shrinkBytes;
        context->scaled = 1;
        shrink->width = width;
        shrink->height = height;
        shrink->outWidth = (uint32_t)askedWidth < width ? (uint32_t)askedWidth : width;
        shrink->outHeight = (uint32_t)askedHeight < height ? (uint32_t)askedHeight : height;
        shrink->row = ShrunkRow;
        shrink->context = context;
        shrinkBytes = ShrinkBytes(width, shrink->outWidth);
        context->rgbRow = (uint8_t *)g_try_malloc((gsize)3 * width);
        context->shrinkMemory = shrinkBytes != 0 ? g_try_malloc(shrinkBytes) : NULL;
        context->pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, (int)shrink->outWidth,
                                         (int)shrink->outHeight);
        if (context->rgbRow == NULL || context->shrinkMemory == NULL)
            g_clear_object(&context->pixbuf);
        else
            ShrinkStart(shrink, context->shrinkMemory);
    } else {
        /* Zeroed, and untouched until written: a fresh allocation of this
         * size is pages the system gives only when they are written. */
        int stride = (int)((3 * width + 3) & ~3u);
        guchar *pixels = (guchar *)g_try_malloc0((gsize)stride * height);
        if (pixels != NULL) {
            context->pixbuf =
                gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, (int)width,
                                         (int)height, stride, FreePixels, NULL);
            if (context->pixbuf == NULL)
                g_free(pixels);
        }
    }
    if (context->window == NULL || context->pixbuf == NULL) {
        Fail(context, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, TEXT_MEMORY);
        return 0;
    }

    if (context->preparedFunc != NULL)
        context->preparedFunc(context->pixbuf, NULL, context->userData);

    BinRleStart(&context->rle, p->imageSize);
    context->surfaceLeft = p->imageSize;
    context->state = STATE_PIXELS;
    if (context->headUsed > p->pixelOffset)
        TakePixels(context, context->head + p->pixelOffset, context->headUsed - p->pixelOffset);
    return 1;
}

static gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc,
                          GdkPixbufModulePreparedFunc preparedFunc,
                          GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError **error)
{
    BinContext *context = (BinContext *)g_try_malloc0(sizeof(BinContext));

    if (context == NULL) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            TEXT_MEMORY);
        return NULL;
    }
    context->sizeFunc = sizeFunc;
    context->preparedFunc = preparedFunc;
    context->updatedFunc = updatedFunc;
    context->userData = userData;
    context->state = STATE_HEAD;
    return context;
}

static gboolean LoadIncrement(gpointer data, const guchar *buffer, guint size, GError **error)
{
    BinContext *context = (BinContext *)data;

    context->taken += size;
    if (context->state == STATE_HEAD) {
        size_t count = sizeof context->head - context->headUsed;
        if (count > size)
            count = size;
        memcpy(context->head + context->headUsed, buffer, count);
        context->headUsed += count;
        buffer += count;
        size -= (guint)count;
        if (context->headUsed < sizeof context->head)
            return TRUE;
        if (!Begin(context, error))
            return FALSE;
    }
    if (context->state == STATE_FAILED) {
        /* Said once already; a caller that goes on writing hears it again. */
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                            "The BIN picture has failed already");
        return FALSE;
    }
    TakePixels(context, buffer, size);
    return TRUE;
}

static gboolean StopLoad(gpointer data, GError **error)
{
    BinContext *context = (BinContext *)data;
    gboolean ok = TRUE;

    if (context->state == STATE_HEAD && !Begin(context, error))
        ok = FALSE;
    else if (context->state == STATE_PIXELS)
        EndPixels(context);
    if (context->pixbuf != NULL)
        g_object_unref(context->pixbuf);
    g_free(context->window);
    g_free(context->rgbRow);
    g_free(context->shrinkMemory);
    g_free(context);
    return ok;
}

/* ---- The module's entries ---- */

/* A header at the file's start: 40 as its size, planes and compression
 * of 1 at most, a depth below 256 (the high bytes are 0). */
static GdkPixbufModulePattern signature[] = {
    {(char *)"(xxxxxxxxxxxxxxxxxxx", (char *)" zzzxxxxxxxxxzxzxzzz", 80},
    {NULL, NULL, 0},
};

static gchar *mimeTypes[] = {(gchar *)ORU_BIN_MIME_TYPE, NULL};
static gchar *extensions[] = {(gchar *)"bin", NULL};

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module)
{
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info)
{
    info->name = (gchar *)"oru-bin";
    info->signature = signature;
    info->description = (gchar *)"BIN picture";
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = (gchar *)"other";
}
}
