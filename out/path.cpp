/* The split of a path at its name, for the naming of saved files, the
 * writer's temporary files and the converter's targets alike.
 *
 * Paths are walked a character at a time, so the trail byte of a
 * double-byte character (0x5C in 表 under code page 932) is never taken for
 * a separator. */
#include <windows.h>

#include "out/path.h"

#ifdef _WIN32

/* A stray byte is a character of its own, so that every text is walked to
 * its end; no byte of a sequence is ASCII, so none is taken for a
 * separator. */
const char *ZBnextChar(const char *p)
{
    const unsigned char *u = (const unsigned char *)p;
    int length = 1;

    if (u[0] == 0)
        return p;
    if (u[0] >= 0xC2 && u[0] <= 0xDF)
        length = 2;
    else if (u[0] >= 0xE0 && u[0] <= 0xEF)
        length = 3;
    else if (u[0] >= 0xF0 && u[0] <= 0xF4)
        length = 4;
    for (int i = 1; i < length; i++)
        if ((u[i] & 0xC0) != 0x80)
            return p + 1;
    return p + length;
}

#else

const char *ZBnextChar(const char *p)
{
    return CharNextA(p);
}

#endif

size_t ZBfolderLength(const char *path)
{
    const char *p = path;
    size_t length;

    if (path[0] != '\0' && path[1] == ':')
        p = path + 2;
    length = (size_t)(p - path);
    for (; *p != '\0'; p = ZBnextChar(p)) {
        if (*p == '\\' || *p == '/')
            length = (size_t)(p - path) + 1;
    }
    return length;
}
