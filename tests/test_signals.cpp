// The converter and signals, as Unix tools take them: a signal its caller
// set to be ignored stays ignored (nohup, a script's "cmd &", SIGPIPE
// ignored: the write fails with the write box), and a SIGINT or SIGTERM in
// the middle of many files at once leaves no temporary file, whether the
// files are made unnamed (O_TMPFILE) or under a temporary name, which the
// converter takes where /proc is not there to name an unnamed file.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testkit.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORU_SANITIZED 1
#endif

namespace {

const int kCannotRun = 125;

// The sanitizers' run time in the converter reads /proc as it starts.
const char kSanitizedNeedsProc[] = "the sanitizers' run time of the converter needs /proc";

struct Start {
    std::vector<std::string> args;
    int ignored = 0;       // a signal the caller sets to be ignored, or 0
    int in = -1;           // standard input, or -1 for /dev/null
    int out = -1;          // standard output, or -1 for /dev/null
    int err = -1;          // standard error, or -1 for /dev/null
    bool hideProc = false; // no /proc: the converter takes temporary names
};

// Writes "uid uid 1" style maps, so that the user stays who they are
// inside a user namespace.
bool WriteMap(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
    if (fd >= 0)
        close(fd);
    return ok;
}

// In the child: a mount namespace of its own (and a user namespace where
// the tests do not run as root) with an empty file system over /proc.
bool HideProc()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        WriteMap("/proc/self/setgroups", "deny");
        std::string users = std::to_string(uid) + " " + std::to_string(uid) + " 1";
        std::string groups = std::to_string(gid) + " " + std::to_string(gid) + " 1";
        if (!WriteMap("/proc/self/uid_map", users) || !WriteMap("/proc/self/gid_map", groups))
            return false;
    }
    return mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) == 0 &&
           mount("none", "/proc", "tmpfs", 0, NULL) == 0 && access("/proc/self/fd", X_OK) != 0;
}

// Starts the converter; its pid, or -1 when there is none to run.
pid_t StartConverter(const Start &start)
{
    const char *program = getenv("ORU_CONVERT");
    if (program == NULL)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(start.in >= 0 ? start.in : null, 0);
        dup2(start.out >= 0 ? start.out : null, 1);
        dup2(start.err >= 0 ? start.err : null, 2);
        for (int fd = 3; fd < 256; fd++)
            close(fd);
        // What the test itself ignores or blocks is not what a caller gives.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            signal(number, number == start.ignored ? SIG_IGN : SIG_DFL);
        if (start.hideProc && !HideProc())
            _exit(kCannotRun);
        std::vector<char *> argv;
        argv.push_back((char *)program);
        for (const std::string &arg : start.args)
            argv.push_back((char *)arg.c_str());
        argv.push_back(NULL);
        execv(program, argv.data());
        _exit(127);
    }
    return child;
}

int Wait(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

void Sleep(long us)
{
    struct timespec wait = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&wait, NULL);
}

long Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

std::string Describe(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "?";
}

// A 24-bit picture of about 3 MB, plainly stored.
Bytes Picture24()
{
    const int width = 1000, height = 1000;
    Bytes raw(RowSize(width, 24) * height);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)(i * 13 + 5);
    return MakeBin(width, height, 24, raw);
}

// ---- Ignored signals stay ignored ----

class IgnoredSignal : public testing::TestWithParam<int> {};

