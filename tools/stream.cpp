/* The converter's streaming path: see stream.h. */
#include <windows.h>

#include <atomic>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec/binwindow.h"
#include "codec/bmp.h"
#include "codec/texts.h"
#include "compat/sysfile.h"
#include "load/error.h"
#include "load/loadtext.h"
#include "out/file.h"
#include "out/writer.h"
#include "tools/stream.h"

/* What the converter counts for its progress line. */
static std::atomic<unsigned long long> bytesWritten;

unsigned long long StreamBytesWritten(void)
{
    return bytesWritten.load();
}

/* ---- Messages ---- */

static void Message(char *message, size_t size, const char *text)
{
    snprintf(message, size, "%s", text);
}

/* The box ErrorBox would show for code and detail. */
static void BoxMessage(char *message, size_t size, int code, const char *detail)
{
    char text[ERROR_TEXT_SIZE];

    ErrorText(text, sizeof text, code, detail);
    Message(message, size, text);
}

/* The writer's box for target. */
static void OutMessage(char *message, size_t size, int code, const char *target)
{
    /* The writer formats its detail into the shared title buffer first. */
    char detail[sizeof titleText];

    ZBoutDetail(detail, sizeof detail, code, target);
    BoxMessage(message, size, code, detail);
}

void StreamAddReason(char *message, size_t size, int error)
{
    size_t length = strlen(message);

    while (length > 0 && message[length - 1] == ' ')
        length--;
    snprintf(message + length, size - length, " (%s)", strerror(error));
}

/* ---- Buffers ---- */

int StreamAllocBuffers(StreamBuffers *buffers, size_t chunkSize, size_t windowSize)
{
    memset(buffers, 0, sizeof *buffers);
    if (chunkSize < 1)
        chunkSize = 1;
    if (windowSize < STREAM_MIN_WINDOW)
        windowSize = STREAM_MIN_WINDOW;
    if (windowSize > STREAM_MAX_WINDOW)
        windowSize = STREAM_MAX_WINDOW;
    buffers->chunk = (uint8_t *)malloc(chunkSize);
    buffers->window = (uint8_t *)malloc(windowSize);
    buffers->stage = (uint8_t *)malloc(windowSize);
    if (buffers->chunk == NULL || buffers->window == NULL || buffers->stage == NULL) {
        StreamFreeBuffers(buffers);
        return 0;
    }
    buffers->chunkSize = chunkSize;
    buffers->windowSize = windowSize;
    return 1;
}

void StreamFreeBuffers(StreamBuffers *buffers)
{
    free(buffers->chunk);
    free(buffers->window);
    free(buffers->stage);
    memset(buffers, 0, sizeof *buffers);
}

/* ---- Reading ---- */

/* Up to want bytes into data: 1 with *got (0 at the end of the input), 0
 * when reading fails or a file ends before the size it had when opened. */
