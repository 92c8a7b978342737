/* The converter's walk of a folder tree: see walk.h. */
#include <windows.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "compat/sysfile.h"
#include "tools/walk.h"

// Walks a folder tree depth first without recursion, handing out one .bin file per call and, when
// an output folder was given, making a matching folder for it. WalkStart fills level 0 of a stack
// in Walk, WalkNext resumes from the top level until it has a file, a failure or the end, and
// WalkEnd closes what is still open. The levels share one path buffer and one output buffer, so a
// level keeps only its lengths into them. OpenListing, NextEntry, CloseListing and MakeFolder hide
// the platform and report reasons through errno.
int WalkChosen(const char *name)
{
    size_t length = strlen(name);
    const char *end = name + length - 4;

    // The length test comes first because end points before name when the name is shorter than
    // four bytes. Setting bit 0x20 folds case, so "x.BIN" and "x.bin" both pass.
    return length >= 4 && end[0] == '.' && (end[1] | 0x20) == 'b' && (end[2] | 0x20) == 'i' &&
           (end[3] | 0x20) == 'n';
}

static int IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

/* Appends text to buffer (of PATH_BUFFER bytes) at *length, and a
 * separator unless it ends in one: 0 when it does not fit. */
static int Append(char *buffer, size_t *length, const char *text, size_t textLength)
{
    // Testing textLength first keeps empty text from reading text[-1]; empty text adds nothing,
    // not even a separator.
    int separate = textLength > 0 && !IsSeparator(text[textLength - 1]);

    // The 1 is for the terminating zero. On failure neither buffer nor *length has changed, which
    // WalkNext relies on to fall back to the parent.
    if (*length + textLength + separate + 1 > PATH_BUFFER)
        return 0;
    memcpy(buffer + *length, text, textLength);
    *length += textLength;
    if (separate)
        buffer[(*length)++] = SYS_FOLDER_SEPARATOR[0];
    buffer[*length] = '\0';
    return 1;
}

/* ---- The platform's listing ---- */

#ifdef _WIN32

/* Names are UTF-8 inside the program and UTF-16 to the system. */
typedef struct Listing {
    HANDLE find;
    WIN32_FIND_DATAW data;
    int first;                   /* data holds the first entry, not yet given */
    char name[MAX_PATH * 3 + 1]; /* the entry given, as UTF-8 */
} Listing;

static DWORD Attributes(const char *path)
{
    wchar_t wide[SYS_WIDE_PATH];
    return SysWide(path, wide, SYS_WIDE_PATH) ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
}

