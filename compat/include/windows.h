/* Oru-load's own stand-in for the Win32 API on platforms that lack it.
 *
 * It declares exactly the subset that the program calls, under the
 * platform's names, so that the program's sources build unchanged against
 * either this layer or the real <windows.h>. One header per area. */
#ifndef COMPAT_WINDOWS_H
#define COMPAT_WINDOWS_H

#include "windef.h"
#include "winbase.h"
#include "wingdi.h"
#include "winuser.h"
#include "commdlg.h"
#include "shellapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The program's entry point; compat's main() calls it as the platform's
 * start-up does. */
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

#ifdef __cplusplus
}
#endif

#endif
