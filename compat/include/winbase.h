/* Kernel: the program's own path, the ANSI code page, moving files, and
 * sections of the paging file for DIB sections to live in. */
#ifndef COMPAT_WINBASE_H
#define COMPAT_WINBASE_H

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MOVEFILE_REPLACE_EXISTING 0x1

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define PAGE_READWRITE 0x04

typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

HMODULE WINAPI GetModuleHandleA(LPCSTR name);
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);
UINT WINAPI GetACP(void);
BOOL WINAPI IsDBCSLeadByte(BYTE c);
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL WINAPI DeleteFileA(LPCSTR path);
DWORD WINAPI GetLastError(void);

/* Sections of the paging file only (file INVALID_HANDLE_VALUE, no name,
 * PAGE_READWRITE): memory of the given size, zeroed, that CreateDIBSection
 * can place bitmaps in. */
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                 DWORD sizeHigh, DWORD sizeLow, LPCSTR name);
/* Closes a section; its memory goes when the last bitmap in it is deleted. */
BOOL WINAPI CloseHandle(HANDLE object);

#ifdef __cplusplus
}
#endif

#endif
