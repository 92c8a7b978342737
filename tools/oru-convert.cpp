/* oru-convert: BIN pictures to BMP (or PNG) files from the command line.
 *
 *     oru-convert [-f bmp|png] [--png-level N] [-j N] [-n] [-q] [-r] [-o DIR] FILE...
 *
 * Each FILE is streamed (tools/stream.h): read in chunks, decoded into a
 * reused window and written as it goes, with the texts of the boxes and
 * failure titles the viewer would show printed to standard error, prefixed
 * by the file's path; each saved file gets one line "SOURCE -> TARGET" on
 * standard output. The target is named as the viewer's Quick save names
 * it: the folder (FILE's own, or DIR), FILE's base name, ".BMP" (".PNG"
 * with -f png).
 *
 * With -r a folder FILE is walked (tools/walk.h) and its tree mirrored
 * under DIR; with -n a target that exists is left as it is. A target this
 * run has saved is never written again from another input.
 *
 * N files are converted at a time, each by a worker thread with its own
 * buffers; the main thread prints each file's lines in the order of the
 * arguments once it is done, and draws the progress line meanwhile. */
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/savename.h"
#include "compat/sysfile.h"
#include "load/error.h"
#include "out/file.h"
#include "out/path.h"
#include "out/png.h"
#include "tools/stream.h"
#include "tools/walk.h"

/* A PNG file is compressed on at most this many threads (see out/png.h):
 * each takes about 2 MiB, and five keep a conversion under 16 MiB. */
#define PNG_THREADS 5

#define EXIT_ALL_SAVED 0
#define EXIT_SOME_FAILED 1
#define EXIT_USAGE 2

static const char programName[] = "oru-convert";

/* The format of the targets (-f), the table's first by default. */
static const ZBFORMAT *outputFormat = &ZBformats[0];

/* Only gives DIR the shape of a file path: MakeSaveName keeps its folder. */
static const char dummyName[] = "dummy.bmp";

/* The FILE "-" is standard input; its target is named as if it were this. */
static const char stdinPath[] = "-";
static const char stdinName[] = "stdin";

/* The DIR "-" is standard output. */
static const char stdoutDir[] = "-";

static const char usageText[] =
    "usage: oru-convert [-f bmp|png] [--png-level N] [-j N] [-n] [-q] [-r] [-o DIR] FILE...\n"
    "Converts each BIN picture FILE to a BMP file named after it (cat.BIN\n"
    "becomes cat.BMP), written beside FILE or into DIR.\n"
    "\n"
    "  -f, --format FORMAT  bmp (the default) or png: cat.BIN becomes cat.PNG\n"
    "  --png-level N  PNG compression from 0 (none) to 9 (smallest, slowest);\n"
    "              the default is 8\n"
    "  -o DIR      write the BMP files into DIR (a folder that exists)\n"
    "  -o -        write the one FILE's BMP file to standard output\n"
    "  -r, --recursive  convert the .bin files under each folder FILE, the\n"
    "              tree mirrored under DIR as DIR/FOLDER/...\n"
    "  -n, --no-clobber  leave targets that exist as they are\n"
    "  -j N        convert N files at a time (default: one per processor)\n"
    "  -q          no progress line\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "FILE - reads standard input; its BMP file is named stdin.BMP.\n"
    "Exit status: 0 when every file was saved or skipped, 1 when any failed,\n"
    "2 for a usage error.\n";

/* Why a target cannot be named. */
#define TARGET_OK 0
#define TARGET_DIR_TOO_LONG 1
#define TARGET_FOLDER_CUT 2

/* ---- One file ---- */

/* The target's name in target (PATH_BUFFER bytes); TARGET_OK, or why the
 * name cannot keep the folder whole. */
