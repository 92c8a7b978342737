/* GDI: memory device contexts, DIB sections, colour tables, palettes and
 * block transfers onto a window's client surface.
 *
 * A window's client surface is kept as 32-bit pixels 0x00RRGGBB. Pixels of
 * a DIB section are converted through its colour table (depths up to 8),
 * as 5-5-5 (16 bits, each 5-bit value k shown as (k << 3) | (k >> 2)), or as
 * blue, green, red bytes (24 and 32 bits). A transfer into a DIB section of
 * up to 8 bits takes the nearest entry of its colour table. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <pthread.h>
#include <sched.h>

/* A section is laid out as the program computes bitmap sizes. */
#include "codec/picture.h"
#include "compat/sysfile.h"
#include "internal.h"

int compatFailCompatibleDC;
int compatFailDIBSection;

static CompatBitmap *stockBitmap;
static CompatPalette *stockPalette;
static CompatBrush *stockBrushes[2]; /* black, white */

static void MakeStock(void)
{
    if (stockBitmap != NULL)
        return;
    /* The 1 x 1 monochrome bitmap that every new memory DC starts with. */
    stockBitmap = new CompatBitmap();
    CompatRegister(&stockBitmap->object, KIND_BITMAP);
    stockBitmap->object.stock = true;
    stockBitmap->width = 1;
    stockBitmap->height = 1;
    stockBitmap->bitCount = 1;
    stockBitmap->rowSize = 4;
    stockBitmap->bits = (BYTE *)calloc(1, 4);
    stockBitmap->colorCount = 2;
    stockBitmap->colors[1].rgbBlue = stockBitmap->colors[1].rgbGreen =
        stockBitmap->colors[1].rgbRed = 255;

    stockPalette = new CompatPalette();
    CompatRegister(&stockPalette->object, KIND_PALETTE);
    stockPalette->object.stock = true;
    stockPalette->count = 2;
    stockPalette->entries[1].peRed = stockPalette->entries[1].peGreen =
        stockPalette->entries[1].peBlue = 255;

    for (int i = 0; i < 2; i++) {
        stockBrushes[i] = new CompatBrush();
        CompatRegister(&stockBrushes[i]->object, KIND_BRUSH);
        stockBrushes[i]->object.stock = true;
        stockBrushes[i]->color = i == 0 ? 0x000000 : 0xFFFFFF;
    }
}

CompatBrush *CompatStockBrush(int which)
{
    MakeStock();
    if (which == BLACK_BRUSH)
        return stockBrushes[0];
    if (which == WHITE_BRUSH)
        return stockBrushes[1];
    return NULL;
}

static CompatDC *DCOf(HDC dc)
{
    return (CompatDC *)CompatLookup(dc, KIND_DC);
}

CompatDC *CompatNewWindowDC(CompatWindow *window, bool paint, const RECT *clip)
{
    MakeStock();
    CompatDC *dc = new CompatDC();
    CompatRegister(&dc->object, KIND_DC);
    dc->window = window;
    dc->paint = paint;
    dc->clip = *clip;
    dc->palette = stockPalette;
    stockPalette->selections++;
    dc->brush = stockBrushes[1];
    dc->stretchMode = BLACKONWHITE;
    return dc;
}

static void Deselect(CompatDC *dc)
{
    if (dc->bitmap != NULL && dc->bitmap->selectedIn == dc)
        dc->bitmap->selectedIn = NULL;
    dc->bitmap = NULL;
    if (dc->palette != NULL)
        dc->palette->selections--;
    dc->palette = NULL;
}

void CompatDeleteWindowDC(CompatDC *dc)
{
    Deselect(dc);
    CompatUnregister(&dc->object);
    delete dc;
}

void CompatFreeGdiObject(CompatObject *object)
{
    switch (object->kind) {
    case KIND_DC:
        Deselect((CompatDC *)object);
        CompatUnregister(object);
        delete (CompatDC *)object;
        break;
    case KIND_BITMAP:
        if (((CompatBitmap *)object)->section != NULL)
            CompatReleaseSection(((CompatBitmap *)object)->section);
        else
            free(((CompatBitmap *)object)->bits);
        CompatUnregister(object);
        delete (CompatBitmap *)object;
        break;
    case KIND_PALETTE:
        CompatUnregister(object);
        delete (CompatPalette *)object;
        break;
    case KIND_BRUSH:
        CompatUnregister(object);
        delete (CompatBrush *)object;
        break;
    }
}

/* Pixels ------------------------------------------------------------------ */

static DWORD Expand5(DWORD k)
{
    return (k << 3) | (k >> 2);
}

static BYTE *RowOf(const CompatBitmap *bitmap, int y)
{
    int row = bitmap->topDown ? y : bitmap->height - 1 - y;
    return bitmap->bits + (size_t)row * bitmap->rowSize;
}

static DWORD TableColor(const CompatBitmap *bitmap, unsigned index)
{
    if ((int)index >= bitmap->colorCount)
        return 0;
    const RGBQUAD &c = bitmap->colors[index];
    return ((DWORD)c.rgbRed << 16) | ((DWORD)c.rgbGreen << 8) | c.rgbBlue;
}

