/* The application: entry point, main window, view options, save commands
 * and the naming of saved files. */
#ifndef ORU_APP_H
#define ORU_APP_H

#include <windows.h>
#include <commdlg.h>

#include "zb/zb.h"

extern HINSTANCE appInstance;
extern char openPath[PATH_BUFFER];
extern char savePath[PATH_BUFFER];

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void UpdateOptionMenu(HWND window);
void ReleaseAll(HWND window);

void SaveCommand(HWND window);
void QuickSaveCommand(HWND window);

/* Shows the open dialog (save 0) or the save dialog over window, with the
 * filter, the path buffer (PATH_BUFFER bytes) that proposes a name and
 * gets the choice, the title, the flags and the extension added to a bare
 * name: 1 when a name was chosen. The filter and the title are the
 * program's own words (TEXT_OWN), the path a name (TEXT_NAMES). */
int AskFileName(HWND window, int save, const char *filter, char *path, const char *title,
                DWORD flags, const char *defaultExtension);

/* The longest folder and extension a path's parts hold, in bytes; a base
 * name may have one more. On Windows the names are UTF-8, up to three
 * bytes for each of the 259 characters a path may have there. */
#ifdef _WIN32
#define PART_LIMIT 777
#else
#define PART_LIMIT 259
#endif

/* A path split into its parts, each NUL-terminated and cut to its limit. */
typedef struct PATHPARTS {
    char drive[3];
    char folder[PART_LIMIT + 1];
    char baseName[PART_LIMIT + 2];
    char extension[PART_LIMIT + 1];
} PATHPARTS;

void SplitPath(const char *path, PATHPARTS *parts);
void GetModuleDir(char *dest);
void MakeSaveName(char *dest, const char *source, const char *extension, int count, int index);

#endif
