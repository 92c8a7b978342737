/* The rest of the test driver over the real Win32 API, for the unit tests of
 * the Windows build: armed failures, the module path, the count of live GDI
 * objects and the code page check.
 *
 * Like the message boxes (compat/driver-win32.cpp), the calls below are
 * caught through their import pointers, which this file defines; each one
 * passes through to the real function from the system DLL unless a test
 * armed a failure. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver.h"

extern "C" void DriverResetWindows(void);

static int failCompatibleDC;
static int failDIBSection;
static int modulePathSet;
static char modulePath[2048];

/* Handles made by the program and not yet deleted. */
#define MAX_LIVE 256
static HGDIOBJ live[MAX_LIVE];
static int liveCount;

static void *RealFunction(const char *dll, const char *name)
{
    HMODULE module = GetModuleHandleA(dll);

    if (module == NULL)
        module = LoadLibraryA(dll);
    void *function = module != NULL ? (void *)GetProcAddress(module, name) : NULL;
    if (function == NULL) {
        fprintf(stderr, "driver: %s has no %s\n", dll, name);
        abort();
    }
    return function;
}

static void Remember(HGDIOBJ object)
{
    if (object != NULL && liveCount < MAX_LIVE)
        live[liveCount++] = object;
}

static void Forget(HGDIOBJ object)
{
    for (int i = 0; i < liveCount; i++) {
        if (live[i] == object) {
            live[i] = live[--liveCount];
            return;
        }
    }
}

typedef HDC(WINAPI *CreateCompatibleDCFunction)(HDC);
typedef HBITMAP(WINAPI *CreateDIBSectionFunction)(HDC, const BITMAPINFO *, UINT, void **, HANDLE,
                                                  DWORD);
typedef HPALETTE(WINAPI *CreatePaletteFunction)(const LOGPALETTE *);
typedef BOOL(WINAPI *DeleteFunction)(HGDIOBJ);
typedef BOOL(WINAPI *DeleteDCFunction)(HDC);
typedef DWORD(WINAPI *GetModuleFileNameFunction)(HMODULE, LPSTR, DWORD);

static HDC WINAPI CaughtCreateCompatibleDC(HDC dc)
{
    static CreateCompatibleDCFunction real;

    if (failCompatibleDC) {
        failCompatibleDC = 0;
        return NULL;
    }
    if (real == NULL)
        real = (CreateCompatibleDCFunction)RealFunction("gdi32.dll", "CreateCompatibleDC");
    HDC made = real(dc);
    Remember(made);
    return made;
}

static HBITMAP WINAPI CaughtCreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage,
                                             void **bits, HANDLE section, DWORD offset)
{
    static CreateDIBSectionFunction real;

    if (failDIBSection) {
        failDIBSection = 0;
        if (bits != NULL)
            *bits = NULL;
        return NULL;
    }
    if (real == NULL)
        real = (CreateDIBSectionFunction)RealFunction("gdi32.dll", "CreateDIBSection");
    HBITMAP made = real(dc, info, usage, bits, section, offset);
    Remember(made);
    return made;
}

static HPALETTE WINAPI CaughtCreatePalette(const LOGPALETTE *palette)
{
    static CreatePaletteFunction real;

    if (real == NULL)
        real = (CreatePaletteFunction)RealFunction("gdi32.dll", "CreatePalette");
    HPALETTE made = real(palette);
    Remember(made);
    return made;
}

static BOOL WINAPI CaughtDeleteObject(HGDIOBJ object)
{
    static DeleteFunction real;

    if (real == NULL)
        real = (DeleteFunction)RealFunction("gdi32.dll", "DeleteObject");
    BOOL done = real(object);
    if (done)
        Forget(object);
    return done;
}

static BOOL WINAPI CaughtDeleteDC(HDC dc)
{
    static DeleteDCFunction real;

    if (real == NULL)
        real = (DeleteDCFunction)RealFunction("gdi32.dll", "DeleteDC");
    BOOL done = real(dc);
    if (done)
        Forget(dc);
    return done;
}