static unsigned NearestIndex(const CompatBitmap *bitmap, DWORD rgb)
{
    unsigned best = 0;
    long bestDistance = -1;

    for (int i = 0; i < bitmap->colorCount; i++) {
        long dr = (long)((rgb >> 16) & 255) - bitmap->colors[i].rgbRed;
        long dg = (long)((rgb >> 8) & 255) - bitmap->colors[i].rgbGreen;
        long db = (long)(rgb & 255) - bitmap->colors[i].rgbBlue;
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = (unsigned)i;
            bestDistance = distance;
        }
    }
    return best;
}

static void WritePixel(CompatBitmap *bitmap, int x, int y, DWORD rgb)
{
    BYTE *row = RowOf(bitmap, y);
    BYTE r = (BYTE)(rgb >> 16), g = (BYTE)(rgb >> 8), b = (BYTE)rgb;

    switch (bitmap->bitCount) {
    case 1: {
        BYTE mask = (BYTE)(0x80 >> (x % 8));
        row[x / 8] = NearestIndex(bitmap, rgb) ? row[x / 8] | mask : row[x / 8] & ~mask;
        break;
    }
    case 4: {
        unsigned index = NearestIndex(bitmap, rgb);
        row[x / 2] = x % 2 ? (BYTE)((row[x / 2] & 0xF0) | index)
                           : (BYTE)((row[x / 2] & 0x0F) | (index << 4));
        break;
    }
    case 8:
        row[x] = (BYTE)NearestIndex(bitmap, rgb);
        break;
    case 16: {
        DWORD v = ((DWORD)(r >> 3) << 10) | ((DWORD)(g >> 3) << 5) | (b >> 3);
        row[2 * x] = (BYTE)v;
        row[2 * x + 1] = (BYTE)(v >> 8);
        break;
    }
    case 24:
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
        break;
    default:
        row[4 * x] = b;
        row[4 * x + 1] = g;
        row[4 * x + 2] = r;
        row[4 * x + 3] = 0;
        break;
    }
}

/* Where a device context draws: a window's client surface or a bitmap,
 * with the rectangle that drawing is clipped to. */
struct Target {
    CompatWindow *window;
    CompatBitmap *bitmap;
    RECT clip;
};

static bool TargetOf(CompatDC *dc, Target *target)
{
    target->window = NULL;
    target->bitmap = NULL;
    if (dc->window != NULL) {
        CompatWindow *w = dc->window;
        RECT client = {0, 0, w->clientWidth, w->clientHeight};
        target->window = w;
        target->clip.left = dc->clip.left > 0 ? dc->clip.left : 0;
        target->clip.top = dc->clip.top > 0 ? dc->clip.top : 0;
        target->clip.right = dc->clip.right < client.right ? dc->clip.right : client.right;
        target->clip.bottom = dc->clip.bottom < client.bottom ? dc->clip.bottom : client.bottom;
        return true;
    }
    if (dc->bitmap == NULL || dc->bitmap->bits == NULL)
        return false;
    target->bitmap = dc->bitmap;
    target->clip.left = 0;
    target->clip.top = 0;
    target->clip.right = dc->bitmap->width;
    target->clip.bottom = dc->bitmap->height;
    return true;
}

static void Put(Target *target, int x, int y, DWORD rgb)
{
    if (target->window != NULL)
        target->window->pixels[(size_t)y * target->window->clientWidth + x] = rgb;
    else
        WritePixel(target->bitmap, x, y, rgb);
}

static void Presented(Target *target, int x, int y, int width, int height)
{
    if (target->window == NULL || compatBackend->present == NULL)
        return;
    RECT rect = {x, y, x + width, y + height};
    compatBackend->present(target->window, &rect);
}

int CompatFill(CompatDC *dc, const RECT *rect, DWORD rgb)
{
    Target target;

    if (!TargetOf(dc, &target))
        return 0;
    LONG left = rect->left > target.clip.left ? rect->left : target.clip.left;
    LONG top = rect->top > target.clip.top ? rect->top : target.clip.top;
    LONG right = rect->right < target.clip.right ? rect->right : target.clip.right;
    LONG bottom = rect->bottom < target.clip.bottom ? rect->bottom : target.clip.bottom;
    for (LONG y = top; y < bottom; y++)
        for (LONG x = left; x < right; x++)
            Put(&target, x, y, rgb);
    if (left < right && top < bottom)
        Presented(&target, left, top, right - left, bottom - top);
    return 1;
}

/* Transfers -------------------------------------------------------------
 *
 * BitBlt and StretchBlt go through one transfer. On each axis a destination
 * pixel takes a span of source pixels:
 * - enlarging (or at the same size), one source pixel: destination pixel i
 *   shows source pixel ceil((2i + 1) * S / (2 * D)) - 1, the pixel under its
 *   centre with ties going to the lower one, as the platform draws it;
 * - shrinking, every source pixel whose centre falls into it: source pixel x
 *   goes to destination pixel floor((2x + 1) * D / (2 * S)), so each source
 *   pixel is taken once.
 * The stretching mode combines a shrinking span: bitwise AND
 * (BLACKONWHITE, the default), OR (WHITEONBLACK), its last pixel
 * (COLORONCOLOR), or the average of its colours per channel (HALFTONE).
 * Enlarging repeats pixels in every mode.
 *
 * HALFTONE weights every source pixel of a span alike and gives none of it
 * to a neighbour, even where its area is split between two destination
 * pixels. A viewer shrinks by factors of 2 and more, where the split
 * pixels at a span's two ends move an average of a smooth picture by a
 * fraction of one level; in return every source pixel is added once and
 * whole, so the sums stay in integers (see Accumulate). */