static int MakeTarget(char *target, const char *path, const char *outDir)
{
    size_t folderLength;
    char start[PATH_BUFFER];

    if (strcmp(path, stdinPath) == 0)
        path = stdinName;
    if (outDir != NULL) {
        size_t dirLength = strlen(outDir);
        size_t separatorLength = 1;
        const char *separator = SYS_FOLDER_SEPARATOR;
        /* A folder that ends in its separator takes none more; the last byte
         * of a double-byte character is no separator, whatever its value. */
        if ((outDir[dirLength - 1] == '/' || outDir[dirLength - 1] == '\\') &&
            ZBfolderLength(outDir) == dirLength) {
            separator = "";
            separatorLength = 0;
        }
        if (dirLength + separatorLength + sizeof(dummyName) > sizeof(start))
            return TARGET_DIR_TOO_LONG;
        memcpy(start, outDir, dirLength);
        memcpy(start + dirLength, separator, separatorLength);
        memcpy(start + dirLength + separatorLength, dummyName, sizeof(dummyName));
    } else {
        snprintf(start, sizeof(start), "%s", path);
    }

    folderLength = ZBfolderLength(start);
    memcpy(target, start, sizeof(start));
    /* A BIN file holds one picture. */
    MakeSaveName(target, path, outputFormat->extension, 1, 1);

    /* The naming cuts a folder of more than 259 bytes; the file must not
     * land in the folder that the cut names instead. */
    if (strncmp(target, start, folderLength) != 0)
        return TARGET_FOLDER_CUT;
    return TARGET_OK;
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
        fprintf(stderr, "%s: cannot write to standard output: %s\n", programName, strerror(errno));
    told = 1;
    return 0;
}

/* The signals that end the converter. One its caller set to be ignored
 * stays ignored, as other tools leave it: nohup's SIGHUP, a script's SIGINT
 * for a command started with "&", and SIGPIPE, after which a write into a
 * closed pipe fails with the write box. The others end the converter as
 * they would end it by default, once no temporary file is left. */
static const int stopSignals[] = {
    SIGINT,
    SIGTERM,
#ifndef _WIN32
    SIGHUP,
    SIGPIPE,
#endif
};

static int IgnoredByCaller(int signalNumber)
{
#ifdef _WIN32
    void (*was)(int) = signal(signalNumber, SIG_IGN);
    signal(signalNumber, was);
    return was == SIG_IGN;
#else
    struct sigaction was;
    return sigaction(signalNumber, NULL, &was) == 0 && was.sa_handler == SIG_IGN;
#endif
}

#ifdef _WIN32

/* Windows runs the handler of Ctrl+C on a thread of its own, which may
 * wait for the outputs' lock. */
static void StopOnSignal(int signalNumber)
{
    ZBstopOutputs();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

static void HandleStopSignals(void)
{
    for (int signalNumber : stopSignals)
        if (!IgnoredByCaller(signalNumber))
            signal(signalNumber, StopOnSignal);
}

#else

/* Every thread blocks the signals but one, which waits for them and may
 * take the outputs' lock: a handler could run while a worker makes a
 * temporary file, and miss it. */
static sigset_t stopSet;
static pthread_t stopThread;

static void *WaitForStop(void *)
{
    sigset_t one;
    int signalNumber = 0;

    while (sigwait(&stopSet, &signalNumber) != 0) {
    }
    ZBstopOutputs();
    /* Ended by the signal itself, as the caller expects. */
    signal(signalNumber, SIG_DFL);
    sigemptyset(&one);
    sigaddset(&one, signalNumber);
    raise(signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &one, NULL);
    _exit(128 + signalNumber);
}

/* SIGPIPE comes to the thread whose write found the pipe closed, which is
 * where it cannot be blocked, or the write would fail and the converter go
 * on: it is handed to the waiting thread, and the writer waits for the
 * end. */
static void ForwardPipe(int)
{
    pthread_kill(stopThread, SIGPIPE);
    for (;;)
        pause();
}

static void HandleStopSignals(void)
{
    sigset_t unblocked;
    int pipeHandled = 0;
    int handled = 0;

    sigemptyset(&stopSet);
    for (int signalNumber : stopSignals) {
        if (IgnoredByCaller(signalNumber))
            continue;
        sigaddset(&stopSet, signalNumber);
        pipeHandled |= signalNumber == SIGPIPE;
        handled++;
    }
    if (handled == 0)
        return;
    /* The waiting thread blocks them all; the others (made after this)
     * all but SIGPIPE. */
    pthread_sigmask(SIG_BLOCK, &stopSet, NULL);
    if (pthread_create(&stopThread, NULL, WaitForStop, NULL) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &stopSet, NULL);
        return;
    }
    pthread_detach(stopThread);
    if (pipeHandled) {
        struct sigaction forward;
        memset(&forward, 0, sizeof forward);
        forward.sa_handler = ForwardPipe;
        sigfillset(&forward.sa_mask);
        sigaction(SIGPIPE, &forward, NULL);
        sigemptyset(&unblocked);
        sigaddset(&unblocked, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &unblocked, NULL);
    }
}

