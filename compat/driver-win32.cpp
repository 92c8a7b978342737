/* The test driver's window and message-box part over the real Win32 API, for
 * the Windows build of the unit tests.
 *
 * The program's code reaches MessageBoxA through its import pointer
 * (__imp__MessageBoxA@16, as <windows.h> declares it dllimport). This file
 * defines that pointer itself, so the linker takes it instead of the one in
 * libuser32.a and every box of the program comes here: it is recorded, handed
 * to the hook and answered with IDOK, and nothing is shown. No box can then
 * block a console run or a test. Titles are caught by the test window's own
 * procedure, which sees every WM_SETTEXT that SetWindowTextA sends. */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "driver.h"

#define MAX_BOXES 64

static DriverBox boxes[MAX_BOXES];
static int boxCount;
static int boxesDropped;
static DriverBoxHook boxHook;
static DriverTitleHook titleHook;
static HWND testWindow;

static void CopyText(char *dest, size_t size, const char *text)
{
    if (text == NULL)
        text = "";
    strncpy(dest, text, size - 1);
    dest[size - 1] = '\0';
}

static int WINAPI CaughtMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    DriverBox box;

    box.owner = owner;
    CopyText(box.text, sizeof(box.text), text);
    CopyText(box.caption, sizeof(box.caption), caption);
    box.style = style;
    if (boxCount < MAX_BOXES)
        boxes[boxCount++] = box;
    else
        boxesDropped++;
    if (boxHook != NULL)
        boxHook(&box);
    return IDOK;
}

extern "C" {
void *caughtMessageBoxA __asm__("__imp__MessageBoxA@16") = (void *)CaughtMessageBoxA;
}

static LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = DefWindowProcA(window, message, wParam, lParam);

    if (message == WM_SETTEXT && titleHook != NULL)
        titleHook(window, (const char *)lParam);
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
    static const char className[] = "oru-driver";
    static int registered;
    RECT frame = {0, 0, 640, 480};

    if (testWindow != NULL)
        return testWindow;
    if (!registered) {
        WNDCLASSA windowClass;

        memset(&windowClass, 0, sizeof(windowClass));
        windowClass.lpfnWndProc = TestWindowProc;
        windowClass.hInstance = GetModuleHandleA(NULL);
        windowClass.lpszClassName = className;
        if (!RegisterClassA(&windowClass))
            return NULL;
        registered = 1;
    }
    /* Never shown: it only lends its device context and owns the boxes.
     * A message-only window is the fallback, for a system without a
     * display (Wine's null driver makes no other kind). */
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    testWindow = CreateWindowExA(0, className, "", WS_OVERLAPPEDWINDOW, 0, 0,
                                 frame.right - frame.left, frame.bottom - frame.top, NULL,
                                 NULL, GetModuleHandleA(NULL), NULL);
    if (testWindow == NULL)
        testWindow = CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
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
