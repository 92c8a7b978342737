/* libFuzzer target: arbitrary bytes through the Qt plugins' handler, read
 * from a buffer as QImageReader reads a file, and from a device that gives
 * its bytes a few at a time, as a pipe does.
 *
 * The handler gives a picture exactly when its Size option says one (the
 * reader's checks, and the loaders' limit), never for a file the reader
 * refuses, and then, either way, a picture of the header's size whose
 * pixels are the colours of the surface the codec decodes from the whole
 * file in one call, rows top-down (the pixels of the converter's BMP file,
 * fuzz_loadbin and fuzz_wic check that side). A picture larger than the
 * limit below is only sized. A loaded picture is read again at a smaller
 * size drawn from the input: each pixel must be the rounded average of the
 * reference's pixels that fall in it. */
#include <QBuffer>
#include <QImage>
#include <QIODevice>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "codec/bin.h"
#include "fuzz/fuzzrgb.h"
#include "qt/binhandler.h"

static const uint64_t MAX_PIXELS = 1 << 18;

[[noreturn]] static void FuzzFinding(const char *what, const char *why)
{
    fprintf(stderr, "fuzz_qt: %s: %s\n", what, why);
    abort();
}

/* The bytes a few at a time (1 to 700, drawn from the input), as a pipe
 * gives them; not seekable. */
class Trickle : public QIODevice {
public:
    Trickle(const uint8_t *data, size_t size, unsigned long seed)
        : data(data), size(size), at(0), seed(seed)
    {
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *out, qint64 room) override
    {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        size_t piece = 1 + (size_t)((seed >> 33) % 700);
        if (piece > size - at)
            piece = size - at;
        if ((qint64)piece > room)
            piece = (size_t)room;
        memcpy(out, data + at, piece);
        at += piece;
        return (qint64)piece;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const uint8_t *data;
    size_t size;
    size_t at;
    unsigned long seed;
};

/* The picture's colours, top-down, 3 bytes a pixel. */
static std::vector<uint8_t> Colours(const QImage &image)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++) {
            QRgb c = image.pixel(x, y);
            rgb.push_back((uint8_t)qRed(c));
            rgb.push_back((uint8_t)qGreen(c));
            rgb.push_back((uint8_t)qBlue(c));
        }
    return rgb;
}

static bool Read(QIODevice *device, QSize scaled, QImage *image)
{
    OruBinHandler handler;
    handler.setDevice(device);
    if (scaled.isValid())
        handler.setOption(QImageIOHandler::ScaledSize, scaled);
    bool ok = handler.read(image);
    if (ok == image->isNull())
        FuzzFinding("read", ok ? "a null picture read" : "a failure with a picture");
    return ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    unsigned long seed = 2166136261UL;
    for (size_t i = 0; i < size; i++)
        seed = (seed ^ data[i]) * 16777619UL;

    QByteArray bytes = QByteArray::fromRawData((const char *)data, (int)size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    OruBinHandler sizer;
    sizer.setDevice(&buffer);
    QSize size0 = sizer.option(QImageIOHandler::Size).toSize();
    if (buffer.pos() != 0)
        FuzzFinding("size", "asking for the size moved the device");
    OruBinHandler::canRead(&buffer);

    BinPicture picture;
    int verdict = BinParse(data, size, size, &picture);
    if (verdict != BIN_OK && size0.isValid())
        FuzzFinding("verdict", "a size for a file the reader refuses");
    if (size0.isValid() &&
        (size0.width() != picture.header.width || size0.height() != picture.header.height))
        FuzzFinding("size", "not the header's size");
    if ((uint64_t)size0.width() * (uint64_t)size0.height() > MAX_PIXELS)
        return 0;

    QImage whole;
    bool ok = Read(&buffer, QSize(), &whole);
    if (ok != size0.isValid())
        FuzzFinding("read", "a picture exactly when the size says one: not so");
    Trickle trickle(data, size, seed | 1);
    trickle.open(QIODevice::ReadOnly);
    QImage pieces;
    if (Read(&trickle, QSize(), &pieces) != ok)
        FuzzFinding("pieces", "read in pieces, the outcome differs");
    if (!ok)
        return 0;
    if (whole.size() != size0 || pieces.size() != size0)
        FuzzFinding("size", "a picture not of the header's size");
    std::vector<uint8_t> reference = FuzzReference(data, size, &picture);
    if (Colours(whole) != reference || Colours(pieces) != reference)
        FuzzFinding("pixels", "not the colours of the decoded surface");

    QSize ask(1 + (int)((seed >> 3) % (unsigned long)size0.width()),
              1 + (int)((seed >> 17) % (unsigned long)size0.height()));
    buffer.seek(0);
    QImage small;
    if (!Read(&buffer, ask, &small) || small.size() != ask)
        FuzzFinding("scaled", "not made at the size asked for");
    if (Colours(small) != FuzzShrunk(reference, (uint32_t)size0.width(), (uint32_t)size0.height(),
                                     (uint32_t)ask.width(), (uint32_t)ask.height()))
        FuzzFinding("scaled", "not the averages of the picture's pixels");
    return 0;
}
