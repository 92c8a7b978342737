/*
 * Independent checks on what the viewer loads and saves. One group inspects a loaded record, a BMP
 * file by itself, and a BMP file against the record it came from; another decodes the source file
 * again and compares the result with the surface. The last group runs one source file through the
 * viewer's load and save and then through the streaming converter, and wants the same bytes or
 * matching error text. Checks return 1 on agreement, or 0 with the first disagreement written to
 * why. The streaming comparison works through the global ZBimage and the static shownText, so its
 * runs must not overlap.
 */
#include "tests/oracle/oracle.h"

#include "out/png.h"

#include "codec/bin.h"
#include "compat/driver.h"
#include "load/load.h"
#include "tests/oracle/savepng.h"
#include "tools/stream.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Writes the reason and hands back 0, so that a check can report and fail in a single return
// statement. A caller that wants no text may pass a null why or a zero whySize; longer text is cut
// to fit.
static int Fail(char *why, size_t whySize, const char *format, ...)
{
    if (why != NULL && whySize > 0) {
        va_list args;
        va_start(args, format);
        vsnprintf(why, whySize, format, args);
        va_end(args);
    }
    return 0;
}

static unsigned int U16(const unsigned char *p)
{
    // Puts the bytes together low byte first, whatever the machine's own byte order or the
    // alignment of p: 36 00 (hex) gives 54.
    return (unsigned int)p[0] | ((unsigned int)p[1] << 8);
}

static unsigned long U32(const unsigned char *p)
{
    // Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return (unsigned long)p[0] | ((unsigned long)p[1] << 8) | ((unsigned long)p[2] << 16) |
           ((unsigned long)p[3] << 24);
}

static long S32(const unsigned char *p)
{
    unsigned long v = U32(p);
    // Goes round a plain cast of a value that a 32-bit long can't hold. For FF FF FF FF, v -
    // 0x80000000 is 0x7FFFFFFF, taking 0x7FFFFFFF gives 0, and the last 1 makes it -1.
    return v >= 0x80000000UL ? (long)(v - 0x80000000UL) - 0x7FFFFFFFL - 1 : (long)v;
}

/* The bytes of a row of width pixels of depth bits; 0 when it does not
 * fit in 32 bits. */
static unsigned long long RowBytes(unsigned long long width, unsigned int depth)
{
    uint32_t row;
    // The width is tested before it is narrowed; otherwise 0x100000001 would be measured as a row
    // one pixel wide.
    if (width > 0xFFFFFFFFULL || !PictureRowSize((uint32_t)width, depth, &row))
        return 0;
    return row;
}

// Tests the record against itself, without the file it came from. The depth comes first, since the
// size and colour count further down are worked out from it.
int CheckRecord(const ZBIMAGE *image, char *why, size_t whySize)
{
    const BITMAPINFOHEADER *info = &image->info;
    // A negative bitCount is refused first, because the cast would turn it into a huge unsigned
    // depth.
    if (image->bitCount < 0 || !PictureIsSurfaceDepth((uint32_t)image->bitCount))
        return Fail(why, whySize, "bitCount %d", image->bitCount);
    if (image->memDc == NULL || image->dib == NULL || image->oldBitmap == NULL ||
        image->bits == NULL)
        return Fail(why, whySize, "a surface object is missing");
    // The rule goes one way only: a picture of another depth must not hold a palette, but a 4 or 8
    // bit picture without one passes.
    int paletted = image->bitCount == 4 || image->bitCount == 8;
    if (!paletted && image->palette != NULL)
        return Fail(why, whySize, "a %d-bit picture holds a palette", image->bitCount);
    if (image->direction != 1)
        return Fail(why, whySize, "direction %d", image->direction);
    // The upper bound keeps both sizes within a signed 32-bit value, so the casts to LONG in the
    // comparison with info keep their value.
    if (image->width < 1 || image->height < 1 || image->width > 0x7FFFFFFFU ||
        image->height > 0x7FFFFFFFU)
        return Fail(why, whySize, "size %u x %u", image->width, image->height);
    uint32_t row;
    uint32_t size;
    if (!PictureImageSize(image->width, image->height, (uint32_t)image->bitCount, &row, &size))
        return Fail(why, whySize, "the surface of %u x %u does not fit", image->width,
                    image->height);
    if (info->biSize != 40 || info->biWidth != (LONG)image->width ||
        info->biHeight != (LONG)image->height || info->biPlanes != 1 ||
        info->biBitCount != image->bitCount || info->biCompression != 0)
        return Fail(why, whySize, "info disagrees with the record");
    if (info->biSizeImage != size)
        return Fail(why, whySize, "biSizeImage %lu, rows give %lu",
                    (unsigned long)info->biSizeImage, (unsigned long)size);
    DWORD colours = PictureColorCount((uint32_t)image->bitCount);
    if (info->biClrUsed != colours || info->biClrImportant != colours)
        return Fail(why, whySize, "biClrUsed %lu", (unsigned long)info->biClrUsed);
    if (image->imageCount != 1 || image->imageIndex != 1)
        return Fail(why, whySize, "picture %d of %d", image->imageIndex, image->imageCount);
    // The search is bounded by the array, so a path with no terminator is reported without reading
    // past its end.
    if (memchr(image->sourcePath, 0, sizeof image->sourcePath) == NULL)
        return Fail(why, whySize, "sourcePath is not terminated");
    return 1;
}

