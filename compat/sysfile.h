/* The system's calls on files and memory whose names and types differ
 * between Windows and POSIX, written once for the reader, the converter's
 * stream and the writers, so that their own code has no #if of its own.
 * Built on both platforms (with the real Windows API as well as with the
 * rest of compat/), and free of <windows.h>: the layers above include it
 * beside either. */
#ifndef ORU_COMPAT_SYSFILE_H
#define ORU_COMPAT_SYSFILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Between a folder and a name in the paths the program makes. */
#ifdef _WIN32
#define SYS_FOLDER_SEPARATOR "\\"
#else
#define SYS_FOLDER_SEPARATOR "/"
#endif

/* Names: on Windows the program carries every file name, and every text
 * made with one, as UTF-8, whatever the system's code page, and meets the
 * system through its wide calls; elsewhere a name is the file system's own
 * bytes. */

/* The program's start on the system: on Windows, argv is replaced by the
 * UTF-8 forms of the wide command line (the run time's narrow one has
 * best-fit look-alikes for what the code page lacks), and a console the
 * program writes to is told to read UTF-8 until the program ends.
 * Elsewhere nothing is done. */
void SysStart(int *argc, char ***argv);

#ifdef _WIN32
/* Room for the UTF-16 form of any path the program takes. */
#define SYS_WIDE_PATH 4096

/* The UTF-16 form of the UTF-8 text into wide (count characters): 1, or 0
 * when it is no UTF-8 or does not fit (then wide is empty). */
int SysWide(const char *text, wchar_t *wide, size_t count);

/* The UTF-8 form of wide into text (size bytes): 1, or 0 when it does not
 * fit (then text is empty). */
int SysUtf8(const wchar_t *wide, char *text, size_t size);
#endif

/* A file descriptor of the regular file at path, open for reading, or -1:
 * a folder, a named pipe or a device is no picture file, and a pipe with
 * no writer must not block. */
int SysOpenRead(const char *path);

/* The same as a binary stdio stream, or NULL. */
FILE *SysOpenReadFile(const char *path);

/* A stdio stream over fd in mode ("rb", "wb"), or NULL with fd closed; NULL
 * too for an fd below 0. */
FILE *SysFdStream(int fd, const char *mode);

/* 1 with the size of the seekable file in *size and the file back at its
 * start; 0 when it cannot be seeked (a pipe, some folders). Beyond 2 GiB
 * as well, on 32-bit hosts too. */
int SysFileSize(FILE *file, uint64_t *size);

/* 1 with the size of the open file fd in *size, 0 when it is unknown. */
int SysFdSize(int fd, uint64_t *size);

/* read(2) of up to size bytes: the count, 0 at the end, -1 with errno. */
long long SysRead(int fd, void *data, size_t size);

/* 1 with fd at offset from its start, 0 when it cannot be seeked. */
int SysSeek(int fd, uint64_t offset);

void SysClose(int fd);

/* The stream passes bytes as they are (Windows would turn line ends in
 * standard input and output); elsewhere it always does. */
void SysBinaryMode(FILE *file);

/* 1 when the stream is a terminal. */
int SysIsTerminal(FILE *file);

/* What the file system knows of a file or folder: its device or volume,
 * its number there (inode or file index) and how many names it has. The C
 * library's stat has no such numbers on Windows (they are all 0), so the
 * file system itself is asked there. */
typedef struct SysFileId {
    uint64_t volume;
    uint64_t index;
    uint32_t links;
} SysFileId;

/* 1 with the identity of the file or folder at path (a link followed),
 * without opening it for reading; 0 when it cannot be had. */
int SysPathId(const char *path, SysFileId *id);

/* 1 when the open file fd is the file at target. Where the system cannot
 * tell (Windows without the file's index), when path, the name fd was
 * opened by (NULL for none), names target, case aside. */
int SysIsFile(int fd, const char *path, const char *target);

/* A name (length bytes) in the form in which the file system takes names
 * for one: lower case on Windows, where names differ in case only; as it
 * is elsewhere. */
void SysFoldCase(char *name, size_t length);

/* Removes a file's name; safe in a signal handler. */
void SysRemove(const char *path);

/* A large buffer that is filled page by page: asks for 2 MiB pages, which
 * cost a few faults instead of thousands (a 24-bit picture of 24
 * megapixels is 18,000 pages of 4 KiB), where asking cannot make a fault
 * wait for the kernel to compact memory (Linux's defrag setting "defer" or
 * "never"). Only a hint: the memory is the same without it, and where
 * there is no such hint nothing is done. */
void SysHugePages(void *memory, size_t size);

/* Reading a file ahead, on a thread of its own, while the program starts
 * (the GTK viewer's start takes longer than reading the picture it was
 * given): SysReadAhead starts reading the regular file at path into a new
 * buffer of its size and SYS_READ_AHEAD_SLACK bytes more (not set);
 * nothing is done where there
 * are no threads, for a second file, or when the thread cannot start.
 * SysTakeReadAhead then hands that buffer over (to be freed with free)
 * with 1, *data and *size, when file is open on that same file and the
 * file has not changed; otherwise, or when the reading failed, 0, and the
 * caller reads the file itself. The buffer is handed over once. */
#define SYS_READ_AHEAD_SLACK 64
void SysReadAhead(const char *path);
int SysTakeReadAhead(FILE *file, unsigned char **data, size_t *size);

#endif