#endif

/* ---- Many files ---- */

/* The jobs are made from the arguments in their order as workers take
 * them, a folder among them walked with -r, so that a walk of millions of
 * files is never listed whole: at most JOB_RING jobs are under way or
 * waiting to be printed at a time. */
#define JOB_RING 1024

/* The jobs that share a target, in the order they were made: each waits
 * for the one before it, and once one has saved the target the later ones
 * are refused, as cp refuses to write over a file it has just made. */
typedef struct TargetUse {
    int issued;            /* jobs made with the target */
    int finished;          /* of those, done */
    std::string savedFrom; /* the input whose picture the target holds, or "" */
} TargetUse;

/* A file given or found, what became of it, and what is to be printed. */
typedef struct Job {
    char *path;
    char *target;    /* NULL when the path is too long */
    int targetState; /* TARGET_* */
    TargetUse *use;  /* NULL when its target is not remembered */
    int ticket;      /* its place among the jobs of use */
    int walked;      /* found in a walk */
    int saved;
    int skipped;   /* -n: the target exists */
    char *message; /* the failure's text, without the path; NULL: none */
    int done;
} Job;

/* What every worker shares, under jobLock: where the jobs come from, the
 * ring of jobs from the first not yet printed on, and the targets
 * remembered. */
static char **arguments;
static int argumentCount;
static int nextArgument;
static int recursive;
static int noClobber;
static Walk walk;
static int walking;
static int rememberWalked; /* arguments share a tree: walked targets are remembered too */
static Job ring[JOB_RING];
static long long jobsMade;
static long long jobsPrinted;
static int inputsEnded;
static std::unordered_map<std::string, TargetUse> targetUses;
static const char *outDir;
static int toStdout;
static std::mutex jobLock;
static std::condition_variable jobDone;
static std::condition_variable jobSpace;

/* The progress line's count of files, and of the targets left as they
 * were. */
static std::atomic<long long> filesCounted;
static std::atomic<int> countingDone;
static long long skippedCount;

static void OutOfMemory(void)
{
    char text[ERROR_TEXT_SIZE];
    ErrorText(text, sizeof text, ERR_MEMORY, NULL);
    fprintf(stderr, "%s: %s\n", programName, text);
    exit(EXIT_SOME_FAILED);
}

static char *Copy(const char *text)
{
    char *copy = strdup(text);
    if (copy == NULL)
        OutOfMemory();
    return copy;
}

/* Two targets are the same file when they name one name in one existing
 * folder; on Windows names differ in case only. Asked when a job is made,
 * which may be after an earlier job has made the target. */
static std::string TargetKey(const char *target)
{
    char folder[PATH_BUFFER];
    size_t folderLength = ZBfolderLength(target);
    std::string name(target + folderLength);
    std::string whole(target);
    char key[96];
    SysFileId id;

    memcpy(folder, target, folderLength);
    folder[folderLength] = '\0';
    if (folderLength == 0)
        strcpy(folder, ".");
    SysFoldCase(&name[0], name.size());
    SysFoldCase(&whole[0], whole.size());
    if (SysPathId(folder, &id)) {
        snprintf(key, sizeof key, "d%llx:%llx:", (unsigned long long)id.volume,
                 (unsigned long long)id.index);
        return key + name;
    }
    return "p" + whole;
}

/* The job's target, into folder (NULL: beside the file), remembered when
 * remember is 1. */
