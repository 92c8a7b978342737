/* The PNG writer's encoder on Linux: the rows filtered here, each with the
 * filter that leaves the smallest sum of differences, and compressed with
 * zlib in pieces of PIECE_SIZE filtered bytes, as pigz does: each piece is
 * a deflate stream of its own, primed with the 32 KiB before it and ended
 * with a sync flush, so that the pieces put together are one zlib stream
 * whatever compressed them. Up to ZBpngThreads pieces are compressed at a
 * time on threads of their own; the file's bytes do not depend on how
 * many. Each compressed piece becomes one IDAT chunk, written in order. */
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

#include "out/pngenc.h"

const int PngEncoderRgb = 1;

#define PIECE_SIZE (1024 * 1024)
#define DICTIONARY_SIZE 32768
#define MAX_THREADS 16

/* The five filters of PNG. */
#define FILTER_NONE 0
#define FILTER_SUB 1
#define FILTER_UP 2
#define FILTER_AVERAGE 3
#define FILTER_PAETH 4

typedef struct Piece {
    uint8_t *in; /* filtered rows, PIECE_SIZE bytes at most */
    size_t inSize;
    uint8_t *out; /* their deflate stream */
    size_t outSize;
    size_t outRoom;
    uint8_t dictionary[DICTIONARY_SIZE]; /* the filtered bytes before in */
    size_t dictionarySize;
    uLong adler; /* of in */
    int last;
    int queued; /* waiting for or under compression */
    int failed;
} Piece;

typedef struct Encoder {
    FILE *file;
    int level;
    int filtered;      /* rows are filtered (RGB and 8-bit rows) */
    size_t bpp;        /* bytes a pixel, for the filters */
    size_t rowSize;    /* of a packed row */
    uint8_t *prior;    /* the row above, unfiltered; zeros for the first */
    uint8_t *trial[5]; /* each filter's result for the row at hand */
    int count;         /* pieces: one being filled and those under way */
    Piece pieces[MAX_THREADS + 1];
    int filling; /* the piece being filled */
    int oldest;  /* the oldest piece not yet written */
    int first;   /* no IDAT written yet */
    uLong adler; /* of every filtered byte written */
    uint32_t rowsLeft;
    int writeFailed;
    /* The threads that compress, and what they share. */
    std::thread *workers[MAX_THREADS];
    int workerCount;
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable done;
    int stopping;
} Encoder;

/* ---- Chunks ---- */

static void PutBe32(uint8_t *at, uint32_t value)
{
    at[0] = (uint8_t)(value >> 24);
    at[1] = (uint8_t)(value >> 16);
    at[2] = (uint8_t)(value >> 8);
    at[3] = (uint8_t)value;
}

/* A chunk of type whose data is head (headSize bytes), then body, then
 * tail: 1, or 0 when the file cannot be written. */
static int WriteChunk(Encoder *encoder, const char *type, const uint8_t *head, size_t headSize,
                      const uint8_t *body, size_t bodySize, const uint8_t *tail, size_t tailSize)
{
    uint8_t start[8];
    uint8_t end[4];
    uLong crc = crc32(0, (const Bytef *)type, 4);

    PutBe32(start, (uint32_t)(headSize + bodySize + tailSize));
    memcpy(start + 4, type, 4);
    /* zlib takes no buffer as asking for the start value. */
    if (headSize > 0)
        crc = crc32(crc, head, (uInt)headSize);
    if (bodySize > 0)
        crc = crc32_z(crc, body, bodySize);
    if (tailSize > 0)
        crc = crc32(crc, tail, (uInt)tailSize);
    PutBe32(end, (uint32_t)crc);
    return fwrite(start, 1, 8, encoder->file) == 8 &&
           (headSize == 0 || fwrite(head, 1, headSize, encoder->file) == headSize) &&
           (bodySize == 0 || fwrite(body, 1, bodySize, encoder->file) == bodySize) &&
           (tailSize == 0 || fwrite(tail, 1, tailSize, encoder->file) == tailSize) &&
           fwrite(end, 1, 4, encoder->file) == 4;
}

/* ---- Compressing ---- */