TEST_P(IgnoredSignal, DoesNotStopTheConversion)
{
    int number = GetParam();
    TempDir dir;
    Bytes bin = Picture24();
    Bytes reference;
    std::string whole = WriteFile(dir.File("whole.BIN"), bin);
    Start plain;
    plain.args = {whole};
    ASSERT_EQ(Describe(Wait(StartConverter(plain))), "exit 0");
    ASSERT_TRUE(ReadFile(dir.File("whole.BMP"), &reference));

    // The picture comes through a pipe: once the converter has taken its
    // start it is reading, its signals set up; then the signal comes.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Start start;
    start.args = {"-", "-o", dir.path};
    start.ignored = number;
    start.in = fds[0];
    pid_t child = StartConverter(start);
    close(fds[0]);
    ASSERT_GT(child, 0);
    const size_t first = 4096;
    ASSERT_EQ(write(fds[1], bin.data(), first), (ssize_t)first);
    int queued = 1;
    for (long start = Now(); queued > 0 && Now() - start < 10000000; Sleep(1000))
        ASSERT_EQ(ioctl(fds[1], FIONREAD, &queued), 0);
    ASSERT_EQ(queued, 0) << "the converter did not read its input";
    kill(child, number);
    Sleep(20000);
    signal(SIGPIPE, SIG_IGN);
    size_t at = first;
    while (at < bin.size()) {
        ssize_t put = write(fds[1], bin.data() + at, bin.size() - at);
        if (put <= 0)
            break;
        at += (size_t)put;
    }
    close(fds[1]);
    signal(SIGPIPE, SIG_DFL);

    EXPECT_EQ(Describe(Wait(child)), "exit 0");
    Bytes saved;
    EXPECT_TRUE(ReadFile(dir.File("stdin.BMP"), &saved) && saved == reference)
        << "stdin.BMP is not the whole picture";
}

INSTANTIATE_TEST_SUITE_P(Caller, IgnoredSignal, testing::Values(SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGHUP
                                                    ? "HangupUnderNohup"
                                                    : "InterruptInAScriptsBackground");
                         });

// Reads 100 bytes of the converter's standard output and closes the pipe;
// returns how the converter ended and what it wrote on standard error.
std::string CutPipe(bool ignorePipe, std::string *errText)
{
    TempDir dir;
    std::string in = WriteFile(dir.File("big.BIN"), Picture24());
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return "no pipe";
    Start start;
    start.args = {in, "-o", "-"};
    start.ignored = ignorePipe ? SIGPIPE : 0;
    start.out = out[1];
    start.err = err[1];
    pid_t child = StartConverter(start);
    close(out[1]);
    close(err[1]);
    if (child < 0)
        return "no converter";
    char head[100];
    size_t got = 0;
    while (got < sizeof head) {
        ssize_t n = read(out[0], head + got, sizeof head - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(out[0]);
    char chunk[512];
    ssize_t n;
    while ((n = read(err[0], chunk, sizeof chunk)) > 0)
        errText->append(chunk, (size_t)n);
    close(err[0]);
    return Describe(Wait(child));
}

TEST(Pipe, IgnoredSigpipeGivesTheWriteBoxAndExitStatusOne)
{
    std::string err;
    EXPECT_EQ(CutPipe(true, &err), "exit 1");
    EXPECT_NE(err.find(": File Write Error : at write file [-]"), std::string::npos) << err;
}

TEST(Pipe, SigpipeLeftAloneEndsTheConverterSilently)
{
    std::string err;
    EXPECT_EQ(CutPipe(false, &err), "killed by " + std::string(strsignal(SIGPIPE)));
    EXPECT_EQ(err, "");
}

// ---- Stopped in the middle of many files ----

const int kFiles = 200;

// Whether the converter, with /proc hidden or not, makes a new file under
// a temporary name: the folder sees "~oru" names created. "" or why the
// question cannot be asked.
std::string MakesTemporaryNames(bool hideProc, bool *seen)
{
    TempDir dir;
    std::string in = WriteFile(dir.File("a.BIN"), Picture8(3));
    std::string out = dir.File("out");
    mkdir(out.c_str(), 0755);
    int watch = inotify_init1(IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, out.c_str(), IN_CREATE | IN_MOVED_FROM) < 0)
        return "no inotify";
#ifdef ORU_SANITIZED
    if (hideProc)
        return kSanitizedNeedsProc;
#endif
    Start start;
    start.args = {in, "-o", out};
    start.hideProc = hideProc;
    int status = Wait(StartConverter(start));
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotRun)
        return "cannot hide /proc from the converter (no mount namespace)";
    if (status != 0)
        return "the converter: " + Describe(status);
    *seen = false;
    char events[4096];
    ssize_t length;
    while ((length = read(watch, events, sizeof events)) > 0)
        for (char *at = events; at < events + length;) {
            struct inotify_event *event = (struct inotify_event *)at;
            if (event->len > 0 && strncmp(event->name, "~oru", 4) == 0)
                *seen = true;
            at += sizeof *event + event->len;
        }
    close(watch);
    return "";
}

