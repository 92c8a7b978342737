/* oru-convert: BIN pictures to BMP (or PNG) files from the command line.
 *
 *     oru-convert [-f bmp|png] [--png-level N] [-j N] [-q] [-o DIR] FILE...
 *
 * Each FILE is streamed (tools/stream.h): read in chunks, decoded into a
 * reused window and written as it goes, with the texts of the boxes and
 * failure titles the viewer would show printed to standard error, prefixed
 * by the file's path; each saved file gets one line "SOURCE -> TARGET" on
 * standard output. The target is named as the viewer's Quick save names
 * it: the folder (FILE's own, or DIR), FILE's base name, ".BMP" (".PNG"
 * with -f png).
 *
 * N files are converted at a time, each by a worker thread with its own
 * buffers; the main thread prints each file's lines in the order of the
 * arguments once it is done, and draws the progress line meanwhile. */
#include <windows.h>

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
#include <unistd.h>
#endif

#include "app/app.h"
#include "compat/sysfile.h"
#include "load/error.h"
#include "tools/stream.h"
#include "zb/zb.h"
#include "zb/zbfile.h"
#include "zb/zbpng.h"

#define EXIT_ALL_SAVED 0
#define EXIT_SOME_FAILED 1
#define EXIT_USAGE 2

static const char programName[] = "oru-convert";

/* The extension of the targets: ".BMP", or ".PNG" with -f png. */
static const char *saveExtension = ".BMP";
static int pngOutput;

/* Only gives DIR the shape of a file path: MakeSaveName keeps its folder. */
static const char dummyName[] = "dummy.bmp";

/* The FILE "-" is standard input; its target is named as if it were this. */
static const char stdinPath[] = "-";
static const char stdinName[] = "stdin";

/* The DIR "-" is standard output. */
static const char stdoutDir[] = "-";

static const char usageText[] =
    "usage: oru-convert [-f bmp|png] [--png-level N] [-j N] [-q] [-o DIR] FILE...\n"
    "Converts each BIN picture FILE to a BMP file named after it (cat.BIN\n"
    "becomes cat.BMP), written beside FILE or into DIR.\n"
    "\n"
    "  -f, --format FORMAT  bmp (the default) or png: cat.BIN becomes cat.PNG\n"
    "  --png-level N  PNG compression from 0 (none) to 9 (smallest, slowest);\n"
    "              the default 3 is fast, 9 for archives\n"
    "  -o DIR      write the BMP files into DIR\n"
    "  -o -        write the one FILE's BMP file to standard output\n"
    "  -j N        convert N files at a time (default: one per processor)\n"
    "  -q          no progress line\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "FILE - reads standard input; its BMP file is named stdin.BMP.\n"
    "Exit status: 0 when every file was saved, 1 when any failed,\n"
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
    MakeSaveName(target, path, saveExtension, 1, 1);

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
        fprintf(stderr, "%s: cannot write to standard output: %s\n", programName,
                strerror(errno));
    told = 1;
    return 0;
}

/* The signals that end the converter. One its caller set to be ignored
 * stays ignored, as other tools leave it: nohup's SIGHUP, a script's SIGINT
 * for a command started with "&", and SIGPIPE, after which a write into a
 * closed pipe fails with the write box. The others end the converter as
 * they would end it by default, once no temporary file is left. */
