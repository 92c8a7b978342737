/* The system's calls on files: see sysfile.h. */
#ifndef _WIN32
/* A file's size is taken as a 64-bit offset on 32-bit hosts as well. */
#define _FILE_OFFSET_BITS 64
#endif

#include "compat/sysfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <io.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#endif

#ifdef _WIN32

int SysWide(const char *text, wchar_t *wide, size_t count)
{
    int length =
        count > 0 && count <= 0x7FFFFFFF
            ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, (int)count)
            : 0;

    if (length > 0)
        return 1;
    if (count > 0)
        wide[0] = L'\0';
    return 0;
}

int SysUtf8(const wchar_t *wide, char *text, size_t size)
{
    int length = size > 0 && size <= 0x7FFFFFFF
                     ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, (int)size, NULL, NULL)
                     : 0;

    if (length > 0)
        return 1;
    if (size > 0)
        text[0] = '\0';
    return 0;
}

static UINT consoleWas;

static void RestoreConsole(void)
{
    SetConsoleOutputCP(consoleWas);
}

void SysStart(int *argc, char ***argv)
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    char **names = wide != NULL ? (char **)calloc((size_t)count + 1, sizeof(char *)) : NULL;
    int i;

    /* The names stay for the whole run, as the run time's do. */
    for (i = 0; names != NULL && i < count; i++) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        names[i] = size > 0 ? (char *)malloc((size_t)size) : NULL;
        if (names[i] == NULL || !SysUtf8(wide[i], names[i], (size_t)size))
            break;
    }
    if (names != NULL && i == count) {
        *argc = count;
        *argv = names;
    }
    if (wide != NULL)
        LocalFree(wide);

    /* The console shows the names as they are, not as its code page's
     * look-alikes; a file or a pipe gets the UTF-8 bytes. */
    DWORD mode;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
        GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        consoleWas = GetConsoleOutputCP();
        if (consoleWas != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            atexit(RestoreConsole);
    }
}

int SysOpenRead(const char *path)
{
    struct _stati64 status;
    wchar_t wide[SYS_WIDE_PATH];
    int fd = SysWide(path, wide, SYS_WIDE_PATH) ? _wopen(wide, _O_RDONLY | _O_BINARY) : -1;

    if (fd < 0)
        return -1;
    if (_fstati64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return -1;
    }
    return fd;
}

/* A folder cannot be opened as a file at all on Windows. */
FILE *SysOpenReadFile(const char *path)
{
    wchar_t wide[SYS_WIDE_PATH];

    return SysWide(path, wide, SYS_WIDE_PATH) ? _wfopen(wide, L"rb") : NULL;
}

int SysFileSize(FILE *file, uint64_t *size)
{
    __int64 end;

    if (_fseeki64(file, 0, SEEK_END) != 0)
        return 0;
    end = _ftelli64(file);
    if (end < 0 || _fseeki64(file, 0, SEEK_SET) != 0)
        return 0;
    *size = (uint64_t)end;
    return 1;
}

int SysFdSize(int fd, uint64_t *size)
{
    struct _stati64 status;

    if (_fstati64(fd, &status) != 0 || status.st_size < 0)
        return 0;
    *size = (uint64_t)status.st_size;
    return 1;
}

long long SysRead(int fd, void *data, size_t size)
{
    return (long long)_read(fd, data, (unsigned int)size);
}

int SysSeek(int fd, uint64_t offset)
{
    return _lseeki64(fd, (__int64)offset, SEEK_SET) >= 0;
}

void SysClose(int fd)
{
    _close(fd);
}

void SysBinaryMode(FILE *file)
{
    _setmode(_fileno(file), _O_BINARY);
}

int SysIsTerminal(FILE *file)
{
    return _isatty(_fileno(file));
}

/* Opened for no access, which a folder allows too. */
int SysPathId(const char *path, SysFileId *id)
{
    BY_HANDLE_FILE_INFORMATION info;
    wchar_t wide[SYS_WIDE_PATH];
    HANDLE file = SysWide(path, wide, SYS_WIDE_PATH)
                      ? CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL)
                      : INVALID_HANDLE_VALUE;
    int known;

    if (file == INVALID_HANDLE_VALUE)
        return 0;
    known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (known) {
        id->volume = info.dwVolumeSerialNumber;
        id->index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
        id->links = info.nNumberOfLinks;
    }
    return known;
}

