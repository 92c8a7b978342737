/* The output of a save: see file.h for what happens to which target. */
#ifndef _WIN32
#define _GNU_SOURCE 1 /* O_TMPFILE */
#endif

#include <windows.h>

#include <atomic>
#include <thread>

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "compat/sysfile.h"
#include "load/error.h"
#include "out/file.h"

/* Tries of fresh temporary names before giving up. */
#define ZB_TEMP_TRIES 16

/* Saves may run on several threads at once. */
static std::atomic<unsigned long> tempCounter;

/* The temporary names a signal handler removes, one slot per output under
 * way: free, taken by an output, or holding a complete name. */
#define SLOT_FREE 0
#define SLOT_TAKEN 1
#define SLOT_NAMED 2
static char pendingTemp[ZB_PENDING_SLOTS][ZB_TEMP_PATH_SIZE];
static std::atomic<int> pendingState[ZB_PENDING_SLOTS];

/* Held while a temporary name is recorded and the file made under it, so
 * that the stop never runs between the two: a name it has not seen yet
 * does not exist yet. Once stopped, no name is made again. A flag rather
 * than a mutex: it allocates nothing (a mutex of the Windows threads
 * library allocates when first taken, which a save must not need), and it
 * is held only while a file is made. */
static std::atomic_flag namingLock = ATOMIC_FLAG_INIT;
static bool namingStopped;

