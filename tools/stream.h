/* The converter's streaming path: one BIN file to one BMP file, read in
 * chunks and decoded into a reused window, each window written as it is
 * decoded. No surface is made and nothing of the viewer's global state is
 * touched (no ZBimage, no boxes, no titles), so files may be converted on
 * several threads at once, each with its own StreamBuffers.
 *
 * The bytes written are those the viewer saves for the file as the first
 * picture it shows (LoadBin, then ZBsave), and a failure gives the text of
 * the box or title the viewer would show. */
#ifndef ORU_TOOLS_STREAM_H
#define ORU_TOOLS_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "codec/bin.h"
#include "out/writer.h"

/* Sizes that keep a conversion's memory small while each read and write
 * moves enough to cost little per byte. */
#define STREAM_CHUNK (256 * 1024)
#define STREAM_WINDOW (256 * 1024)
#define STREAM_MIN_WINDOW 8
#define STREAM_MAX_WINDOW (1024 * 1024)

/* Room for any failure text: the texts of the boxes and titles are cut to
 * 255 bytes, the converter's own name a path and a folder. */
#define STREAM_MESSAGE_SIZE 2400

/* One worker's buffers, reused from file to file: input chunks of chunkSize
 * bytes, the output window of windowSize bytes (from STREAM_MIN_WINDOW to
 * STREAM_MAX_WINDOW; other sizes are brought into that range), and as much
 * again for staging 16-bit pixels. */
typedef struct StreamBuffers {
    uint8_t *chunk;
    size_t chunkSize;
    uint8_t *window;
    size_t windowSize;
    uint8_t *stage;
} StreamBuffers;

/* 1 with the buffers made, 0 when memory is short. */
int StreamAllocBuffers(StreamBuffers *buffers, size_t chunkSize, size_t windowSize);
void StreamFreeBuffers(StreamBuffers *buffers);

/* A file under way. */
typedef struct StreamFile {
    const char *path;  /* as the messages name it */
    int fd;            /* the input; -1 when closed */
    int ownFd;         /* 0 for standard input */
    int regular;       /* a regular file, which can be read again */
    uint64_t fileSize; /* UINT64_MAX while unknown (a pipe) */
    uint64_t consumed; /* bytes read from fd */
    int ended;         /* the input has given all it has */
    BinPicture picture;
    uint8_t head[BIN_HEAD_MAX];
    size_t headSize; /* bytes of head read */
    size_t headUsed; /* of those, given to the pixels */
    StreamBuffers *buffers;
} StreamFile;

/* The path "-" is standard input; any other path that can be read as a
 * stream of bytes is read as it is (a named pipe, a device), and one that
 * cannot gives the viewer's open box followed by the system's reason, as
 * "File Not Found : at open x.BIN (No such file or directory)". Opens the file, reads its start and
 * tests it as the viewer's reader does: 1 when it holds a picture that
 * can be saved, 0 with the viewer's text in message. StreamEnd follows
 * either way. */
int StreamBegin(StreamFile *file, const char *path, StreamBuffers *buffers, char *message,
                size_t messageSize);

/* Whether the open input is the file at target (a link to it included). */
int StreamIsFile(const StreamFile *file, const char *target);

/* Writes the file of format (out/writer.h) at target through the viewer's
 * saving rules (out/file.h), or to out when out is not NULL (target then only
 * names it in messages): the pixels of the BMP file the viewer saves. 1
 * when saved; 0 with the text in message, and nothing left behind.
 *
 * A format that takes its rows from the top (PNG) has them in bands:
 * run-length data is decoded twice, a first pass noting where each band's
 * data starts and the second handing the bands to the writer from the top
 * band down; plain pixel data is read band by band from the top. A regular
 * file is read again for that; from a pipe, the pixel data is kept as it
 * comes, in memory up to 16 MiB and past that in a temporary file, so that
 * memory stays bounded whatever arrives. */
int StreamWrite(StreamFile *file, const ZBFORMAT *format, const char *target, FILE *out,
                char *message, size_t messageSize);

/* message without the blanks that end it, then " (the system's text for
 * error)". */
void StreamAddReason(char *message, size_t size, int error);

/* Closes the input. */
void StreamEnd(StreamFile *file);

/* Bytes written by every conversion so far, for a progress line; may be
 * read on any thread. */
unsigned long long StreamBytesWritten(void);

#endif
