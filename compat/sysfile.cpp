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
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

#ifdef _WIN32

int SysOpenRead(const char *path)
{
    struct _stati64 status;
    int fd = _open(path, _O_RDONLY | _O_BINARY);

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
    return fopen(path, "rb");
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
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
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
    return path != NULL && lstrcmpiA(path, target) == 0;
}

void SysFoldCase(char *name, size_t length)
{
    CharLowerBuffA(name, (DWORD)length);
}

void SysRemove(const char *path)
{
    DeleteFileA(path);
}

#else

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

void SysHugePages(void *memory, size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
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
