/* The writers of the output formats behind one table of functions each, so
 * that the converter and its stream choose a format by its name and know
 * nothing else of it: adding a format is a writer and a row in the table.
 *
 * A writer takes the pixels of the BMP file the BMP writer makes (rows of
 * 1, 4, 8, 24 or 32 bits, blue before red) in the order it names:
 *   ZBWRITER_BOTTOM_UP  the bottom row first, as the BMP file has them;
 *                       rows() takes bytes of the rows cut anywhere
 *   ZBWRITER_TOP_DOWN   the top row first; rows() takes one row a call
 *
 *     const ZBFORMAT *format = ZBformatByName("png");
 *     format->start(&w, &out, &picture);
 *     format->rows(&w, data, size) ... ;
 *     format->finish(&w);    1: every byte is in out.file
 *
 * After a 0 from start, rows or finish, w.error says why (ZBWRITER_ERR_*)
 * and the writer has given back all it held: nothing more is to be called
 * on it but the output's ZBdropOut. abort gives up a writer under way. */
#ifndef ORU_OUT_WRITER_H
#define ORU_OUT_WRITER_H

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "out/file.h"
#include "out/png.h"

#define ZBWRITER_BOTTOM_UP 0
#define ZBWRITER_TOP_DOWN 1

#define ZBWRITER_ERR_NONE 0
#define ZBWRITER_ERR_WRITE 1  /* the output failed, or the picture cannot be in the format */
#define ZBWRITER_ERR_MEMORY 2 /* a buffer could not be had */

/* The picture a writer starts on. */
typedef struct ZBPICTURE {
    uint32_t width;
    uint32_t height;
    int bitCount;     /* of the rows handed in */
    const BYTE *head; /* the BMP file's headers and colour table */
    size_t headSize;
    int32_t xPelsPerMeter; /* the resolution of the picture's own header */
    int32_t yPelsPerMeter;
} ZBPICTURE;

/* A writer under way. */
typedef struct ZBWRITER {
    int error; /* ZBWRITER_ERR_* of the last failure */
    ZBOUT *out;
    ZBPNG png;
} ZBWRITER;

typedef struct ZBFORMAT {
    const char *name;      /* as the converter's -f takes it: "bmp" */
    const char *extension; /* of the files it makes: ".BMP" */
    int order;             /* ZBWRITER_BOTTOM_UP or ZBWRITER_TOP_DOWN */
    int (*start)(ZBWRITER *w, ZBOUT *out, const ZBPICTURE *picture);
    int (*rows)(ZBWRITER *w, const BYTE *data, size_t size);
    int (*finish)(ZBWRITER *w);
    void (*abort)(ZBWRITER *w);
} ZBFORMAT;

/* The formats, the first the default; ZBformatCount of them. */
extern const ZBFORMAT ZBformats[];
extern const int ZBformatCount;

/* The format of that name (case as written), or NULL. */
const ZBFORMAT *ZBformatByName(const char *name);

#endif