static int ReadSome(StreamFile *file, uint8_t *data, size_t want, size_t *got)
{
    long long n;

    *got = 0;
    if (file->ended)
        return 1;
    if (file->fileSize != UINT64_MAX && file->fileSize - file->consumed < want)
        want = (size_t)(file->fileSize - file->consumed);
    if (want == 0) {
        file->ended = 1;
        return 1;
    }
    do {
        n = SysRead(file->fd, data, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return 0;
    if (n == 0) {
        file->ended = 1;
        /* Cut short meanwhile: the viewer's read of the whole size fails. */
        return file->fileSize == UINT64_MAX;
    }
    file->consumed += (uint64_t)n;
    *got = (size_t)n;
    return 1;
}

int StreamBegin(StreamFile *file, const char *path, StreamBuffers *buffers, char *message,
                size_t messageSize)
{
    char text[LOAD_TEXT_SIZE];
    int verdict;

    memset(file, 0, sizeof *file);
    file->path = path;
    file->buffers = buffers;
    file->fileSize = UINT64_MAX;
    if (strcmp(path, "-") == 0) {
        file->fd = 0;
        SysBinaryMode(stdin);
    } else {
        file->fd = SysOpenStream(path, &file->regular);
        if (file->fd < 0) {
            int error = errno;
            LoadOpenDetail(text, sizeof text, path);
            BoxMessage(message, messageSize, ERR_OPEN, text);
            StreamAddReason(message, messageSize, error);
            return 0;
        }
        file->ownFd = 1;
        if (file->regular && !SysFdSize(file->fd, &file->fileSize)) {
            BoxMessage(message, messageSize, ERR_READ, NULL);
            return 0;
        }
    }

    /* All the header and colour table can take, or the whole file. */
    while (file->headSize < sizeof file->head && !file->ended) {
        size_t want = sizeof file->head - file->headSize;
        size_t got;
        if (want > buffers->chunkSize)
            want = buffers->chunkSize;
        if (!ReadSome(file, file->head + file->headSize, want, &got)) {
            BoxMessage(message, messageSize, ERR_READ, NULL);
            return 0;
        }
        file->headSize += got;
    }
    if (file->ended)
        file->fileSize = file->consumed;

    /* A pipe not yet at its end holds more than the header can need, which
     * is all BinParse asks of its size. */
    verdict = BinParse(file->head, file->headSize, file->fileSize, &file->picture);
    if (verdict != BIN_OK) {
        LoadRefusalText(text, sizeof text, verdict, &file->picture, path);
        Message(message, messageSize, text);
        return 0;
    }
    if (!PictureIsSurfaceDepth(file->picture.header.bitCount)) {
        Message(message, messageSize, TEXT_SURFACE);
        return 0;
    }
    file->headUsed = file->picture.pixelOffset;
    return 1;
}

void StreamEnd(StreamFile *file)
{
    if (file->ownFd && file->fd >= 0)
        SysClose(file->fd);
    file->fd = -1;
    file->ownFd = 0;
}

int StreamIsFile(const StreamFile *file, const char *target)
{
    return SysIsFile(file->fd, file->ownFd ? file->path : NULL, target);
}

/* ---- The pixel data, in pieces ---- */

/* What a pass over the pixels ended with. */
#define PASS_OK 0
#define PASS_READ 1
#define PASS_WRITE 2
#define PASS_MEMORY 3

/* The next piece of the file's pixel data, at most limit bytes: first what
 * the header's read took beyond the colour table, then chunks. 1 with
 * *size 0 at the end of the input; 0 when reading fails. */
static int NextPiece(StreamFile *file, size_t limit, const uint8_t **data, size_t *size)
{
    if (file->headUsed < file->headSize) {
        size_t left = file->headSize - file->headUsed;
        *data = file->head + file->headUsed;
        *size = left < limit ? left : limit;
        file->headUsed += *size;
        return 1;
    }
    if (limit > file->buffers->chunkSize)
        limit = file->buffers->chunkSize;
    *data = file->buffers->chunk;
    return ReadSome(file, file->buffers->chunk, limit, size);
}

/* Where the BMP bytes go: the window, written in one write whenever it is
 * full. (A writer thread taking full windows while the next were decoded
 * was slower on a busy machine: see doc/performance.md.) */
typedef struct Sink {
    const ZBFORMAT *format;
    ZBWRITER *writer;
    uint8_t *window;
    size_t windowSize;
    size_t used; /* bytes of the window filled */
    int failed;  /* a write failed; everything after it is dropped */
} Sink;

static void SinkStart(Sink *sink, const ZBFORMAT *format, ZBWRITER *writer,
                      const StreamBuffers *buffers)
{
    sink->format = format;
    sink->writer = writer;
    sink->window = buffers->window;
    sink->windowSize = buffers->windowSize;
    sink->used = 0;
    sink->failed = 0;
}

static uint8_t *SinkAt(Sink *sink)
{
    return sink->window + sink->used;
}

static size_t SinkRoom(const Sink *sink)
{
    return sink->windowSize - sink->used;
}

/* Writes the window's bytes; 0 when a write has failed. */
static int SinkFlush(Sink *sink)
{
    if (sink->used != 0 && !sink->failed) {
        if (sink->format->rows(sink->writer, sink->window, sink->used))
            bytesWritten += sink->used;
        else
            sink->failed = 1;
    }
    sink->used = 0;
    return !sink->failed;
}

/* n more bytes of the window are filled. */
static int SinkAdvance(Sink *sink, size_t n)
{
    sink->used += n;
    return sink->used < sink->windowSize ? !sink->failed : SinkFlush(sink);
}

static int SinkZeros(Sink *sink, uint64_t count)
{
    while (count > 0) {
        size_t n = count < SinkRoom(sink) ? (size_t)count : SinkRoom(sink);
        memset(SinkAt(sink), 0, n);
        count -= n;
        if (!SinkAdvance(sink, n))
            return 0;
    }
    return 1;
}

/* Deeper pictures store the surface's bytes as they stand: the file's bytes
 * up to the surface's size, then zeros for what it does not hold. */
static int PassPlain(StreamFile *file, Sink *sink)
{
    uint32_t left = file->picture.imageSize;

    while (left > 0) {
        size_t want = SinkRoom(sink) < left ? SinkRoom(sink) : left;
        size_t got;
        if (file->headUsed < file->headSize) {
            got = file->headSize - file->headUsed;
            if (got > want)
                got = want;
            memcpy(SinkAt(sink), file->head + file->headUsed, got);
            file->headUsed += got;
        } else {
            if (want > file->buffers->chunkSize)
                want = file->buffers->chunkSize;
            if (!ReadSome(file, SinkAt(sink), want, &got))
                return PASS_READ;
            if (got == 0)
                break;
        }
        left -= (uint32_t)got;
        if (!SinkAdvance(sink, got))
            return PASS_WRITE;
    }
    return SinkZeros(sink, left) ? PASS_OK : PASS_WRITE;
}

/* What PassRle's full and more work on. */
typedef struct RleFeed {
    StreamFile *file;
    Sink *sink;
    int pass; /* why full or more stopped the decoding */
} RleFeed;

/* The decoder has filled the sink's window: it goes out. */
static int RleFull(BinWindow *window)
{
    RleFeed *feed = (RleFeed *)window->context;

    feed->sink->used = window->used;
    if (!SinkFlush(feed->sink)) {
        feed->pass = PASS_WRITE;
        return 0;
    }
    window->used = feed->sink->used;
    return 1;
}

static int RleMore(BinWindow *window)
{
    RleFeed *feed = (RleFeed *)window->context;

    if (!NextPiece(feed->file, feed->file->buffers->chunkSize, &window->rle->in,
                   &window->rle->inLeft)) {
        feed->pass = PASS_READ;
        return 0;
    }
    return 1;
}

/* Run-length data decoded into the window; what the data does not give
 * (it ended early) is zeros up to the surface's size. */
static int PassRle(StreamFile *file, Sink *sink)
{
    RleFeed feed = {file, sink, PASS_OK};
    BinWindow window;
    BinRle rle;

    BinRleStart(&rle, file->picture.imageSize);
    BinWindowStart(&window, &rle, sink->window, sink->windowSize);
    window.used = sink->used;
    window.full = RleFull;
    window.more = RleMore;
    window.context = &feed;
    if (BinWindowDecode(&window) == BIN_WINDOW_STOPPED)
        return feed.pass;
    /* The sink takes what the last window holds beyond what it had. */
    if (!SinkAdvance(sink, window.used - sink->used))
        return PASS_WRITE;
    return SinkZeros(sink, rle.surfaceLeft) ? PASS_OK : PASS_WRITE;
}

/* The next count bytes of the surface into data: the file's, then zeros. */
static int PullSurface(StreamFile *file, const uint8_t **piece, size_t *pieceLeft, uint8_t *data,
                       size_t count)
{
    while (count > 0) {
        size_t n;
        if (*pieceLeft == 0 && !NextPiece(file, file->buffers->chunkSize, piece, pieceLeft))
            return 0;
        if (*pieceLeft == 0) {
            memset(data, 0, count);
            return 1;
        }
        n = *pieceLeft < count ? *pieceLeft : count;
        memcpy(data, *piece, n);
        *piece += n;
        *pieceLeft -= n;
        data += n;
        count -= n;
    }
    return 1;
}

/* 16-bit rows become 24-bit rows, pixels at a time, staged apart from the
 * window; each row's fill is zeros. */
static int Pass16(StreamFile *file, Sink *sink)
{
    uint8_t *stage = file->buffers->stage;
    size_t stagePixels = file->buffers->windowSize / 2;
    uint32_t width = (uint32_t)file->picture.header.width;
    uint32_t height = (uint32_t)file->picture.header.height;
    uint32_t rowSize16 = file->picture.rowSize;
    uint32_t rowSize24;
    uint8_t fill[4];
    const uint8_t *piece = NULL;
    size_t pieceLeft = 0;
    uint32_t y;

    if (!PictureRowSize(width, 24, &rowSize24))
        return PASS_WRITE;
    for (y = 0; y < height; y++) {
        uint32_t x = 0;
        while (x < width) {
            uint32_t n = width - x;
            if (SinkRoom(sink) < 3 && !SinkFlush(sink))
                return PASS_WRITE;
            if (n > SinkRoom(sink) / 3)
                n = (uint32_t)(SinkRoom(sink) / 3);
            if (n > stagePixels)
                n = (uint32_t)stagePixels;
            if (!PullSurface(file, &piece, &pieceLeft, stage, 2 * (size_t)n))
                return PASS_READ;
            BmpRow16To24(stage, n, SinkAt(sink));
            if (!SinkAdvance(sink, 3 * (size_t)n))
                return PASS_WRITE;
            x += n;
        }
        if (!PullSurface(file, &piece, &pieceLeft, fill, rowSize16 - 2 * width))
            return PASS_READ;
        if (!SinkZeros(sink, rowSize24 - 3 * width))
            return PASS_WRITE;
    }
    return PASS_OK;
}

/* ---- PNG files from the top ----
 *
 * A PNG file starts at the top row, and run-length data can only be
 * decoded from the bottom row up. So the data is decoded twice in bands
 * of whole rows: a first pass from the bottom notes where the decoder
 * stood at the start of every band (its state and how far into the data
 * it had read), and the second pass decodes the bands again from those
 * marks, the top band first, each handed to the encoder row by row from
 * its top. The top band is the first pass's last, still in the buffer.
 * A regular file is read again at each mark; the data from a pipe is kept
 * as it comes (see Spill). Plain pixel data is read band by band from the
 * top of a regular file, or of what was kept of a pipe's. */

/* At most this many bands a picture: 65536 bands of at most 4 GiB of
 * surface are 64 KiB each. */
#define STREAM_MAX_BANDS 65536

/* Where the decoder stood at the start of a band. */
typedef struct BandMark {
    BinRle state;
    uint64_t at; /* bytes of pixel data before state.in */
} BandMark;

/* The pixel data of a pipe, kept for the second pass: in memory up to
 * SPILL_MEMORY bytes, then all of it in a temporary file, which the system
 * removes when it is closed, so that memory stays the same whatever
 * arrives. */
#define SPILL_MEMORY (16u * 1024 * 1024)

typedef struct Spill {
    uint8_t *memory;
    size_t room;
    FILE *file;    /* NULL while it fits in memory */
    uint64_t size; /* bytes kept */
} Spill;

static FILE *TemporaryFile(void)
{
#ifdef _WIN32
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    /* The C library's tmpfile writes into the drive's root, which an
     * ordinary user may not; the temporary folder's name may hold any
     * character, so it is taken wide. */
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"oru", 0, name) == 0)
        return NULL;
    return _wfopen(name, L"w+bTD");
#else
    return tmpfile();
#endif
}