/* The source pixels of each destination pixel on one axis. */
struct Span {
    int first;
    int count; /* 0 where the span lies outside the source */
};

static long long CeilDiv(long long a, long long b)
{
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

/* Spans of the destination pixels [from, to) of a transfer of size drawn
 * from source pixels [sourceStart, sourceStart + sourceSize), cut to the
 * source's extent [0, limit). */
static void MakeSpans(std::vector<Span> *spans, int from, int to, int drawn, int sourceStart,
                      int sourceSize, int limit)
{
    long long d = drawn, s = sourceSize;
    spans->resize(to > from ? (size_t)(to - from) : 0);
    for (int i = from; i < to; i++) {
        long long first, last;
        if (d >= s) {
            first = CeilDiv((2 * i + 1) * s, 2 * d) - 1;
            last = first + 1;
        } else {
            first = CeilDiv(2 * i * s - d, 2 * d);
            last = CeilDiv(2 * (i + 1) * s - d, 2 * d);
            if (first < 0)
                first = 0;
        }
        first += sourceStart;
        last += sourceStart;
        if (first < 0)
            first = 0;
        if (last > limit)
            last = limit;
        Span &span = (*spans)[(size_t)(i - from)];
        span.first = (int)first;
        span.count = last > first ? (int)(last - first) : 0;
    }
}

/* The columns [first, first + count) of source row y as 0x00RRGGBB. */
static void ReadRow(const CompatBitmap *bitmap, int y, int first, int count, DWORD *out)
{
    const BYTE *row = RowOf(bitmap, y);
    int end = first + count;

    switch (bitmap->bitCount) {
    case 1:
        for (int x = first; x < end; x++)
            *out++ = TableColor(bitmap, (row[x / 8] >> (7 - x % 8)) & 1);
        break;
    case 4:
        for (int x = first; x < end; x++)
            *out++ = TableColor(bitmap, (row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
        break;
    case 8:
        for (int x = first; x < end; x++)
            *out++ = TableColor(bitmap, row[x]);
        break;
    case 16:
        for (int x = first; x < end; x++) {
            DWORD v = row[2 * x] | ((DWORD)row[2 * x + 1] << 8);
            *out++ =
                (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
        }
        break;
    default: {
        int step = bitmap->bitCount / 8;
        for (const BYTE *p = row + (size_t)first * step; count > 0; count--, p += step)
            *out++ = ((DWORD)p[2] << 16) | ((DWORD)p[1] << 8) | p[0];
        break;
    }
    }
}

/* The averaging sums one band of source rows per column first, then the
 * columns of each span once per destination row. A column's sum keeps its
 * three channels in one 64-bit word, 21 bits each: 8224 values of 255 fit
 * in a field, so a band is cut into pieces of at most that many rows. */
#define FIELD 21
#define FIELD_MASK ((1ull << FIELD) - 1)
#define BAND_ROWS 8224
/* 24 and 32 bits are summed byte by byte, four 16-bit sums to a word:
 * 257 values of 255 fit in one. Of each 8 bytes of a row, the even ones
 * go to one word and the odd ones to the next. */
#define BYTE_BAND_ROWS 257
#define EVEN_BYTES 0x00FF00FF00FF00FFull

/* Adds count bytes of one row, or of two rows at once (second not NULL),
 * to sums. */
static void AccumulateBytes(const BYTE *bytes, const BYTE *second, size_t count, uint64_t *sums)
{
    size_t whole = count / 8;
    for (size_t i = 0; i < whole; i++, sums += 2) {
        uint64_t v, w = 0;
        memcpy(&v, bytes + 8 * i, 8);
        if (second != NULL)
            memcpy(&w, second + 8 * i, 8);
        sums[0] += (v & EVEN_BYTES) + (w & EVEN_BYTES);
        sums[1] += ((v >> 8) & EVEN_BYTES) + ((w >> 8) & EVEN_BYTES);
    }
    if (count % 8 != 0) {
        uint64_t v = 0, w = 0; /* the host is little-endian here */
        memcpy(&v, bytes + 8 * whole, count % 8);
        if (second != NULL)
            memcpy(&w, second + 8 * whole, count % 8);
        sums[0] += (v & EVEN_BYTES) + (w & EVEN_BYTES);
        sums[1] += ((v >> 8) & EVEN_BYTES) + ((w >> 8) & EVEN_BYTES);
    }
}

/* The sums of AccumulateBytes, one per byte of the row, in order. */
static void UnpackByteSums(const uint64_t *sums, size_t count, uint16_t *out)
{
    for (size_t b = 0; b < count; b += 8, sums += 2, out += 8)
        for (int lane = 0; lane < 4; lane++) {
            out[2 * lane] = (uint16_t)(sums[0] >> (16 * lane));
            out[2 * lane + 1] = (uint16_t)(sums[1] >> (16 * lane));
        }
}

static uint64_t Packed(DWORD rgb)
{
    return ((uint64_t)((rgb >> 16) & 255) << (2 * FIELD)) |
           ((uint64_t)((rgb >> 8) & 255) << FIELD) | (rgb & 255);
}

/* Adds the columns [first, first + count) of source row y, of up to 16
 * bits, to sums: 8-bit rows straight through the table, the rarer depths
 * through row, a row of scratch space. */
static void Accumulate(const CompatBitmap *bitmap, const uint64_t *table, int y, int first,
                       int count, uint64_t *sums, DWORD *row)
{
    if (bitmap->bitCount == 8) {
        const BYTE *p = RowOf(bitmap, y) + first;
        for (int x = 0; x < count; x++)
            sums[x] += table[p[x]];
        return;
    }
    ReadRow(bitmap, y, first, count, row);
    for (int x = 0; x < count; x++)
        sums[x] += Packed(row[x]);
}

/* Scratch space of one thread of a drawing, kept between transfers, so
 * that a drawing allocates nothing once the sizes have been seen. Only
 * the drawing's own thread sizes it (PrepareScratch): the other threads
 * never allocate. */
struct Scratch {
    std::vector<DWORD> sourceRow, destRow;
    std::vector<uint64_t> columnSums, byteSums, channelSums;
    std::vector<uint16_t> flatSums;
};

/* One for each thread that draws a large averaged drawing (see
 * DrawShared); MAX_THREADS bounds the threads. */
#define MAX_THREADS 8
static Scratch scratch[MAX_THREADS];
static std::vector<Span> columnSpans, rowSpans;

/* Sizes every buffer that CombineRow uses for the source columns
 * [first, first + width) of a bitmap of this depth. */
static void PrepareScratch(Scratch *s, bool averaged, int bitCount, int width)
{
    size_t columns = columnSpans.size();
    s->sourceRow.resize((size_t)width);
    s->destRow.resize(columns);
    if (!averaged)
        return;
    s->channelSums.resize(3 * columns);
    if (bitCount >= 24) {
        size_t count = (size_t)width * (size_t)(bitCount / 8);
        s->byteSums.resize(2 * ((count + 7) / 8));
        s->flatSums.resize((count + 7) / 8 * 8);
    } else {
        s->columnSums.resize((size_t)width);
    }
}

/* Destination row of the visible columns, combined from the rows of one
 * span, with the columns [first, first + width) of the source, into
 * s->destRow. */
static void CombineRow(Scratch *s, const CompatBitmap *bitmap, int mode, bool averaged,
                       const Span &rows, int first, int width, const uint64_t *table)
{
    size_t columns = columnSpans.size();
    DWORD *destRow = s->destRow.data();

    if (averaged) {
        bool bytewise = bitmap->bitCount >= 24;
        int step = bitmap->bitCount / 8;
        int bandRows = bytewise ? BYTE_BAND_ROWS : BAND_ROWS;
        uint64_t *channelSums = s->channelSums.data();
        std::fill(channelSums, channelSums + 3 * columns, 0);
        for (int done = 0; done < rows.count; done += bandRows) {
            int band = rows.count - done < bandRows ? rows.count - done : bandRows;
            if (bytewise) {
                size_t count = (size_t)width * step;
                std::fill(s->byteSums.begin(), s->byteSums.end(), 0);
                for (int k = 0; k < band; k += 2) {
                    int y = rows.first + done + k;
                    const BYTE *second =
                        k + 1 < band ? RowOf(bitmap, y + 1) + (size_t)first * step : NULL;
                    AccumulateBytes(RowOf(bitmap, y) + (size_t)first * step, second, count,
                                    s->byteSums.data());
                }
                UnpackByteSums(s->byteSums.data(), count, s->flatSums.data());
            } else {
                std::fill(s->columnSums.begin(), s->columnSums.end(), 0);
                for (int k = 0; k < band; k++)
                    Accumulate(bitmap, table, rows.first + done + k, first, width,
                               s->columnSums.data(), s->sourceRow.data());
            }
            for (size_t i = 0; i < columns; i++) {
                const Span &span = columnSpans[i];
                uint64_t r = 0, g = 0, b = 0;
                if (bytewise) {
                    const uint16_t *sum = s->flatSums.data() + (size_t)(span.first - first) * step;
                    for (int k = 0; k < span.count; k++, sum += step) {
                        b += sum[0];
                        g += sum[1];
                        r += sum[2];
                    }
                } else {
                    const uint64_t *sum = s->columnSums.data() + (span.first - first);
                    for (int k = 0; k < span.count; k++) {
                        r += sum[k] >> (2 * FIELD);
                        g += (sum[k] >> FIELD) & FIELD_MASK;
                        b += sum[k] & FIELD_MASK;
                    }
                }
                channelSums[3 * i] += r;
                channelSums[3 * i + 1] += g;
                channelSums[3 * i + 2] += b;
            }
        }
        for (size_t i = 0; i < columns; i++) {
            uint64_t n = (uint64_t)columnSpans[i].count * (uint64_t)rows.count;
            if (n == 0)
                continue;
            const uint64_t *sum = &channelSums[3 * i];
            destRow[i] = (DWORD)(((sum[0] + n / 2) / n) << 16 | ((sum[1] + n / 2) / n) << 8 |
                                 (sum[2] + n / 2) / n);
        }
        return;
    }

    /* COLORONCOLOR keeps the last row of the span as it keeps the last
     * column. */
    DWORD *sourceRow = s->sourceRow.data();
    int start = mode == COLORONCOLOR ? rows.count - 1 : 0;
    for (int k = start; k < rows.count; k++) {
        ReadRow(bitmap, rows.first + k, first, width, sourceRow);
        for (size_t i = 0; i < columns; i++) {
            const Span &span = columnSpans[i];
            const DWORD *pixel = sourceRow + (span.first - first);
            if (span.count == 0)
                continue;
            DWORD value;
            if (mode == COLORONCOLOR) {
                value = pixel[span.count - 1];
            } else {
                value = k == start ? pixel[0] : destRow[i];
                for (int c = k == start ? 1 : 0; c < span.count; c++)
                    value = mode == WHITEONBLACK ? value | pixel[c] : value & pixel[c];
            }
            destRow[i] = value;
        }
    }
}

/* The transfer being drawn, read by every thread of its drawing. */
static struct {
    const CompatBitmap *bitmap;
    Target target;
    int mode;
    bool averaged;
    int first, width; /* the source columns taken */
    int left, top;    /* destination of columnSpans[0] and rowSpans[0] */
    int drawnLeft, drawnRight;
    uint64_t table[256];
} drawing;

/* Draws the destination rows [from, to) of rowSpans with the scratch space
 * s. Each row depends on nothing but its span, so it comes out the same
 * whichever thread draws it. */
static void DrawRows(Scratch *s, size_t from, size_t to)
{
    Target *target = &drawing.target;

    for (size_t j = from; j < to; j++) {
        const Span &rows = rowSpans[j];
        if (rows.count == 0)
            continue;
        CombineRow(s, drawing.bitmap, drawing.mode, drawing.averaged, rows, drawing.first,
                   drawing.width, drawing.table);
        int dy = drawing.top + (int)j;
        int dx = drawing.left + drawing.drawnLeft;
        const DWORD *destRow = s->destRow.data();
        if (target->window != NULL) {
            DWORD *out = &target->window->pixels[(size_t)dy * target->window->clientWidth + dx];
            for (int i = drawing.drawnLeft; i < drawing.drawnRight; i++)
                *out++ = destRow[i];
        } else {
            for (int i = drawing.drawnLeft; i < drawing.drawnRight; i++)
                WritePixel(target->bitmap, dx + (i - drawing.drawnLeft), dy, destRow[i]);
        }
    }
}

/* Threads for large averaged drawings. The averaging of a large picture
 * waits on memory, and one core cannot take 72 MB from memory as fast as a
 * few can. The threads are started on the first such drawing and kept.
 * The destination rows are handed out a few at a time (chunks) to
 * whichever thread asks next, the drawing's own thread included, so a
 * thread that the system holds back leaves its share to the others
 * instead of keeping the drawing waiting. */
#define CHUNK_ROWS 8
static struct {
    pthread_mutex_t lock;
    pthread_cond_t wake, done;
    int workers;    /* threads started: they draw with scratch[1] to scratch[workers] */
    int active;     /* the threads of this drawing, its own included */
    int chunks;     /* of this drawing */
    int next;       /* the next chunk to hand out */
    int finished;   /* chunks drawn */
    int processors; /* that this process may run on, 0 until asked */
} pool = {PTHREAD_MUTEX_INITIALIZER,
          PTHREAD_COND_INITIALIZER,
          PTHREAD_COND_INITIALIZER,
          0,
          0,
          0,
          0,
          0,
          0};

int compatDrawThreads;

static void DrawChunk(int thread, int chunk)
{
    size_t from = (size_t)chunk * CHUNK_ROWS;
    size_t to = from + CHUNK_ROWS < rowSpans.size() ? from + CHUNK_ROWS : rowSpans.size();
    DrawRows(&scratch[thread], from, to);
}

/* Draws chunks while there are any to hand out; the pool's lock is held
 * on entry and on return. */
static void DrawChunks(int thread)
{
    while (pool.next < pool.chunks && thread < pool.active) {
        int chunk = pool.next++;
        pthread_mutex_unlock(&pool.lock);
        DrawChunk(thread, chunk);
        pthread_mutex_lock(&pool.lock);
        if (++pool.finished == pool.chunks)
            pthread_cond_signal(&pool.done);
    }
}

static void *ChunkWorker(void *arg)
{
    int thread = (int)(intptr_t)arg;
    pthread_mutex_lock(&pool.lock);
    for (;;) {
        while (pool.next >= pool.chunks || thread >= pool.active)
            pthread_cond_wait(&pool.wake, &pool.lock);
        DrawChunks(thread);
    }
    return NULL;
}

static int Processors(void)
{
    if (pool.processors == 0) {
        pool.processors = 1;
#ifdef __linux__
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1)
            pool.processors = CPU_COUNT(&set);
#endif
    }
    return pool.processors;
}

/* Below this many source pixels averaged, a drawing takes less time than
 * waking the threads costs it. */
#define SHARED_PIXELS (1 << 20)
/* More threads than this gain nothing: the memory is the limit. */
#define AUTO_THREADS 4

/* How many threads draw a transfer that averages this many source pixels. */
static int ThreadsFor(bool averaged, long long pixels)
{
    if (compatDrawThreads > 0)
        return compatDrawThreads < MAX_THREADS ? compatDrawThreads : MAX_THREADS;
    if (!averaged || pixels < SHARED_PIXELS)
        return 1;
    int threads = Processors();
    return threads < AUTO_THREADS ? threads : AUTO_THREADS;
}

/* Draws every row of drawing with this many threads, this one included
 * (fewer if no more can be started). */
static void DrawShared(int threads)
{
    if (threads <= 1) {
        PrepareScratch(&scratch[0], drawing.averaged, drawing.bitmap->bitCount, drawing.width);
        DrawRows(&scratch[0], 0, rowSpans.size());
        return;
    }
    pthread_mutex_lock(&pool.lock);
    while (pool.workers < threads - 1) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, ChunkWorker, (void *)(intptr_t)(pool.workers + 1)) != 0)
            break;
        pthread_detach(thread);
        pool.workers++;
    }
    pool.active = pool.workers + 1 < threads ? pool.workers + 1 : threads;
    for (int t = 0; t < pool.active; t++)
        PrepareScratch(&scratch[t], drawing.averaged, drawing.bitmap->bitCount, drawing.width);
    pool.chunks = (int)((rowSpans.size() + CHUNK_ROWS - 1) / CHUNK_ROWS);
    pool.next = 0;
    pool.finished = 0;
    pthread_cond_broadcast(&pool.wake);
    DrawChunks(0);
    while (pool.finished < pool.chunks)
        pthread_cond_wait(&pool.done, &pool.lock);
    pthread_mutex_unlock(&pool.lock);
}