TEST(Stop, HidingProcMakesTheConverterTakeTemporaryNames)
{
    bool seen = true;
    ASSERT_EQ(MakesTemporaryNames(false, &seen), "");
    EXPECT_FALSE(seen) << "a new file got a temporary name where O_TMPFILE was at hand";
    std::string why = MakesTemporaryNames(true, &seen);
    if (why.rfind("cannot hide", 0) == 0 || why == kSanitizedNeedsProc)
        GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    EXPECT_TRUE(seen) << "no temporary name without /proc";
}

struct StopCase {
    int signal;
    bool hideProc;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << strsignal(c.signal) << (c.hideProc ? ", temporary names" : ", unnamed");
}

class StopTest : public testing::TestWithParam<StopCase> {};

std::vector<std::string> Leftovers(const std::string &folder)
{
    std::vector<std::string> left;
    for (const std::string &name : FolderEntries(folder))
        if (name.rfind("~oru", 0) == 0)
            left.push_back(name);
    return left;
}

TEST_P(StopTest, EightAtATimeOverTwoHundredFilesLeaveNoTemporaryFile)
{
    const StopCase &c = GetParam();
#ifdef ORU_SANITIZED
    if (c.hideProc)
        GTEST_SKIP() << kSanitizedNeedsProc;
#endif
    TempDir dir;
    std::string out = dir.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    Start start;
    start.args = {"-q", "-j", "8", "-o", out};
    start.hideProc = c.hideProc;
    for (int i = 0; i < kFiles; i++)
        start.args.push_back(
            WriteFile(dir.File("p" + std::to_string(i) + ".BIN"), Picture8((uint8_t)i)));

    // Half the targets are there already (replaced), half are new.
    auto prepareTargets = [&]() {
        for (int i = 0; i < kFiles; i++) {
            std::string target = out + "/p" + std::to_string(i) + ".BMP";
            if (i % 2 == 0)
                WriteFile(target, Bytes(100, 0x11));
            else
                unlink(target.c_str());
        }
    };
    // The shortest of three whole runs: the signals fall inside the runs.
    long took = 0;
    int status = 0;
    for (int run = 0; run < 3; run++) {
        prepareTargets();
        long begin = Now();
        status = Wait(StartConverter(start));
        if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotRun)
            GTEST_SKIP() << "cannot hide /proc from the converter (no mount namespace)";
        ASSERT_EQ(Describe(status), "exit 0");
        if (run == 0 || Now() - begin < took)
            took = Now() - begin;
    }

    const int rounds = 20;
    int stopped = 0;
    for (int round = 0; round < rounds; round++) {
        prepareTargets();
        pid_t child = StartConverter(start);
        ASSERT_GT(child, 0);
        long delay = took * (2 * round + 1) / (2 * rounds);
        Sleep(delay);
        kill(child, c.signal);
        status = Wait(child);
        stopped += WIFSIGNALED(status);
        ASSERT_TRUE(status == 0 || (WIFSIGNALED(status) && WTERMSIG(status) == c.signal))
            << Describe(status);
        std::vector<std::string> left = Leftovers(out);
        ASSERT_TRUE(left.empty()) << left.size() << " temporary files left in round " << round
                                  << ", stopped after " << delay << " us, first " << left[0];
    }
    EXPECT_GE(stopped, rounds / 4) << "the runs ended before their signals";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopTest,
                         testing::Values(StopCase{SIGINT, false}, StopCase{SIGTERM, false},
                                         StopCase{SIGINT, true}, StopCase{SIGTERM, true}),
                         [](const testing::TestParamInfo<StopCase> &info) {
                             return std::string(info.param.signal == SIGINT ? "Interrupt"
                                                                            : "Terminate") +
                                    (info.param.hideProc ? "WithTemporaryNames" : "Unnamed");
                         });

} // namespace