/* PASS_OK, or PASS_MEMORY when memory or the temporary file fails: there
 * is no room to keep the data. */
static int SpillPut(Spill *spill, const uint8_t *data, size_t size)
{
    if (spill->file == NULL && spill->size + size <= SPILL_MEMORY) {
        if (spill->size + size > spill->room) {
            size_t room = spill->room > 0 ? spill->room : 256 * 1024;
            uint8_t *bigger;
            while (room < spill->size + size)
                room *= 2;
            if (room > SPILL_MEMORY)
                room = SPILL_MEMORY;
            bigger = (uint8_t *)realloc(spill->memory, room);
            if (bigger == NULL)
                return PASS_MEMORY;
            spill->memory = bigger;
            spill->room = room;
        }
        memcpy(spill->memory + spill->size, data, size);
        spill->size += size;
        return PASS_OK;
    }
    if (spill->file == NULL) {
        spill->file = TemporaryFile();
        if (spill->file == NULL ||
            fwrite(spill->memory, 1, (size_t)spill->size, spill->file) != spill->size)
            return PASS_MEMORY;
        free(spill->memory);
        spill->memory = NULL;
        spill->room = 0;
    }
    if (fwrite(data, 1, size, spill->file) != size)
        return PASS_MEMORY;
    spill->size += size;
    return PASS_OK;
}