static BOOL Transfer(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                     int sourceY, int sourceWidth, int sourceHeight, DWORD rop)
{
    CompatDC *to = DCOf(dest);
    CompatDC *from = DCOf(source);
    Target target;

    if (to == NULL || from == NULL || from->bitmap == NULL || rop != SRCCOPY)
        return FALSE;
    if (width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0)
        return FALSE; /* mirroring is not part of this layer */
    if (!TargetOf(to, &target))
        return FALSE;
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0)
        return TRUE;
    const CompatBitmap *bitmap = from->bitmap;

    /* The destination pixels inside the clip, in transfer coordinates. */
    long long left = target.clip.left - (long long)x, right = target.clip.right - (long long)x;
    long long top = target.clip.top - (long long)y, bottom = target.clip.bottom - (long long)y;
    int from0 = left > 0 ? (int)left : 0, to0 = right < width ? (int)right : width;
    int from1 = top > 0 ? (int)top : 0, to1 = bottom < height ? (int)bottom : height;
    if (from0 >= to0 || from1 >= to1)
        return TRUE;
    MakeSpans(&columnSpans, from0, to0, width, sourceX, sourceWidth, bitmap->width);
    MakeSpans(&rowSpans, from1, to1, height, sourceY, sourceHeight, bitmap->height);

    /* The source columns that any span takes; spans never go back. */
    int first = -1, last = -1, drawnLeft = -1, drawnRight = -1;
    for (size_t i = 0; i < columnSpans.size(); i++) {
        const Span &span = columnSpans[i];
        if (span.count == 0)
            continue;
        if (first < 0) {
            first = span.first;
            drawnLeft = (int)i;
        }
        last = span.first + span.count;
        drawnRight = (int)i + 1;
    }
    if (first < 0)
        return TRUE;

    int drawnTop = -1, drawnBottom = -1;
    long long sourceRows = 0;
    for (size_t j = 0; j < rowSpans.size(); j++) {
        if (rowSpans[j].count == 0)
            continue;
        if (drawnTop < 0)
            drawnTop = y + from1 + (int)j;
        drawnBottom = y + from1 + (int)j + 1;
        sourceRows += rowSpans[j].count;
    }
    if (drawnTop < 0)
        return TRUE;

    int mode = to->stretchMode;
    drawing.bitmap = bitmap;
    drawing.target = target;
    drawing.mode = mode;
    drawing.averaged = mode == HALFTONE && (width < sourceWidth || height < sourceHeight);
    drawing.first = first;
    drawing.width = last - first;
    drawing.left = x + from0;
    drawing.top = y + from1;
    drawing.drawnLeft = drawnLeft;
    drawing.drawnRight = drawnRight;
    if (drawing.averaged && bitmap->bitCount <= 8)
        for (int i = 0; i < 256; i++)
            drawing.table[i] = Packed(TableColor(bitmap, (unsigned)i));
    /* A bitmap drawn onto itself is drawn row after row, as before. */
    int threads = ThreadsFor(drawing.averaged, sourceRows * (last - first));
    DrawShared(target.bitmap == bitmap ? 1 : threads);

    Presented(&target, x + from0 + drawnLeft, drawnTop, drawnRight - drawnLeft,
              drawnBottom - drawnTop);
    return TRUE;
}

