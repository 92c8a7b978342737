/* The BIN reader: one picture file into the image buffer.
 *
 * A BIN file is a bitmap without its file header:
 *
 *     [prefix]  optional, when the first four bytes are not 40; its length
 *               is the byte at offset 12
 *     header    40 bytes, the fields of BITMAPINFOHEADER, little-endian
 *     colours   N entries of blue, green, red, reserved
 *     pixels    up to 8 bits per pixel, run-length coded:
 *                   b (not FF)   b once
 *                   FF v n       v, n times (n from 0 to 255)
 *                   FF FF        end of the data
 *               deeper pictures: the surface's bytes as they stand
 *
 * The pixels are the memory image of a bottom-up surface, rows padded to
 * 32-bit words, written from the surface's first byte without regard to
 * rows. The whole file is read into one buffer before anything is tested. */
#ifndef _WIN32
/* A file's size is taken as a 64-bit offset on 32-bit hosts as well. */
#define _FILE_OFFSET_BITS 64
#endif

#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "load/load.h"

/* Titles and details are cut on a character boundary to this buffer. */
#define TEXT_SIZE 256

#define HEADER_SIZE 40
#define MAX_COLORS 256
#define RLE_ESCAPE 0xFF

/* The buffer holds the file and this much more. */
#define BUFFER_SLACK 16

/* Files the reader refuses because they could not describe a picture. */
#define BROKEN_SHORT 0   /* ends inside its header or its colour table */
#define BROKEN_COLORS 1  /* more colours than a colour table holds */
#define BROKEN_SIZE 2    /* width or height below 1 */
#define BROKEN_LARGE 3   /* pixel memory beyond the 32-bit sizes of a bitmap */
static const char *const brokenTitles[] = {
    "Broken file (too short):%s",
    "Broken file (too many colors):%s",
    "Broken file (bad size):%s",
    "Broken file (too large):%s",
};

/* ---- The file's size, beyond 2 GiB as well ---- */

/* 1 with the size in *size and the file back at its start; 0 when the file
 * cannot be seeked (a pipe, some folders). */
static int FileSize(FILE *file, uint64_t *size)
{
#ifdef _WIN32
    __int64 end;

    if (_fseeki64(file, 0, SEEK_END) != 0)
        return 0;
    end = _ftelli64(file);
    if (end < 0 || _fseeki64(file, 0, SEEK_SET) != 0)
        return 0;
#else
    off_t end;

    if (fseeko(file, 0, SEEK_END) != 0)
        return 0;
    end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return 0;
#endif
    *size = (uint64_t)end;
    return 1;
}

static DWORD Le32(const BYTE *p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

static WORD Le16(const BYTE *p)
{
    return (WORD)(p[0] | (p[1] << 8));
}

/* Only a regular file is opened. On Windows a folder cannot be opened as a
 * file at all; here fopen would take a folder and size it as a huge file,
 * and would wait forever on a named pipe with no writer. */
static FILE *OpenFile(const char *path)
{
#ifdef _WIN32
    return fopen(path, "rb");
#else
    struct stat status;
    FILE *file;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return NULL;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return NULL;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = fdopen(fd, "rb");
    if (file == NULL)
        close(fd);
    return file;
#endif
}

/* ---- Pixel data ---- */

/* The decoder moves eight bytes at a time while it is far enough from both
 * ends, and may write past the item it decodes as long as it stays within
 * the surface: the next item writes over those bytes, and what the last
 * item left beyond the decoded end is zeroed again. A per-item copy call
 * costs more than the item itself, since most items are a few dozen bytes. */
#define WORD_BYTES 8
#define RUN_STEP 32                 /* bytes a run stores per step */
#define MAX_OVERRUN (RUN_STEP - 1)  /* bytes written past an item */
#define OUT_MARGIN (255 + RUN_STEP) /* room the fast loop keeps at the end */
#define IN_MARGIN (2 * WORD_BYTES)  /* data the fast loop keeps: it reads so far ahead */

static const uint64_t ALL_ONES = 0x0101010101010101ull;
static const uint64_t ALL_HIGH = 0x8080808080808080ull;

static uint64_t LoadWord(const BYTE *p)
{
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    return word;
}

static void StoreWord(BYTE *p, uint64_t word)
{
    memcpy(p, &word, sizeof(word));
}

/* The high bit of every escape byte's lane. Lanes above the first escape
 * may be marked wrongly, the first one never is. */
static uint64_t EscapeLanes(uint64_t word)
{
    uint64_t flipped = ~word;
    return (flipped - ALL_ONES) & ~flipped & ALL_HIGH;
}

/* Bytes before the first escape of the word loaded from p (lanes != 0). */
static size_t BytesBeforeEscape(const BYTE *p, uint64_t lanes)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    (void)p;
    return (size_t)__builtin_ctzll(lanes) / 8;
#else
    size_t n = 0;

    (void)lanes;
    while (p[n] != RLE_ESCAPE)
        n++;
    return n;
#endif
}

