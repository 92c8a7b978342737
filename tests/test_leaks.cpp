/* A thousand loads and saves down every path of the reader and the writer,
 * and a converter run over a thousand files, end with every GDI object and
 * every heap block given back. Under the sanitizer build LeakSanitizer
 * checks the heap; natively the heap in use is compared with malloc's own
 * count. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compat/driver.h"
#include "load/load.h"
#include "probe.h"
#include "testkit.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORU_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORU_LEAK_CHECKER 1
#endif
#endif
#ifdef ORU_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const int kRounds = 1000;

void ExpectNoLeak()
{
#ifdef ORU_LEAK_CHECKER
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

class Leaks : public ::testing::Test {
protected:
    HWND window = NULL;
    TempDir dir;
    std::string eight, sixteen, four, shortFile, depth2, missing, large;

    void SetUp() override
    {
        window = ProbeStart();
        Bytes raw(64 * 64);
        for (size_t i = 0; i < raw.size(); i++)
            raw[i] = (uint8_t)(i % 7 == 0 ? 3 : i % 250);
        eight = WriteFile(dir.File("eight.BIN"), MakeBin(64, 64, 8, raw));
        /* Larger than eight.BIN: the reader's buffer must grow for it. */
        Bytes wide(128 * 64);
        for (size_t i = 0; i < wide.size(); i++)
            wide[i] = (uint8_t)(i % 250);
        large = WriteFile(dir.File("large.BIN"), MakeBin(128, 64, 8, wide));
        sixteen = WriteFile(dir.File("sixteen.BIN"), MakeBin(30, 20, 16, Bytes(60 * 20, 0x21)));
        BinFile file;
        file.header.bitCount = 4;
        file.colors = GrayColors(16);
        file.pixels = kRleEnd;
        four = WriteFile(dir.File("four.BIN"), BinBytes(file));
        shortFile = WriteFile(dir.File("short.BIN"), Bytes(30, 0));
        file.header.bitCount = 2;
        file.colors = GrayColors(4);
        depth2 = WriteFile(dir.File("depth2.BIN"), BinBytes(file));
        missing = dir.File("missing.BIN");
    }

    void TearDown() override
    {
        DriverFailMallocAt(0);
        ProbeStart();
    }

    /* One load and, when it loads, one save; the reader and the writer
     * show no box on these paths, so the driver's own record of boxes
     * does not grow. */
    int QuietRound(int round)
    {
        static const char *const kinds[] = {"eight", "sixteen", "four", "short"};
        const std::string *paths[] = {&eight, &sixteen, &four, &shortFile};
        int kind = round % 4;
        int loaded = LoadBin(window, &ZBimage, paths[kind]->c_str(), 1);
        if (loaded != (kind < 2 ? 1 : 0)) {
            ADD_FAILURE() << "round " << round << ": " << kinds[kind] << " gave " << loaded;
            return 0;
        }
        if (loaded && ZBsave(window, dir.File("out.BMP").c_str(), &ZBimage) != 1) {
            ADD_FAILURE() << "round " << round << ": the save failed";
            return 0;
        }
        return 1;
    }
};

TEST_F(Leaks, AThousandLoadsAndSavesGiveEverythingBack)
{
    int objects = DriverLiveGdiObjects();
    for (int round = 0; round < 4; round++)
        ASSERT_TRUE(QuietRound(round));
    size_t heap = HeapInUse();

    for (int round = 0; round < kRounds; round++)
        if (!QuietRound(round))
            break;

    /* A leaked file buffer or row buffer would cost more than 50 bytes a
     * round; the allocator's own bookkeeping moves by far less. */
    size_t now = HeapInUse();
    EXPECT_LT(now > heap ? now - heap : 0, (size_t)kRounds * 16) << "heap grew from " << heap;
    ZBfree(window, &ZBimage);
    ZBimage.bitCount = 0;
    EXPECT_EQ(DriverLiveGdiObjects(), objects);
    ExpectNoLeak();
}

TEST_F(Leaks, AThousandFailedLoadsGiveEverythingBack)
{
    int objects = DriverLiveGdiObjects();
    for (int round = 0; round < kRounds; round++) {
        /* A picture to lose, then one of the failures that show a box; no
         * memory for a buffer larger than the one kept. */
        ASSERT_EQ(LoadBin(window, &ZBimage, eight.c_str(), 1), 1);
        int kind = round % 3;
        if (kind == 1)
            DriverFailMallocAt(1);
        const char *path = kind == 0 ? missing.c_str() : kind == 1 ? large.c_str() : depth2.c_str();
        int loaded = LoadBin(window, &ZBimage, path, 1);
        DriverFailMallocAt(0);
        ASSERT_EQ(loaded, 0) << "round " << round;
    }
    ZBfree(window, &ZBimage);
    ZBimage.bitCount = 0;
    EXPECT_EQ(DriverLiveGdiObjects(), objects);
    ExpectNoLeak();
}