int SysIsFile(int fd, const char *path, const char *target)
{
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE source = (HANDLE)_get_osfhandle(fd);
    SysFileId other;

    if (source != INVALID_HANDLE_VALUE && GetFileInformationByHandle(source, &info) &&
        SysPathId(target, &other))
        return info.dwVolumeSerialNumber == other.volume &&
               ((uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow) == other.index;
    if (path == NULL)
        return 0;
    wchar_t widePath[SYS_WIDE_PATH];
    wchar_t wideTarget[SYS_WIDE_PATH];
    return SysWide(path, widePath, SYS_WIDE_PATH) && SysWide(target, wideTarget, SYS_WIDE_PATH) &&
           lstrcmpiW(widePath, wideTarget) == 0;
}

/* Folded as UTF-16, as the file system folds; a name whose folded form is
 * longer or shorter in UTF-8 (a very few letters) keeps its other letters
 * as they are. */
void SysFoldCase(char *name, size_t length)
{
    wchar_t wide[SYS_WIDE_PATH];
    char folded[SYS_WIDE_PATH];
    int count = length < SYS_WIDE_PATH
                    ? MultiByteToWideChar(CP_UTF8, 0, name, (int)length, wide, SYS_WIDE_PATH - 1)
                    : 0;
    int back = 0;

    if (count > 0) {
        CharLowerBuffW(wide, (DWORD)count);
        back = WideCharToMultiByte(CP_UTF8, 0, wide, count, folded, sizeof folded, NULL, NULL);
    }
    if (back > 0 && (size_t)back == length) {
        memcpy(name, folded, length);
        return;
    }
    for (size_t i = 0; i < length; i++)
        if (name[i] >= 'A' && name[i] <= 'Z')
            name[i] = (char)(name[i] - 'A' + 'a');
}

/* No allocation: a signal's handler calls it. */
void SysRemove(const char *path)
{
    wchar_t wide[SYS_WIDE_PATH];

    if (SysWide(path, wide, SYS_WIDE_PATH))
        DeleteFileW(wide);
}

#else

void SysStart(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
}

int SysOpenRead(const char *path)
{
    struct stat status;
    /* Not waiting on a named pipe with no writer. */
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return -1;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

/* Only a regular file: fopen would take a folder and size it as a huge
 * file, and would wait forever on a named pipe with no writer. */
FILE *SysOpenReadFile(const char *path)
{
    return SysFdStream(SysOpenRead(path), "rb");
}

int SysFileSize(FILE *file, uint64_t *size)
{
    off_t end;

    if (fseeko(file, 0, SEEK_END) != 0)
        return 0;
    end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return 0;
    *size = (uint64_t)end;
    return 1;
}

int SysFdSize(int fd, uint64_t *size)
{
    struct stat status;

    if (fstat(fd, &status) != 0 || status.st_size < 0)
        return 0;
    *size = (uint64_t)status.st_size;
    return 1;
}

long long SysRead(int fd, void *data, size_t size)
{
    return (long long)read(fd, data, size);
}

int SysSeek(int fd, uint64_t offset)
{
    return lseek(fd, (off_t)offset, SEEK_SET) >= 0;
}

void SysClose(int fd)
{
    close(fd);
}

void SysBinaryMode(FILE *file)
{
    (void)file;
}

int SysIsTerminal(FILE *file)
{
    return isatty(fileno(file));
}

int SysPathId(const char *path, SysFileId *id)
{
    struct stat status;

    if (stat(path, &status) != 0)
        return 0;
    id->volume = (uint64_t)status.st_dev;
    id->index = (uint64_t)status.st_ino;
    id->links = (uint32_t)status.st_nlink;
    return 1;
}

/* An open file always has its numbers here, and a target whose numbers
 * cannot be had is no file. */
int SysIsFile(int fd, const char *path, const char *target)
{
    struct stat source, other;

    (void)path;
    if (fstat(fd, &source) != 0 || stat(target, &other) != 0)
        return 0;
    return source.st_dev == other.st_dev && source.st_ino == other.st_ino;
}

void SysFoldCase(char *name, size_t length)
{
    (void)name;
    (void)length;
}

void SysRemove(const char *path)
{
    unlink(path);
}

#endif

#ifdef _WIN32

/* Windows' own devices and pipes are no files the converter is given. */
int SysOpenStream(const char *path, int *regular)
{
    int fd;

    errno = 0;
    fd = SysOpenRead(path);
    if (fd < 0 && errno == 0)
        errno = ENOENT;
    *regular = 1;
    return fd;
}

#else

int SysOpenStream(const char *path, int *regular)
{
    struct stat status;
    int fd;
    int error;

    if (stat(path, &status) == 0 && S_ISFIFO(status.st_mode))
        fd = open(path, O_RDONLY | O_CLOEXEC);
    else
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    error = fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *regular = S_ISREG(status.st_mode);
    return fd;
}

#endif

FILE *SysFdStream(int fd, const char *mode)
{
    FILE *file;

    if (fd < 0)
        return NULL;
#ifdef _WIN32
    file = _fdopen(fd, mode);
#else
    file = fdopen(fd, mode);
#endif
    if (file == NULL)
        SysClose(fd);
    return file;
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
/* Whether a fault in memory marked for huge pages waits for none: where
 * the kernel's setting makes such a fault compact memory to find a huge
 * page ("always", "madvise", "defer+madvise", Debian's default is
 * "madvise"), the first fault of a fresh 72 MB buffer took up to 300 ms
 * instead of 15; with "defer" it takes a huge page only when one is free
 * and leaves the compacting to the kernel's own thread. Asked once. */
static int HugePagesCannotStall(void)
{
    static int answer = -1;
    if (answer >= 0)
        return answer;
    answer = 0;
    char setting[128] = "";
    FILE *file = fopen("/sys/kernel/mm/transparent_hugepage/defrag", "r");
    if (file != NULL) {
        if (fgets(setting, sizeof setting, file) == NULL)
            setting[0] = '\0';
        fclose(file);
    }
    answer = strstr(setting, "[defer]") != NULL || strstr(setting, "[never]") != NULL;
    return answer;
}
#endif

void SysHugePages(void *memory, size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!HugePagesCannotStall())
        return;
    const uintptr_t huge = (uintptr_t)2 << 20;
    uintptr_t start = ((uintptr_t)memory + huge - 1) & ~(huge - 1);
    uintptr_t end = ((uintptr_t)memory + size) & ~(huge - 1);
    if (end > start)
        madvise((void *)start, end - start, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)size;
#endif
}

#ifdef __linux__
/* The one file read ahead: its identity, checked when it is taken, and
 * what the thread read. */
static struct {
    pthread_t thread;
    bool started;
    int fd;
    struct stat before;
    size_t slack;
    unsigned char *data;
    size_t size;
    bool read;
} ahead;

/* Reading ahead is shared out between this many threads: the faults of a
 * fresh buffer of 72 MB take longer than GTK's start on one. */
#define AHEAD_PARTS 3

struct AheadPart {
    unsigned char *data;
    size_t from, to;
    bool read;
};

static void *ReadAheadPart(void *arg)
{
    AheadPart *part = (AheadPart *)arg;
    size_t done = part->from;
    while (done < part->to) {
        ssize_t got = pread(ahead.fd, part->data + done, part->to - done, (off_t)done);
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    part->read = done == part->to;
    return NULL;
}

static void *ReadAheadThread(void *)
{
    size_t size = (size_t)ahead.before.st_size;
    unsigned char *data = (unsigned char *)malloc(size + ahead.slack);
    bool read = data != NULL;
    if (read) {
        /* Not more than the processors the process may run on beside the
         * one GTK starts on. */
        cpu_set_t allowed;
        int processors =
            sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
        int count =
            processors - 1 < AHEAD_PARTS ? (processors > 2 ? processors - 1 : 1) : AHEAD_PARTS;
        AheadPart parts[AHEAD_PARTS];
        pthread_t helpers[AHEAD_PARTS];
        bool started[AHEAD_PARTS] = {};
        for (int i = 0; i < count; i++)
            parts[i] = {data, size / count * i, i == count - 1 ? size : size / count * (i + 1),
                        false};
        for (int i = 1; i < count; i++)
            started[i] = pthread_create(&helpers[i], NULL, ReadAheadPart, &parts[i]) == 0;
        ReadAheadPart(&parts[0]);
        for (int i = 1; i < count; i++) {
            if (started[i])
                pthread_join(helpers[i], NULL);
            else
                ReadAheadPart(&parts[i]);
        }
        for (int i = 0; i < count; i++)
            read = read && parts[i].read;
    }
    if (read) {
        ahead.data = data;
        ahead.size = size;
        ahead.read = true;
    } else {
        free(data);
    }
    close(ahead.fd);
    return NULL;
}
#endif

void SysReadAhead(const char *path)
{
#ifdef __linux__
    const size_t slack = SYS_READ_AHEAD_SLACK;
    if (ahead.started)
        return;
    int fd = SysOpenRead(path);
    if (fd < 0)
        return;
    if (fstat(fd, &ahead.before) != 0 ||
        (uint64_t)ahead.before.st_size > (uint64_t)(SIZE_MAX - slack)) {
        close(fd);
        return;
    }
    ahead.fd = fd;
    ahead.slack = slack;
    ahead.started = pthread_create(&ahead.thread, NULL, ReadAheadThread, NULL) == 0;
    if (!ahead.started)
        close(fd);
#else
    (void)path;
#endif
}

int SysTakeReadAhead(FILE *file, unsigned char **data, size_t *size)
{
#ifdef __linux__
    if (!ahead.started)
        return 0;
    pthread_join(ahead.thread, NULL);
    ahead.started = false;
    struct stat now;
    bool same = ahead.read && fstat(fileno(file), &now) == 0 && now.st_dev == ahead.before.st_dev &&
                now.st_ino == ahead.before.st_ino && now.st_size == ahead.before.st_size &&
                now.st_mtim.tv_sec == ahead.before.st_mtim.tv_sec &&
                now.st_mtim.tv_nsec == ahead.before.st_mtim.tv_nsec;
    if (!same) {
        free(ahead.data);
        ahead.data = NULL;
        return 0;
    }
    *data = ahead.data;
    *size = ahead.size;
    ahead.data = NULL;
    return 1;
#else
    (void)file;
    (void)data;
    (void)size;
    return 0;
#endif
}
