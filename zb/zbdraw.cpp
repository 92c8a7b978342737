/* Drawing the picture into the main window, and fitting the window to it.
 *
 * The picture always goes to the top-left corner of the client area,
 * unscaled or scaled as scaleMode says. The client area is filled black
 * only when a drawing is smaller than the one before it, to clear what the
 * larger drawing left beside the new one. */
#include <windows.h>

#include "zb/zb.h"

int syncWindow = 0;
int scaleMode = SCALE_SHRINK;

/* All ones is larger than any drawn size, so the first drawing fills. */
unsigned int lastDrawWidth = 0xFFFFFFFFu;
unsigned int lastDrawHeight = 0xFFFFFFFFu;

/* The frame ZBfit assumes for its first guess, which only has to come near:
 * its second step measures the frame the window really has. A caption with
 * its system menu and minimise box and no sizing border is the plainest
 * frame with a caption. */
#define FIT_STYLE (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)

/* ---- ZBmeasure: path, ratio, drawn size and fill, without a window ---- */

void ZBmeasure(unsigned int width, unsigned int height, long clientWidth, long clientHeight,
               int mode, unsigned int lastWidth, unsigned int lastHeight, ZBDRAWPLAN *plan)
{
    int scaled;

    /* A client rectangle is never negative; a bad one counts as empty. */
    if (clientWidth < 0)
        clientWidth = 0;
    if (clientHeight < 0)
        clientHeight = 0;

    plan->kind = ZBDRAW_NOTHING;
    plan->ratio = 1.0;
    plan->width = 0;
    plan->height = 0;
    plan->fill = 0;

    switch (mode) {
    case SCALE_SHRINK:
        scaled = !(width <= (unsigned long)clientWidth && height <= (unsigned long)clientHeight);
        break;
    case SCALE_ALWAYS:
        scaled = 1;
        break;
    case SCALE_NONE:
        scaled = 0;
        break;
    default:
        return;
    }

    if (scaled && width != 0 && height != 0) {
        /* The quotients are formed with a 64-bit significand and then kept
         * as doubles: the ratio is the double nearest to each quotient, so
         * a limiting side often comes out one pixel short of the client
         * size (300 in 100 gives 99, not 100). */
        double rx = (double)((long double)clientWidth / (long double)width);
        double ry = (double)((long double)clientHeight / (long double)height);
        double ratio = (ry < rx) ? ry : rx;

        if (ratio != 1.0) {
            long double pw = (long double)width * (long double)ratio;
            long double ph = (long double)height * (long double)ratio;

            plan->kind = ZBDRAW_STRETCH;
            plan->ratio = ratio;
            /* Compared before they are cut to whole pixels. */
            plan->fill = (pw < (long double)lastWidth || ph < (long double)lastHeight);
            plan->width = (unsigned int)pw;
            plan->height = (unsigned int)ph;
            return;
        }
    }

    plan->kind = ZBDRAW_COPY;
    plan->fill = (width < lastWidth || height < lastHeight);
    plan->width = width;
    plan->height = height;
}

/* ---- ZBpaint: the paint message ---- */

void ZBpaint(HWND window, ZBIMAGE *image)
{
    PAINTSTRUCT paint;

    /* BeginPaint's context is clipped to the invalid area; ZBdraw takes
     * its own so that the whole picture is drawn each time. */
    BeginPaint(window, &paint);
    ZBdraw(window, image);
    EndPaint(window, &paint);
}

/* ---- DrawInto: the picture into any device context ---- */

/* Draws the picture held into dc, a window's or a memory DC alike, over
 * the drawing area given, or over window's client area when area is NULL:
 * that one is asked for once the palette is realized. */
static void DrawInto(HDC dc, HWND window, const RECT *area, ZBIMAGE *image)
{
    HPALETTE oldWindowPalette = NULL;
    HPALETTE oldMemoryPalette = NULL;
    RECT client;
    ZBDRAWPLAN plan;

    if (image->palette != NULL) {
        oldWindowPalette = SelectPalette(dc, image->palette, FALSE);
        RealizePalette(dc);
        oldMemoryPalette = SelectPalette(image->memDc, image->palette, FALSE);
        RealizePalette(image->memDc);
    }

    if (area != NULL)
        client = *area;
    else
        GetClientRect(window, &client);
    ZBmeasure(image->width, image->height, client.right, client.bottom, scaleMode, lastDrawWidth,
              lastDrawHeight, &plan);

    if (plan.kind != ZBDRAW_NOTHING) {
        if (plan.fill)
            FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
        if (plan.kind == ZBDRAW_STRETCH) {
            /* The default mode ANDs the pixels a reduction drops, which
             * draws contour lines across smooth colours and darkens noise;
             * a shrunk picture is averaged instead. HALFTONE blends when
             * enlarging too, so an enlarged one repeats its pixels. The
             * ratio is the same on both axes. */
            int oldMode;
            if (plan.ratio < 1.0) {
                oldMode = SetStretchBltMode(dc, HALFTONE);
                SetBrushOrgEx(dc, 0, 0, NULL);
            } else {
                oldMode = SetStretchBltMode(dc, COLORONCOLOR);
            }
            StretchBlt(dc, 0, 0, (int)plan.width, (int)plan.height, image->memDc, 0, 0,
                       (int)image->width, (int)image->height, SRCCOPY);
            if (oldMode != 0)
                SetStretchBltMode(dc, oldMode);
        } else
            BitBlt(dc, 0, 0, (int)image->width, (int)image->height, image->memDc, 0, 0, SRCCOPY);
        lastDrawWidth = plan.width;
        lastDrawHeight = plan.height;
    }

    /* The palette stays selected nowhere between drawings, so that the
     * image buffer may delete it at any time. */
    if (image->palette != NULL) {
        SelectPalette(dc, oldWindowPalette, FALSE);
        SelectPalette(image->memDc, oldMemoryPalette, FALSE);
    }
}

void ZBdrawDC(HDC dc, const RECT *area, ZBIMAGE *image)
{
    if (image->bitCount != 0)
        DrawInto(dc, NULL, area, image);
}

/* ---- ZBdraw: the picture into the client area ---- */

int ZBdraw(HWND window, ZBIMAGE *image)
{
    HDC dc = GetDC(window);

    if (image->bitCount == 0) {
        ReleaseDC(window, dc);
        return 1;
    }
    DrawInto(dc, window, NULL, image);
    return ReleaseDC(window, dc);
}

/* ---- ZBfit: a client area of exactly the picture's size ---- */

void ZBfit(HWND window, ZBIMAGE *image)
{
    RECT rect;
    RECT client;
    RECT outer;
    int width;
    int height;

    if (syncWindow != 1)
        return;
    if (image->bitCount == 0)
        return;

    width = (int)image->width;
    height = (int)image->height;

    /* First a guess from a fixed frame ... */
    rect.left = 0;
    rect.top = 0;
    rect.right = width - 1;
    rect.bottom = height - 1;
    AdjustWindowRect(&rect, FIT_STYLE, TRUE);
    SetWindowPos(window, NULL, 0, 0, rect.right - rect.left + 1, rect.bottom - rect.top + 1,
                 SWP_NOMOVE | SWP_NOZORDER);

    /* ... then the frame and menu bar the window really has, measured. */
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    SetWindowPos(window, NULL, 0, 0,
                 (outer.right - outer.left) - (client.right - client.left) + width,
                 (outer.bottom - outer.top) - (client.bottom - client.top) + height,
                 SWP_NOMOVE | SWP_NOZORDER);
}