static void PrepareTarget(Job *job, const char *folder, int remember)
{
    char target[PATH_BUFFER];

    if (strlen(job->path) >= PATH_BUFFER)
        return;
    job->targetState = MakeTarget(target, job->path, toStdout ? NULL : folder);
    if (toStdout)
        snprintf(target, sizeof target, "%s", stdoutDir);
    job->target = Copy(target);
    if (remember && job->targetState == TARGET_OK && !toStdout) {
        TargetUse &use = targetUses[TargetKey(target)];
        job->use = &use;
        job->ticket = use.issued++;
    }
}

/* The next job into job, under jobLock: 1, or 0 when every argument has
 * been taken. */
static int MakeJob(Job *job)
{
    char path[PATH_BUFFER];
    char outFolder[PATH_BUFFER];
    char message[STREAM_MESSAGE_SIZE];

    memset(job, 0, sizeof *job);
    for (;;) {
        const char *argument;
        if (walking) {
            int found = WalkNext(&walk, path, outFolder, message, sizeof message);
            if (found == WALK_END) {
                WalkEnd(&walk);
                walking = 0;
                continue;
            }
            job->path = Copy(path);
            job->walked = 1;
            if (found == WALK_FAILED)
                job->message = Copy(message);
            else
                PrepareTarget(job, outDir != NULL ? outFolder : NULL, rememberWalked);
            return 1;
        }
        if (nextArgument >= argumentCount)
            return 0;
        argument = arguments[nextArgument++];
        if (recursive && strcmp(argument, stdinPath) != 0 && WalkIsFolder(argument)) {
            WalkStart(&walk, argument, outDir);
            walking = 1;
            continue;
        }
        job->path = Copy(argument);
        PrepareTarget(job, outDir, 1);
        return 1;
    }
}

/* Whether a target exists, a link that points nowhere included. */
static int TargetExists(const char *target)
{
#ifdef _WIN32
    wchar_t wide[SYS_WIDE_PATH];
    return SysWide(target, wide, SYS_WIDE_PATH) &&
           GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat status;
    return lstat(target, &status) == 0;
#endif
}

/* In a walk, x.BIN and x.bin in one folder make one target, x.BMP: the
 * first of the names in the order ".BIN", ".bin", then the others as they
 * sort is converted, and the others are refused naming it. Asked of the
 * folder, not remembered, so that the walk's memory stays flat. Where
 * names differ in case only (Windows, as a rule) the other spellings name
 * the file itself, which is no twin. 1 with the earlier one's path in
 * earlier. */
static int EarlierTwin(const char *path, char *earlier)
{
    static const char *const order[] = {".BIN", ".bin", ".BIn", ".BiN",
                                        ".Bin", ".bIN", ".bIn", ".biN"};
    size_t length = strlen(path);
    const char *extension = path + length - 4;
    SysFileId self, other;
    int i;

    if (!SysPathId(path, &self))
        return 0;
    for (i = 0; i < 8 && strcmp(order[i], extension) != 0; i++) {
        memcpy(earlier, path, length - 4);
        memcpy(earlier + length - 4, order[i], 5);
        if (SysPathId(earlier, &other) && !WalkIsFolder(earlier) &&
            (other.volume != self.volume || other.index != self.index))
            return 1;
    }
    return 0;
}

/* Converts one file; 1 when saved, 0 with the text in message (none when
 * it is skipped). */
static int Convert(Job *job, StreamBuffers *buffers, char *message, size_t messageSize)
{
    StreamFile file;
    char earlier[PATH_BUFFER];
    int saved = 0;

    if (job->message != NULL) {
        snprintf(message, messageSize, "%s", job->message);
        return 0;
    }
    if (job->target == NULL) {
        snprintf(message, messageSize, "the path is longer than %d bytes", PATH_BUFFER - 1);
        return 0;
    }
    if (job->use != NULL && !job->use->savedFrom.empty()) {
        snprintf(message, messageSize, "not converted: %s was just made from %s", job->target,
                 job->use->savedFrom.c_str());
        return 0;
    }
    if (job->walked && EarlierTwin(job->path, earlier)) {
        snprintf(message, messageSize, "not converted: %s is made from %s", job->target, earlier);
        return 0;
    }
    if (noClobber && !toStdout && job->targetState == TARGET_OK && TargetExists(job->target)) {
        job->skipped = 1;
        return 0;
    }
    if (buffers->chunk == NULL) {
        ErrorText(message, messageSize, ERR_MEMORY, NULL);
        return 0;
    }
    if (StreamBegin(&file, job->path, buffers, message, messageSize)) {
        if (job->targetState == TARGET_DIR_TOO_LONG)
            snprintf(message, messageSize, "the folder name %s is too long", outDir);
        else if (job->targetState == TARGET_FOLDER_CUT)
            snprintf(message, messageSize, "the folder name is too long for the target");
        else if (!toStdout && StreamIsFile(&file, job->target))
            snprintf(message, messageSize, "not converted: the target %s is the file itself",
                     job->target);
        else
            saved = StreamWrite(&file, outputFormat, job->target, toStdout ? stdout : NULL, message,
                                messageSize);
    }
    StreamEnd(&file);
    return saved;
}