extern "C" {

/* CreateCompatibleDC: a memory DC holding the stock 1 x 1 bitmap. */
HDC WINAPI CreateCompatibleDC(HDC dc)
{
    MakeStock();
    if (compatFailCompatibleDC) {
        compatFailCompatibleDC = 0;
        return NULL;
    }
    if (dc != NULL && DCOf(dc) == NULL)
        return NULL;
    CompatDC *memory = new CompatDC();
    CompatRegister(&memory->object, KIND_DC);
    memory->bitmap = stockBitmap;
    memory->palette = stockPalette;
    stockPalette->selections++;
    memory->brush = stockBrushes[1];
    memory->stretchMode = BLACKONWHITE;
    return (HDC)memory->object.handle;
}

/* DeleteDC: frees a memory DC of CreateCompatibleDC. */
BOOL WINAPI DeleteDC(HDC dc)
{
    CompatDC *memory = DCOf(dc);

    /* A window's DC goes back with ReleaseDC or EndPaint. */
    if (memory == NULL || memory->window != NULL)
        return FALSE;
    CompatFreeGdiObject(&memory->object);
    return TRUE;
}

/* CreateDIBSection: uncompressed depths 1, 4, 8, 16, 24 and 32 with a
 * 40-byte header. Without a section the pixel memory is the bitmap's own
 * and starts zeroed; with one (CreateFileMappingA) it is the section's
 * from offset on, a multiple of 4, holding what the section holds. */
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, void **bits,
                                HANDLE section, DWORD offset)
{
    (void)dc;
    MakeStock();
    if (bits != NULL)
        *bits = NULL;
    if (compatFailDIBSection) {
        compatFailDIBSection = 0;
        return NULL;
    }
    CompatSection *place = NULL;
    if (section != NULL && (place = CompatSectionOf(section)) == NULL)
        return NULL;
    if (info == NULL || usage != DIB_RGB_COLORS || offset % 4 != 0)
        return NULL;
    const BITMAPINFOHEADER *header = &info->bmiHeader;
    int depth = header->biBitCount;
    if (header->biSize != 40 || header->biCompression != BI_RGB)
        return NULL;
    if (depth < 0 || !PictureIsSurfaceDepth((uint32_t)depth))
        return NULL;
    long long width = header->biWidth;
    long long height = header->biHeight < 0 ? -(long long)header->biHeight : header->biHeight;
    if (width < 1 || height < 1)
        return NULL;
    uint32_t rowSize;
    uint32_t size;
    if (!PictureImageSize((uint32_t)width, (uint32_t)height, (uint32_t)depth, &rowSize, &size))
        return NULL;
    BYTE *memory;
    if (place != NULL) {
        if (offset > place->size || size > place->size - offset)
            return NULL;
        memory = place->memory + offset;
        CompatMarkSection(place, offset, size, true);
        place->bitmaps++;
    } else {
        memory = (BYTE *)calloc(1, (size_t)size);
        if (memory == NULL)
            return NULL;
        /* Filled page by page right after it is made. */
        SysHugePages(memory, (size_t)size);
    }

    CompatBitmap *bitmap = new CompatBitmap();
    CompatRegister(&bitmap->object, KIND_BITMAP);
    bitmap->width = (int)width;
    bitmap->height = (int)height;
    bitmap->topDown = header->biHeight < 0;
    bitmap->bitCount = depth;
    bitmap->rowSize = (DWORD)rowSize;
    bitmap->bits = memory;
    bitmap->section = place;
    if (depth <= 8) {
        DWORD full = 1u << depth;
        DWORD used = header->biClrUsed != 0 && header->biClrUsed < full ? header->biClrUsed : full;
        bitmap->colorCount = (int)used;
        memcpy(bitmap->colors, info->bmiColors, used * sizeof(RGBQUAD));
    }
    if (bits != NULL)
        *bits = memory;
    return (HBITMAP)bitmap->object.handle;
}

