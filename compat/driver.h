/* Test driver of the in-memory backend: what tests and the converter use to
 * see what the program showed and to make platform calls fail. The program
 * itself never includes this header. */
#ifndef COMPAT_DRIVER_H
#define COMPAT_DRIVER_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every message box shown since the last DriverReset(), oldest first. */
typedef struct DriverBox {
    HWND owner;
    char text[1024];
    char caption[256];
    UINT style;
} DriverBox;

/* Back to the state of a new process: no boxes recorded, no windows, no
 * armed failures, code page UTF-8 (65001). */
void DriverReset(void);

/* A plain window (DefWindowProcA, client area 640 x 480) for tests and for
 * the converter, made once after each DriverReset(). */
HWND DriverTestWindow(void);

int DriverBoxCount(void);
const DriverBox *DriverBoxAt(int index);

/* Called for each box as it is shown (the converter prints them). */
typedef void (*DriverBoxHook)(const DriverBox *box);
void DriverSetBoxHook(DriverBoxHook hook);

/* Called after each SetWindowTextA with the window and the new text. */
typedef void (*DriverTitleHook)(HWND window, const char *title);
void DriverSetTitleHook(DriverTitleHook hook);

/* Arm one failure of the next call of that function. */
void DriverFailNextCompatibleDC(void);
void DriverFailNextDIBSection(void);

/* The ANSI code page: 65001 (UTF-8, the default here) or 932 (Shift-JIS). */
void DriverSetCodePage(UINT codePage);

/* The path GetModuleFileNameA reports; NULL gives back the real one, and
 * an empty string makes the call fail. */
void DriverSetModulePath(const char *path);

/* Live GDI objects (DCs, bitmaps, palettes) that have not been deleted. */
int DriverLiveGdiObjects(void);

/* Allocation seam, for test executables linked with -Wl,--wrap=malloc:
 * the n-th malloc from now (1 = the next) returns NULL; 0 disarms. */
void DriverFailMallocAt(int n);

#ifdef __cplusplus
}
#endif

#endif