/* What a converted job leaves for the printing and for the later jobs
 * with its target; under jobLock. */
static void Finish(Job *job, int saved, const char *message)
{
    job->saved = saved;
    if (!saved && message[0] != '\0')
        job->message = job->message != NULL ? job->message : Copy(message);
    if (job->use != NULL) {
        if (saved && job->use->savedFrom.empty())
            job->use->savedFrom = job->path;
        job->use->finished++;
    }
    job->done = 1;
}

/* Takes the next job, waiting for room in the ring and for the earlier
 * jobs with its target (which were taken before it and wait only for
 * earlier ones still, so the lowest waiting job always runs). NULL when
 * none is left. */
static Job *TakeJob(std::unique_lock<std::mutex> &lock)
{
    Job *job;

    jobSpace.wait(lock, [] { return inputsEnded || jobsMade - jobsPrinted < JOB_RING; });
    if (inputsEnded)
        return NULL;
    job = &ring[jobsMade % JOB_RING];
    if (!MakeJob(job)) {
        inputsEnded = 1;
        jobDone.notify_all();
        jobSpace.notify_all();
        return NULL;
    }
    jobsMade++;
    if (job->use != NULL)
        jobDone.wait(lock, [job] { return job->use->finished == job->ticket; });
    return job;
}

static void Worker(void)
{
    char message[STREAM_MESSAGE_SIZE];
    StreamBuffers buffers;

    /* Without buffers each file fails with the memory box. */
    StreamAllocBuffers(&buffers, STREAM_CHUNK, STREAM_WINDOW);
    for (;;) {
        Job *job;
        int saved;
        {
            std::unique_lock<std::mutex> lock(jobLock);
            job = TakeJob(lock);
            if (job == NULL)
                break;
        }
        message[0] = '\0';
        saved = Convert(job, &buffers, message, sizeof message);
        {
            std::lock_guard<std::mutex> lock(jobLock);
            Finish(job, saved, message);
        }
        jobDone.notify_all();
    }
    StreamFreeBuffers(&buffers);
}

/* Counts the files of the whole run for the progress line, walking the
 * folders as the jobs will, on a thread of its own. */
static void CountFiles(void)
{
    Walk *counting = (Walk *)malloc(sizeof *counting);
    char path[PATH_BUFFER];
    char message[STREAM_MESSAGE_SIZE];
    int i;

    for (i = 0; i < argumentCount && counting != NULL; i++) {
        if (!(strcmp(arguments[i], stdinPath) != 0 && WalkIsFolder(arguments[i]))) {
            filesCounted++;
            continue;
        }
        WalkStart(counting, arguments[i], NULL);
        while (WalkNext(counting, path, path, message, sizeof message) != WALK_END)
            filesCounted++;
        WalkEnd(counting);
    }
    free(counting);
    countingDone = 1;
}

/* An absolute form of path for comparing trees: its real path when it
 * exists, with a closing separator. */