/* Run-length data from in to inEnd into out (size bytes, all zero). A run
 * that would pass the end of the surface is cut there, and data that ends
 * without its marker, or inside an item, leaves what was decoded up to that
 * point. */
static void DecodeRle(const BYTE *in, const BYTE *inEnd, BYTE *out, size_t size)
{
    BYTE *outEnd = out + size;
    size_t rest;

    if (size > OUT_MARGIN && (size_t)(inEnd - in) > IN_MARGIN) {
        const BYTE *inFast = inEnd - IN_MARGIN;
        BYTE *outFast = outEnd - OUT_MARGIN;

        while (in < inFast && out < outFast) {
            uint64_t value;
            size_t count;
            size_t i;

            if (*in != RLE_ESCAPE) {
                /* A stretch of literals, two words a step; the bytes from
                 * the escape on are written over by the next item. */
                for (;;) {
                    uint64_t first = LoadWord(in);
                    uint64_t second = LoadWord(in + WORD_BYTES);
                    uint64_t lanes1 = EscapeLanes(first);
                    uint64_t lanes2 = EscapeLanes(second);

                    StoreWord(out, first);
                    StoreWord(out + WORD_BYTES, second);
                    if ((lanes1 | lanes2) != 0) {
                        size_t n;
                        if (lanes1 != 0)
                            n = BytesBeforeEscape(in, lanes1);
                        else
                            n = WORD_BYTES + BytesBeforeEscape(in + WORD_BYTES, lanes2);
                        in += n;
                        out += n;
                        break;
                    }
                    in += 2 * WORD_BYTES;
                    out += 2 * WORD_BYTES;
                    if (in >= inFast || out >= outFast)
                        break;
                }
                continue;
            }
            if (in[1] == RLE_ESCAPE)
                goto end;
            value = in[1] * ALL_ONES;
            count = in[2];
            in += 3;
            for (i = 0; i < count; i += RUN_STEP) {
                StoreWord(out + i, value);
                StoreWord(out + i + WORD_BYTES, value);
                StoreWord(out + i + 2 * WORD_BYTES, value);
                StoreWord(out + i + 3 * WORD_BYTES, value);
            }
            out += count;
        }
    }

    /* Near either end, one item at a time and nothing past it. */
    while (in < inEnd && out < outEnd) {
        size_t room = (size_t)(outEnd - out);
        size_t count;
        BYTE value;

        if (*in != RLE_ESCAPE) {
            *out++ = *in++;
            continue;
        }
        /* An escape with fewer than two bytes after it is either the end
         * marker at the very end or an item cut by the end of the file. */
        if (inEnd - in < 3)
            break;
        value = in[1];
        if (value == RLE_ESCAPE)
            break;
        count = in[2];
        in += 3;
        if (count > room)
            count = room;
        memset(out, value, count);
        out += count;
    }

end:
    rest = (size_t)(outEnd - out);
    memset(out, 0, rest < MAX_OVERRUN ? rest : MAX_OVERRUN);
}

/* ---- Giving up ---- */

static void RefuseTitle(HWND window, const char *format, const char *path)
{
    char title[TEXT_SIZE];

    FormatText(title, sizeof(title), format, path);
    SetWindowTextA(window, title);
}

/* ---- LoadBin ---- */