static void TakeNamingLock(void)
{
    while (namingLock.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

static void GiveNamingLock(void)
{
    namingLock.clear(std::memory_order_release);
}

/* Records out's temporary name for the signal handler, or forgets it
 * (temp NULL). With every slot taken the name goes unrecorded. */
static void SetPending(ZBOUT *out, const char *temp)
{
    int slot = out->pendingSlot - 1;

    if (temp == NULL) {
        if (slot >= 0)
            pendingState[slot].store(SLOT_FREE);
        out->pendingSlot = 0;
        return;
    }
    if (slot < 0) {
        for (slot = 0; slot < ZB_PENDING_SLOTS; slot++) {
            int expected = SLOT_FREE;
            if (pendingState[slot].compare_exchange_strong(expected, SLOT_TAKEN))
                break;
        }
        if (slot == ZB_PENDING_SLOTS)
            return;
        out->pendingSlot = slot + 1;
    }
    pendingState[slot].store(SLOT_TAKEN);
    memcpy(pendingTemp[slot], temp, strlen(temp) + 1);
    pendingState[slot].store(SLOT_NAMED);
}

/* Removes the temporary names of the outputs under way. */
static void RemovePendingTemp(void)
{
    int slot;

    for (slot = 0; slot < ZB_PENDING_SLOTS; slot++) {
        if (pendingState[slot].load() != SLOT_NAMED)
            continue;
        SysRemove(pendingTemp[slot]);
        pendingState[slot].store(SLOT_FREE);
    }
}

void ZBstopOutputs(void)
{
    /* Never given back: the process is about to end. */
    TakeNamingLock();
    namingStopped = true;
    RemovePendingTemp();
}

static int TempName(const char *target, char *temp);

/* Makes a file under the fresh name temp, recorded for the stop before the
 * file can exist: make(temp, context) returns 1 when it made it, 0 with
 * *again set when the name was taken. 0 when stopped. */
static int MakeNamed(ZBOUT *out, int (*make)(const char *temp, void *context, int *again),
                     void *context)
{
    int i;

    TakeNamingLock();
    for (i = 0; !namingStopped && i < ZB_TEMP_TRIES; i++) {
        int again = 0;
        if (!TempName(out->target, out->temp))
            break;
        SetPending(out, out->temp);
        if (make(out->temp, context, &again)) {
            GiveNamingLock();
            return 1;
        }
        if (!again)
            break;
    }
    SetPending(out, NULL);
    out->temp[0] = '\0';
    GiveNamingLock();
    return 0;
}

char titleText[1024];

void ZBoutDetail(char *dest, size_t size, int code, const char *path)
{
    FormatText(dest, size, code == ERR_OPEN ? "open write file [%s]" : "write file [%s]", path);
}

void ZBreportOut(HWND window, int code, const char *path)
{
    ZBoutDetail(titleText, sizeof titleText, code, path);
    ErrorBox(window, code, titleText);
}

int ZBfinishOut(HWND window, const char *path, ZBOUT *out, int ok)
{
    if (ok && fflush(out->file) != 0)
        ok = 0;
    if (!ok) {
        ZBreportOut(window, ERR_WRITE, path);
        ZBdropOut(out);
        return 0;
    }
    if (!ZBcommitOut(out)) {
        ZBreportOut(window, ERR_WRITE, path);
        return 0;
    }
    return 1;
}

/* A fresh temporary name in the target's folder, so that moving it over the
 * target is a rename. The name replaces the target's own name rather than
 * extending it: a name as long as the file system allows leaves no room for
 * a suffix. */
static int TempName(const char *target, char *temp)
{
    size_t folderLength = ZBfolderLength(target);
    int length;

    /* The address of a local differs between runs where the address space
     * is randomised; the clock and the counter differ between saves. */
    unsigned long tag = (unsigned long)time(NULL) ^ ((unsigned long)clock() << 12) ^
                        (unsigned long)((uintptr_t)&length >> 4);
    unsigned long count = ++tempCounter;
    length = snprintf(temp, ZB_TEMP_PATH_SIZE, "%.*s~oru%08lx.tmp", (int)folderLength, target,
                      (tag + count * 2654435761ul) & 0xFFFFFFFFul);
    return length > 0 && length < ZB_TEMP_PATH_SIZE;
}

static int CopyPath(char *dest, const char *path)
{
    size_t length = strlen(path);

    if (length >= ZB_TEMP_PATH_SIZE)
        return 0;
    memcpy(dest, path, length + 1);
    return 1;
}

#ifdef _WIN32

/* ---- Windows ---- */

/* More than one name for the file: a replacement would part them. */
static int HasOtherLinks(const char *path)
{
    SysFileId id;

    return SysPathId(path, &id) && id.links > 1;
}

/* The names are UTF-8 (compat/sysfile.h) and reach the system as UTF-16;
 * one that is no UTF-8 or too long becomes empty, which names no file. */

/* Creates the file temp unless its name is taken. */
static int CreateTemp(const char *temp, void *context, int *again)
{
    wchar_t wideTemp[SYS_WIDE_PATH];
    SysWide(temp, wideTemp, SYS_WIDE_PATH);
    HANDLE handle =
        CreateFileW(wideTemp, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);

    if (handle == INVALID_HANDLE_VALUE) {
        *again = GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS;
        return 0;
    }
    *(HANDLE *)context = handle;
    return 1;
}

/* A temporary file that nobody else's file can be: a name taken already is
 * skipped. */
static FILE *OpenTemp(ZBOUT *out)
{
    HANDLE handle;
    int fd;
    FILE *file;

    if (!MakeNamed(out, CreateTemp, &handle))
        return NULL;
    fd = _open_osfhandle((intptr_t)handle, 0);
    if (fd < 0)
        CloseHandle(handle);
    file = SysFdStream(fd, "wb");
    if (file == NULL) {
        SysRemove(out->temp);
        out->temp[0] = '\0';
        SetPending(out, NULL);
    }
    return file;
}

/* Another program holds the target open, sharing reading and writing but
 * not deletion, so no replacement can take its name: the complete new
 * bytes of temp are copied into it where it stands. */
static int CopyInto(const char *temp, const char *target)
{
    wchar_t wideTemp[SYS_WIDE_PATH];
    SysWide(temp, wideTemp, SYS_WIDE_PATH);
    wchar_t wideTarget[SYS_WIDE_PATH];
    SysWide(target, wideTarget, SYS_WIDE_PATH);
    HANDLE from = CreateFileW(wideTemp, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    HANDLE to = CreateFileW(wideTarget, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, 0, NULL);
    char chunk[16 * 1024];
    int ok = from != INVALID_HANDLE_VALUE && to != INVALID_HANDLE_VALUE;

    while (ok) {
        DWORD got = 0;
        DWORD put = 0;
        if (!ReadFile(from, chunk, sizeof chunk, &got, NULL)) {
            ok = 0;
            break;
        }
        if (got == 0)
            break;
        ok = WriteFile(to, chunk, got, &put, NULL) && put == got;
    }
    /* A shorter new file leaves no end of the old one. */
    if (ok)
        ok = SetEndOfFile(to) && FlushFileBuffers(to);
    if (from != INVALID_HANDLE_VALUE)
        CloseHandle(from);
    if (to != INVALID_HANDLE_VALUE)
        CloseHandle(to);
    return ok;
}

int ZBopenOut(const char *path, ZBOUT *out)
{
    DWORD attributes;

    memset(out, 0, sizeof *out);
    if (!CopyPath(out->target, path))
        return 0;
    wchar_t widePath[SYS_WIDE_PATH];
    SysWide(path, widePath, SYS_WIDE_PATH);
    if (widePath[0] == L'\0')
        return 0;
    attributes = GetFileAttributesW(widePath);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        out->how = ZBOUT_NEW;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
               (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        /* What cannot be opened for writing is not replaced either. */
        return 0;
    } else {
        out->how = HasOtherLinks(path) ? ZBOUT_IN_PLACE : ZBOUT_REPLACE;
        out->attributes = attributes;
    }

    if (out->how != ZBOUT_IN_PLACE) {
        out->file = OpenTemp(out);
        if (out->file != NULL)
            return 1;
        /* No file can be made beside the target: it is written where it
         * stands. */
        out->temp[0] = '\0';
        out->how = ZBOUT_IN_PLACE;
    }
    out->file = _wfopen(widePath, L"wb");
    return out->file != NULL;
}

/* Creates the empty file temp unless its name is taken. */
static int CreateEmpty(const char *temp, void *context, int *again)
{
    HANDLE handle;

    if (!CreateTemp(temp, &handle, again))
        return 0;
    CloseHandle(handle);
    (void)context;
    return 1;
}

/* Another saver may be replacing the same target at this moment: its old
 * file is on its way out, or the name is held for a rename. */
static int Transient(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

/* Tries of a replacement that another saver's stands in the way of, and
 * the most milliseconds between two: about a second in all. */
#define REPLACE_TRIES 40
#define REPLACE_PAUSE 40

/* Puts temp in the place of the existing target. The replaced file goes to
 * a name of the saver's own (backup), made empty first so that no other
 * file can have it: without one, the system would make a name of its own
 * for it in the folder, which savers racing for one target leave behind.
 * A failure leaves the old file under the target's name. */
static int ReplaceTarget(ZBOUT *out, const wchar_t *target, const wchar_t *temp)
{
    ZBOUT backupOut;
    wchar_t backup[SYS_WIDE_PATH];
    int haveBackup;
    int ok = 0;
    int tries;
    DWORD error = 0;

    /* Its own record, so that the stop removes it too. */
    memset(&backupOut, 0, sizeof backupOut);
    memcpy(backupOut.target, out->target, sizeof backupOut.target);
    haveBackup =
        MakeNamed(&backupOut, CreateEmpty, NULL) && SysWide(backupOut.temp, backup, SYS_WIDE_PATH);

    for (tries = 0; !ok && tries < REPLACE_TRIES; tries++) {
        if (tries > 0)
            Sleep(tries < REPLACE_PAUSE ? tries : REPLACE_PAUSE);
        /* ReplaceFileW keeps the replaced file's attributes and security.
         * Where the system will not, a rename replaces the file, and the
         * attributes are set again. */
        ok = ReplaceFileW(target, temp, haveBackup ? backup : NULL, REPLACEFILE_IGNORE_MERGE_ERRORS,
                          NULL, NULL) != 0;
        if (!ok)
            ok = MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING) != 0;
        if (!ok) {
            error = GetLastError();
            if (!Transient(error))
                break;
        }
    }
    /* Another program holds the target open without sharing its deletion. */
    if (!ok && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED))
        ok = CopyInto(out->temp, out->target);
    if (haveBackup) {
        /* The old file is only in the backup when the system stopped
         * between its two renames. */
        if (!ok && GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES)
            MoveFileExW(backup, target, 0);
        DeleteFileW(backup);
    }
    SetPending(&backupOut, NULL);
    return ok;
}

int ZBcommitOut(ZBOUT *out)
{
    int ok = fflush(out->file) == 0;

    /* A crash after the rename must find the new bytes on the disk, or an
     * existing file would be lost; a new file loses nothing. */
    if (ok && out->how == ZBOUT_REPLACE)
        ok = FlushFileBuffers((HANDLE)_get_osfhandle(_fileno(out->file))) != 0;
    if (fclose(out->file) != 0)
        ok = 0;
    out->file = NULL;
    wchar_t wideTarget[SYS_WIDE_PATH];
    SysWide(out->target, wideTarget, SYS_WIDE_PATH);
    wchar_t wideTemp[SYS_WIDE_PATH];
    SysWide(out->temp, wideTemp, SYS_WIDE_PATH);
    if (ok && out->how == ZBOUT_REPLACE) {
        ok = ReplaceTarget(out, wideTarget, wideTemp);
        if (ok && GetFileAttributesW(wideTarget) != out->attributes)
            SetFileAttributesW(wideTarget, out->attributes);
    } else if (ok && out->how == ZBOUT_NEW) {
        int tries;
        /* Another saver may have made the target meanwhile, and be moving
         * its own file there. */
        ok = 0;
        for (tries = 0; !ok && tries < REPLACE_TRIES; tries++) {
            if (tries > 0)
                Sleep(tries < REPLACE_PAUSE ? tries : REPLACE_PAUSE);
            ok = MoveFileExW(wideTemp, wideTarget, MOVEFILE_REPLACE_EXISTING) != 0;
            if (!ok && !Transient(GetLastError()))
                break;
        }
    }
    /* Gone after a rename; what is left after a failure or a copy into
     * the target goes now. */
    if (out->temp[0] != '\0')
        DeleteFileW(wideTemp);
    SetPending(out, NULL);
    return ok;
}

#else

/* ---- POSIX ---- */

/* The folder of path, as a path of its own ("." for a bare name). */
static void FolderOf(const char *path, char *folder)
{
    size_t length = ZBfolderLength(path);

    if (length == 0) {
        strcpy(folder, ".");
        return;
    }
    memcpy(folder, path, length);
    folder[length] = '\0';
}

/* A sticky folder lets only the file's or the folder's owner rename over a
 * file; anyone else's replacement would be refused at the very end. */
static int StickyRefusesRename(const char *folder, const struct stat *file)
{
    struct stat status;
    uid_t me = geteuid();

    if (me == 0 || stat(folder, &status) != 0 || (status.st_mode & S_ISVTX) == 0)
        return 0;
    return file->st_uid != me && status.st_uid != me;
}

/* Creates the file temp unless its name is taken. */
static int CreateTemp(const char *temp, void *context, int *again)
{
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

    if (fd < 0) {
        *again = errno == EEXIST;
        return 0;
    }
    *(int *)context = fd;
    return 1;
}

/* The file that gets the bytes before it gets the target's name: unnamed
 * where the file system has such files, so that a process killed meanwhile
 * leaves nothing behind; else under a temporary name. NULL with errno when
 * the folder takes no new file. */
static FILE *OpenTemp(ZBOUT *out)
{
    char folder[ZB_TEMP_PATH_SIZE];
    int fd;

    FolderOf(out->target, folder);
#ifdef O_TMPFILE
    /* The file gets its name through /proc, without which it could get none. */
    if (access("/proc/self/fd", X_OK) == 0) {
        fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out->unnamed = 1;
            return SysFdStream(fd, "wb");
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return NULL;
    }
#endif
    if (!MakeNamed(out, CreateTemp, &fd))
        return NULL;
    return SysFdStream(fd, "wb");
}

/* The names of path's extended attributes (fd's when path is NULL), in a
 * buffer to free, each ended by a NUL; NULL when they cannot be listed.
 * A file system without them has none. */
static char *AttributeNames(const char *path, int fd, ssize_t *size)
{
    char *names = NULL;
    int tries;

    for (tries = 0; tries < 4; tries++) {
        ssize_t want = path != NULL ? listxattr(path, NULL, 0) : flistxattr(fd, NULL, 0);
        char *grown;
        if (want < 0 && errno == ENOTSUP)
            want = 0;
        if (want < 0)
            break;
        grown = (char *)realloc(names, (size_t)want + 1);
        if (grown == NULL)
            break;
        names = grown;
        *size = want == 0      ? 0
                : path != NULL ? listxattr(path, names, (size_t)want)
                               : flistxattr(fd, names, (size_t)want);
        if (*size >= 0)
            return names;
        if (errno != ERANGE)
            break;
    }
    free(names);
    return NULL;
}

/* The value of path's attribute name (fd's when path is NULL), in a
 * buffer to free; NULL when it cannot be read. */
static char *AttributeValue(const char *path, int fd, const char *name, ssize_t *size)
{
    char *value = NULL;
    int tries;

    for (tries = 0; tries < 4; tries++) {
        ssize_t want = path != NULL ? getxattr(path, name, NULL, 0) : fgetxattr(fd, name, NULL, 0);
        char *grown;
        if (want < 0)
            break;
        grown = (char *)realloc(value, (size_t)want + 1);
        if (grown == NULL)
            break;
        value = grown;
        *size = path != NULL ? getxattr(path, name, value, (size_t)want)
                             : fgetxattr(fd, name, value, (size_t)want);
        if (*size >= 0)
            return value;
        if (errno != ERANGE)
            break;
    }
    free(value);
    return NULL;
}

/* Whether names (size bytes of NUL-ended names) holds name. */
static int HasName(const char *names, ssize_t size, const char *name)
{
    const char *at;

    for (at = names; at < names + size; at += strlen(at) + 1)
        if (strcmp(at, name) == 0)
            return 1;
    return 0;
}

/* Gives fd's file every extended attribute of target (its ACL among them)
 * and none that target has not (one a folder's default ACL gave it): 1, or
 * 0 when one cannot be read or given. */
static int CopyAttributes(const char *target, int fd)
{
    ssize_t size = 0;
    ssize_t ownSize = 0;
    char *names = AttributeNames(target, -1, &size);
    char *own = names != NULL ? AttributeNames(NULL, fd, &ownSize) : NULL;
    const char *name;
    int ok = own != NULL;

    for (name = names; ok && name < names + size; name += strlen(name) + 1) {
        ssize_t length = 0;
        ssize_t ownLength = 0;
        char *value = AttributeValue(target, -1, name, &length);
        char *ownValue;
        if (value == NULL) {
            ok = 0;
            break;
        }
        if (fsetxattr(fd, name, value, (size_t)length, 0) != 0) {
            /* The system may have given it the same already (a security
             * label). */
            ownValue = AttributeValue(NULL, fd, name, &ownLength);
            ok = ownValue != NULL && ownLength == length &&
                 memcmp(ownValue, value, (size_t)length) == 0;
            free(ownValue);
        }
        free(value);
    }
    for (name = own; ok && name < own + ownSize; name += strlen(name) + 1)
        if (!HasName(names, size, name) && fremovexattr(fd, name) != 0)
            ok = 0;
    free(names);
    free(own);
    return ok;
}

/* Makes the new file what the replaced one is, but for its bytes and its
 * mode (set at the end, see ZBcommitOut): its owner and group, its
 * extended attributes. The owner goes first: changing it clears some
 * attributes (a file's capabilities). 0 when the saver cannot. */
static int KeepsTheFile(const ZBOUT *out, int fd)
{
    if (fchown(fd, (uid_t)out->owner, (gid_t)out->group) != 0)
        return 0;
    return CopyAttributes(out->target, fd);
}

int ZBopenOut(const char *path, ZBOUT *out)
{
    struct stat status;
    int fd;

    memset(out, 0, sizeof *out);
    if (!CopyPath(out->target, path))
        return 0;

    /* A link is followed to its final target; a dangling one is written
     * through, which makes its target. */
    if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) == NULL || !CopyPath(out->target, resolved))
            out->how = ZBOUT_IN_PLACE;
    }

    if (out->how == ZBOUT_IN_PLACE) {
        /* Decided already. */
    } else if (stat(out->target, &status) != 0) {
        out->how = errno == ENOENT ? ZBOUT_NEW : ZBOUT_IN_PLACE;
    } else if (S_ISDIR(status.st_mode)) {
        return 0;
    } else if (!S_ISREG(status.st_mode)) {
        out->how = ZBOUT_IN_PLACE;
    } else {
        char folder[ZB_TEMP_PATH_SIZE];

        /* What cannot be opened for writing is not replaced either. */
        fd = open(out->target, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return 0;
        close(fd);
        FolderOf(out->target, folder);
        if (status.st_nlink > 1 || StickyRefusesRename(folder, &status)) {
            out->how = ZBOUT_IN_PLACE;
        } else {
            out->how = ZBOUT_REPLACE;
            out->mode = (unsigned int)(status.st_mode & 07777);
            out->owner = (unsigned int)status.st_uid;
            out->group = (unsigned int)status.st_gid;
        }
    }

    if (out->how != ZBOUT_IN_PLACE) {
        out->file = OpenTemp(out);
        if (out->file != NULL && (out->how == ZBOUT_NEW || KeepsTheFile(out, fileno(out->file))))
            return 1;
        /* No file can be made beside the target (the folder is not ours to
         * write), or none that would be the same file but for its bytes
         * (an owner or an attribute the saver cannot give): it is written
         * where it stands. */
        ZBdropOut(out);
        out->unnamed = 0;
        out->how = ZBOUT_IN_PLACE;
    }
    /* Not blocking on a named pipe that nobody reads. */
    fd = open(out->target, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out->file = SysFdStream(fd, "wb");
    return out->file != NULL;
}

/* Links the unnamed file of /proc/self/fd/N source to temp. */
static int LinkTemp(const char *temp, void *context, int *again)
{
    if (linkat(AT_FDCWD, (const char *)context, AT_FDCWD, temp, AT_SYMLINK_FOLLOW) == 0)
        return 1;
    *again = errno == EEXIST;
    return 0;
}

/* Gives the unnamed file the name temp, a fresh one in its folder. */
static int NameUnnamed(ZBOUT *out, int fd)
{
    char source[64];

    snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
    return MakeNamed(out, LinkTemp, source);
}

static void SyncFolder(const char *target)
{
    char folder[ZB_TEMP_PATH_SIZE];
    int fd;

    FolderOf(target, folder);
    fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        /* Some file systems cannot sync a folder; the file is saved all
         * the same. */
        fsync(fd);
        close(fd);
    }
}