/* SelectObject: bitmaps into memory DCs only, and a bitmap into one DC at a
 * time; brushes anywhere. Palettes go through SelectPalette. */
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object)
{
    CompatDC *target = DCOf(dc);
    CompatObject *found = CompatLookup(object, 0);

    if (target == NULL || found == NULL)
        return NULL;
    if (found->kind == KIND_BITMAP) {
        CompatBitmap *bitmap = (CompatBitmap *)found;
        if (target->window != NULL)
            return NULL;
        if (!bitmap->object.stock && bitmap->selectedIn != NULL && bitmap->selectedIn != target)
            return NULL;
        CompatBitmap *previous = target->bitmap;
        if (previous != NULL && previous->selectedIn == target)
            previous->selectedIn = NULL;
        target->bitmap = bitmap;
        if (!bitmap->object.stock)
            bitmap->selectedIn = target;
        return previous != NULL ? (HGDIOBJ)previous->object.handle : NULL;
    }
    if (found->kind == KIND_BRUSH) {
        CompatBrush *previous = target->brush;
        target->brush = (CompatBrush *)found;
        return previous != NULL ? (HGDIOBJ)previous->object.handle : NULL;
    }
    return NULL;
}

/* DeleteObject: bitmaps, palettes and brushes, not while selected; stock objects stay. */
BOOL WINAPI DeleteObject(HGDIOBJ object)
{
    CompatObject *found = CompatLookup(object, 0);

    if (found == NULL)
        return FALSE;
    if (found->stock)
        return TRUE;
    switch (found->kind) {
    case KIND_BITMAP:
        /* The platform refuses to delete a bitmap that a DC still holds. */
        if (((CompatBitmap *)found)->selectedIn != NULL)
            return FALSE;
        break;
    case KIND_PALETTE:
        if (((CompatPalette *)found)->selections > 0)
            return FALSE;
        break;
    case KIND_BRUSH:
        break;
    default:
        return FALSE;
    }
    CompatFreeGdiObject(found);
    return TRUE;
}