int LoadBin(HWND window, ZBIMAGE *image, const char *path, int picture)
{
    char text[TEXT_SIZE];
    FILE *file;
    uint64_t fileSize64;
    size_t fileSize;
    BYTE *buffer;
    const BYTE *header;
    size_t headerOffset;
    DWORD headerSize;
    LONG width;
    LONG height;
    WORD planes;
    WORD bitCount;
    DWORD compression;
    DWORD colorCount;
    size_t pixelOffset;
    uint64_t rowBits;
    uint64_t rowSize;
    size_t pathLength;
    DWORD i;
    int result = 0;

    /* A BIN file holds one picture, whichever is asked for. */
    (void)picture;

    file = OpenFile(path);
    if (file == NULL) {
        FormatText(text, sizeof(text), "open %s ", path);
        ErrorBox(window, ERR_OPEN, text);
        return 0;
    }

    /* A size that cannot be taken is a file that cannot be read. */
    if (!FileSize(file, &fileSize64)) {
        ErrorBox(window, ERR_READ, NULL);
        fclose(file);
        return 0;
    }
    if (fileSize64 > (uint64_t)(SIZE_MAX - BUFFER_SLACK)) {
        ErrorBox(window, ERR_MEMORY, NULL);
        fclose(file);
        return 0;
    }
    fileSize = (size_t)fileSize64;

    buffer = (BYTE *)malloc(fileSize + BUFFER_SLACK);
    if (buffer == NULL) {
        ErrorBox(window, ERR_MEMORY, NULL);
        fclose(file);
        return 0;
    }
    if (fread(buffer, 1, fileSize, file) != fileSize) {
        ErrorBox(window, ERR_READ, NULL);
        goto release;
    }

    /* The prefix rule; the header found is not tested for 40 again. */
    headerOffset = 0;
    if (!(fileSize >= 4 && Le32(buffer) == HEADER_SIZE) && fileSize > 12 && buffer[12] < fileSize)
        headerOffset = buffer[12];
    if (fileSize - headerOffset < HEADER_SIZE) {
        RefuseTitle(window, brokenTitles[BROKEN_SHORT], path);
        goto release;
    }
    header = buffer + headerOffset;
    headerSize = Le32(header);
    width = (LONG)Le32(header + 4);
    height = (LONG)Le32(header + 8);
    planes = Le16(header + 12);
    bitCount = Le16(header + 14);
    compression = Le32(header + 16);

    if (planes > 1 || compression > 1) {
        RefuseTitle(window, "not support type: %s", path);
        goto release;
    }
    if (headerSize == HEADER_SIZE && bitCount == 4) {
        FormatText(text, sizeof(text), "Not support type:%d:%s", (int)bitCount, path);
        SetWindowTextA(window, text);
        goto release;
    }

    /* Headers of any other size count their colours the same way. */
    if (bitCount > 8)
        colorCount = 0;
    else if (Le32(header + 32) != 0)
        colorCount = Le32(header + 32);
    else
        colorCount = (DWORD)1 << bitCount;
    if (colorCount > MAX_COLORS) {
        RefuseTitle(window, brokenTitles[BROKEN_COLORS], path);
        goto release;
    }
    /* At most 255 + 40 + 4 x 256 bytes, and the header is in the file. */
    pixelOffset = headerOffset + HEADER_SIZE + 4 * (size_t)colorCount;
    if (pixelOffset > fileSize) {
        RefuseTitle(window, brokenTitles[BROKEN_SHORT], path);
        goto release;
    }
    if (width < 1 || height < 1) {
        RefuseTitle(window, brokenTitles[BROKEN_SIZE], path);
        goto release;
    }
    /* Below 2^31 x 2^16 bits, a row cannot overflow 64 bits; the surface's
     * sizes are 32-bit fields. */
    rowBits = (uint64_t)width * bitCount;
    rowSize = (rowBits + 31) / 32 * 4;
    if (rowBits > 0xFFFFFFFFu - 31 || rowSize > 0xFFFFFFFFu / (uint64_t)height) {
        RefuseTitle(window, brokenTitles[BROKEN_LARGE], path);
        goto release;
    }

    /* ZBmake builds the surface's colour table and palette from colors. */
    for (i = 0; i < colorCount; i++) {
        const BYTE *entry = header + HEADER_SIZE + 4 * (size_t)i;
        image->colors[i].rgbBlue = entry[0];
        image->colors[i].rgbGreen = entry[1];
        image->colors[i].rgbRed = entry[2];
    }

    /* ZBmake has shown its own box. */
    if (ZBmake(window, image, (int)width, (int)height, (int)bitCount, 0) != 1)
        goto release;

    if (bitCount <= 8) {
        DecodeRle(buffer + pixelOffset, buffer + fileSize, image->bits, image->info.biSizeImage);
    } else {
        size_t length = fileSize - pixelOffset;
        if (length > image->info.biSizeImage)
            length = image->info.biSizeImage;
        memcpy(image->bits, buffer + pixelOffset, length);
    }

    image->imageCount = 1;
    image->imageIndex = 1;
    /* Callers pass at most 1039 characters; a longer path is cut, not
     * overrun. */
    pathLength = strlen(path);
    if (pathLength > sizeof(image->sourcePath) - 1)
        pathLength = sizeof(image->sourcePath) - 1;
    memcpy(image->sourcePath, path, pathLength);
    image->sourcePath[pathLength] = '\0';
    result = 1;

release:
    free(buffer);
    fclose(file);
    return result;
}