TEST(LeaksOfTheConverter, AThousandFilesInOneRun)
{
    const char *program = getenv("ORU_CONVERT");
    ASSERT_NE(program, nullptr) << "ORU_CONVERT is not set";
    TempDir dir;
    std::vector<std::string> args = {program, "-o", dir.File("out")};
    ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
    for (int i = 0; i < kRounds; i++) {
        std::string name = dir.File("in" + std::to_string(i) + ".BIN");
        /* Every fifth file is refused, every seventh is missing. */
        if (i % 7 == 3) {
            args.push_back(name);
            continue;
        }
        Bytes data =
            i % 5 == 1 ? Bytes(20, 0) : MakeBin(1 + i % 9, 2, i % 2 ? 8 : 24, Bytes(64, 1));
        args.push_back(WriteFile(name, data));
    }

    std::string errPath = dir.File("err");
    pid_t child = fork();
    if (child == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
            _exit(126);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(NULL);
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    /* Some files fail, so the run ends with 1; a leak report would end it
     * with the sanitizer's own status. */
    EXPECT_EQ(WEXITSTATUS(status), 1);
    Bytes err;
    ASSERT_TRUE(ReadFile(errPath, &err));
    std::string text(err.begin(), err.end());
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text.substr(0, 2000);
    int saved = 0;
    for (int i = 0; i < kRounds; i++)
        saved += access(dir.File("out/in" + std::to_string(i) + ".BMP").c_str(), F_OK) == 0;
    int failed = 0;
    for (int i = 0; i < kRounds; i++)
        failed += i % 7 == 3 || i % 5 == 1;
    EXPECT_EQ(saved, kRounds - failed);
}

} // namespace

namespace {

/* The viewer, as a person uses it: a thousand files dropped one by one, each
 * loaded and drawn at once. */
class LeaksOfTheViewer : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::string> quiet, noisy;

    void SetUp() override
    {
        Bytes raw(40 * 30);
        for (size_t i = 0; i < raw.size(); i++)
            raw[i] = (uint8_t)(i % 9 == 0 ? 5 : i % 200);
        BinFile four;
        four.header.bitCount = 4;
        four.colors = GrayColors(16);
        four.pixels = kRleEnd;
        quiet = {
            WriteFile(dir.File("eight.BIN"), MakeBin(40, 30, 8, raw)),
            WriteFile(dir.File("deep.BIN"), MakeBin(20, 15, 24, raw)),
            WriteFile(dir.File("four.BIN"), BinBytes(four)),
            WriteFile(dir.File("short.BIN"), Bytes(30, 0)),
        };
        four.header.bitCount = 2;
        four.colors = GrayColors(4);
        noisy = {
            dir.File("missing.BIN"),
            WriteFile(dir.File("depth2.BIN"), BinBytes(four)),
            quiet[0],
        };
    }

    void TearDown() override
    {
        DriverFailMallocAt(0);
        for (int i = 0; i < DriverComplaintCount(); i++)
            ADD_FAILURE() << "the backend complained: " << DriverComplaintAt(i);
    }
};

TEST_F(LeaksOfTheViewer, AThousandDropsKeepItsMemoryFlat)
{
    /* The measures are taken with the same picture held (the 24-bit one,
     * kept through the two refusals after it). */
    const int warmUp = 8;
    size_t heapBefore = 0, heapAfter = 0;
    int objectsBefore = -1, objectsAfter = -2;
    std::vector<ViewerStep> steps;
    for (int i = 0; i < warmUp + kRounds; i++)
        steps.push_back([&, i](HWND window) {
            if (i == warmUp) {
                heapBefore = HeapInUse();
                objectsBefore = DriverLiveGdiObjects();
            }
            DropPaths(window, {quiet[(size_t)i % quiet.size()]});
        });
    steps.push_back([&](HWND) {
        heapAfter = HeapInUse();
        objectsAfter = DriverLiveGdiObjects();
    });
    int stepsRun = 0;
    EXPECT_EQ(RunViewer(steps, 65001, &stepsRun), 0);
    ASSERT_EQ(stepsRun, (int)steps.size());

    EXPECT_EQ(objectsAfter, objectsBefore);
    EXPECT_LT(heapAfter > heapBefore ? heapAfter - heapBefore : 0, (size_t)kRounds * 16)
        << "heap grew from " << heapBefore << " to " << heapAfter;
    EXPECT_EQ(DriverLiveGdiObjects(), 0);
    EXPECT_EQ(DriverLiveDrops(), 0);
    ExpectNoLeak();
}

TEST_F(LeaksOfTheViewer, AThousandFailuresGiveEverythingBack)
{
    /* Each round drops a picture and then one of the failures that show a
     * box: a missing file, a depth no surface has, no memory for the list
     * node. */
    std::vector<ViewerStep> steps;
    int boxes = 0;
    for (int i = 0; i < kRounds; i++) {
        steps.push_back([&](HWND window) { DropPaths(window, {quiet[1]}); });
        steps.push_back([&, i](HWND window) {
            int kind = i % 3;
            if (kind == 2)
                DriverFailMallocAt(1);
            DropPaths(window, {noisy[(size_t)kind]});
        });
        steps.push_back([&](HWND) {
            DriverFailMallocAt(0);
            boxes = DriverBoxCount();
        });
    }
    int stepsRun = 0;
    EXPECT_EQ(RunViewer(steps, 65001, &stepsRun), 0);
    ASSERT_EQ(stepsRun, (int)steps.size());
    EXPECT_EQ(boxes, kRounds);
    EXPECT_EQ(DriverLiveGdiObjects(), 0);
    EXPECT_EQ(DriverLiveDrops(), 0);
    ExpectNoLeak();
}

} // namespace
