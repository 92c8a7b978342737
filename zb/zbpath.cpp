/* The split of a path at its name, for the naming of saved files, the
 * writer's temporary files and the converter's targets alike.
 *
 * Paths are ANSI strings of the current code page. They are walked with
 * CharNextA, so the trail byte of a double-byte character (0x5C in 表 under
 * code page 932) is never taken for a separator. */
#include <windows.h>

#include "zb/zb.h"

size_t ZBfolderLength(const char *path)
{
    const char *p = path;
    size_t length;

    if (path[0] != '\0' && path[1] == ':')
        p = path + 2;
    length = (size_t)(p - path);
    for (; *p != '\0'; p = CharNextA(p)) {
        if (*p == '\\' || *p == '/')
            length = (size_t)(p - path) + 1;
    }
    return length;
}