/* SetDIBColorTable: entries past the section's own colour count are
 * ignored; the result is the number of entries set. */
UINT WINAPI SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD *colors)
{
    CompatDC *memory = DCOf(dc);

    if (memory == NULL || memory->bitmap == NULL || colors == NULL)
        return 0;
    CompatBitmap *bitmap = memory->bitmap;
    if (bitmap->object.stock || bitmap->bitCount > 8 || start >= (UINT)bitmap->colorCount)
        return 0;
    UINT room = (UINT)bitmap->colorCount - start;
    UINT set = count < room ? count : room;
    memcpy(bitmap->colors + start, colors, set * sizeof(RGBQUAD));
    return set;
}

/* CreatePalette: a copy of 1 to 256 entries of a version 0x300 palette. */
HPALETTE WINAPI CreatePalette(const LOGPALETTE *palette)
{
    if (palette == NULL || palette->palVersion != 0x300 || palette->palNumEntries < 1 ||
        palette->palNumEntries > 256)
        return NULL;
    CompatPalette *made = new CompatPalette();
    CompatRegister(&made->object, KIND_PALETTE);
    made->count = palette->palNumEntries;
    memcpy(made->entries, palette->palPalEntry, made->count * sizeof(PALETTEENTRY));
    return (HPALETTE)made->object.handle;
}