// Judges the file from its own bytes alone. The 54 byte minimum comes first, as it covers both
// headers (14 + 40) and makes the fixed offsets below readable.
int CheckBmp(const unsigned char *file, size_t size, char *why, size_t whySize)
{
    if (size < 54)
        return Fail(why, whySize, "%zu bytes, shorter than the headers", size);
    if (file[0] != 'B' || file[1] != 'M')
        return Fail(why, whySize, "no BM");
    unsigned long fileSize = U32(file + 2);
    unsigned long offBits = U32(file + 10);
    if (fileSize != size)
        return Fail(why, whySize, "bfSize %lu, file %zu", fileSize, size);
    if (U16(file + 6) != 0 || U16(file + 8) != 0)
        return Fail(why, whySize, "reserved fields set");
    const unsigned char *info = file + 14;
    long width = S32(info + 4);
    long height = S32(info + 8);
    unsigned int depth = U16(info + 14);
    unsigned long sizeImage = U32(info + 20);
    unsigned long clrUsed = U32(info + 32);
    if (U32(info) != 40 || U16(info + 12) != 1 || U32(info + 16) != 0)
        return Fail(why, whySize, "biSize, biPlanes or biCompression");
    if (width < 1 || height < 1)
        return Fail(why, whySize, "size %ld x %ld", width, height);
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32)
        return Fail(why, whySize, "depth %u in a file", depth);
    // The product is taken in 64 bits: a row below 2^32 times a height below 2^31 can't overflow.
    // A zero row means the size didn't fit.
    unsigned long long row = RowBytes((unsigned long long)width, depth);
    if (row == 0 || row * (unsigned long long)height != sizeImage)
        return Fail(why, whySize, "biSizeImage %lu for %ld x %ld x %u", sizeImage, width, height,
                    depth);
    // A zero clrUsed stands for the full table at depths up to 8, so 4 bits give 16 colours and 8
    // bits give 256. Above 8 bits the count must be 0.
    unsigned long long colours = clrUsed != 0 ? clrUsed : depth <= 8 ? 1ULL << depth : 0;
    if (colours > 256 || (depth > 8 && clrUsed != 0))
        return Fail(why, whySize, "%llu colours at %u bits", colours, depth);
    // The pixels must follow the table directly: 256 colours of 4 bytes put them at 54 + 1024 =
    // 1078.
    if (offBits != 54 + 4 * colours)
        return Fail(why, whySize, "bfOffBits %lu with %llu colours", offBits, colours);
    // Nothing may follow the last row, and no row may be cut short.
    if ((unsigned long long)offBits + sizeImage != size)
        return Fail(why, whySize, "the pixel rows end at %llu, the file at %zu",
                    (unsigned long long)offBits + sizeImage, size);
    return 1;
}

