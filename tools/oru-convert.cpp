/* oru-convert: BIN pictures to BMP files from the command line.
 *
 *     oru-convert [-o DIR] FILE...
 *
 * Each FILE goes through the viewer's own reader and writer, on the
 * in-memory backend: the boxes and failure titles the viewer would show
 * are printed to standard error, prefixed by the file's path, and each
 * saved file gets one line "SOURCE -> TARGET" on standard output. The
 * target is named as the viewer's Quick save names it: the folder (FILE's
 * own, or DIR), FILE's base name, ".BMP". */
#include <windows.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <sys/stat.h>

#include "app/app.h"
#include "driver.h"
#include "load/load.h"
#include "zb/zb.h"
#include "zb/zbfile.h"

#define EXIT_ALL_SAVED 0
#define EXIT_SOME_FAILED 1
#define EXIT_USAGE 2

static const char programName[] = "oru-convert";

#ifdef _WIN32
#define FOLDER_SEPARATOR "\\"
#else
#define FOLDER_SEPARATOR "/"
#endif
static const char saveExtension[] = ".BMP";

/* Only gives DIR the shape of a file path: MakeSaveName keeps its folder. */
static const char dummyName[] = "dummy.bmp";

static const char usageText[] =
    "usage: oru-convert [-o DIR] FILE...\n"
    "Converts each BIN picture FILE to a BMP file named after it (cat.BIN\n"
    "becomes cat.BMP), written beside FILE or into DIR.\n"
    "\n"
    "  -o DIR      write the BMP files into DIR\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 when every file was saved, 1 when any failed,\n"
    "2 for a usage error.\n";

/* The file being converted, for the prefix of every message. */
static const char *currentPath = "";

/* The last title set while the reader runs: the reader sets one only when
 * it refuses a file. */
static char loadTitle[1024];
static int loadTitleSet;

/* ---- What the viewer would show ---- */

static void PrintBox(const DriverBox *box)
{
    fprintf(stderr, "%s: %s\n", currentPath, box->text);
}

static void KeepTitle(HWND window, const char *title)
{
    (void)window;
    snprintf(loadTitle, sizeof(loadTitle), "%s", title);
    loadTitleSet = 1;
}

/* ---- The file system's view of two paths ---- */

/* Whether writing target would replace the file at source. Two names of
 * one file (a link, a case-insensitive file system) count as the same. */
#ifdef _WIN32
/* The C library's stat has no inode numbers on Windows (they are all 0), so
 * the file system is asked for the file's volume and index instead. */