int WalkIsFolder(const char *path)
{
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static void *OpenListing(const char *folder)
{
    char pattern[PATH_BUFFER + 2];
    wchar_t wide[SYS_WIDE_PATH];
    Listing *listing = (Listing *)calloc(1, sizeof *listing);

    if (listing == NULL) {
        errno = ENOMEM;
        return NULL;
    }
    // folder already ends in a separator, put there by Append, so adding the star lists its
    // contents.
    snprintf(pattern, sizeof pattern, "%s*", folder);
    if (!SysWide(pattern, wide, SYS_WIDE_PATH)) {
        free(listing);
        errno = ENAMETOOLONG;
        return NULL;
    }
    listing->find = FindFirstFileW(wide, &listing->data);
    if (listing->find == INVALID_HANDLE_VALUE) {
        // Read before free, which might change the last error; errno is likewise set after it.
        DWORD error = GetLastError();
        free(listing);
        errno = error == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return NULL;
    }
    // FindFirstFileW has already fetched an entry, so NextEntry must give that one before asking
    // for another.
    listing->first = 1;
    return listing;
}

/* The next entry's name; *kind 1 for a file, 2 for a folder, 0 for
 * neither (a link to a folder is neither). NULL at the end. */
static const char *NextEntry(void *opened, const char *folder, int *kind)
{
    Listing *listing = (Listing *)opened;
    DWORD attributes;

    (void)folder;
    if (!listing->first && !FindNextFileW(listing->find, &listing->data))
        return NULL;
    listing->first = 0;
    attributes = listing->data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        *kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? 0 : 2;
    else
        *kind = 1;
    /* MAX_PATH units of UTF-16 take at most three bytes each. */
    if (!SysUtf8(listing->data.cFileName, listing->name, sizeof listing->name))
        *kind = 0;
    // The name lives in the listing and is overwritten by the next call.
    return listing->name;
}

static void CloseListing(void *opened)
{
    Listing *listing = (Listing *)opened;
    FindClose(listing->find);
    free(listing);
}

static int MakeFolder(const char *path)
{
    wchar_t wide[SYS_WIDE_PATH];
    if (!SysWide(path, wide, SYS_WIDE_PATH)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    // A folder that already exists counts as made. Otherwise the comma expression sets errno for
    // the caller's message and yields 0.
    return CreateDirectoryW(wide, NULL) || GetLastError() == ERROR_ALREADY_EXISTS
               ? 1
               : (errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT, 0);
}

#else

int WalkIsFolder(const char *path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

static void *OpenListing(const char *folder)
{
    return opendir(folder);
}

static const char *NextEntry(void *opened, const char *folder, int *kind)
{
    char path[PATH_BUFFER];
    struct dirent *entry;
    struct stat status;
    unsigned char type;

    errno = 0;
    entry = readdir((DIR *)opened);
    if (entry == NULL)
        return NULL;
    type = entry->d_type;
    *kind = type == DT_REG ? 1 : type == DT_DIR ? 2 : 0;
    /* A link counts as what it points at, but a link to a folder is not
     * followed; some file systems do not tell the type at all. */
    if (type == DT_LNK || type == DT_UNKNOWN) {
        snprintf(path, sizeof path, "%s%s", folder, entry->d_name);
        // stat follows a link to its target, while lstat describes the link itself. With
        // DT_UNKNOWN a link to a folder must not look like a folder, or the walk would follow it
        // and could loop.
        if ((type == DT_LNK ? stat(path, &status) : lstat(path, &status)) != 0)
            *kind = 0;
        else if (S_ISREG(status.st_mode))
            *kind = 1;
        else if (S_ISDIR(status.st_mode) && type == DT_UNKNOWN)
            *kind = 2;
    }
    return entry->d_name;
}

static void CloseListing(void *opened)
{
    closedir((DIR *)opened);
}

static int MakeFolder(const char *path)
{
    return mkdir(path, 0777) == 0 || errno == EEXIST;
}

#endif

/* ---- The walk ---- */

void WalkStart(Walk *walk, const char *root, const char *outDir)
{
    size_t length = strlen(root);
    size_t end = length;
    size_t start;

    memset(walk, 0, sizeof *walk);
    walk->mirrored = outDir != NULL;
    walk->depth = 1;
    walk->levels[0].folder = NULL;
    // There is no return value to report a root that does not fit, so the level is marked and the
    // first WalkNext fails.
    if (!Append(walk->path, &walk->levels[0].pathLength, root, length)) {
        snprintf(walk->path, sizeof walk->path, "%.*s", PATH_BUFFER - 1, root);
        walk->levels[0].tooLong = 1;
    }
    if (!walk->mirrored)
        return;
    /* The root's last name, without the separators that end it. */
    while (end > 0 && IsSeparator(root[end - 1]))
        end--;
    // For root "pics/old/" end stops at 8 and start at 5, giving "old"; with outDir "out" the
    // mirror is "out/old/".
    start = end;
    while (start > 0 && !IsSeparator(root[start - 1]))
        start--;
    Append(walk->out, &walk->levels[0].outLength, outDir, strlen(outDir));
    // A root of "/", "." or ".." has no name of its own to add, so its files go straight under
    // outDir.
    if (!(end - start == 0 || (end - start == 1 && root[start] == '.') ||
          (end - start == 2 && root[start] == '.' && root[start + 1] == '.')))
        Append(walk->out, &walk->levels[0].outLength, root + start, end - start);
}

static void Fail(char *message, size_t messageSize, const char *what, int error)
{
    snprintf(message, messageSize, "%s (%s)", what, strerror(error));
}

/* Makes the mirrors of the open levels that are not made yet: 1, or 0
 * with the reason in message. */
static int MakeMirrors(Walk *walk, char *message, size_t messageSize)
{
    int i;

    // Outermost first, because MakeFolder makes one folder and needs its parent to exist.
    for (i = 0; i < walk->depth; i++) {
        WalkLevel *level = &walk->levels[i];
        char saved;
        int made;
        if (level->outMade)
            continue;
        // Cuts the shared buffer at this level's closing separator: with "out/old/a/" and lengths
        // 8 and 10, the turns make "out/old" and then "out/old/a". The byte is put back even on
        // failure, since deeper levels need the whole path.
        saved = walk->out[level->outLength - 1];
        walk->out[level->outLength - 1] = '\0';
        made = MakeFolder(walk->out);
        if (!made) {
            char what[PATH_BUFFER + 32];
            snprintf(what, sizeof what, "cannot make the folder %s", walk->out);
            Fail(message, messageSize, what, errno);
        }
        walk->out[level->outLength - 1] = saved;
        if (!made)
            return 0;
        // Set only on success, so a failed folder is tried again for the next file.
        level->outMade = 1;
    }
    return 1;
}

int WalkNext(Walk *walk, char *path, char *outFolder, char *message, size_t messageSize)
{
    while (walk->depth > 0) {
        WalkLevel *level = &walk->levels[walk->depth - 1];
        const char *name;
        size_t nameLength;
        int kind = 0;

        // A deeper level may have left its name in the shared buffers; this cuts them back to the
        // current folder.
        walk->path[level->pathLength] = '\0';
        if (walk->mirrored)
            walk->out[level->outLength] = '\0';
        if (level->folder == NULL) {
            /* Opened when first reached, so that one level at a time is
             * open beyond those above it. */
            if (level->tooLong) {
                // Popped before returning, so that the next call carries on with the parent
                // instead of failing here again.
                walk->depth--;
                snprintf(path, PATH_BUFFER, "%s", walk->path);
                snprintf(message, messageSize, "the path is longer than %d bytes", PATH_BUFFER - 1);
                return WALK_FAILED;
            }
            level->folder = OpenListing(walk->path);
            if (level->folder == NULL) {
                // Saved at once, before later calls can change errno.
                int error = errno;
                walk->depth--;
                memcpy(path, walk->path, level->pathLength + 1);
                Fail(message, messageSize, "cannot list the folder", error);
                return WALK_FAILED;
            }
        }
        name = NextEntry(level->folder, walk->path, &kind);
        if (name == NULL) {
            CloseListing(level->folder);
            level->folder = NULL;
            walk->depth--;
            continue;
        }
        // "." and ".." must go, or the walk would descend into the same folder again or climb out
        // of the root.
        if (kind == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (kind == 1 && !WalkChosen(name))
            continue;
        nameLength = strlen(name);
        if (kind == 2) {
            WalkLevel *next = &walk->levels[walk->depth];
            // Copies, because Append advances the length it is given and this level's own lengths
            // must stay for its remaining entries.
            size_t pathLength = level->pathLength;
            size_t outLength = level->outLength;
            // Folders below the deepest level are passed over; next must not be written to before
            // this test.
            if (walk->depth >= WALK_MAX_DEPTH)
                continue;
            memset(next, 0, sizeof *next);
            /* A folder too deep to be named fails when it is reached,
             * named by its parent. */
            if (!Append(walk->path, &pathLength, name, nameLength) ||
                (walk->mirrored && !Append(walk->out, &outLength, name, nameLength))) {
                // Both lengths go back to the parent's, even if only the output path did not fit,
                // so the two buffers stay in step.
                next->tooLong = 1;
                pathLength = level->pathLength;
                outLength = level->outLength;
            }
            next->pathLength = pathLength;
            next->outLength = outLength;
            // The new folder is walked next, while this listing stays open at its place.
            walk->depth++;
            continue;
        }
        if (level->pathLength + nameLength + 1 > PATH_BUFFER) {
            memcpy(path, walk->path, level->pathLength);
            // The name is at least as long as the room left, so this copy stays inside it. The
            // level is kept, and the next call goes on with the following entry.
            memcpy(path + level->pathLength, name, PATH_BUFFER - 1 - level->pathLength);
            path[PATH_BUFFER - 1] = '\0';
            snprintf(message, messageSize, "the path is longer than %d bytes", PATH_BUFFER - 1);
            return WALK_FAILED;
        }
        memcpy(path, walk->path, level->pathLength);
        memcpy(path + level->pathLength, name, nameLength + 1);
        if (walk->mirrored) {
            memcpy(outFolder, walk->out, level->outLength + 1);
            // Reached only for a chosen file, so folders without one below them get no mirror.
            if (!MakeMirrors(walk, message, messageSize))
                return WALK_FAILED;
        }
        return WALK_FILE;
    }
    return WALK_END;
}

void WalkEnd(Walk *walk)
{
    // After a walk that ran to its end depth is 0 and nothing is left to do; after one stopped
    // early this closes the listings still open.
    while (walk->depth > 0) {
        WalkLevel *level = &walk->levels[--walk->depth];
        if (level->folder != NULL)
            CloseListing(level->folder);
        level->folder = NULL;
    }
}
