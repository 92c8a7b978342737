/* Shell: files dropped onto a window. */
#ifndef COMPAT_SHELLAPI_H
#define COMPAT_SHELLAPI_H

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

void WINAPI DragAcceptFiles(HWND window, BOOL accept);
UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR path, UINT size);
void WINAPI DragFinish(HDROP drop);

#ifdef __cplusplus
}
#endif

#endif
