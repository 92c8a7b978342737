/* The decoder's registration: what DllRegisterServer writes and
 * DllUnregisterServer takes away again.
 *
 *   HKCR\CLSID\{decoder}             names, container format, ".bin",
 *                                    InprocServer32 (ThreadingModel Both),
 *                                    Formats\{pixel formats}, Patterns\0..243
 *   HKCR\CLSID\{WIC decoders}\Instance\{decoder}
 *   HKCR\SystemFileAssociations\.bin\ShellEx\{IThumbnailProvider}
 *                                    the system's photo thumbnail provider
 *   HKCR\SystemFileAssociations\.bin\ShellEx\{IPreviewHandler}
 *                                    the system's photo preview handler
 *
 * The shell's keys go under SystemFileAssociations, so that no other
 * program's handler of .bin files is displaced, and no PerceivedType is set:
 * it would make every .bin file a picture. Each DLL writes the registry
 * view of its own bitness. */
#ifndef ORU_WIC_WICREG_H
#define ORU_WIC_WICREG_H

#include <windows.h>

/* The patterns: a 40-byte header at offset 0 (its first four bytes hold
 * 40), and for each prefix length n from 13 to 255 the byte n at offset 12
 * and 40 in the four bytes at offset n, every other byte masked out. */
#define WICREG_FIRST_PREFIX 13
#define WICREG_PATTERNS (1 + 255 - WICREG_FIRST_PREFIX + 1)
#define WICREG_PATTERN_MAX (255 + 4)

/* Pattern i (0 to WICREG_PATTERNS - 1): its length, with its bytes and
 * mask in pattern and mask (WICREG_PATTERN_MAX bytes each). */
DWORD WicPattern(int i, BYTE *pattern, BYTE *mask);

HRESULT WicRegister(const WCHAR *dllPath);
HRESULT WicUnregister(void);

#endif