static const int stopSignals[] = {
    SIGINT, SIGTERM,
#ifndef _WIN32
    SIGHUP, SIGPIPE,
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

/* A file given, what became of it, and what is to be printed for it. */
typedef struct Job {
    const char *path;
    char *target;      /* NULL when the path is too long */
    int targetState;   /* TARGET_* */
    int after;         /* the earlier job with the same target, or -1 */
    int saved;
    char *message;     /* the failure's text, without the path; NULL: none */
    int done;
} Job;

/* What every worker shares: the jobs, the next one to take, and the lock
 * and signal of their completion. */
static Job *jobs;
static int jobCount;
static int nextJob;
static const char *outDir;
static int toStdout;
static std::mutex jobLock;
static std::condition_variable jobDone;

/* Two targets are the same file when they name one existing file, or one
 * name in one existing folder; on Windows names differ in case only. */
static std::string TargetKey(const char *target)
{
    char folder[PATH_BUFFER];
    size_t folderLength = ZBfolderLength(target);
    std::string name(target + folderLength);
    char key[96];

    memcpy(folder, target, folderLength);
    folder[folderLength] = '\0';
    if (folderLength == 0)
        strcpy(folder, ".");
    std::string whole(target);
    SysFileId id;

    SysFoldCase(&name[0], name.size());
    SysFoldCase(&whole[0], whole.size());
    if (SysPathId(target, &id)) {
        snprintf(key, sizeof key, "f%llx:%llx", (unsigned long long)id.volume,
                 (unsigned long long)id.index);
        return key;
    }
    if (SysPathId(folder, &id)) {
        snprintf(key, sizeof key, "d%llx:%llx:", (unsigned long long)id.volume,
                 (unsigned long long)id.index);
        return key + name;
    }
    return "p" + whole;
}

/* The targets and the order between jobs that share one, before any
 * conversion starts. */
static int PrepareJobs(char **paths, int count)
{
    std::unordered_map<std::string, int> lastWith;
    int i;

    jobs = (Job *)calloc((size_t)count, sizeof(Job));
    if (jobs == NULL)
        return 0;
    jobCount = count;
    for (i = 0; i < count; i++) {
        Job *job = &jobs[i];
        char target[PATH_BUFFER];

        job->path = paths[i];
        job->after = -1;
        if (strlen(job->path) >= PATH_BUFFER)
            continue;
        job->targetState = MakeTarget(target, job->path, toStdout ? NULL : outDir);
        if (toStdout)
            snprintf(target, sizeof target, "%s", stdoutDir);
        job->target = strdup(target);
        if (job->target == NULL)
            return 0;
        if (job->targetState == TARGET_OK && !toStdout) {
            std::string key = TargetKey(target);
            auto found = lastWith.find(key);
            if (found != lastWith.end())
                job->after = found->second;
            lastWith[key] = i;
        }
    }
    return 1;
}

/* Converts one file; 1 when saved, 0 with the text in message. */
static int Convert(Job *job, StreamBuffers *buffers, char *message, size_t messageSize)
{
    StreamFile file;
    int saved = 0;

    if (job->target == NULL) {
        snprintf(message, messageSize, "the path is longer than %d bytes", PATH_BUFFER - 1);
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
        else if (pngOutput)
            saved = StreamWritePng(&file, job->target, toStdout ? stdout : NULL, message,
                                   messageSize);
        else
            saved = StreamWrite(&file, job->target, toStdout ? stdout : NULL, message,
                                messageSize);
    }
    StreamEnd(&file);
    return saved;
}

/* Takes jobs in their order until none is left. A job waits for the
 * earlier one with its target, which was taken before it and waits only
 * for earlier ones still, so the lowest waiting job always runs. */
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
            if (nextJob >= jobCount)
                break;
            job = &jobs[nextJob++];
            if (job->after >= 0)
                jobDone.wait(lock, [job] { return jobs[job->after].done != 0; });
        }
        message[0] = '\0';
        saved = Convert(job, &buffers, message, sizeof message);
        {
            std::lock_guard<std::mutex> lock(jobLock);
            job->saved = saved;
            if (!saved && message[0] != '\0')
                job->message = strdup(message);
            job->done = 1;
        }
        jobDone.notify_all();
    }
    StreamFreeBuffers(&buffers);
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
 * character boundary and written over the last one. */
static void ShowProgress(int done, const char *atHand)
{
    char line[PATH_BUFFER + 64];
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                   progressStart).count();
    double rate = seconds > 0 ? (double)StreamBytesWritten() / 1e6 / seconds : 0;
    const char *end;
    size_t length;

    snprintf(line, sizeof line, "%d/%d files, %.1f MB/s, %s", done, jobCount, rate, atHand);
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
    int failed = !job->saved;

    ClearProgress();
    if (job->message != NULL)
        fprintf(stderr, "%s: %s\n", job->path, job->message);
    if (job->saved && !toStdout)
        printf("%s -> %s\n", job->path, job->target);
    if (!toStdout && !OutputWritten())
        failed = 1;
    free(job->message);
    free(job->target);
    job->message = NULL;
    job->target = NULL;
    return !failed;
}