// Expects a file that has passed CheckBmp: the header fields and offBits are used here without
// testing them against size.
int CheckBmpMatches(const unsigned char *file, size_t size, const ZBIMAGE *image, char *why,
                    size_t whySize)
{
    const unsigned char *info = file + 14;
    unsigned int depth = U16(info + 14);
    // A 16 bit surface is written with 24 bits per pixel; the other depths are kept.
    unsigned int wanted = image->bitCount == 16 ? 24 : (unsigned int)image->bitCount;
    if (S32(info + 4) != (long)image->width || S32(info + 8) != (long)image->height ||
        depth != wanted)
        return Fail(why, whySize, "the file is %ld x %ld x %u", S32(info + 4), S32(info + 8),
                    depth);
    // The pixels of a 16 bit surface were converted on the way out, so a byte comparison can't
    // apply and matching size and depth is enough.
    if (image->bitCount == 16)
        return 1;
    unsigned long offBits = U32(file + 10);
    // Turns CheckBmp's offset rule round: 1078 gives 256 colours, 54 gives none, and then the
    // comparison covers no bytes.
    size_t colours = (offBits - 54) / 4;
    if (colours > 256 || memcmp(file + 54, image->colors, colours * 4) != 0)
        return Fail(why, whySize, "the colour table differs");
    // The lengths are compared first, so that memcmp stays within the surface's biSizeImage bytes.
    if (size - offBits != image->info.biSizeImage ||
        memcmp(file + offBits, image->bits, size - offBits) != 0)
        return Fail(why, whySize, "the pixels differ from the surface");
    return 1;
}

/* The next size of a piece or a window: from a small generator when one
 * is seeded, else oneByDefault (all the input, windows of 4 KiB). */
static size_t NextStep(unsigned long *state, size_t oneByDefault, size_t limit)
{
    // A state of 0 marks "no seed" and is left as it is. Otherwise limit is used as a divisor and
    // must not be 0.
    if (*state == 0)
        return oneByDefault;
    *state = *state * 1103515245UL + 12345UL;
    /* Mostly short pieces, where items are cut; now and then long ones,
     * where the word-at-a-time path runs. */
    size_t n = (*state >> 8) % 64 == 0 ? (*state >> 4) % limit : (*state >> 16) % 40;
    // Adding 1 rules out an empty step, which would stall the decoding loop. Short steps are 1 to
    // 40 and long ones 1 to limit; seed 1 yields 39 first. A short step may exceed the input left,
    // so the caller cuts it.
    return n + 1;
}

// Parses the file afresh and compares header, colours and pixels with the loaded record. A splits
// of 0 decodes item by item with fixed steps; another value seeds the piece sizes, so the same
// seed repeats the same cuts.
int CheckDecoded(const unsigned char *file, size_t size, const ZBIMAGE *image, unsigned long splits,
                 char *why, size_t whySize)
{
    BinPicture picture;
    if (BinParse(file, size, size, &picture) != BIN_OK)
        return Fail(why, whySize, "loaded a file the codec refuses");
    const PictureHeader *header = &picture.header;
    if (header->width != (long)image->width || header->height != (long)image->height ||
        header->bitCount != (unsigned int)image->bitCount)
        return Fail(why, whySize, "the record is not the header's picture");
    for (size_t i = 0; i < picture.colorCount; i++) {
        // The table starts 40 bytes into the header with 4 bytes per entry, in the order blue,
        // green, red. The fourth byte is not compared.
        const unsigned char *entry = file + picture.headerOffset + 40 + 4 * i;
        const RGBQUAD *colour = &image->colors[i];
        if (colour->rgbBlue != entry[0] || colour->rgbGreen != entry[1] ||
            colour->rgbRed != entry[2])
            return Fail(why, whySize, "colour %zu differs", i);
    }

    size_t limit = image->info.biSizeImage;
    size_t out = 0;
    const BYTE *bits = image->bits;
    if (!picture.runLength) {
        // Compares the shorter of the two lengths. With 80 bytes in the file and a surface of 100,
        // 80 are compared here and the other 20 must be 0 in the loop at the end.
        size_t n = size - picture.pixelOffset < limit ? size - picture.pixelOffset : limit;
        if (memcmp(bits, file + picture.pixelOffset, n) != 0)
            return Fail(why, whySize, "the plain pixels differ");
        out = n;
    } else {
        /* The reader decoded in one call; here the same data comes in
         * pieces and goes out through a window, which must give the same
         * bytes. With no seed, the referee decodes it: the whole input at
         * once, item by item, never many bytes at a time. */
        static unsigned char window[1 << 16];
        unsigned long state = splits;
        size_t fed = picture.pixelOffset;
        BinRle rle;
        BinRleStart(&rle, (uint32_t)limit);
        rle.in = file + fed;
        rle.inLeft = 0;
        for (;;) {
            // New input is given only once the last piece is used up, so no byte is skipped. The
            // test on fed also keeps the limit passed to NextStep above 0.
            if (rle.inLeft == 0 && fed < size) {
                size_t n = NextStep(&state, size - fed, 4096);
                rle.in = file + fed;
                rle.inLeft = n < size - fed ? n : size - fed;
                fed += rle.inLeft;
            }
            // The window is used afresh on each pass; how far the decoder moved rle.out tells how
            // much it produced.
            rle.out = window;
            rle.outLeft = NextStep(&state, 4096, sizeof window);
            int ended = splits == 0 ? BinRleDecodeItems(&rle) : BinRleDecode(&rle);
            size_t got = (size_t)(rle.out - window);
            // Must come before the memcmp, which would otherwise read past the surface. As out
            // never exceeds limit, the subtraction can't wrap.
            if (got > limit - out)
                return Fail(why, whySize, "the pieces gave more than the surface holds");
            if (memcmp(bits + out, window, got) != 0)
                return Fail(why, whySize, "decoding in pieces differs from %zu bytes on", out);
            out += got;
            /* With the input used up, a run cut by the window still goes
             * on into the next one. */
            if (ended || (rle.inLeft == 0 && fed == size && got == 0))
                break;
        }
    }
    static const BYTE zeros[4096] = {0};
    // Whatever the file didn't supply must be 0 in the surface. A rest of 10000 bytes goes in
    // blocks of 4096, 4096 and 1808, and the message names the start of the failing block.
    while (out < limit) {
        size_t n = limit - out < sizeof zeros ? limit - out : sizeof zeros;
        if (memcmp(bits + out, zeros, n) != 0)
            return Fail(why, whySize, "a byte after the decoded data, from %zu on, is not 0", out);
        out += n;
    }
    return 1;
}

