/* Naming of saved files: splitting a path into its parts, the program's own
 * folder, and the name a picture is saved under.
 *
 * Paths are walked with ZBnextChar, so the trail byte of a double-byte character (0x5C in 表 under
 * code page 932) is never taken for a separator or a full stop. */
#include <windows.h>

#include <string.h>

#include "app/savename.h"
#include "compat/sysfile.h"
#include "out/path.h"

/* ---- Copying one part, cut to its limit on a character boundary ---- */

static void CopyPart(char *dest, size_t limit, const char *start, const char *end)
{
    const char *stop = start;

    if ((size_t)(end - start) <= limit) {
        stop = end;
    } else {
        /* Half a double-byte character would turn the next byte of
         * whatever follows into its trail. */
        for (;;) {
            const char *next = ZBnextChar(stop);
            if (next == stop || next > end || (size_t)(next - start) > limit)
                break;
            stop = next;
        }
    }
    memcpy(dest, start, (size_t)(stop - start));
    dest[stop - start] = '\0';
}

/* ---- SplitPath: drive, folder, base name and extension ---- */

void SplitPath(const char *path, PATHPARTS *parts)
{
    const char *rest = path;
    const char *nameStart;
    const char *dot = NULL;
    const char *end;
    const char *p;

    if (path[0] != '\0' && path[1] == ':')
        rest = path + 2;
    CopyPart(parts->drive, sizeof(parts->drive) - 1, path, rest);

    nameStart = path + ZBfolderLength(path);
    CopyPart(parts->folder, sizeof(parts->folder) - 1, rest, nameStart);

    for (p = nameStart; *p != '\0'; p = ZBnextChar(p)) {
        if (*p == '.')
            dot = p;
    }
    end = p;
    if (dot == NULL)
        dot = end;
    CopyPart(parts->baseName, sizeof(parts->baseName) - 1, nameStart, dot);
    CopyPart(parts->extension, sizeof(parts->extension) - 1, dot, end);
}

/* ---- GetModuleDir: the drive and folder of the program's own file ---- */

void GetModuleDir(char *dest)
{
    char modulePath[PATH_BUFFER];
    PATHPARTS parts;
#ifdef _WIN32
    wchar_t wide[PATH_BUFFER];
    DWORD length = GetModuleFileNameW(NULL, wide, PATH_BUFFER);
#else
    DWORD length = GetModuleFileNameA(NULL, modulePath, sizeof(modulePath));
#endif

    /* A path cut to the buffer is no path of ours; like a failure, it
     * leaves the folder empty and the first proposal a bare name. */
    if (length == 0 || length >= sizeof(modulePath))
        modulePath[0] = '\0';
#ifdef _WIN32
    else if (!SysUtf8(wide, modulePath, sizeof(modulePath)))
        modulePath[0] = '\0';
#endif
    SplitPath(modulePath, &parts);
    wsprintfA(dest, "%s%s", parts.drive, parts.folder);
}

/* ---- MakeSaveName: dest's folder, source's base name, a number ---- */

void MakeSaveName(char *dest, const char *source, const char *extension, int count, int index)
{
    /* wsprintfA writes at most 1024 bytes, so a scratch of the path size
     * holds any result, and the copy into dest cannot overrun it. */
    char scratch[PATH_BUFFER];
    PATHPARTS parts;
    char folder[sizeof(parts.drive) + sizeof(parts.folder)];

    SplitPath(dest, &parts);
    wsprintfA(folder, "%s%s", parts.drive, parts.folder);
    SplitPath(source, &parts);

    /* Between 10 and 999 pictures the number is filled to the digits of the
     * count, so the files sort in picture order. */
    if (count == 1)
        wsprintfA(scratch, "%s%s%s", folder, parts.baseName, extension);
    else if (count < 10)
        wsprintfA(scratch, "%s%s_%d%s", folder, parts.baseName, index, extension);
    else if (count < 100)
        wsprintfA(scratch, "%s%s_%02d%s", folder, parts.baseName, index, extension);
    else if (count < 1000)
        wsprintfA(scratch, "%s%s_%03d%s", folder, parts.baseName, index, extension);
    else
        wsprintfA(scratch, "%s%s_%d%s", folder, parts.baseName, index, extension);

    scratch[sizeof(scratch) - 1] = '\0';
    strcpy(dest, scratch);
}