static int FileIdentity(const char *path, BY_HANDLE_FILE_INFORMATION *info)
{
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    int known;

    if (file == INVALID_HANDLE_VALUE)
        return 0;
    known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

static int SameFile(const char *source, const char *target)
{
    BY_HANDLE_FILE_INFORMATION sourceInfo, targetInfo;

    if (FileIdentity(source, &sourceInfo) && FileIdentity(target, &targetInfo))
        return sourceInfo.dwVolumeSerialNumber == targetInfo.dwVolumeSerialNumber &&
               sourceInfo.nFileIndexHigh == targetInfo.nFileIndexHigh &&
               sourceInfo.nFileIndexLow == targetInfo.nFileIndexLow;
    return lstrcmpiA(source, target) == 0;
}
#else
static int SameFile(const char *source, const char *target)
{
    struct stat sourceStat, targetStat;

    if (stat(source, &sourceStat) == 0 && stat(target, &targetStat) == 0)
        return sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino;
    return strcmp(source, target) == 0;
}
#endif

/* ---- One file ---- */

/* The target's name in target (PATH_BUFFER bytes); 0 with a message when
 * the name cannot keep the folder whole. */
static int MakeTarget(char *target, const char *path, const char *outDir)
{
    size_t folderLength;
    char start[PATH_BUFFER];

    if (outDir != NULL) {
        size_t dirLength = strlen(outDir);
        size_t separatorLength = 1;
        const char *separator = FOLDER_SEPARATOR;
        /* A folder that ends in its separator takes none more; the last byte
         * of a double-byte character is no separator, whatever its value. */
        if ((outDir[dirLength - 1] == '/' || outDir[dirLength - 1] == '\\') &&
            ZBfolderLength(outDir) == dirLength) {
            separator = "";
            separatorLength = 0;
        }
        if (dirLength + separatorLength + sizeof(dummyName) > sizeof(start)) {
            fprintf(stderr, "%s: the folder name %s is too long\n", path, outDir);
            return 0;
        }
        memcpy(start, outDir, dirLength);
        memcpy(start + dirLength, separator, separatorLength);
        memcpy(start + dirLength + separatorLength, dummyName, sizeof(dummyName));
    } else {
        snprintf(start, sizeof(start), "%s", path);
    }

    folderLength = ZBfolderLength(start);
    memcpy(target, start, sizeof(start));
    MakeSaveName(target, path, saveExtension, ZBimage.imageCount, ZBimage.imageIndex);

    /* The naming cuts a folder of more than 259 bytes; the file must not
     * land in the folder that the cut names instead. */
    if (strncmp(target, start, folderLength) != 0) {
        fprintf(stderr, "%s: the folder name is too long for the target\n", path);
        return 0;
    }
    return 1;
}

static int ConvertFile(HWND window, const char *path, const char *outDir)
{
    char target[PATH_BUFFER];

    currentPath = path;
    if (strlen(path) >= PATH_BUFFER) {
        fprintf(stderr, "%s: the path is longer than %d bytes\n", path, PATH_BUFFER - 1);
        return 0;
    }

    /* Each file is read into the record as the viewer's first picture
     * after its start: nothing of the previous file (the colour entries'
     * fourth bytes) may reach this file's output. */
    ZBfree(window, &ZBimage);
    memset(&ZBimage, 0, sizeof ZBimage);

    loadTitleSet = 0;
    if (LoadBin(window, &ZBimage, path, 1) != 1) {
        if (loadTitleSet)
            fprintf(stderr, "%s: %s\n", path, loadTitle);
        return 0;
    }

    if (!MakeTarget(target, path, outDir))
        return 0;
    if (SameFile(path, target)) {
        fprintf(stderr, "%s: not converted: the target %s is the file itself\n", path, target);
        return 0;
    }
    if (ZBsave(window, target, &ZBimage) != 1)
        return 0; /* the writer's box is printed */

    printf("%s -> %s\n", path, target);
    return 1;
}

/* ---- Standard output and signals ---- */

/* Whether the lines so far reached standard output; the first failure is
 * told once on standard error, as other tools do. */
static int OutputWritten(void)
{
    static int told;

    if (fflush(stdout) == 0 && !ferror(stdout))
        return 1;
    if (!told)
        fprintf(stderr, "%s: cannot write to standard output: %s\n", programName,
                strerror(errno));
    told = 1;
    return 0;
}

/* A save cut short by a signal leaves no temporary file behind. */
static void StopOnSignal(int signalNumber)
{
    ZBremovePendingTemp();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

static void StopCleanly(int signalNumber)
{
    signal(signalNumber, StopOnSignal);
}

/* ---- Arguments ---- */

static int UsageError(const char *message, const char *argument)
{
    fprintf(stderr, "%s: %s%s\n", programName, message, argument);
    fputs(usageText, stderr);
    return EXIT_USAGE;
}

int main(int argc, char **argv)
{
    const char *outDir = NULL;
    int fileCount = 0;
    int failed = 0;
    int options = 1;
    HWND window;
    int i;

    /* Options may stand anywhere before "--". The files are gathered at the
     * front of argv in their order. */
    for (i = 1; i < argc; i++) {
        char *argument = argv[i];
        if (options && strcmp(argument, "--") == 0) {
            options = 0;
        } else if (options && (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0)) {
            fputs(usageText, stdout);
            return EXIT_ALL_SAVED;
        } else if (options && strcmp(argument, "-o") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return UsageError("-o needs a folder", "");
            outDir = argv[++i];
        } else if (options && argument[0] == '-' && argument[1] != '\0') {
            return UsageError("unknown option ", argument);
        } else {
            argv[1 + fileCount++] = argument;
        }
    }
    if (fileCount == 0)
        return UsageError("no FILE given", "");

    window = DriverTestWindow();
    DriverSetBoxHook(PrintBox);
    DriverSetTitleHook(KeepTitle);

    StopCleanly(SIGINT);
    StopCleanly(SIGTERM);
#ifndef _WIN32
    StopCleanly(SIGHUP);
    StopCleanly(SIGPIPE);
#endif

    for (i = 1; i <= fileCount; i++) {
        if (!ConvertFile(window, argv[i], outDir))
            failed = 1;
        if (!OutputWritten())
            failed = 1;
    }

    ZBfree(window, &ZBimage);
    return failed ? EXIT_SOME_FAILED : EXIT_ALL_SAVED;
}
