/* The application: entry point, main window, view options and save
 * commands, with the naming of saved files (app/savename.h). */
#ifndef ORU_APP_H
#define ORU_APP_H

#include <windows.h>
#include <commdlg.h>

#include "app/savename.h"
#include "out/path.h"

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

#endif
