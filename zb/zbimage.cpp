/* The image buffer: the one picture the program holds, as a DIB section
 * selected into a memory device context, with its colour table and, for
 * 4- and 8-bit pictures, a logical palette.
 *
 * The reader decodes straight into the section's memory, drawing blits from
 * it and the writer saves it, so there is never a second copy.
 *
 * That memory is a section of the paging file which the program keeps
 * from one picture to the next and which grows only when a picture needs
 * more: each surface is still made and deleted as before, but over pages
 * that are already the process's, which the system need neither find nor
 * clear again. A new surface therefore holds what the last one left; the
 * reader clears what its file does not reach. */
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include "codec/bmp.h"
#include "codec/picture.h"
#include "codec/texts.h"
#include "load/error.h"
#include "zb/zb.h"

ZBIMAGE ZBimage;

const char ZBsurfaceErrorText[] = TEXT_SURFACE;

#define ZB_MAX_COLORS PICTURE_MAX_COLORS

/* The logical palette with room for every entry; LOGPALETTE itself declares
 * only one. */
typedef struct ZBLOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[ZB_MAX_COLORS];
} ZBLOGPALETTE;

/* The kept section and its size; it lives until the process ends. */
static HANDLE surfaceSection;
static DWORD surfaceSectionSize;

/* A section of at least size bytes for the next surface, or NULL, when the
 * surface takes fresh memory of its own instead. No surface may be in the
 * section when it has to grow. */
static HANDLE SurfaceSection(DWORD size)
{
    if (size <= surfaceSectionSize)
        return surfaceSection;
    if (surfaceSection != NULL) {
        CloseHandle(surfaceSection);
        surfaceSection = NULL;
        surfaceSectionSize = 0;
    }
    surfaceSection = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, size, NULL);
    if (surfaceSection != NULL)
        surfaceSectionSize = size;
    return surfaceSection;
}

/* ------------------------------------------------------------------------
 * ZBmake: releases the picture held and makes a surface for the new one.
 */
int ZBmake(HWND window, ZBIMAGE *image, int width, int height, int depth, int topDown)
{
    PictureHeader info;
    DWORD imageSize;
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

    /* A size of 0 is one that does not fit in 32 bits, or no size at all. */
    BmpSurfaceInfo(width, height, depth, topDown, &info);
    imageSize = info.sizeImage;
    sizeOk = imageSize != 0 && PictureIsSurfaceDepth((uint32_t)depth);
    image->width = (unsigned int)width;
    image->height = (unsigned int)height;
    image->info.biSize = info.size;
    image->info.biWidth = info.width;
    image->info.biHeight = info.height;
    image->info.biPlanes = info.planes;
    image->info.biBitCount = info.bitCount;
    image->info.biCompression = info.compression;
    image->info.biSizeImage = info.sizeImage;
    image->info.biXPelsPerMeter = info.xPelsPerMeter;
    image->info.biYPelsPerMeter = info.yPelsPerMeter;
    image->info.biClrUsed = info.clrUsed;
    image->info.biClrImportant = info.clrImportant;

    windowDc = GetDC(window);
    image->memDc = CreateCompatibleDC(windowDc);
    ReleaseDC(window, windowDc);
    if (image->memDc == NULL) {
        ShowBox(window, "内部エラーです（CreateCompatibleDC in ZBmake）", "Error!",
                MB_OK | MB_ICONERROR, TEXT_OWN);
        return 0;
    }

    /* A size or depth that no bitmap can have is never asked for; it fails
     * as a refused section does. Without a kept section (no memory for a
     * larger one) the surface asks for memory of its own, and fails as
     * before when there is none. */
    if (sizeOk) {
        dib = CreateDIBSection(image->memDc, (const BITMAPINFO *)&image->info, DIB_RGB_COLORS,
                               &bits, SurfaceSection(imageSize), 0);
    }
    if (dib == NULL) {
        DeleteDC(image->memDc);
        image->memDc = NULL;
        ShowBox(window, ZBsurfaceErrorText, "Error!", MB_OK | MB_ICONERROR, TEXT_OWN);
        return 0;
    }
    image->dib = dib;
    image->bits = (BYTE *)bits;
    image->bitCount = depth;

    image->oldBitmap = (HBITMAP)SelectObject(image->memDc, dib);

    if (info.clrUsed != 0) {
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
    count = (int)PictureColorCount((uint32_t)image->bitCount);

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
    }
    BmpMarkPalette((uint8_t *)image->colors, (uint32_t)image->bitCount);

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