/* Runs the jobs on threads workers and prints them as they complete; 1
 * when every file was saved. */
static int RunJobs(int threads)
{
    std::vector<std::thread> workers;
    int allSaved = 1;
    int i;

    if (threads > jobCount)
        threads = jobCount;
    if (threads <= 1) {
        /* One at a time needs no thread. */
        char message[STREAM_MESSAGE_SIZE];
        StreamBuffers buffers;
        StreamAllocBuffers(&buffers, STREAM_CHUNK, STREAM_WINDOW);
        for (i = 0; i < jobCount; i++) {
            if (progressShown)
                ShowProgress(i, jobs[i].path);
            message[0] = '\0';
            jobs[i].saved = Convert(&jobs[i], &buffers, message, sizeof message);
            if (!jobs[i].saved && message[0] != '\0')
                jobs[i].message = strdup(message);
            if (!PrintJob(&jobs[i]))
                allSaved = 0;
        }
        StreamFreeBuffers(&buffers);
        ClearProgress();
        return allSaved;
    }

    /* Drawn once before any file is done, however fast they go. */
    if (progressShown)
        ShowProgress(0, jobs[0].path);
    for (i = 0; i < threads; i++)
        workers.emplace_back(Worker);
    for (i = 0; i < jobCount; i++) {
        {
            std::unique_lock<std::mutex> lock(jobLock);
            while (!jobs[i].done) {
                if (!progressShown) {
                    jobDone.wait(lock);
                    continue;
                }
                lock.unlock();
                ShowProgress(i, jobs[i].path);
                lock.lock();
                jobDone.wait_for(lock, std::chrono::milliseconds(PROGRESS_PERIOD_MS));
            }
        }
        if (!PrintJob(&jobs[i]))
            allSaved = 0;
    }
    for (std::thread &worker : workers)
        worker.join();
    ClearProgress();
    return allSaved;
}

/* ---- Arguments ---- */

static int UsageError(const char *message, const char *argument)
{
    fprintf(stderr, "%s: %s%s\n", programName, message, argument);
    fputs(usageText, stderr);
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
            if (i + 1 < argc && strcmp(argv[i + 1], "png") == 0)
                pngOutput = 1;
            else if (i + 1 < argc && strcmp(argv[i + 1], "bmp") == 0)
                pngOutput = 0;
            else
                return UsageError("-f needs a format: bmp or png", "");
            saveExtension = pngOutput ? ".PNG" : ".BMP";
            i++;
        } else if (options && strcmp(argument, "--png-level") == 0) {
            const char *level = i + 1 < argc ? argv[i + 1] : "";
            if (level[0] < '0' || level[0] > '9' || level[1] != '\0')
                return UsageError("--png-level needs a level from 0 to 9", "");
            ZBpngLevel = level[0] - '0';
            i++;
        } else if (options && strcmp(argument, "-q") == 0) {
            quiet = 1;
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
    if (toStdout) {
        fflush(stdout);
        SysBinaryMode(stdout);
    }

    HandleStopSignals();

    if (!PrepareJobs(argv + 1, fileCount)) {
        char text[ERROR_TEXT_SIZE];
        ErrorText(text, sizeof text, ERR_MEMORY, NULL);
        fprintf(stderr, "%s: %s\n", programName, text);
        return EXIT_SOME_FAILED;
    }
    progressShown = !quiet && fileCount > 1 && SysIsTerminal(stderr);
    progressStart = std::chrono::steady_clock::now();
    allSaved = RunJobs(threads);
    free(jobs);
    return allSaved ? EXIT_ALL_SAVED : EXIT_SOME_FAILED;
}
