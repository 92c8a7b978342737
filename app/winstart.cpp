/* The start-up of the Windows build, beneath WinMain: the run time calls
 * this main, which hands the command line's files to the main window as one
 * drop and then calls WinMain, as the Linux build's start-up does. WinMain
 * itself reads no command line.
 *
 * "Open with" and the command line give the viewer wide-character paths,
 * which the drop carries as they are: each is made a full path, as a drop
 * gives it, and the main window takes it as it takes a dropped name
 * (DragQueryFileW), whatever the system's code page.
 *
 * The viewer also owns a named mutex for its whole run, by which the setup
 * and the uninstaller know that it runs. */
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Also known to install/windows/oru-load.nsi. */
#define RUNNING_MUTEX L"Global\\OruLoad.Viewer"

static HHOOK startHook;
static HGLOBAL startDrop;

/* The drop goes to the main window as soon as it exists; the message waits
 * in the queue until the message loop runs, after the window is shown. */
static LRESULT CALLBACK StartHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && startDrop != NULL) {
        HWND window = (HWND)wParam;
        const CBT_CREATEWNDA *create = (const CBT_CREATEWNDA *)lParam;
        char name[16];
        if (create->lpcs->hwndParent == NULL && GetClassNameA(window, name, sizeof(name)) > 0 &&
            strcmp(name, "oru-load") == 0 &&
            PostMessageA(window, WM_DROPFILES, (WPARAM)startDrop, 0))
            startDrop = NULL;
    }
    return CallNextHookEx(startHook, code, wParam, lParam);
}

/* The full path of argument, in a buffer the caller frees, or NULL. */
static wchar_t *FullPath(const wchar_t *argument)
{
    DWORD length = GetFullPathNameW(argument, 0, NULL, NULL);
    wchar_t *full = length != 0 ? (wchar_t *)malloc(length * sizeof(wchar_t)) : NULL;

    if (full != NULL && GetFullPathNameW(argument, length, full, NULL) >= length) {
        free(full);
        full = NULL;
    }
    return full;
}

/* A drop handle holding the command line's files in their order, as wide
 * names, or NULL when there are none. */
static HGLOBAL CommandLineDrop(void)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == NULL)
        return NULL;
    wchar_t **paths = count > 1 ? (wchar_t **)calloc((size_t)count, sizeof(wchar_t *)) : NULL;
    size_t bytes = sizeof(DROPFILES) + sizeof(wchar_t);
    int taken = 0;
    for (int i = 1; paths != NULL && i < count; i++) {
        paths[taken] = FullPath(arguments[i]);
        if (paths[taken] != NULL)
            bytes += (wcslen(paths[taken++]) + 1) * sizeof(wchar_t);
    }
    LocalFree(arguments);

    HGLOBAL drop = NULL;
    if (taken > 0)
        drop = GlobalAlloc(GHND, bytes);
    DROPFILES *files = drop != NULL ? (DROPFILES *)GlobalLock(drop) : NULL;
    if (files != NULL) {
        files->pFiles = sizeof(DROPFILES);
        files->fWide = TRUE;
        char *at = (char *)files + sizeof(DROPFILES);
        for (int i = 0; i < taken; i++) {
            size_t length = (wcslen(paths[i]) + 1) * sizeof(wchar_t);
            memcpy(at, paths[i], length);
            at += length;
        }
        GlobalUnlock(drop); /* the list ends with the zeroed last character */
    }
    for (int i = 0; i < taken; i++)
        free(paths[i]);
    free(paths);
    return drop;
}

/* The command line after the program's name, as the run time hands it to
 * WinMain. */
static LPSTR CommandTail(void)
{
    LPSTR line = GetCommandLineA();
    int quoted = 0;
    while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
        if (*line == '"')
            quoted = !quoted;
        line++;
    }
    while (*line == ' ' || *line == '\t')
        line++;
    return line;
}

int main(void)
{
    HANDLE running = CreateMutexW(NULL, FALSE, RUNNING_MUTEX);

    startDrop = CommandLineDrop();
    if (startDrop != NULL)
        startHook = SetWindowsHookExA(WH_CBT, StartHook, NULL, GetCurrentThreadId());

    int result = WinMain(GetModuleHandleA(NULL), NULL, CommandTail(), SW_SHOWDEFAULT);

    if (startHook != NULL)
        UnhookWindowsHookEx(startHook);
    if (startDrop != NULL)
        GlobalFree(startDrop);
    if (running != NULL)
        CloseHandle(running);
    return result;
}