/* size bytes from offset into data, or, when the spill is in memory, *data
 * pointed at them. 1, or 0 when they cannot be read. */
static int SpillGet(Spill *spill, uint64_t offset, uint8_t **data, size_t size)
{
    if (spill->file == NULL) {
        *data = spill->memory + offset;
        return 1;
    }
#ifdef _WIN32
    if (_fseeki64(spill->file, (__int64)offset, SEEK_SET) != 0)
        return 0;
#else
    if (fseeko(spill->file, (off_t)offset, SEEK_SET) != 0)
        return 0;
#endif
    return fread(*data, 1, size, spill->file) == size;
}

static void SpillFree(Spill *spill)
{
    free(spill->memory);
    if (spill->file != NULL)
        fclose(spill->file);
    memset(spill, 0, sizeof *spill);
}

/* The pixel data as the decoder takes it: in the first pass through the
 * file's pieces, in the second again from a mark. */
typedef struct BandInput {
    StreamFile *file;
    int again;      /* the second pass */
    uint64_t taken; /* bytes of pixel data before the end of the decoder's input */
    uint64_t total; /* what the first pass took */
    int ended;      /* no more data to give in this band */
    int keep;       /* a pipe: the data is kept */
    Spill kept;
    int pass; /* why BandMore stopped the decoding */
} BandInput;