/* Compresses a piece in stream (raw deflate at the encoder's level). */
static void Compress(z_stream *stream, Piece *piece)
{
    int result;

    piece->adler = adler32_z(1, piece->in, piece->inSize);
    if (deflateReset(stream) != Z_OK ||
        (piece->dictionarySize > 0 &&
         deflateSetDictionary(stream, piece->dictionary, (uInt)piece->dictionarySize) != Z_OK)) {
        piece->failed = 1;
        return;
    }
    stream->next_in = piece->in;
    stream->avail_in = (uInt)piece->inSize;
    stream->next_out = piece->out;
    stream->avail_out = (uInt)piece->outRoom;
    result = deflate(stream, piece->last ? Z_FINISH : Z_SYNC_FLUSH);
    /* The room is deflate's own bound, so one call always ends the piece. */
    if (stream->avail_in != 0 || (piece->last ? result != Z_STREAM_END : result != Z_OK))
        piece->failed = 1;
    piece->outSize = piece->outRoom - stream->avail_out;
}

/* Filtered rows are small numbers with few long matches: zlib's strategy
 * for them gives more of the work to the Huffman code (libpng's choice). */
static int StartStream(z_stream *stream, int level, int filtered)
{
    int strategy = filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY;

    memset(stream, 0, sizeof *stream);
    return deflateInit2(stream, level, Z_DEFLATED, -15, 9, strategy) == Z_OK;
}

static void Work(Encoder *encoder)
{
    z_stream stream;
    int started = StartStream(&stream, encoder->level, encoder->filtered);

    for (;;) {
        Piece *piece = NULL;
        {
            std::unique_lock<std::mutex> hold(encoder->lock);
            for (;;) {
                int i;
                for (i = 0; i < encoder->count && piece == NULL; i++)
                    if (encoder->pieces[i].queued == 1)
                        piece = &encoder->pieces[i];
                if (piece != NULL || encoder->stopping)
                    break;
                encoder->work.wait(hold);
            }
            if (piece == NULL)
                break;
            piece->queued = 2;
        }
        if (started)
            Compress(&stream, piece);
        else
            piece->failed = 1;
        {
            std::lock_guard<std::mutex> hold(encoder->lock);
            piece->queued = 0;
        }
        encoder->done.notify_all();
    }
    if (started)
        deflateEnd(&stream);
}

/* ---- Pieces in order ---- */

/* Writes the oldest piece once it is compressed: 1, or 0 with png->error. */
static int WriteOldest(ZBPNG *png, Encoder *encoder)
{
    Piece *piece = &encoder->pieces[encoder->oldest];
    uint8_t header[2];
    uint8_t trailer[4];
    int ok;

    {
        std::unique_lock<std::mutex> hold(encoder->lock);
        encoder->done.wait(hold, [piece] { return piece->queued == 0; });
    }
    if (piece->failed) {
        png->error = ZBPNG_ERR_MEMORY;
        return 0;
    }
    /* The zlib stream's header: deflate with a 32 KiB window, and the
     * level's mark; its check is a multiple of 31. */
    header[0] = 0x78;
    header[1] = (uint8_t)((encoder->level <= 1   ? 0
                           : encoder->level <= 5 ? 1
                           : encoder->level == 6 ? 2
                                                 : 3)
                          << 6);
    header[1] = (uint8_t)(header[1] + (31 - (header[0] * 256 + header[1]) % 31) % 31);
    encoder->adler = adler32_combine(encoder->adler, piece->adler, (z_off_t)piece->inSize);
    PutBe32(trailer, (uint32_t)encoder->adler);
    ok = WriteChunk(encoder, "IDAT", header, encoder->first ? 2 : 0, piece->out, piece->outSize,
                    trailer, piece->last ? 4 : 0);
    encoder->first = 0;
    encoder->oldest = (encoder->oldest + 1) % encoder->count;
    if (!ok) {
        png->error = ZBPNG_ERR_WRITE;
        return 0;
    }
    return 1;
}

/* Hands the piece being filled to the threads (or compresses it here) and
 * takes the next one, writing the oldest first when every piece is under
 * way; after the last piece, writes all that are left. */
static int Submit(ZBPNG *png, Encoder *encoder, int last)
{
    Piece *piece = &encoder->pieces[encoder->filling];
    int next = (encoder->filling + 1) % encoder->count;
    size_t keep;

    piece->last = last;
    piece->failed = 0;
    if (encoder->workerCount == 0) {
        z_stream stream;
        if (!StartStream(&stream, encoder->level, encoder->filtered)) {
            piece->failed = 1;
        } else {
            Compress(&stream, piece);
            deflateEnd(&stream);
        }
        piece->queued = 0;
    } else {
        {
            std::lock_guard<std::mutex> hold(encoder->lock);
            piece->queued = 1;
        }
        encoder->work.notify_one();
    }
    if (last) {
        for (;;) {
            int end = &encoder->pieces[encoder->oldest] == piece;
            if (!WriteOldest(png, encoder))
                return 0;
            if (end)
                return 1;
        }
    }
    if (next == encoder->oldest && !WriteOldest(png, encoder))
        return 0;
    /* The next piece is primed with the end of this one, which stays as it
     * is until it has been written. */
    keep = piece->inSize < DICTIONARY_SIZE ? piece->inSize : DICTIONARY_SIZE;
    memmove(encoder->pieces[next].dictionary, piece->in + piece->inSize - keep, keep);
    encoder->pieces[next].dictionarySize = keep;
    encoder->pieces[next].inSize = 0;
    encoder->filling = next;
    return 1;
}