/* ---- The streaming path against the viewer's ---- */

/* The last text the viewer showed: a box, or the title of a refusal. */
static char shownText[1024];

// Each call overwrites the buffer it shares with KeepTitle, so the later of a box and a title is
// what gets compared.
static void KeepBox(const DriverBox *box)
{
    snprintf(shownText, sizeof shownText, "%s", box->text);
}

static void KeepTitle(HWND window, const char *title)
{
    (void)window;
    snprintf(shownText, sizeof shownText, "%s", title);
}

// Returns the whole file in memory that the caller frees, or NULL when it can't be opened,
// measured or read in full.
static unsigned char *ReadBack(const char *path, size_t *size)
{
    FILE *file = fopen(path, "rb");
    unsigned char *data = NULL;
    long length;

    *size = 0;
    if (file == NULL)
        return NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 &&
        fseek(file, 0, SEEK_SET) == 0) {
        // An empty file still gets one byte, so that its result differs from the NULL of a
        // failure.
        data = (unsigned char *)malloc(length > 0 ? (size_t)length : 1);
        if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
            free(data);
            data = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return data;
}

/* The resolution in the header of the BIN file at path, which the viewer's
 * record does not keep and the converter's PNG file does. */
void FileResolution(const char *path, LONG *x, LONG *y)
{
    uint8_t head[BIN_HEAD_MAX];
    size_t size = 0;
    BinPicture picture;
    FILE *file = fopen(path, "rb");

    // On failure *x and *y keep their values, here and when the header doesn't parse.
    if (file == NULL)
        return;
    size = fread(head, 1, sizeof head, file);
    fseek(file, 0, SEEK_END);
    long total = ftell(file);
    fclose(file);
    memset(&picture, 0, sizeof picture);
    // Only the start of the file was read, so the parser is given the full length separately.
    if (total >= 0 && BinParse(head, size, (uint64_t)total, &picture) == BIN_OK) {
        *x = picture.header.xPelsPerMeter;
        *y = picture.header.yPelsPerMeter;
    }
}

/* The stream's text is the viewer's, or, where a file could not be opened,
 * the viewer's without the blank that ends it, then the system's reason in
 * brackets. */
static int SameText(const char *viewer, const char *stream)
{
    size_t length = strlen(viewer);
    size_t streamLength = strlen(stream);

    if (strcmp(viewer, stream) == 0)
        return 1;
    // Drops the trailing blanks, so that "Cannot open a " can match "Cannot open a (reason)".
    while (length > 0 && viewer[length - 1] == ' ')
        length--;
    // The blank and two brackets take 3 characters, so a length above length + 3 demands a reason
    // that isn't empty.
    return strncmp(viewer, stream, length) == 0 && streamLength > length + 3 &&
           strncmp(stream + length, " (", 2) == 0 && stream[streamLength - 1] == ')';
}