int ZBcommitOut(ZBOUT *out)
{
    int fd = fileno(out->file);
    int ok = fflush(out->file) == 0;
    int named = 0;

    if (ok && out->how == ZBOUT_REPLACE) {
        /* A crash after the rename must find the new bytes on the disk, or
         * the old file would be lost for an empty one. The owner was given
         * when the file was made; that may have cleared the set-id bits,
         * and the mode (after the ACL) keeps the group bits as they were. */
        ok = fsync(fd) == 0 && fchmod(fd, (mode_t)out->mode) == 0;
    }
    if (ok && out->how != ZBOUT_IN_PLACE && out->unnamed) {
        /* A new file takes its name directly when nobody took it meanwhile. */
        char source[64];
        snprintf(source, sizeof source, "/proc/self/fd/%d", fd);
        if (out->how == ZBOUT_NEW &&
            linkat(AT_FDCWD, source, AT_FDCWD, out->target, AT_SYMLINK_FOLLOW) == 0) {
            named = 1;
        } else {
            /* Nothing that waits between the temporary name and the rename
             * (the bytes are flushed already, the file is closed after):
             * a process killed there leaves the whole new file under the
             * temporary name. */
            ok = NameUnnamed(out, fd) && rename(out->temp, out->target) == 0;
            named = ok;
        }
    }
    if (fclose(out->file) != 0)
        ok = 0;
    out->file = NULL;
    if (ok && !named && out->how != ZBOUT_IN_PLACE)
        ok = rename(out->temp, out->target) == 0;
    if (!ok && !named && out->temp[0] != '\0')
        unlink(out->temp);
    SetPending(out, NULL);
    if (ok && out->how == ZBOUT_REPLACE)
        SyncFolder(out->target);
    return ok;
}

#endif

void ZBdropOut(ZBOUT *out)
{
    if (out->file != NULL)
        fclose(out->file);
    out->file = NULL;
    if (out->temp[0] != '\0')
        SysRemove(out->temp);
    SetPending(out, NULL);
}
