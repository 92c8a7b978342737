/* The image buffer: the one picture the program holds, as a DIB section
 * selected into a memory device context, with its colour table and, for
 * 4- and 8-bit pictures, a logical palette.
 *
 * The reader decodes straight into the section's memory, drawing blits from
 * it and the writer saves it, so there is never a second copy. */
#include <windows.h>

#include <string.h>

#include "zb/zb.h"

ZBIMAGE ZBimage;

#define ZB_MAX_COLORS 256

/* The logical palette with room for every entry; LOGPALETTE itself declares
 * only one. */
typedef struct ZBLOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[ZB_MAX_COLORS];
} ZBLOGPALETTE;

/* a * b in 32 bits; 0 when the product does not fit. */
static int MulSize(DWORD a, DWORD b, DWORD *result)
{
    if (a != 0 && b > 0xFFFFFFFFu / a) {
        return 0;
    }
    *result = a * b;
    return 1;
}

/* The depths a DIB section can be made with. */
static int IsSurfaceDepth(int depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

/* Bytes of pixel memory for the picture, rows padded to 32-bit words; 0 when
 * the picture cannot be described in the 32-bit sizes of a bitmap. */
static int SurfaceSize(int width, int height, int depth, DWORD *size)
{
    DWORD bits;
    DWORD rowSize;

    if (width < 1 || height < 1 || !IsSurfaceDepth(depth)) {
        return 0;
    }
    if (!MulSize((DWORD)width, (DWORD)depth, &bits) || bits > 0xFFFFFFFFu - 31) {
        return 0;
    }
    rowSize = (bits + 31) / 32 * 4;
    return MulSize(rowSize, (DWORD)height, size);
}

/* ------------------------------------------------------------------------
 * ZBmake: releases the picture held and makes a surface for the new one.
 */
int ZBmake(HWND window, ZBIMAGE *image, int width, int height, int depth, int topDown)
{
    DWORD colorCount;
    DWORD imageSize = 0;
    int sizeOk;
    HDC windowDc;
    HBITMAP dib = NULL;
    void *bits = NULL;

    image->direction = topDown ? -1 : 1;

    /* The old surface goes before anything of the new one exists, so a
     * failure leaves the record empty rather than holding the old picture. */
    if (image->bitCount != 0) {
        ZBfree(window, image);
        image->bitCount = 0;
    }

    colorCount = depth == 8 ? 256 : depth == 4 ? 16 : 0;

    sizeOk = SurfaceSize(width, height, depth, &imageSize);
    image->width = (unsigned int)width;
    image->height = (unsigned int)height;
    image->info.biSize = sizeof(BITMAPINFOHEADER);
    image->info.biWidth = width;
    image->info.biHeight = (LONG)((long long)height * image->direction);
    image->info.biPlanes = 1;
    image->info.biBitCount = (WORD)depth;
    image->info.biCompression = BI_RGB;
    image->info.biSizeImage = imageSize;
    image->info.biXPelsPerMeter = 0;
    image->info.biYPelsPerMeter = 0;
    image->info.biClrUsed = colorCount;
    image->info.biClrImportant = colorCount;

    windowDc = GetDC(window);
    image->memDc = CreateCompatibleDC(windowDc);
    ReleaseDC(window, windowDc);
    if (image->memDc == NULL) {
        MessageBoxA(window, "内部エラーです（CreateCompatibleDC in ZBmake）", "Error!",
                    MB_OK | MB_ICONERROR);
        return 0;
    }

    /* A size or depth that no bitmap can have is never asked for; it fails
     * as a refused section does. */
    if (sizeOk) {
        dib = CreateDIBSection(image->memDc, (const BITMAPINFO *)&image->info, DIB_RGB_COLORS,
                               &bits, NULL, 0);
    }
    if (dib == NULL) {
        DeleteDC(image->memDc);
        image->memDc = NULL;
        MessageBoxA(window, "内部エラーです（CreateDIBSection in ZBmake）", "Error!",
                    MB_OK | MB_ICONERROR);
        return 0;
    }
    image->dib = dib;
    image->bits = (BYTE *)bits;
    image->bitCount = depth;

    image->oldBitmap = (HBITMAP)SelectObject(image->memDc, dib);

    if (colorCount != 0) {
        ZBpalette(image);
    }
    return 1;
}

/* ------------------------------------------------------------------------
 * ZBpalette: loads colors into the surface and builds the logical palette.
 */
HPALETTE ZBpalette(ZBIMAGE *image)
{
    ZBLOGPALETTE logPalette;
    int count;
    int i;

    if (image->bitCount != 8 && image->bitCount != 4) {
        return NULL;
    }
    count = 1 << image->bitCount;

    memset(&logPalette, 0, sizeof logPalette);
    logPalette.palVersion = 0x300;
    logPalette.palNumEntries = (WORD)count;
    for (i = 0; i < count; i++) {
        logPalette.palPalEntry[i].peRed = image->colors[i].rgbRed;
        logPalette.palPalEntry[i].peGreen = image->colors[i].rgbGreen;
        logPalette.palPalEntry[i].peBlue = image->colors[i].rgbBlue;
        /* Reserved entries may be animated, so the palette manager never
         * maps other windows' colours onto them. */
        logPalette.palPalEntry[i].peFlags = PC_RESERVED;
        image->colors[i].rgbReserved = 1;
    }

    /* The section ignores the entries past its own colour count. */
    if (image->memDc != NULL) {
        SetDIBColorTable(image->memDc, 0, ZB_MAX_COLORS, image->colors);
    }

    if (image->palette != NULL) {
        DeleteObject(image->palette);
        image->palette = NULL;
    }
    image->palette = CreatePalette((const LOGPALETTE *)&logPalette);
    return image->palette;
}

/* ------------------------------------------------------------------------
 * ZBfree: releases the surface; the caller clears bitCount.
 */
int ZBfree(HWND window, ZBIMAGE *image)
{
    (void)window;

    if (image->bitCount == 0) {
        return 1;
    }
    if (image->palette != NULL) {
        DeleteObject(image->palette);
        image->palette = NULL;
    }
    /* A DC's own bitmap must be selected back before the section can be
     * deleted; the section takes its pixel memory with it. */
    if (image->oldBitmap != NULL) {
        DeleteObject(SelectObject(image->memDc, image->oldBitmap));
        image->dib = NULL;
        image->oldBitmap = NULL;
    }
    /* Only when selecting the section failed is it still here, unselected. */
    if (image->dib != NULL) {
        DeleteObject(image->dib);
        image->dib = NULL;
    }
    if (image->memDc != NULL) {
        DeleteDC(image->memDc);
        image->memDc = NULL;
    }
    return 1;
}