// Runs both paths one after the other on the same output path. They agree when both save identical
// files or both fail with matching texts; one saving while the other fails is a mismatch.
static int StreamMatches(HWND window, const char *binPath, const char *bmpPath, size_t chunk,
                         size_t windowSize, int png, char *why, size_t whySize)
{
    char viewerText[sizeof shownText];
    char streamText[STREAM_MESSAGE_SIZE];
    unsigned char *viewerBmp = NULL;
    unsigned char *streamBmp = NULL;
    size_t viewerSize = 0, streamSize = 0;
    int viewerSaved, streamSaved = 0;
    StreamBuffers buffers;
    StreamFile file;
    int result = 1;

    // A file left from earlier could otherwise be read back as this run's result.
    remove(bmpPath);
    shownText[0] = '\0';
    DriverSetBoxHook(KeepBox);
    DriverSetTitleHook(KeepTitle);
    // Releases whatever the global record held before it is cleared; a picture the caller had
    // there is gone afterwards.
    ZBfree(window, &ZBimage);
    memset(&ZBimage, 0, sizeof ZBimage);
    viewerSaved = LoadBin(window, &ZBimage, binPath, 1) == 1;
    // Done between load and save, since the reference PNG is to carry the resolution that the
    // converter takes from the file.
    if (viewerSaved && png)
        FileResolution(binPath, &ZBimage.info.biXPelsPerMeter, &ZBimage.info.biYPelsPerMeter);
    viewerSaved = viewerSaved && (png ? SaveReferencePng : ZBsave)(window, bmpPath, &ZBimage) == 1;
    ZBfree(window, &ZBimage);
    memset(&ZBimage, 0, sizeof ZBimage);
    DriverSetBoxHook(NULL);
    DriverSetTitleHook(NULL);
    // Text shown during a successful save is dropped; only failures have their texts compared.
    snprintf(viewerText, sizeof viewerText, "%s", viewerSaved ? "" : shownText);
    if (viewerSaved)
        viewerBmp = ReadBack(bmpPath, &viewerSize);
    // The viewer's file is in memory by now, and removing it keeps it from passing for the
    // stream's output.
    remove(bmpPath);

    streamText[0] = '\0';
    if (!StreamAllocBuffers(&buffers, chunk, windowSize))
        return Fail(why, whySize, "no memory for the stream's buffers");
    if (StreamBegin(&file, binPath, &buffers, streamText, sizeof streamText))
        streamSaved = StreamWrite(&file, ZBformatByName(png ? "png" : "bmp"), bmpPath, NULL,
                                  streamText, sizeof streamText);
    // Runs whether or not StreamBegin succeeded, and before the buffers that the stream was given
    // are freed.
    StreamEnd(&file);
    StreamFreeBuffers(&buffers);
    if (streamSaved)
        streamBmp = ReadBack(bmpPath, &streamSize);
    remove(bmpPath);

    if (viewerSaved != streamSaved)
        result = Fail(why, whySize, "the viewer %s (%s), the stream %s (%s)",
                      viewerSaved ? "saved" : "failed", viewerText,
                      streamSaved ? "saved" : "failed", streamText);
    else if (!viewerSaved && !SameText(viewerText, streamText))
        result =
            Fail(why, whySize, "the viewer says \"%s\", the stream \"%s\"", viewerText, streamText);
    else if (viewerSaved && (viewerBmp == NULL || streamBmp == NULL))
        result = Fail(why, whySize, "a saved file cannot be read back");
    else if (viewerSaved &&
             (viewerSize != streamSize || memcmp(viewerBmp, streamBmp, viewerSize) != 0)) {
        // Finds the first difference for the message. If one file is the start of the other, this
        // stops at the shorter length: 100 for 100 and 120 bytes.
        size_t at = 0;
        while (at < viewerSize && at < streamSize && viewerBmp[at] == streamBmp[at])
            at++;
        result = Fail(why, whySize, "the files differ from byte %zu (%zu and %zu bytes)", at,
                      viewerSize, streamSize);
    }
    free(viewerBmp);
    free(streamBmp);
    return result;
}

// Compares BMP output, with ZBsave as the viewer's side.
int CheckStreamMatches(HWND window, const char *binPath, const char *bmpPath, size_t chunk,
                       size_t windowSize, char *why, size_t whySize)
{
    return StreamMatches(window, binPath, bmpPath, chunk, windowSize, 0, why, whySize);
}

// Compares PNG output, with SaveReferencePng writing the viewer's side.
int CheckStreamPngMatches(HWND window, const char *binPath, const char *pngPath, size_t chunk,
                          size_t windowSize, char *why, size_t whySize)
{
    return StreamMatches(window, binPath, pngPath, chunk, windowSize, 1, why, whySize);
}