static DWORD WINAPI CaughtGetModuleFileNameA(HMODULE module, LPSTR dest, DWORD size)
{
    static GetModuleFileNameFunction real;

    if (!modulePathSet || module != NULL) {
        if (real == NULL)
            real = (GetModuleFileNameFunction)RealFunction("kernel32.dll", "GetModuleFileNameA");
        return real(module, dest, size);
    }
    /* What the system does: 0 for a failure, and a cut path with the full
     * size returned when the buffer is too small. */
    size_t length = strlen(modulePath);
    if (length == 0 || size == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (length >= size) {
        memcpy(dest, modulePath, size - 1);
        dest[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(dest, modulePath, length + 1);
    return (DWORD)length;
}

/* The program asks for its path as UTF-16 and carries it as UTF-8: the
 * set path, UTF-8, is given as the system would give it. */
static DWORD WINAPI CaughtGetModuleFileNameW(HMODULE module, LPWSTR dest, DWORD size)
{
    static DWORD(WINAPI * real)(HMODULE, LPWSTR, DWORD);

    if (!modulePathSet || module != NULL) {
        if (real == NULL)
            real = (DWORD(WINAPI *)(HMODULE, LPWSTR, DWORD))RealFunction("kernel32.dll",
                                                                         "GetModuleFileNameW");
        return real(module, dest, size);
    }
    wchar_t wide[4096];
    int length = MultiByteToWideChar(CP_UTF8, 0, modulePath, -1, wide, 4096) - 1;
    if (length <= 0 || size == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if ((DWORD)length >= size) {
        memcpy(dest, wide, (size - 1) * sizeof(wchar_t));
        dest[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(dest, wide, (length + 1) * sizeof(wchar_t));
    return (DWORD)length;
}

extern "C" {
void *caughtCreateCompatibleDC __asm__("__imp__CreateCompatibleDC@4") = (void *)
    CaughtCreateCompatibleDC;
void *caughtCreateDIBSection __asm__("__imp__CreateDIBSection@24") = (void *)CaughtCreateDIBSection;
void *caughtCreatePalette __asm__("__imp__CreatePalette@4") = (void *)CaughtCreatePalette;
void *caughtDeleteObject __asm__("__imp__DeleteObject@4") = (void *)CaughtDeleteObject;
void *caughtDeleteDC __asm__("__imp__DeleteDC@4") = (void *)CaughtDeleteDC;
void *caughtGetModuleFileNameA __asm__("__imp__GetModuleFileNameA@12") = (void *)
    CaughtGetModuleFileNameA;
void *caughtGetModuleFileNameW __asm__("__imp__GetModuleFileNameW@12") = (void *)
    CaughtGetModuleFileNameW;

void DriverReset(void)
{
    DriverResetWindows();
    failCompatibleDC = 0;
    failDIBSection = 0;
    modulePathSet = 0;
    liveCount = 0;
    DriverFailMallocAt(0);
}

void DriverFailNextCompatibleDC(void)
{
    failCompatibleDC = 1;
}

void DriverFailNextDIBSection(void)
{
    failDIBSection = 1;
}

/* The ANSI code page of a real system cannot be switched by a test: the
 * unit tests run under Wine in code page 932, and the program's names are
 * UTF-8 there whatever it is (compat/sysfile.h). A test that needs another
 * one is left out of the Windows run (tests/wine/CMakeLists.txt); asking
 * for it anyway ends the test loudly instead of testing the wrong thing. */
void DriverSetCodePage(UINT codePage)
{
    if (codePage != GetACP() && codePage != CP_UTF8) {
        fprintf(stderr, "driver: this test needs ANSI code page %u, the system has %u\n", codePage,
                GetACP());
        abort();
    }
}

void DriverSetModulePath(const char *path)
{
    modulePathSet = path != NULL;
    if (path != NULL) {
        strncpy(modulePath, path, sizeof(modulePath) - 1);
        modulePath[sizeof(modulePath) - 1] = '\0';
    }
}

int DriverLiveGdiObjects(void)
{
    return liveCount;
}

/* The in-memory backend's list of misuses that a real system would not
 * let pass unnoticed. The real system keeps no such list: here the misuse
 * shows as a failed call, which the tests see through its results. */
int DriverComplaintCount(void)
{
    return 0;
}

const char *DriverComplaintAt(int index)
{
    (void)index;
    return NULL;
}

/* The real screen is not in memory: a test that reads the client area's
 * pixels is left out of the Windows run, and ends loudly if it is not. */
DWORD DriverClientPixel(HWND window, int x, int y)
{
    (void)window;
    fprintf(stderr, "driver: no client pixels on Windows (asked for %d,%d)\n", x, y);
    abort();
}

} /* extern "C" */