/* SelectPalette: into any DC; the result is the palette selected before. */
HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL background)
{
    CompatDC *target = DCOf(dc);
    CompatPalette *chosen = (CompatPalette *)CompatLookup(palette, KIND_PALETTE);

    (void)background;
    if (target == NULL || chosen == NULL)
        return NULL;
    CompatPalette *previous = target->palette;
    if (previous != NULL)
        previous->selections--;
    target->palette = chosen;
    chosen->selections++;
    return previous != NULL ? (HPALETTE)previous->object.handle : NULL;
}

/* RealizePalette: the display here has true colour, so realising maps
 * nothing; the result is the number of entries of the selected palette. */
UINT WINAPI RealizePalette(HDC dc)
{
    CompatDC *target = DCOf(dc);

    if (target == NULL || target->palette == NULL)
        return 0;
    return (UINT)target->palette->count;
}

/* GetStockObject: the default palette and the black and white brushes. */
HGDIOBJ WINAPI GetStockObject(int object)
{
    MakeStock();
    if (object == DEFAULT_PALETTE)
        return (HGDIOBJ)stockPalette->object.handle;
    CompatBrush *brush = CompatStockBrush(object);
    return brush != NULL ? (HGDIOBJ)brush->object.handle : NULL;
}

/* BitBlt: SRCCOPY of a memory DC's bitmap into any DC, clipped. */
BOOL WINAPI BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                   int sourceY, DWORD rop)
{
    return Transfer(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

/* StretchBlt: BitBlt scaled by the DC's stretch mode; no mirroring. */
BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight, DWORD rop)
{
    return Transfer(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                    rop);
}

/* SetStretchBltMode: the previous mode, or 0 for a mode that is not one of
 * the four, which leaves the mode as it was. */
int WINAPI SetStretchBltMode(HDC dc, int mode)
{
    CompatDC *target = DCOf(dc);

    if (target == NULL || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    int previous = target->stretchMode;
    target->stretchMode = mode;
    return previous;
}

/* SetBrushOrgEx: HALFTONE asks for it; no brush here has a pattern that
 * the origin would move, so it is only kept and given back. */
BOOL WINAPI SetBrushOrgEx(HDC dc, int x, int y, POINT *previous)
{
    CompatDC *target = DCOf(dc);

    if (target == NULL)
        return FALSE;
    if (previous != NULL)
        *previous = target->brushOrigin;
    target->brushOrigin.x = x;
    target->brushOrigin.y = y;
    return TRUE;
}

/* GdiFlush: every call here draws before it returns, so nothing waits in a
 * batch; tests that read a DIB section's memory call it as the platform
 * requires. */
BOOL WINAPI GdiFlush(void)
{
    return TRUE;
}

} /* extern "C" */