/* size bytes of the file from offset on; 0 when they cannot all be read,
 * which is a file cut short meanwhile too. */
static int ReadAt(StreamFile *file, uint64_t offset, uint8_t *data, size_t size)
{
    if (!SysSeek(file->fd, offset))
        return 0;
    while (size > 0) {
        long long n = SysRead(file->fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        data += n;
        size -= (size_t)n;
    }
    return 1;
}

/* The next piece of pixel data into the decoder's input; inLeft 0 at its
 * end. PASS_OK, PASS_READ or PASS_MEMORY. */
static int BandMore(BandInput *input, BinRle *rle)
{
    StreamFile *file = input->file;
    const uint8_t *data;
    size_t size;

    if (input->again && input->keep) {
        uint64_t left = input->total - input->taken;
        uint8_t *at = file->buffers->chunk;
        size = left < file->buffers->chunkSize || input->kept.file == NULL
                   ? (size_t)left
                   : file->buffers->chunkSize;
        if (!SpillGet(&input->kept, input->taken, &at, size))
            return PASS_READ;
        data = at;
    } else if (input->again) {
        uint64_t left = input->total - input->taken;
        size = left < file->buffers->chunkSize ? (size_t)left : file->buffers->chunkSize;
        data = file->buffers->chunk;
        if (!ReadAt(file, file->picture.pixelOffset + input->taken, file->buffers->chunk, size))
            return PASS_READ;
    } else {
        if (!NextPiece(file, file->buffers->chunkSize, &data, &size))
            return PASS_READ;
        if (input->keep && size > 0) {
            int kept = SpillPut(&input->kept, data, size);
            if (kept != PASS_OK)
                return kept;
        }
        input->total += size;
    }
    input->taken += size;
    rle->in = size > 0 ? data : file->buffers->chunk;
    rle->inLeft = size;
    if (size == 0)
        input->ended = 1;
    return PASS_OK;
}

static int BandMoreInput(BinWindow *window)
{
    BandInput *input = (BandInput *)window->context;

    /* Past the end of the data a band only takes what the decoder holds. */
    if (!input->ended)
        input->pass = BandMore(input, window->rle);
    return input->pass == PASS_OK;
}

/* Decodes the next size bytes of the surface into band: the data's, then
 * zeros where it has ended. */
static int DecodeBand(BandInput *input, BinRle *rle, uint8_t *band, size_t size)
{
    BinWindow window;

    BinWindowStart(&window, rle, band, size);
    window.more = BandMoreInput;
    window.context = input;
    input->pass = PASS_OK;
    if (BinWindowDecode(&window) == BIN_WINDOW_STOPPED)
        return input->pass;
    memset(band + window.used, 0, size - window.used);
    return PASS_OK;
}

/* Hands rows rows of band to the encoder, its top row (the last) first;
 * 16-bit rows become 24-bit rows in row24 on the way. */
static int EncodeBand(StreamFile *file, const ZBFORMAT *format, ZBWRITER *writer,
                      const uint8_t *band, uint32_t rows, uint8_t *row24)
{
    uint32_t rowSize = file->picture.rowSize;
    uint32_t r;

    for (r = rows; r-- > 0;) {
        const uint8_t *row = band + (size_t)r * rowSize;
        if (row24 != NULL) {
            BmpRow16To24(row, (uint32_t)file->picture.header.width, row24);
            row = row24;
        }
        if (!format->rows(writer, row,
                          row24 != NULL ? 3 * (size_t)file->picture.header.width : rowSize))
            return PASS_WRITE;
    }
    bytesWritten += (size_t)rows * rowSize;
    return PASS_OK;
}

/* Run-length data in bands, the top band first. */
static int BandsRle(StreamFile *file, const ZBFORMAT *format, ZBWRITER *writer, uint8_t *band,
                    uint32_t bandRows, int keep)
{
    uint32_t rowSize = file->picture.rowSize;
    uint32_t height = (uint32_t)file->picture.header.height;
    uint32_t count = (height + bandRows - 1) / bandRows;
    BandInput input;
    BandMark *marks;
    BinRle rle;
    uint32_t b;
    int pass = PASS_OK;

    marks = (BandMark *)malloc((size_t)count * sizeof *marks);
    if (marks == NULL)
        return PASS_MEMORY;
    memset(&input, 0, sizeof input);
    input.file = file;
    input.keep = keep;
    BinRleStart(&rle, file->picture.imageSize);
    rle.in = file->buffers->chunk;
    rle.inLeft = 0;
    for (b = 0; b < count && pass == PASS_OK; b++) {
        uint32_t rows = b + 1 < count ? bandRows : height - b * bandRows;
        marks[b].state = rle;
        marks[b].at = input.taken - rle.inLeft;
        pass = DecodeBand(&input, &rle, band, (size_t)rows * rowSize);
    }

    /* The top band is in the buffer; the others are decoded again. */
    input.again = 1;
    for (b = count; b-- > 0 && pass == PASS_OK;) {
        uint32_t rows = b + 1 < count ? bandRows : height - b * bandRows;
        if (b + 1 < count) {
            rle = marks[b].state;
            rle.in = file->buffers->chunk;
            rle.inLeft = 0;
            input.taken = marks[b].at;
            input.ended = 0;
            pass = DecodeBand(&input, &rle, band, (size_t)rows * rowSize);
        }
        if (pass == PASS_OK)
            pass = EncodeBand(file, format, writer, band, rows, NULL);
    }
    free(marks);
    SpillFree(&input.kept);
    return pass;
}

/* Plain pixel data of a regular file in bands, the top band first: the
 * file's bytes up to the surface's size, then zeros. */
static int BandsPlain(StreamFile *file, const ZBFORMAT *format, ZBWRITER *writer, uint8_t *band,
                      uint32_t bandRows, uint8_t *row24, Spill *kept)
{
    const BinPicture *picture = &file->picture;
    uint32_t rowSize = picture->rowSize;
    uint32_t height = (uint32_t)picture->header.height;
    uint64_t stored = kept != NULL ? kept->size : file->fileSize - picture->pixelOffset;
    uint32_t top = height;

    if (stored > picture->imageSize)
        stored = picture->imageSize;
    while (top > 0) {
        uint32_t rows = top < bandRows ? top : bandRows;
        uint64_t start = (uint64_t)(top - rows) * rowSize;
        size_t size = (size_t)rows * rowSize;
        size_t got = 0;
        int pass;
        if (stored > start)
            got = stored - start < size ? (size_t)(stored - start) : size;
        if (got > 0 && kept != NULL) {
            uint8_t *at = band;
            if (!SpillGet(kept, start, &at, got))
                return PASS_READ;
            if (at != band)
                memcpy(band, at, got);
        } else if (got > 0 && !ReadAt(file, picture->pixelOffset + start, band, got)) {
            return PASS_READ;
        }
        memset(band + got, 0, size - got);
        pass = EncodeBand(file, format, writer, band, rows, row24);
        if (pass != PASS_OK)
            return pass;
        top -= rows;
    }
    return PASS_OK;
}

/* Plain pixel data from a pipe: kept as it comes, up to the surface's
 * size, then in bands from the top as from a file. */
static int KeepAndBandsPlain(StreamFile *file, const ZBFORMAT *format, ZBWRITER *writer,
                             uint8_t *band, uint32_t bandRows, uint8_t *row24)
{
    uint64_t left = file->picture.imageSize;
    Spill kept;
    int pass = PASS_OK;

    memset(&kept, 0, sizeof kept);
    while (left > 0 && pass == PASS_OK) {
        const uint8_t *data;
        size_t size;
        if (!NextPiece(file,
                       left < file->buffers->chunkSize ? (size_t)left : file->buffers->chunkSize,
                       &data, &size)) {
            pass = PASS_READ;
            break;
        }
        if (size == 0)
            break;
        pass = SpillPut(&kept, data, size);
        left -= size;
    }
    if (pass == PASS_OK)
        pass = BandsPlain(file, format, writer, band, bandRows, row24, &kept);
    SpillFree(&kept);
    return pass;
}

/* The pixels to the PNG writer from the top: bands of as many rows as the
 * window holds, one row at least. PASS_*. */
static int PassBands(StreamFile *file, const ZBFORMAT *format, ZBWRITER *writer)
{
    const BinPicture *picture = &file->picture;
    uint32_t rowSize = picture->rowSize;
    uint32_t bandRows = (uint32_t)(file->buffers->windowSize / rowSize);
    uint8_t *band = file->buffers->window;
    uint8_t *ownBand = NULL;
    uint8_t *row24 = NULL;
    uint32_t height = (uint32_t)picture->header.height;
    int pass;

    /* Rows wider than the window take a band of their own; a window small
     * against a tall picture takes bands larger than itself, so that the
     * marks stay few (a band then holds at most 64 KiB more than a row). */
    if (bandRows < (height + STREAM_MAX_BANDS - 1) / STREAM_MAX_BANDS)
        bandRows = (height + STREAM_MAX_BANDS - 1) / STREAM_MAX_BANDS;
    if (bandRows == 0)
        bandRows = 1;
    if (bandRows > height)
        bandRows = height;
    if ((size_t)bandRows * rowSize > file->buffers->windowSize)
        band = ownBand = (uint8_t *)malloc((size_t)bandRows * rowSize);
    if (picture->header.bitCount == 16)
        row24 = (uint8_t *)malloc(3 * (size_t)picture->header.width);
    if (band == NULL || (picture->header.bitCount == 16 && row24 == NULL))
        pass = PASS_MEMORY;
    else if (picture->runLength)
        pass = BandsRle(file, format, writer, band, bandRows, !file->regular);
    else if (file->regular)
        pass = BandsPlain(file, format, writer, band, bandRows, row24, NULL);
    else
        pass = KeepAndBandsPlain(file, format, writer, band, bandRows, row24);
    free(ownBand);
    free(row24);
    return pass;
}

/* ---- Writing ---- */

/* The start of the BMP file the viewer saves for the file as the first
 * picture it shows, and in *info the surface's information header: the
 * reader gives the fresh record the file's colours (the rest of the table
 * stays 0) and the surface its palette's mark. The count of bytes, or 0
 * when the file's sizes do not fit in 32 bits. */
static size_t SurfaceHead(const StreamFile *file, PictureHeader *info, uint8_t *head)
{
    const BinPicture *picture = &file->picture;
    const uint8_t *stored = file->head + picture->headerOffset + PICTURE_HEADER_SIZE;
    uint8_t table[4 * PICTURE_MAX_COLORS];
    uint32_t i;

    BmpSurfaceInfo(picture->header.width, picture->header.height, picture->header.bitCount, 0,
                   info);
    memset(table, 0, sizeof table);
    for (i = 0; i < picture->colorCount; i++)
        memcpy(table + 4 * i, stored + 4 * i, 3);
    BmpMarkPalette(table, picture->header.bitCount);
    return BmpFileHead(info, table, head);
}

/* The output: out itself (standard output: an output of the saving rules'
 * shape with nothing to name or remove), or the saving rules' output for
 * target. NULL when that cannot be made. */
static FILE *OpenOutput(const char *target, FILE *out, ZBOUT *zout)
{
    FILE *stream = out;

    if (out != NULL) {
        memset(zout, 0, sizeof *zout);
        zout->file = out;
    } else if (ZBopenOut(target, zout)) {
        stream = zout->file;
    } else {
        return NULL;
    }
    /* The window is the buffering: each goes out in one write. */
    setvbuf(stream, NULL, _IONBF, 0);
    return stream;
}

/* The picture's pixels through the sink as the BMP file's rows. PASS_*. */
static int PassPixels(StreamFile *file, Sink *sink)
{
    if (file->picture.runLength)
        return PassRle(file, sink);
    if (file->picture.header.bitCount == 16)
        return Pass16(file, sink);
    return PassPlain(file, sink);
}

/* The writer after the pixels' pass ended with pass: finished, or, after a
 * failed read, given up (a writer that failed has given back what it held
 * already). What the file comes to: PASS_*. */
static int EndWriter(const ZBFORMAT *format, ZBWRITER *writer, int pass)
{
    if (pass == PASS_OK) {
        if (!format->finish(writer))
            pass = PASS_WRITE;
    } else if (writer->error == ZBWRITER_ERR_NONE) {
        format->abort(writer);
    }
    if (writer->error == ZBWRITER_ERR_MEMORY)
        pass = PASS_MEMORY;
    return pass;
}

/* The text of a failed pass, with the output given up: 0. */
static int Fail(int pass, const char *target, FILE *out, ZBOUT *zout, char *message,
                size_t messageSize)
{
    if (pass == PASS_READ)
        BoxMessage(message, messageSize, ERR_READ, NULL);
    else if (pass == PASS_MEMORY)
        BoxMessage(message, messageSize, ERR_MEMORY, NULL);
    else
        OutMessage(message, messageSize, ERR_WRITE, target);
    if (out == NULL)
        ZBdropOut(zout);
    return 0;
}

/* A writer that takes the rows from the bottom has them through the sink
 * as they come; one that takes them from the top, in bands. The picture
 * it is given carries the resolution of the file's header, which the BMP
 * file, as the viewer saves it, leaves at 0. */
int StreamWrite(StreamFile *file, const ZBFORMAT *format, const char *target, FILE *out,
                char *message, size_t messageSize)
{
    uint8_t head[BMP_HEAD_MAX];
    const BinPicture *picture = &file->picture;
    PictureHeader info;
    uint32_t rowSize = picture->rowSize;
    ZBPICTURE start;
    size_t headSize;
    ZBOUT zout;
    ZBWRITER writer;
    Sink sink;
    FILE *stream;
    int pass;

    headSize = SurfaceHead(file, &info, head);
    if (headSize == 0 ||
        (info.bitCount == 16 && !PictureRowSize((uint32_t)info.width, 24, &rowSize))) {
        OutMessage(message, messageSize, ERR_WRITE, target);
        return 0;
    }
    errno = 0;
    stream = OpenOutput(target, out, &zout);
    if (stream == NULL) {
        int error = errno;
        OutMessage(message, messageSize, ERR_OPEN, target);
        if (error != 0)
            StreamAddReason(message, messageSize, error);
        return 0;
    }
    start.width = (uint32_t)info.width;
    start.height = (uint32_t)info.height;
    start.bitCount = (int)info.bitCount;
    start.head = head;
    start.headSize = headSize;
    start.xPelsPerMeter = picture->header.xPelsPerMeter;
    start.yPelsPerMeter = picture->header.yPelsPerMeter;
    memset(&writer, 0, sizeof writer);
    if (!format->start(&writer, &zout, &start))
        return Fail(writer.error == ZBWRITER_ERR_MEMORY ? PASS_MEMORY : PASS_WRITE, target, out,
                    &zout, message, messageSize);
    bytesWritten += headSize;

    SinkStart(&sink, format, &writer, file->buffers);
    pass = format->order == ZBWRITER_TOP_DOWN ? PassBands(file, format, &writer)
                                              : PassPixels(file, &sink);
    if (pass == PASS_OK && !SinkFlush(&sink))
        pass = PASS_WRITE;
    pass = EndWriter(format, &writer, pass);
    if (pass == PASS_OK && fflush(stream) != 0)
        pass = PASS_WRITE;
    if (pass != PASS_OK)
        return Fail(pass, target, out, &zout, message, messageSize);
    if (out == NULL && !ZBcommitOut(&zout)) {
        OutMessage(message, messageSize, ERR_WRITE, target);
        return 0;
    }
    return 1;
}
