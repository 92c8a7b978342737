/* Reading a BIN picture into a QImage whose pixels are those of the BMP
 * file the converter writes: 1- and 8-bit pictures as Qt's indexed formats
 * with the file's colour table, 4-bit ones as 8-bit indices (Qt has no
 * 4-bit format), 16-bit ones widened as the BMP writer widens them, 24-
 * and 32-bit ones as RGB. Only the codec judges the bytes and decodes the
 * runs; the file is read in pieces into a window of whole surface rows,
 * each of which becomes a picture row, from the last one upwards (the
 * surface runs bottom-up).
 *
 * As in the gdk-pixbuf loader, the memory follows what the file holds and
 * the size asked for, not the size the header declares: the picture's
 * memory comes zeroed, and zero is what a surface holds where the data
 * does not reach (index 0, or black), so those rows are never written and
 * their pages never given. A smaller size asked for (ScaledSize, as a
 * thumbnailer asks) is made directly, each row added into the output row
 * it falls in as it comes: the memory is the small picture and a row.
 * Larger pictures than the loader's limit are refused, and under Qt 6
 * those beyond the reader's allocation limit too.
 *
 * A file the viewer refuses, or a device that fails, gives no picture:
 * read() returns false and the reader reports Qt's error for it. */
#include "qt/binhandler.h"

#include <QImage>
#include <QImageReader>
#include <QIODevice>
#include <QVariant>
#include <QVector>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "codec/bin.h"
#include "codec/binwindow.h"
#include "codec/picture.h"
#include "codec/rgb.h"
#include "codec/shrink.h"

/* The most bytes a picture may take, 3 a pixel: the gdk-pixbuf loader's
 * limit, for the same reason (a 60-byte file can declare 4 GiB of
 * black). */
#define MAX_PICTURE_BYTES ((uint64_t)1 << 30)

/* The file is read this many bytes at a time (more than BIN_HEAD_MAX), and
 * surface rows are decoded this many bytes at a time (at least one row). */
#define INPUT_BYTES (64 * 1024)
#define WINDOW_BYTES (64 * 1024)

namespace {

struct Reading {
    QIODevice *device;
    BinPicture picture;
    PictureRgbTable table;
    int failed; /* the device failed */

    uint8_t *input;  /* INPUT_BYTES */
    uint8_t *window; /* windowRows surface rows */
    uint32_t windowRows;
    size_t windowUsed;
    uint32_t rowsDone; /* surface rows turned into picture rows */

