/* The reader's texts: see loadtext.h. */
#include <windows.h>

#include "codec/bin.h"
#include "load/error.h"
#include "load/loadtext.h"

/* ---- The texts of a refusal ---- */

void LoadRefusalText(char *dest, size_t size, int verdict, const BinPicture *picture,
                     const char *path)
{
    /* The title for a 4-bit picture also names the depth. */
    if (verdict == BIN_DEPTH)
        FormatText(dest, size, BinVerdictFormat(verdict), (int)picture->header.bitCount, path);
    else
        FormatText(dest, size, BinVerdictFormat(verdict), path);
}

void LoadOpenDetail(char *dest, size_t size, const char *path)
{
    FormatText(dest, size, "open %s ", path);
}
