/* Paths as the writers, the naming of saved files and the converter walk
 * them: the size of every path buffer and the split of a path at its name. */
#ifndef ORU_OUT_PATH_H
#define ORU_OUT_PATH_H

#include <stddef.h>

/* Bytes of every path buffer of the program: a path of up to 1039 bytes
 * and its terminator. */
#define PATH_BUFFER 1040

/* The character after the one at p in a name or a text made with one (at
 * the NUL, p): on Windows they are UTF-8 (compat/sysfile.h), elsewhere in
 * the ANSI code page, as CharNextA steps it. */
const char *ZBnextChar(const char *p);

/* Bytes of path's drive ("X:") and folder, up to and including the last
 * separator ('\\' or '/'); the name starts there. */
size_t ZBfolderLength(const char *path);

#endif