static std::string TreeName(const char *path)
{
    char full[PATH_BUFFER * 4];
    std::string name;

#ifdef _WIN32
    wchar_t wide[SYS_WIDE_PATH], wideFull[SYS_WIDE_PATH];
    if (!SysWide(path, wide, SYS_WIDE_PATH) || _wfullpath(wideFull, wide, SYS_WIDE_PATH) == NULL ||
        !SysUtf8(wideFull, full, sizeof full))
        snprintf(full, sizeof full, "%s", path);
    name = full;
    SysFoldCase(&name[0], name.size());
#else
    if (realpath(path, full) == NULL)
        snprintf(full, sizeof full, "%s", path);
    name = full;
#endif
    if (name.empty() || (name.back() != '/' && name.back() != '\\'))
        name += SYS_FOLDER_SEPARATOR;
    return name;
}

/* Where an argument's targets go: the folder a file's target is in, or the
 * tree a folder is mirrored to (the folder itself without -o). */
static std::string TargetTree(const char *argument, int folder)
{
    if (folder && outDir != NULL) {
        Walk *mirror = (Walk *)malloc(sizeof *mirror);
        std::string tree;
        if (mirror == NULL)
            OutOfMemory();
        WalkStart(mirror, argument, outDir);
        tree = TreeName(mirror->out);
        free(mirror);
        return tree;
    }
    if (folder)
        return TreeName(argument);
    if (outDir != NULL)
        return TreeName(outDir);
    std::string file(argument);
    size_t folderLength = ZBfolderLength(argument);
    return TreeName(folderLength == 0 ? "." : file.substr(0, folderLength).c_str());
}

/* Whether a walked folder's targets may meet another argument's: then the
 * walks' targets are remembered as the files' are (which costs memory
 * with their number); otherwise no two walked files in different folders
 * can have one target. */
static int TreesMeet(void)
{
    std::vector<std::string> trees;
    std::vector<int> folders;
    int i, j;

    for (i = 0; i < argumentCount; i++) {
        int folder = strcmp(arguments[i], stdinPath) != 0 && WalkIsFolder(arguments[i]);
        folders.push_back(folder);
        trees.push_back(TargetTree(arguments[i], folder));
    }
    for (i = 0; i < argumentCount; i++) {
        if (!folders[i])
            continue;
        for (j = 0; j < argumentCount; j++) {
            const std::string &other = trees[j];
            if (j == i)
                continue;
            if (other.compare(0, trees[i].size(), trees[i]) == 0 ||
                (folders[j] && trees[i].compare(0, other.size(), other) == 0))
                return 1;
        }
    }
    return 0;
}

/* ---- The progress line ---- */

#define PROGRESS_WIDTH 79
#define PROGRESS_PERIOD_MS 250

static int progressShown;
static size_t progressLength;
static std::chrono::steady_clock::time_point progressStart;

static void ClearProgress(void)
{
    if (progressLength > 0)
        fprintf(stderr, "\r%*s\r", (int)progressLength, "");
    progressLength = 0;
}

/* "done/total files, rate, the file at hand", cut to a terminal's line on a
 * character boundary and written over the last one; the total has a "+"
 * while the walk is still being counted. */
static void ShowProgress(long long done, const char *atHand)
{
    char line[PATH_BUFFER + 96];
    char skipped[40] = "";
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - progressStart).count();
    double rate = seconds > 0 ? (double)StreamBytesWritten() / 1e6 / seconds : 0;
    long long total = filesCounted.load();
    const char *end;
    size_t length;

    if (skippedCount > 0)
        snprintf(skipped, sizeof skipped, ", %lld skipped", skippedCount);
    if (total < done)
        total = done;
    snprintf(line, sizeof line, "%lld/%lld%s files%s, %.1f MB/s, %s", done, total,
             countingDone ? "" : "+", skipped, rate, atHand);
    end = line;
    while (*end != '\0') {
        const char *next = ZBnextChar(end);
        if (next <= end || (size_t)(next - line) > PROGRESS_WIDTH)
            break;
        end = next;
    }
    length = (size_t)(end - line);
    fprintf(stderr, "\r%.*s", (int)length, line);
    if (length < progressLength)
        fprintf(stderr, "%*s\r%.*s", (int)(progressLength - length), "", (int)length, line);
    fflush(stderr);
    progressLength = length;
}

/* ---- Printing in the order of the arguments ---- */