/* ---- Filtering ---- */

static unsigned Paeth(unsigned a, unsigned b, unsigned c)
{
    int p = (int)a + (int)b - (int)c;
    int pa = abs(p - (int)a), pb = abs(p - (int)b), pc = abs(p - (int)c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

/* The sum of the filtered bytes taken as signed: the usual guess of which
 * filter compresses best. */
static uint64_t Cost(const uint8_t *data, size_t size)
{
    uint64_t sum = 0;
    size_t i;

    for (i = 0; i < size; i++)
        sum += (uint64_t)abs((int)(int8_t)data[i]);
    return sum;
}

/* The row filtered with the filter of least cost into the piece. */
static void FilterRow(Encoder *encoder, const uint8_t *row, uint8_t *out)
{
    size_t n = encoder->rowSize, bpp = encoder->bpp, i;
    const uint8_t *up = encoder->prior;
    uint8_t **trial = encoder->trial;
    uint64_t best = UINT64_MAX;
    int chosen = FILTER_NONE;
    int f;

    if (!encoder->filtered) {
        out[0] = FILTER_NONE;
        memcpy(out + 1, row, n);
        return;
    }
    for (i = 0; i < n; i++) {
        unsigned left = i >= bpp ? row[i - bpp] : 0;
        unsigned corner = i >= bpp ? up[i - bpp] : 0;
        trial[FILTER_SUB][i] = (uint8_t)(row[i] - left);
        trial[FILTER_UP][i] = (uint8_t)(row[i] - up[i]);
        trial[FILTER_AVERAGE][i] = (uint8_t)(row[i] - ((left + up[i]) >> 1));
        trial[FILTER_PAETH][i] = (uint8_t)(row[i] - Paeth(left, up[i], corner));
    }
    memcpy(trial[FILTER_NONE], row, n);
    for (f = FILTER_NONE; f <= FILTER_PAETH; f++) {
        uint64_t cost = Cost(trial[f], n);
        if (cost < best) {
            best = cost;
            chosen = f;
        }
    }
    out[0] = (uint8_t)chosen;
    memcpy(out + 1, trial[chosen], n);
    memcpy(encoder->prior, row, n);
}

/* ---- The encoder ---- */

static int Failed(ZBPNG *png, int error)
{
    png->error = error;
    return 0;
}

int PngEncoderStart(ZBPNG *png, FILE *file, const RGBQUAD *colors, uint32_t colorCount)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Encoder *encoder;
    uint8_t ihdr[13];
    uint8_t plte[3 * 256];
    uint8_t phys[9];
    int threads = ZBpngThreads < 1 ? 1 : ZBpngThreads > MAX_THREADS ? MAX_THREADS : ZBpngThreads;
    uint32_t i;
    int f;

    encoder = new (std::nothrow) Encoder();
    if (encoder == NULL)
        return Failed(png, ZBPNG_ERR_MEMORY);
    png->encoder = encoder;
    encoder->file = file;
    encoder->level = ZBpngLevel;
    encoder->rowSize = png->packedSize;
    encoder->bpp = png->bitCount > 8 ? 3 : 1;
    /* Rows of 1 and 4 bits are no bytes of pixels: they stay unfiltered,
     * as PNG advises, and so does everything at level 0. */
    encoder->filtered = ZBpngLevel > 0 && png->bitCount >= 8;
    encoder->first = 1;
    encoder->adler = 1;
    encoder->rowsLeft = png->height;
    encoder->filling = 0;
    encoder->oldest = 0;
    /* A picture of one piece needs no threads. */
    if ((uint64_t)(png->packedSize + 1) * png->height <= PIECE_SIZE)
        threads = 1;
    /* As many pieces as threads: the one being filled waits its turn, which
     * keeps memory to two pieces a thread. */
    encoder->count = threads;
    encoder->prior = (uint8_t *)calloc(1, encoder->rowSize);
    for (f = 0; f < 5; f++)
        encoder->trial[f] = (uint8_t *)malloc(encoder->rowSize);
    if (encoder->prior == NULL || encoder->trial[4] == NULL || encoder->trial[0] == NULL ||
        encoder->trial[1] == NULL || encoder->trial[2] == NULL || encoder->trial[3] == NULL)
        return Failed(png, ZBPNG_ERR_MEMORY);
    for (i = 0; i < (uint32_t)encoder->count; i++) {
        Piece *piece = &encoder->pieces[i];
        /* Room for a piece and one row more, however wide, and deflate's
         * bound on it, with the sync flush's marker. */
        size_t room = PIECE_SIZE + encoder->rowSize + 1;
        piece->outRoom = room + room / 1000 + 64 + (room >> 12) + (room >> 14) + (room >> 25) + 13;
        piece->in = (uint8_t *)malloc(room);
        piece->out = (uint8_t *)malloc(piece->outRoom);
        if (piece->in == NULL || piece->out == NULL)
            return Failed(png, ZBPNG_ERR_MEMORY);
    }
    if (threads > 1) {
        for (i = 0; i < (uint32_t)threads; i++) {
            encoder->workers[i] = new (std::nothrow) std::thread(Work, encoder);
            if (encoder->workers[i] == NULL)
                break;
            encoder->workerCount++;
        }
    }

    PutBe32(ihdr, png->width);
    PutBe32(ihdr + 4, png->height);
    ihdr[8] = (uint8_t)(png->bitCount <= 8 ? png->bitCount : 8);
    ihdr[9] = png->bitCount <= 8 ? 3 : 2; /* indexed, or RGB */
    ihdr[10] = 0;
    ihdr[11] = 0;
    ihdr[12] = 0;
    if (fwrite(signature, 1, 8, file) != 8 ||
        !WriteChunk(encoder, "IHDR", ihdr, 13, NULL, 0, NULL, 0))
        return Failed(png, ZBPNG_ERR_WRITE);
    if (png->bitCount <= 8) {
        for (i = 0; i < colorCount; i++) {
            plte[3 * i] = colors[i].rgbRed;
            plte[3 * i + 1] = colors[i].rgbGreen;
            plte[3 * i + 2] = colors[i].rgbBlue;
        }
        if (!WriteChunk(encoder, "PLTE", plte, 3 * colorCount, NULL, 0, NULL, 0))
            return Failed(png, ZBPNG_ERR_WRITE);
    }
    if (png->xPerMeter != 0) {
        PutBe32(phys, png->xPerMeter);
        PutBe32(phys + 4, png->yPerMeter);
        phys[8] = 1; /* the metre */
        if (!WriteChunk(encoder, "pHYs", phys, 9, NULL, 0, NULL, 0))
            return Failed(png, ZBPNG_ERR_WRITE);
    }
    return 1;
}

int PngEncoderRow(ZBPNG *png, const BYTE *packed)
{
    Encoder *encoder = (Encoder *)png->encoder;
    Piece *piece = &encoder->pieces[encoder->filling];

    FilterRow(encoder, packed, piece->in + piece->inSize);
    piece->inSize += encoder->rowSize + 1;
    encoder->rowsLeft--;
    if (encoder->rowsLeft == 0)
        return Submit(png, encoder, 1);
    if (piece->inSize >= PIECE_SIZE)
        return Submit(png, encoder, 0);
    return 1;
}

int PngEncoderEnd(ZBPNG *png)
{
    Encoder *encoder = (Encoder *)png->encoder;

    if (!WriteChunk(encoder, "IEND", NULL, 0, NULL, 0, NULL, 0))
        return Failed(png, ZBPNG_ERR_WRITE);
    return 1;
}

void PngEncoderFree(ZBPNG *png)
{
    Encoder *encoder = (Encoder *)png->encoder;
    int i;

    if (encoder == NULL)
        return;
    {
        std::lock_guard<std::mutex> hold(encoder->lock);
        encoder->stopping = 1;
        /* A piece still waiting is not wanted any more. */
        for (i = 0; i < encoder->count; i++)
            if (encoder->pieces[i].queued == 1)
                encoder->pieces[i].queued = 0;
    }
    encoder->work.notify_all();
    for (i = 0; i < encoder->workerCount; i++) {
        encoder->workers[i]->join();
        delete encoder->workers[i];
    }
    free(encoder->prior);
    for (i = 0; i < 5; i++)
        free(encoder->trial[i]);
    for (i = 0; i < MAX_THREADS + 1; i++) {
        free(encoder->pieces[i].in);
        free(encoder->pieces[i].out);
    }
    delete encoder;
    png->encoder = NULL;
}