    /* At the picture's size: its rows, zeroed. */
    uint8_t *pixels;
    size_t stride;
    /* Smaller: the shrink into image, and one picture row of colours. */
    int scaled;
    Shrink shrink;
    uint8_t *rgbRow;
    QImage *image;
};

/* Up to size bytes of the device into data, as many as it gives before
 * its end; -1 when it fails. */
qint64 ReadSome(Reading *r, uint8_t *data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        qint64 n = r->device->read((char *)data + got, size - got);
        if (n < 0) {
            r->failed = 1;
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

/* One surface row as picture row y. */
void TakeRow(Reading *r, const uint8_t *surface, uint32_t y)
{
    const BinPicture *p = &r->picture;
    uint32_t width = (uint32_t)p->header.width;
    uint8_t *out;
    uint32_t x;

    if (r->scaled) {
        PictureRowRgb(surface, width, p->header.bitCount, &r->table, r->rgbRow);
        ShrinkAddRow(&r->shrink, y, r->rgbRow);
        return;
    }
    out = r->pixels + (size_t)y * r->stride;
    switch (p->header.bitCount) {
    case 1:
        memcpy(out, surface, ((size_t)width + 7) / 8);
        break;
    case 4:
        for (x = 0; x < width; x++)
            out[x] = (uint8_t)(x % 2 == 0 ? surface[x / 2] >> 4 : surface[x / 2] & 0x0F);
        break;
    case 8:
        memcpy(out, surface, width);
        break;
    default:
        PictureRowRgb(surface, width, p->header.bitCount, &r->table, out);
        break;
    }
}

/* The window's whole rows into the picture; a part row stays. */
void EmitWindow(Reading *r)
{
    uint32_t rowSize = r->picture.rowSize;
    uint32_t height = (uint32_t)r->picture.header.height;
    uint32_t rows = (uint32_t)(r->windowUsed / rowSize);
    size_t rest = r->windowUsed - (size_t)rows * rowSize;
    uint32_t i;

    for (i = 0; i < rows; i++)
        TakeRow(r, r->window + (size_t)i * rowSize, height - 1 - (r->rowsDone + i));
    r->rowsDone += rows;
    memmove(r->window, r->window + (size_t)rows * rowSize, rest);
    r->windowUsed = rest;
}

int WindowFull(BinWindow *window)
{
    Reading *r = (Reading *)window->context;
    r->windowUsed = window->used;
    EmitWindow(r);
    window->used = r->windowUsed;
    return 1;
}

int WindowMore(BinWindow *window)
{
    Reading *r = (Reading *)window->context;
    qint64 n = ReadSome(r, r->input, INPUT_BYTES);
    if (n < 0)
        return 0;
    window->rle->in = r->input;
    window->rle->inLeft = (size_t)n;
    return 1;
}

/* The pixels from the data at in on (inLeft bytes of it already read) to
 * the surface's end or the data's. 0 when the device failed. */
int DecodePixels(Reading *r, const uint8_t *in, size_t inLeft)
{
    const BinPicture *p = &r->picture;
    size_t windowSize = (size_t)r->windowRows * p->rowSize;

    if (p->runLength) {
        BinRle rle;
        BinWindow window;
        BinRleStart(&rle, p->imageSize);
        BinWindowStart(&window, &rle, r->window, windowSize);
        window.full = WindowFull;
        window.more = WindowMore;
        window.context = r;
        rle.in = in;
        rle.inLeft = inLeft;
        if (BinWindowDecode(&window) == BIN_WINDOW_STOPPED)
            return 0;
        r->windowUsed = window.used;
        return 1;
    }
    uint32_t surfaceLeft = p->imageSize;
    for (;;) {
        while (inLeft > 0 && surfaceLeft > 0) {
            size_t count = windowSize - r->windowUsed;
            if (count > inLeft)
                count = inLeft;
            if (count > surfaceLeft)
                count = surfaceLeft;
            memcpy(r->window + r->windowUsed, in, count);
            r->windowUsed += count;
            surfaceLeft -= (uint32_t)count;
            in += count;
            inLeft -= count;
            if (r->windowUsed == windowSize)
                EmitWindow(r);
        }
        if (surfaceLeft == 0)
            return 1;
        qint64 n = ReadSome(r, r->input, INPUT_BYTES);
        if (n < 0)
            return 0;
        if (n == 0)
            return 1;
        in = r->input;
        inLeft = (size_t)n;
    }
}

/* The data has ended: the rest of a part row is 0, as the rest of the
 * surface is, and so are the rows above. */
void EndPixels(Reading *r)
{
    uint32_t height = (uint32_t)r->picture.header.height;

    if (r->windowUsed != 0) {
        r->windowUsed = BinWindowEndRow(r->window, r->windowUsed, r->picture.rowSize);
        EmitWindow(r);
    }
    if (r->scaled) {
        uint8_t zeroRow[4] = {0, 0, 0, 0};
        uint8_t zeroRgb[3];
        PictureRowRgb(zeroRow, 1, r->picture.header.bitCount, &r->table, zeroRgb);
        ShrinkAddTop(&r->shrink, height - r->rowsDone, zeroRgb);
        ShrinkEnd(&r->shrink);
    }
    r->rowsDone = height;
}

void ShrunkRow(Shrink *shrink, uint32_t outRow, const uint8_t *rgb)
{
    Reading *r = (Reading *)shrink->context;
    memcpy(r->image->scanLine((int)outRow), rgb, 3 * (size_t)shrink->outWidth);
}

/* The picture at the start of data (size bytes, the whole file when fewer
 * than the start needs), as the gdk-pixbuf loader judges it: 1 with
 * *picture, 0 for a file the viewer refuses or a depth no surface has. */
int Judge(const uint8_t *data, size_t size, BinPicture *picture)
{
    /* With BIN_HEAD_MAX bytes at hand, every check comes out as it would
     * for the whole file, so the bytes seen stand for the file's size. */
    return BinParse(data, size, size, picture) == BIN_OK &&
           PictureIsSurfaceDepth(picture->header.bitCount) &&
           3 * (uint64_t)(uint32_t)picture->header.width * (uint32_t)picture->header.height <=
               MAX_PICTURE_BYTES;
}

/* The format of a picture read at its own size. */
QImage::Format FormatOf(uint32_t depth)
{
    switch (depth) {
    case 1:
        return QImage::Format_Mono;
    case 4:
    case 8:
        return QImage::Format_Indexed8;
    default:
        return QImage::Format_RGB888;
    }
}

/* The size read() gives for the size asked for: smaller, never larger
 * (read() scales up what is wanted larger). */
QSize DecodeSize(const BinPicture *p, QSize asked)
{
    int width = p->header.width;
    int height = p->header.height;
    if (asked.isValid() && !asked.isEmpty()) {
        if (asked.width() < width)
            width = asked.width();
        if (asked.height() < height)
            height = asked.height();
    }
    return QSize(width, height);
}

/* Whether the device's header is that of a picture the viewer shows; the
 * device is not moved. */
int PeekPicture(QIODevice *device, BinPicture *picture)
{
    if (device == nullptr)
        return 0;
    QByteArray head = device->peek(BIN_HEAD_MAX);
    return Judge((const uint8_t *)head.constData(), (size_t)head.size(), picture);
}

/* A header at offset at as the file type's magic takes it: 40 as its
 * size, planes and compression of 1 at most, width and height not
 * negative, a depth the viewer shows. */
bool MagicHeader(const uint8_t *data, size_t size, size_t at)
{
    if (size < at + 20)
        return false;
    const uint8_t *h = data + at;
    uint32_t depth = GetLe16(h + 14);
    return GetLe32(h) == PICTURE_HEADER_SIZE && (GetLe16(h + 12) & 0xFFFE) == 0 &&
           (GetLe32(h + 16) & 0xFFFFFFFE) == 0 && (h[7] & 0x80) == 0 && (h[11] & 0x80) == 0 &&
           (depth == 1 || depth == 8 || depth == 16 || depth == 24 || depth == 32);
}

void FreePixels(void *pixels)
{
    free(pixels);
}

} // namespace

bool OruBinHandler::canRead(QIODevice *device)
{
    if (device == nullptr)
        return false;
    QByteArray head = device->peek(BIN_MAX_PREFIX + 20);
    const uint8_t *data = (const uint8_t *)head.constData();
    size_t size = (size_t)head.size();
    /* Else a prefix, whose length (13 to 255) byte 12 holds. */
    return MagicHeader(data, size, 0) ||
           (size > 12 && data[12] >= 13 && MagicHeader(data, size, data[12]));
}

bool OruBinHandler::isPicture(QIODevice *device)
{
    BinPicture picture;
    return PeekPicture(device, &picture);
}

bool OruBinHandler::canRead() const
{
    if (!canRead(device()) && !isPicture(device()))
        return false;
    setFormat("bin");
    return true;
}

bool OruBinHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == ScaledSize;
}

QVariant OruBinHandler::option(ImageOption option) const
{
    BinPicture picture;

    if (option == ScaledSize)
        return scaledSize;
    if ((option != Size && option != ImageFormat) || !PeekPicture(device(), &picture))
        return QVariant();
    if (option == Size)
        return QSize(picture.header.width, picture.header.height);
    if (DecodeSize(&picture, scaledSize) != QSize(picture.header.width, picture.header.height))
        return QImage::Format_RGB888;
    return FormatOf(picture.header.bitCount);
}

void OruBinHandler::setOption(ImageOption option, const QVariant &value)
{
    if (option == ScaledSize)
        scaledSize = value.toSize();
}

bool OruBinHandler::read(QImage *image)
{
    Reading r;
    QImage out;
    qint64 got;
    int ok = 0;

    memset(&r, 0, sizeof r);
    r.device = device();
    if (r.device == nullptr)
        return false;
    r.input = (uint8_t *)malloc(INPUT_BYTES);
    if (r.input == nullptr)
        return false;
    got = ReadSome(&r, r.input, INPUT_BYTES);
    if (got < 0 || !Judge(r.input, (size_t)got, &r.picture)) {
        free(r.input);
        return false;
    }

    const BinPicture *p = &r.picture;
    uint32_t width = (uint32_t)p->header.width;
    uint32_t height = (uint32_t)p->header.height;
    QSize size = DecodeSize(p, scaledSize);
    PictureRgbTableFrom(r.input + p->headerOffset + PICTURE_HEADER_SIZE, p->colorCount, &r.table);

    r.windowRows = WINDOW_BYTES / p->rowSize;
    if (r.windowRows == 0)
        r.windowRows = 1;
    if (r.windowRows > height)
        r.windowRows = height;
    r.window = (uint8_t *)malloc((size_t)r.windowRows * p->rowSize);
    r.scaled = size != QSize((int)width, (int)height);

    QImage::Format format = r.scaled ? QImage::Format_RGB888 : FormatOf(p->header.bitCount);
    uint64_t outWidth = (uint32_t)size.width();
    uint64_t stride = format == QImage::Format_Mono       ? (outWidth + 31) / 32 * 4
                      : format == QImage::Format_Indexed8 ? (outWidth + 3) / 4 * 4
                                                          : (3 * outWidth + 3) / 4 * 4;
    uint64_t bytes = stride * (uint64_t)(uint32_t)size.height();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    /* The limit a Qt 6 program sets on any picture it reads. */
    int limit = QImageReader::allocationLimit();
    int allowed = limit <= 0 || bytes <= (uint64_t)limit * 1024 * 1024;
#else
    int allowed = 1;
#endif
    if (r.window != nullptr && allowed) {
        if (r.scaled) {
            r.shrink.width = width;
            r.shrink.height = height;
            r.shrink.outWidth = (uint32_t)size.width();
            r.shrink.outHeight = (uint32_t)size.height();
            r.shrink.row = ShrunkRow;
            r.shrink.context = &r;
            size_t shrinkBytes = ShrinkBytes(width, r.shrink.outWidth);
            void *memory = shrinkBytes != 0 ? malloc(shrinkBytes) : nullptr;
            r.rgbRow = (uint8_t *)malloc((size_t)3 * width);
            out = QImage(size, QImage::Format_RGB888);
            if (memory != nullptr && r.rgbRow != nullptr && !out.isNull()) {
                r.image = &out;
                ShrinkStart(&r.shrink, memory);
                ok = DecodePixels(&r, r.input + p->pixelOffset, (size_t)got - p->pixelOffset);
                if (ok)
                    EndPixels(&r);
            }
            free(memory);
            free(r.rgbRow);
        } else {
            r.stride = (size_t)stride;
            r.pixels = (uint8_t *)calloc((size_t)bytes, 1);
            if (r.pixels != nullptr) {
                out = QImage(r.pixels, (int)width, (int)height, (int)stride, format, FreePixels,
                             r.pixels);
                if (out.isNull())
                    free(r.pixels);
            }
            if (!out.isNull()) {
                ok = DecodePixels(&r, r.input + p->pixelOffset, (size_t)got - p->pixelOffset);
                if (ok)
                    EndPixels(&r);
            }
            if (ok && format != QImage::Format_RGB888) {
                int count = p->header.bitCount == 1 ? 2 : p->header.bitCount == 4 ? 16 : 256;
                QVector<QRgb> colours(count);
                for (int i = 0; i < count; i++)
                    colours[i] =
                        qRgb(r.table.rgb[3 * i], r.table.rgb[3 * i + 1], r.table.rgb[3 * i + 2]);
                out.setColorTable(colours);
            }
        }
    }
    free(r.window);
    free(r.input);
    if (!ok)
        return false;
    if (scaledSize.isValid() && !scaledSize.isEmpty() && out.size() != scaledSize)
        out = out.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    *image = out;
    return true;
}
