/* The test driver's window and message-box part over the real Win32 API, for
 * the Windows build of the unit tests.
 *
 * The program's code reaches MessageBoxW through its import pointer
 * (__imp__MessageBoxW@16, as <windows.h> declares it dllimport). This file
 * defines that pointer itself (and MessageBoxA's), so the linker takes it
 * instead of the one in libuser32.a and every box of the program comes
 * here: it is recorded, handed to the hook and answered with IDOK, and
 * nothing is shown. No box can then block a console run or a test. Titles
 * are caught by the test window's own procedure, which sees every
 * WM_SETTEXT. The texts of both are recorded in UTF-8, as the user reads
 * them, whatever the code page they came in. */
#include <windows.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "driver.h"

#define MAX_BOXES 64

static DriverBox boxes[MAX_BOXES];
static int boxCount;
static int boxesDropped;
static DriverBoxHook boxHook;
static DriverTitleHook titleHook;
static HWND testWindow;

/* Into dest (size bytes), cut on a character boundary. */
static void Utf8Text(char *dest, size_t size, const wchar_t *text)
{
    char whole[4096];
    size_t cut = 0;

    if (WideCharToMultiByte(CP_UTF8, 0, text != NULL ? text : L"", -1, whole, sizeof(whole), NULL,
                            NULL) > 0)
        cut = strlen(whole);
    if (cut >= size) {
        cut = size - 1;
        while (cut > 0 && ((unsigned char)whole[cut] & 0xC0) == 0x80)
            cut--;
    }
    memcpy(dest, whole, cut);
    dest[cut] = '\0';
}

static void RecordBox(const DriverBox *box)
{
    if (boxCount < MAX_BOXES)
        boxes[boxCount++] = *box;
    else
        boxesDropped++;
    if (boxHook != NULL)
        boxHook(box);
}

static int WINAPI CaughtMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    DriverBox box;

    box.owner = owner;
    Utf8Text(box.text, sizeof(box.text), text);
    Utf8Text(box.caption, sizeof(box.caption), caption);
    box.style = style;
    RecordBox(&box);
    return IDOK;
}

/* In the system's code page, as the system would read it. */
static int WINAPI CaughtMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    wchar_t wideText[1024];
    wchar_t wideCaption[256];

    if (MultiByteToWideChar(CP_ACP, 0, text != NULL ? text : "", -1, wideText, 1024) <= 0)
        wideText[0] = L'\0';
    if (MultiByteToWideChar(CP_ACP, 0, caption != NULL ? caption : "", -1, wideCaption, 256) <= 0)
        wideCaption[0] = L'\0';
    return CaughtMessageBoxW(owner, wideText, wideCaption, style);
}

extern "C" {
void *caughtMessageBoxA __asm__("__imp__MessageBoxA@16") = (void *)CaughtMessageBoxA;
void *caughtMessageBoxW __asm__("__imp__MessageBoxW@16") = (void *)CaughtMessageBoxW;
}

/* A Unicode window: a title reaches it as the program gave it. */
static LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = DefWindowProcW(window, message, wParam, lParam);

    if (message == WM_SETTEXT && titleHook != NULL) {
        char title[1024];
        Utf8Text(title, sizeof(title), (const wchar_t *)lParam);
        titleHook(window, title);
    }
    return result;
}

extern "C" {

void DriverResetWindows(void)
{
    boxCount = 0;
    boxesDropped = 0;
    boxHook = NULL;
    titleHook = NULL;
    if (testWindow != NULL) {
        DestroyWindow(testWindow);
        testWindow = NULL;
    }
}

HWND DriverTestWindow(void)
{
    static const wchar_t className[] = L"oru-driver";
    static int registered;
    RECT frame = {0, 0, 640, 480};

    if (testWindow != NULL)
        return testWindow;
    if (!registered) {
        WNDCLASSW windowClass;

        memset(&windowClass, 0, sizeof(windowClass));
        windowClass.lpfnWndProc = TestWindowProc;
        windowClass.hInstance = GetModuleHandleA(NULL);
        windowClass.lpszClassName = className;
        if (!RegisterClassW(&windowClass))
            return NULL;
        registered = 1;
    }
    /* Never shown: it only lends its device context and owns the boxes.
     * A message-only window is the fallback, for a system without a
     * display (Wine's null driver makes no other kind). */
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    testWindow =
        CreateWindowExW(0, className, L"", WS_OVERLAPPEDWINDOW, 0, 0, frame.right - frame.left,
                        frame.bottom - frame.top, NULL, NULL, GetModuleHandleA(NULL), NULL);
    if (testWindow == NULL)
        testWindow = CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                     GetModuleHandleA(NULL), NULL);
    return testWindow;
}

int DriverBoxCount(void)
{
    return boxCount;
}

const DriverBox *DriverBoxAt(int index)
{
    if (index < 0 || index >= boxCount)
        return NULL;
    return &boxes[index];
}

void DriverSetBoxHook(DriverBoxHook hook)
{
    boxHook = hook;
}

void DriverSetTitleHook(DriverTitleHook hook)
{
    titleHook = hook;
}

} /* extern "C" */
