/* The image buffer: the one picture the program holds, its drawing surface,
 * drawing it into the main window, and writing it as a BMP file. */
#ifndef ORU_ZB_H
#define ORU_ZB_H

#include <windows.h>

#include <stddef.h>

#include "out/path.h"

typedef struct ZBIMAGE {
    int bitCount;                 /* bits per pixel; 0 when no picture is held */
    int direction;                /* +1 bottom-up rows, -1 top-down rows */
    unsigned int width;           /* pixels */
    unsigned int height;          /* rows, always positive */
    HDC memDc;                    /* memory DC with dib selected */
    HBITMAP dib;                  /* the DIB section */
    HBITMAP oldBitmap;            /* memDc's bitmap before dib was selected */
    HPALETTE palette;             /* 4- and 8-bit pictures only */
    char sourcePath[PATH_BUFFER]; /* file the picture came from */
    int imageCount;               /* pictures in that file */
    int imageIndex;               /* which one is held, from 1 */
    BITMAPINFOHEADER info;        /* describes the surface ... */
    RGBQUAD colors[256];          /* ... and with it forms one BITMAPINFO block */
    BYTE *bits;                   /* the surface's pixel memory */
} ZBIMAGE;

/* The surface is created from, and the BMP header written from, info and
 * colors as one block, so nothing may stand between them. */
static_assert(offsetof(ZBIMAGE, colors) == offsetof(ZBIMAGE, info) + sizeof(BITMAPINFOHEADER),
              "colors must follow info directly");

extern ZBIMAGE ZBimage;

/* View options (changed by the main window's commands, read by drawing). */
#define SCALE_SHRINK 0
#define SCALE_ALWAYS 1
#define SCALE_NONE 2
extern int syncWindow;
extern int scaleMode;

/* Size of the picture as last drawn, after scaling. */
extern unsigned int lastDrawWidth;
extern unsigned int lastDrawHeight;

/* Surface */
/* ZBmake's box when no surface can be made: a depth no surface has, or no
 * memory for it. */
extern const char ZBsurfaceErrorText[];
int ZBmake(HWND window, ZBIMAGE *image, int width, int height, int depth, int topDown);
HPALETTE ZBpalette(ZBIMAGE *image);
int ZBfree(HWND window, ZBIMAGE *image);

/* Drawing and window fitting */
void ZBpaint(HWND window, ZBIMAGE *image);
int ZBdraw(HWND window, ZBIMAGE *image);
/* What ZBdraw does inside the window's DC, into any DC whose drawing area
 * is area (a memory DC, for tests that read what was drawn). */
void ZBdrawDC(HDC dc, const RECT *area, ZBIMAGE *image);
void ZBfit(HWND window, ZBIMAGE *image);

/* What one drawing does, worked out by ZBmeasure without any window. */
#define ZBDRAW_NOTHING 0 /* scaleMode outside 0..2 */
#define ZBDRAW_COPY 1    /* BitBlt, unscaled */
#define ZBDRAW_STRETCH 2 /* StretchBlt to width x height */
typedef struct ZBDRAWPLAN {
    int kind;           /* ZBDRAW_* */
    double ratio;       /* scale of the stretch; 1.0 for a copy */
    unsigned int width; /* drawn size */
    unsigned int height;
    int fill; /* 1: the client area is filled black first */
} ZBDRAWPLAN;
void ZBmeasure(unsigned int width, unsigned int height, long clientWidth, long clientHeight,
               int mode, unsigned int lastWidth, unsigned int lastHeight, ZBDRAWPLAN *plan);

/* BMP writer */
int ZBsave(HWND window, const char *path, ZBIMAGE *image);
int ZBsave16(HWND window, const char *path, ZBIMAGE *image);

#endif