static int PrintJob(Job *job)
{
    int failed = !job->saved && !job->skipped;

    ClearProgress();
    if (job->message != NULL) {
        /* The viewer's texts of a failed open end in a blank. */
        size_t length = strlen(job->message);
        while (length > 0 && job->message[length - 1] == ' ')
            length--;
        fprintf(stderr, "%s: %.*s\n", job->path, (int)length, job->message);
    }
    if (job->saved && !toStdout)
        printf("%s -> %s\n", job->path, job->target);
    if (job->skipped)
        skippedCount++;
    if (!toStdout && !OutputWritten())
        failed = 1;
    free(job->message);
    free(job->target);
    free(job->path);
    job->message = NULL;
    job->target = NULL;
    job->path = NULL;
    return !failed;
}

/* Runs the jobs on threads workers and prints them as they complete; 1
 * when every file was saved or skipped. */
static int RunJobs(int threads)
{
    std::vector<std::thread> workers;
    int allSaved = 1;
    int i;

    if (threads <= 1) {
        /* One at a time needs no thread. */
        char message[STREAM_MESSAGE_SIZE];
        StreamBuffers buffers;
        Job *job = &ring[0];
        StreamAllocBuffers(&buffers, STREAM_CHUNK, STREAM_WINDOW);
        while (MakeJob(job)) {
            if (progressShown)
                ShowProgress(jobsPrinted, job->path);
            message[0] = '\0';
            Finish(job, Convert(job, &buffers, message, sizeof message), message);
            if (!PrintJob(job))
                allSaved = 0;
            jobsPrinted++;
        }
        StreamFreeBuffers(&buffers);
        ClearProgress();
        return allSaved;
    }

    /* Drawn once before any file is done, however fast they go. */
    if (progressShown)
        ShowProgress(0, "");
    for (i = 0; i < threads; i++)
        workers.emplace_back(Worker);
    for (;;) {
        Job *job = &ring[jobsPrinted % JOB_RING];
        {
            std::unique_lock<std::mutex> lock(jobLock);
            while (!(jobsPrinted < jobsMade && job->done)) {
                if (inputsEnded && jobsPrinted == jobsMade)
                    break;
                if (!progressShown) {
                    jobDone.wait(lock);
                    continue;
                }
                std::string atHand = jobsPrinted < jobsMade ? job->path : "";
                lock.unlock();
                ShowProgress(jobsPrinted, atHand.c_str());
                lock.lock();
                jobDone.wait_for(lock, std::chrono::milliseconds(PROGRESS_PERIOD_MS));
            }
            if (jobsPrinted == jobsMade)
                break;
        }
        if (!PrintJob(job))
            allSaved = 0;
        {
            std::lock_guard<std::mutex> lock(jobLock);
            jobsPrinted++;
        }
        jobSpace.notify_all();
    }
    for (std::thread &worker : workers)
        worker.join();
    ClearProgress();
    return allSaved;
}

/* ---- Arguments ---- */

/* One line, and where the rest is, as GNU tools say it. */
static int UsageError(const char *message, const char *argument)
{
    fprintf(stderr, "%s: %s%s\n", programName, message, argument);
    fprintf(stderr, "Try '%s --help' for more information.\n", programName);
    return EXIT_USAGE;
}

/* A count of files at a time: 1 with *count, 0 when text is none. */
static int ParseCount(const char *text, int *count)
{
    char *end;
    long value;

    errno = 0;
    value = strtol(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value < 1)
        return 0;
    /* The writer keeps one temporary name per output under way. */
    *count = value > ZB_PENDING_SLOTS ? ZB_PENDING_SLOTS : (int)value;
    return 1;
}

static int Processors(void)
{
    unsigned int count = std::thread::hardware_concurrency();

    if (count == 0)
        return 1;
    return count > ZB_PENDING_SLOTS ? ZB_PENDING_SLOTS : (int)count;
}

