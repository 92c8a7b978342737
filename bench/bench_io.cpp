// LoadBin and ZBsave on pictures of 6000 x 4000 pixels, 8-bit (run-length
// coded, runs and literals mixed) and 24-bit (plain), and one step of the
// viewer: the picture loaded and drawn into a 640 x 480 client area.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "driver.h"
#include "load/load.h"
#include "picture.h"
#include "zb/zb.h"

static std::string folder;
static HWND window;

static std::string PathOf(const char *name)
{
    return folder + "/" + name;
}

static void Load(benchmark::State &state, const char *name)
{
    std::string path = PathOf(name);
    for (auto _ : state) {
        if (LoadBin(window, &ZBimage, path.c_str(), 1) != 1) {
            state.SkipWithError("LoadBin failed");
            break;
        }
        benchmark::DoNotOptimize(ZBimage.bits);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * ZBimage.info.biSizeImage);
}

/* Argument 0: a new file each time; 1: the same file replaced each time
 * (the file system then also drops the old file's blocks and, on ext4,
 * starts writing the new one out at the rename). */
static void Save(benchmark::State &state, const char *name)
{
    std::string path = PathOf(name);
    std::string target = PathOf("out.BMP");
    bool replace = state.range(0) != 0;
    if (LoadBin(window, &ZBimage, path.c_str(), 1) != 1) {
        state.SkipWithError("LoadBin failed");
        return;
    }
    for (auto _ : state) {
        if (!replace) {
            state.PauseTiming();
            unlink(target.c_str());
            state.ResumeTiming();
        }
        if (ZBsave(window, target.c_str(), &ZBimage) != 1) {
            state.SkipWithError("ZBsave failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * ZBimage.info.biSizeImage);
    unlink(target.c_str());
}

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* One step as the viewer takes it: LoadBin, then ZBdraw into the window of
 * the in-memory backend (640 x 480), shrunk to fit (argument 0) or
 * unscaled (1). The counters split the time between the two. */
static void Step(benchmark::State &state, const char *name)
{
    std::string path = PathOf(name);
    double load = 0, draw = 0;
    scaleMode = state.range(0) == 0 ? SCALE_SHRINK : SCALE_NONE;
    for (auto _ : state) {
        double start = Now();
        if (LoadBin(window, &ZBimage, path.c_str(), 1) != 1) {
            state.SkipWithError("LoadBin failed");
            break;
        }
        double loaded = Now();
        ZBdraw(window, &ZBimage);
        double drawn = Now();
        load += loaded - start;
        draw += drawn - loaded;
    }
    double n = (double)state.iterations();
    state.counters["load_ms"] = load / n;
    state.counters["draw_ms"] = draw / n;
    scaleMode = SCALE_SHRINK;
}

static void BM_Step8(benchmark::State &state)
{
    Step(state, "pic8.BIN");
}
static void BM_Step24(benchmark::State &state)
{
    Step(state, "pic24.BIN");
}

BENCHMARK(BM_Step8)->ArgName("unscaled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step24)->ArgName("unscaled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_LoadBin8(benchmark::State &state)
{
    Load(state, "pic8.BIN");
}
static void BM_LoadBin24(benchmark::State &state)
{
    Load(state, "pic24.BIN");
}
static void BM_ZBsave8(benchmark::State &state)
{
    Save(state, "pic8.BIN");
}
static void BM_ZBsave24(benchmark::State &state)
{
    Save(state, "pic24.BIN");
}

BENCHMARK(BM_LoadBin8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBin24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZBsave8)->ArgName("replace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZBsave24)->ArgName("replace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    char pattern[] = "/tmp/oru-bench-XXXXXX";
    if (mkdtemp(pattern) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    folder = pattern;
    Bytes surface8 = MixedSurface8(BENCH_WIDTH, BENCH_HEIGHT);
    Bytes surface24 = NoiseSurface(BenchRowSize(BENCH_WIDTH, 24) * BENCH_HEIGHT);
    if (!WriteBytes(PathOf("pic8.BIN"), Bin8(BENCH_WIDTH, BENCH_HEIGHT, surface8)) ||
        !WriteBytes(PathOf("pic24.BIN"), BinPlain(BENCH_WIDTH, BENCH_HEIGHT, 24, surface24))) {
        fprintf(stderr, "cannot write the pictures into %s\n", pattern);
        return 1;
    }
    Bytes().swap(surface8);
    Bytes().swap(surface24);

    window = DriverTestWindow();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    ZBfree(window, &ZBimage);
    unlink(PathOf("pic8.BIN").c_str());
    unlink(PathOf("pic24.BIN").c_str());
    rmdir(pattern);
    return 0;
}
