/* Kernel: the program's own path, the ANSI code page, moving files. */
#ifndef COMPAT_WINBASE_H
#define COMPAT_WINBASE_H

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MOVEFILE_REPLACE_EXISTING 0x1

HMODULE WINAPI GetModuleHandleA(LPCSTR name);
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);
UINT WINAPI GetACP(void);
BOOL WINAPI IsDBCSLeadByte(BYTE c);
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL WINAPI DeleteFileA(LPCSTR path);
DWORD WINAPI GetLastError(void);

#ifdef __cplusplus
}
#endif

#endif