int main(int argc, char **argv)
{
    int threads = Processors();
    int quiet = 0;
    int fileCount = 0;
    int stdinCount = 0;
    int options = 1;
    int allSaved;
    int i;

    SysStart(&argc, &argv);
    /* Options may stand anywhere before "--". The files are gathered at the
     * front of argv in their order. */
    for (i = 1; i < argc; i++) {
        char *argument = argv[i];
        if (options && strcmp(argument, "--") == 0) {
            options = 0;
        } else if (options && (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0)) {
            fputs(usageText, stdout);
            return EXIT_ALL_SAVED;
        } else if (options && strcmp(argument, "--version") == 0) {
            printf("oru-convert %s\n", ORU_VERSION);
            return EXIT_ALL_SAVED;
        } else if (options && strcmp(argument, "-o") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return UsageError("-o needs a folder", "");
            outDir = argv[++i];
        } else if (options && strcmp(argument, "-j") == 0) {
            if (i + 1 >= argc || !ParseCount(argv[i + 1], &threads))
                return UsageError("-j needs a number of files of 1 or more", "");
            i++;
        } else if (options && (strcmp(argument, "-f") == 0 || strcmp(argument, "--format") == 0)) {
            const ZBFORMAT *format = i + 1 < argc ? ZBformatByName(argv[i + 1]) : NULL;
            if (format == NULL)
                return UsageError("-f needs a format: bmp or png", "");
            outputFormat = format;
            i++;
        } else if (options && strcmp(argument, "--png-level") == 0) {
            const char *level = i + 1 < argc ? argv[i + 1] : "";
            if (level[0] < '0' || level[0] > '9' || level[1] != '\0')
                return UsageError("--png-level needs a level from 0 to 9", "");
            ZBpngLevel = level[0] - '0';
            i++;
        } else if (options && strcmp(argument, "-q") == 0) {
            quiet = 1;
        } else if (options &&
                   (strcmp(argument, "-r") == 0 || strcmp(argument, "--recursive") == 0)) {
            recursive = 1;
        } else if (options &&
                   (strcmp(argument, "-n") == 0 || strcmp(argument, "--no-clobber") == 0)) {
            noClobber = 1;
        } else if (options && argument[0] == '-' && argument[1] != '\0') {
            return UsageError("unknown option ", argument);
        } else {
            if (strcmp(argument, stdinPath) == 0)
                stdinCount++;
            argv[1 + fileCount++] = argument;
        }
    }
    if (fileCount == 0)
        return UsageError("no FILE given", "");
    if (stdinCount > 1)
        return UsageError("standard input can be read once: - is given more than once", "");
    toStdout = outDir != NULL && strcmp(outDir, stdoutDir) == 0;
    if (toStdout && fileCount > 1)
        return UsageError("-o - takes one FILE", "");
    if (toStdout && recursive)
        return UsageError("-o - takes one FILE, not the files of -r", "");
    if (outDir != NULL && !toStdout && strlen(outDir) < PATH_BUFFER && !WalkIsFolder(outDir)) {
        fprintf(stderr, "%s: the folder %s given to -o %s\n", programName, outDir,
                TargetExists(outDir) ? "is no folder" : "does not exist");
        return EXIT_SOME_FAILED;
    }
    if (toStdout) {
        fflush(stdout);
        SysBinaryMode(stdout);
    }

    HandleStopSignals();

    arguments = argv + 1;
    argumentCount = fileCount;
    if (!recursive && threads > fileCount)
        threads = fileCount;
    /* Processors that no file at a time takes compress a PNG file's
     * pieces: all of them for one file. */
    ZBpngThreads = Processors() / threads;
    if (ZBpngThreads > PNG_THREADS)
        ZBpngThreads = PNG_THREADS;
    if (ZBpngThreads < 1)
        ZBpngThreads = 1;
    rememberWalked = recursive && TreesMeet();
    progressShown = !quiet && (fileCount > 1 || recursive) && SysIsTerminal(stderr);
    progressStart = std::chrono::steady_clock::now();
    if (progressShown && recursive) {
        std::thread(CountFiles).detach();
    } else {
        filesCounted = fileCount;
        countingDone = 1;
    }
    allSaved = RunJobs(threads);
    if (skippedCount > 0 && !quiet)
        fprintf(stderr, "%s: %lld skipped: their targets exist\n", programName, skippedCount);
    return allSaved ? EXIT_ALL_SAVED : EXIT_SOME_FAILED;
}
