/* The GTK build of the viewer end to end: the real program on a private X
 * server, driven with the keyboard and the pointer as a person would, and
 * judged by what a person sees (titles, windows, pixels) and by the files
 * it writes. Every wait polls with a bound; nothing sleeps for a fixed time
 * to let the program catch up. */
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <math.h>
#include <unistd.h>

#include <algorithm>

#include "testkit.h"
#include "xsession.h"
#include "zb/zb.h"

namespace {

const int kWait = 10000; /* ms: the bound of every wait for the program */

/* A picture with a distinct colour in each 6 x 5 block, so that a shifted,
 * flipped or mirrored drawing cannot match. Rows are kept top-down here. */
struct Picture {
    int width;
    int height;
    std::vector<uint32_t> palette; /* 0xRRGGBB */
    std::vector<uint8_t> index;    /* top-down */
    uint32_t At(int px, int py) const { return palette[index[(size_t)py * width + px]]; }
};

Picture MakePicture(int width, int height, int seed)
{
    Picture p;
    p.width = width;
    p.height = height;
    for (int i = 0; i < 16; i++) {
        uint32_t r = (uint32_t)((i * 53 + seed * 71) & 0xFF);
        uint32_t g = (uint32_t)((i * 97 + seed * 29 + 40) & 0xFF);
        uint32_t b = (uint32_t)((i * 31 + seed * 113 + 90) & 0xFF);
        p.palette.push_back((r << 16) | (g << 8) | b);
    }
    for (int py = 0; py < height; py++)
        for (int px = 0; px < width; px++)
            p.index.push_back((uint8_t)((px / 6 + (py / 5) * 3 + seed) % 16));
    return p;
}

Bytes PictureFile(const Picture &p)
{
    BinFile file;
    file.header.width = p.width;
    file.header.height = p.height;
    file.header.bitCount = 8;
    file.header.clrUsed = 16;
    for (uint32_t c : p.palette)
        PutColor(&file.colors, (uint8_t)(c & 0xFF), (uint8_t)((c >> 8) & 0xFF),
                 (uint8_t)((c >> 16) & 0xFF), 0);
    Bytes raw;
    size_t row = RowSize(p.width, 8);
    for (int r = 0; r < p.height; r++) { /* stored bottom-up */
        int py = p.height - 1 - r;
        for (size_t px = 0; px < row; px++)
            raw.push_back(px < (size_t)p.width ? p.index[(size_t)py * p.width + px] : 0);
    }
    file.pixels = RleEncode(raw);
    return BinBytes(file);
}

/* The pixels of a BMP file of 8 or 24 bits, top-down, as 0xRRGGBB. */
bool ReadBmp(const std::string &path, int *width, int *height, std::vector<uint32_t> *pixels)
{
    Bytes data;
    if (!ReadFile(path, &data) || data.size() < 54 || data[0] != 'B' || data[1] != 'M')
        return false;
    uint32_t offset = GetLe32(&data[10]);
    int32_t w = (int32_t)GetLe32(&data[18]);
    int32_t h = (int32_t)GetLe32(&data[22]);
    int bits = GetLe16(&data[28]);
    uint32_t headerSize = GetLe32(&data[14]);
    if (w <= 0 || h == 0 || (bits != 8 && bits != 24))
        return false;
    bool bottomUp = h > 0;
    if (h < 0)
        h = -h;
    size_t row = RowSize(w, bits);
    if (offset + row * (size_t)h > data.size())
        return false;
    pixels->assign((size_t)w * h, 0);
    for (int py = 0; py < h; py++) {
        const uint8_t *src = &data[offset + row * (size_t)(bottomUp ? h - 1 - py : py)];
        for (int px = 0; px < w; px++) {
            const uint8_t *c;
            if (bits == 8)
                c = &data[14 + headerSize + 4 * (size_t)src[px]];
            else
                c = src + 3 * px;
            (*pixels)[(size_t)py * w + px] = ((uint32_t)c[2] << 16) | ((uint32_t)c[1] << 8) | c[0];
        }
    }
    *width = w;
    *height = h;
    return true;
}

/* The smooth pictures the shrinking is judged on, 1920 x 1440, in 24 bits
 * and in 8 bits with 255 colours (the code cannot hold the index 255).
 * Every channel is a ramp through all its levels, so each bit of it flips
 * somewhere; none is ever black, so the drawn extent shows on the black
 * client area. tests/e2e-windows/test_viewer.py draws the same two. */
const int kSmoothWidth = 1920, kSmoothHeight = 1440;

uint32_t Smooth24(int px, int py)
{
    uint32_t r = (uint32_t)(px * 255 / (kSmoothWidth - 1));
    uint32_t g = (uint32_t)(py * 255 / (kSmoothHeight - 1));
    uint32_t b = (uint32_t)(40 + (kSmoothWidth - 1 - px) * 200 / (kSmoothWidth - 1));
    return (r << 16) | (g << 8) | b;
}

uint32_t SmoothColor8(int index)
{
    return ((uint32_t)(254 - index) << 16) | ((uint32_t)(60 + index / 2) << 8) | (uint32_t)index;
}

int SmoothIndex8(int px)
{
    return px * 254 / (kSmoothWidth - 1);
}

/* Top-down pixels as 0xRRGGBB, and the file. */
std::vector<uint32_t> SmoothPixels(int depth)
{
    std::vector<uint32_t> pixels((size_t)kSmoothWidth * kSmoothHeight);
    for (int py = 0; py < kSmoothHeight; py++)
        for (int px = 0; px < kSmoothWidth; px++)
            pixels[(size_t)py * kSmoothWidth + px] =
                depth == 24 ? Smooth24(px, py) : SmoothColor8(SmoothIndex8(px));
    return pixels;
}

Bytes SmoothFile(int depth)
{
    size_t row = RowSize(kSmoothWidth, depth);
    Bytes raw(row * kSmoothHeight, 0);
    for (int r = 0; r < kSmoothHeight; r++) { /* stored bottom-up */
        int py = kSmoothHeight - 1 - r;
        for (int px = 0; px < kSmoothWidth; px++)
            if (depth == 24)
                PutPixel24(&raw, (size_t)r * row + 3 * (size_t)px, Smooth24(px, py));
            else
                raw[(size_t)r * row + px] = (uint8_t)SmoothIndex8(px);
    }
    if (depth == 24)
        return MakeBin(kSmoothWidth, kSmoothHeight, 24, raw);
    BinFile file;
    file.header.width = kSmoothWidth;
    file.header.height = kSmoothHeight;
    file.header.bitCount = 8;
    file.header.clrUsed = 255;
    for (int i = 0; i < 255; i++) {
        uint32_t c = SmoothColor8(i);
        PutColor(&file.colors, (uint8_t)(c & 0xFF), (uint8_t)((c >> 8) & 0xFF),
                 (uint8_t)((c >> 16) & 0xFF), 0);
    }
    file.pixels = RleEncode(raw);
    return BinBytes(file);
}

/* The share of each source pixel in each destination pixel along one axis
 * of size source shrunk to drawn: destination pixel i covers the source
 * interval [i * source / drawn, (i + 1) * source / drawn). Exact area
 * weights rather than the pixel-centre spans compat/ sums: the reference
 * must not restate either implementation (Wine's interpolates), and on a
 * smooth picture the two rules differ by a fraction of a level. */
struct Tap {
    int source;
    double weight;
};

std::vector<std::vector<Tap>> AreaWeights(int source, int drawn)
{
    std::vector<std::vector<Tap>> taps((size_t)drawn);
    for (int i = 0; i < drawn; i++) {
        /* In units of 1 / drawn source pixels, so the ends are whole. */
        long long from = (long long)i * source, to = (long long)(i + 1) * source;
        for (long long s = from / drawn; s * drawn < to; s++) {
            long long lo = std::max(from, s * drawn), hi = std::min(to, (s + 1) * drawn);
            taps[(size_t)i].push_back({(int)s, (double)(hi - lo) / (double)source});
        }
    }
    return taps;
}

/* The area-averaged reduction of top-down 0xRRGGBB pixels, per channel,
 * as doubles: [(row * drawnWidth + column) * 3 + channel], red first. */
std::vector<double> AreaReduction(const std::vector<uint32_t> &pixels, int width, int height,
                                  int drawnWidth, int drawnHeight)
{
    std::vector<std::vector<Tap>> across = AreaWeights(width, drawnWidth);
    std::vector<std::vector<Tap>> down = AreaWeights(height, drawnHeight);
    std::vector<double> rows((size_t)height * drawnWidth * 3, 0.0);
    for (int py = 0; py < height; py++)
        for (int dx = 0; dx < drawnWidth; dx++)
            for (const Tap &t : across[(size_t)dx]) {
                uint32_t c = pixels[(size_t)py * width + t.source];
                double *out = &rows[((size_t)py * drawnWidth + dx) * 3];
                out[0] += t.weight * (double)((c >> 16) & 0xFF);
                out[1] += t.weight * (double)((c >> 8) & 0xFF);
                out[2] += t.weight * (double)(c & 0xFF);
            }
    std::vector<double> result((size_t)drawnHeight * drawnWidth * 3, 0.0);
    for (int dy = 0; dy < drawnHeight; dy++)
        for (const Tap &t : down[(size_t)dy])
            for (size_t k = 0; k < (size_t)drawnWidth * 3; k++)
                result[(size_t)dy * drawnWidth * 3 + k] +=
                    t.weight * rows[(size_t)t.source * drawnWidth * 3 + k];
    return result;
}

/* How far a screenshot lies from the reference: per channel the mean of
 * the absolute differences, and over all channels their 99th percentile
 * and the largest one. */
struct Deviation {
    double mean[3];
    double p99;
    double worst;
};

Deviation Deviate(const std::vector<unsigned long> &shot, const std::vector<double> &reference)
{
    Deviation d = {{0, 0, 0}, 0, 0};
    std::vector<double> all;
    all.reserve(reference.size());
    for (size_t i = 0; i < shot.size() && 3 * i + 2 < reference.size(); i++)
        for (int ch = 0; ch < 3; ch++) {
            double level = (double)((shot[i] >> (16 - 8 * ch)) & 0xFF);
            double off = std::fabs(level - reference[3 * i + (size_t)ch]);
            d.mean[ch] += off;
            all.push_back(off);
        }
    if (all.empty())
        return d;
    for (int ch = 0; ch < 3; ch++)
        d.mean[ch] /= (double)shot.size();
    std::sort(all.begin(), all.end());
    d.p99 = all[(size_t)((double)(all.size() - 1) * 0.99)];
    d.worst = all.back();
    return d;
}

std::string Describe(const Deviation &d)
{
    char text[160];
    snprintf(text, sizeof text, "mean %.2f %.2f %.2f, 99th percentile %.2f, worst %.2f", d.mean[0],
             d.mean[1], d.mean[2], d.p99, d.worst);
    return text;
}

std::string Num(long v)
{
    char text[24];
    snprintf(text, sizeof text, "%ld", v);
    return text;
}

class ViewerGtk : public ::testing::Test {
protected:
    XSession x{};
    TempDir dir;
    std::string home;
    Child app{};
    Window main = 0;
    int left = 0, top = 0, width = 0, height = 0;
    int menuHeight = -1;
    std::string lastMismatch;

    /* The viewer's command line after its name; the files it names are
     * written here, before the viewer starts. */
    virtual std::vector<std::string> Arguments() { return {}; }

    void SetUp() override
    {
        ASSERT_TRUE(StartX(&x)) << "Xvfb did not start";
        home = dir.File("home");
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        std::vector<std::string> argv = {ORU_LOAD_PATH};
        for (const std::string &arg : Arguments())
            argv.push_back(arg);
        ASSERT_TRUE(StartChild(&x, argv, &app, home.c_str()));
        /* Files given at start may change the title before it is seen. */
        main = WaitWindow(&x, app.pid, argv.size() == 1 ? "Oru-load" : nullptr, kWait);
        ASSERT_NE(main, 0u) << "no window titled Oru-load";
        ASSERT_TRUE(WindowGeometry(&x, main, &left, &top, &width, &height));
        ASSERT_TRUE(FocusOn(&x, main));
        /* The bar is the theme's colour; the client area below it starts
         * black, which tells where the bar ends. */
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::vector<unsigned long> column =
                    ScreenPixels(&x, left + width - 2, top, 1, height);
                for (int row = (int)column.size() - 1; row >= 0; row--)
                    if (column[(size_t)row] != 0) {
                        menuHeight = row + 1;
                        break;
                    }
                return menuHeight > 0 && menuHeight < height / 2;
            },
            kWait))
            << "no menu bar above a black client area";
    }

    void TearDown() override
    {
        /* What the screen showed when a test failed, where ImageMagick is
         * at hand, for whoever reads the failure. */
        if (HasFailure()) {
            const ::testing::TestInfo *info =
                ::testing::UnitTest::GetInstance()->current_test_info();
            std::string shot = std::string("e2e-") + info->name() + ".png";
            if (RunTool(&x, {"import", "-window", "root", shot}) == 0)
                fprintf(stderr, "screen at the failure: %s\n", shot.c_str());
        }
        KillChild(&app);
        StopX(&x);
    }

    std::string Title() { return WindowTitle(&x, main); }

    bool WaitTitle(const std::string &expected)
    {
        return WaitUntil([&] { return Title() == expected; }, kWait);
    }

    bool Keys(const std::vector<std::string> &keys)
    {
        std::vector<std::string> args = {"key", "--clearmodifiers"};
        args.insert(args.end(), keys.begin(), keys.end());
        return Xdo(&x, args);
    }

    /* Clicks a button at a point of the client area. */
    bool Click(int button, int cx, int cy, int repeat = 1)
    {
        if (!MoveTo(&x, left + cx, top + menuHeight + cy))
            return false;
        if (repeat == 1)
            return Xdo(&x, {"click", Num(button)});
        return Xdo(&x, {"click", "--repeat", Num(repeat), "--delay", "40", Num(button)});
    }

    /* A new window of the program other than the main one, or 0. */
    Window WaitDialog(const char *title) { return WaitWindow(&x, app.pid, title, kWait, {main}); }

    bool DialogsGone()
    {
        return WaitUntil([&] { return WindowsOf(&x, app.pid).size() == 1; }, kWait);
    }

    /* Alt+F, L, then Escape in the open dialog; true when it came and went. */
    bool OpenAndCancelTheOpenDialog()
    {
        if (!Keys({"alt+f"}) || !Keys({"l"}))
            return false;
        Window chooser = WaitDialog("ファイルを読み込む");
        return chooser != 0 && FocusOn(&x, chooser) && Keys({"Escape"}) && DialogsGone();
    }

    std::string Save(const std::string &name, const Picture &p)
    {
        return WriteFile(dir.File(name), PictureFile(p));
    }

    /* Whether the client area shows p unscaled at its top-left corner. */
    bool Shows(const Picture &p)
    {
        std::vector<unsigned long> shot =
            ScreenPixels(&x, left, top + menuHeight, p.width, p.height);
        if (shot.size() != (size_t)p.width * p.height) {
            lastMismatch = "no screenshot of " + Num(p.width) + " x " + Num(p.height);
            return false;
        }
        for (int py = 0; py < p.height; py++)
            for (int px = 0; px < p.width; px++)
                if (shot[(size_t)py * p.width + px] != p.At(px, py)) {
                    lastMismatch = "at " + Num(px) + "," + Num(py) + " screen " +
                                   Num((long)shot[(size_t)py * p.width + px]) + " picture " +
                                   Num((long)p.At(px, py));
                    return false;
                }
        return true;
    }

    bool WaitShows(const Picture &p)
    {
        return WaitUntil([&] { return Shows(p); }, kWait);
    }

    /* Drops the files with the drag source helper from the screen's lower
     * right onto the middle of the client area. */
    bool Drop(const std::vector<std::string> &paths)
    {
        Child source{};
        std::vector<std::string> argv = {DRAGSOURCE_PATH, "1100", "900"};
        argv.insert(argv.end(), paths.begin(), paths.end());
        if (!StartChild(&x, argv, &source))
            return false;
        bool dropped = ReadLine(&source, "ready", kWait, nullptr) &&
                       DragAndDrop(&x, &source, 1130, 930, left + 300, top + menuHeight + 200);
        KillChild(&source);
        return dropped;
    }

    /* Opens File > Load File and types path into its chooser until done()
     * holds. The chooser takes typed text only once it has settled after
     * opening, which nothing on the screen tells; as a person would, the
     * path is typed again when the first try went nowhere and the chooser
     * is still there. */
    template <typename F>
    bool OpenTyped(const std::string &path, F done)
    {
        if (!Keys({"alt+f"}) || !Keys({"l"}))
            return false;
        Window chooser = WaitDialog("ファイルを読み込む");
        if (chooser == 0 || !FocusOn(&x, chooser))
            return false;
        for (int attempt = 0; attempt < 5; attempt++) {
            std::vector<Window> shown = WindowsOf(&x, app.pid);
            if (std::find(shown.begin(), shown.end(), chooser) == shown.end())
                break;
            if (!Keys({"ctrl+l"}) || !Keys({"ctrl+a"}) ||
                !Xdo(&x, {"type", "--delay", "5", path}) || !Keys({"Return"}))
                return false;
            if (WaitUntil(done, 2000))
                return true;
        }
        return WaitUntil(done, kWait);
    }

    int ExitStatus()
    {
        int status = -1;
        if (!WaitChild(&app, kWait, &status))
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ViewerGtk, StartsAtTheTopLeftWithItsTitleSizeAndABlackClientArea)
{
    EXPECT_EQ(Title(), "Oru-load");
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    std::vector<unsigned long> client =
        ScreenPixels(&x, left, top + menuHeight, width, height - menuHeight);
    size_t black = 0;
    for (unsigned long c : client)
        black += c == 0;
    EXPECT_EQ(black, client.size());
}

TEST_F(ViewerGtk, DroppedFilesAreShownLastFirstAndSteppedByKeysAndButtons)
{
    std::vector<Picture> pictures = {MakePicture(37, 23, 1), MakePicture(41, 19, 2),
                                     MakePicture(29, 31, 3), MakePicture(33, 17, 4)};
    std::vector<std::string> paths;
    /* A Japanese name shows in the title as it is (UTF-8 in this build). */
    const char *names[] = {"a.BIN", "b.BIN", "c.BIN", "絵 d.BIN"};
    for (int i = 0; i < 4; i++)
        paths.push_back(Save(names[i], pictures[i]));

    ASSERT_TRUE(Drop(paths));
    ASSERT_TRUE(WaitTitle("(4)|" + paths[3])) << Title();
    EXPECT_TRUE(WaitShows(pictures[3])) << lastMismatch;
    ASSERT_TRUE(FocusOn(&x, main));

    ASSERT_TRUE(Keys({"space"}));
    ASSERT_TRUE(WaitTitle("(3)|" + paths[2])) << Title();
    EXPECT_TRUE(WaitShows(pictures[2]));

    ASSERT_TRUE(Click(1, 300, 200));
    ASSERT_TRUE(WaitTitle("(2)|" + paths[1])) << Title();
    EXPECT_TRUE(WaitShows(pictures[1]));

    ASSERT_TRUE(Click(3, 300, 200));
    ASSERT_TRUE(WaitTitle("(1)|" + paths[0])) << Title();
    EXPECT_TRUE(WaitShows(pictures[0]));

    ASSERT_TRUE(Keys({"Return"}));
    EXPECT_TRUE(WaitTitle("No Data")) << Title();
    /* Nothing is drawn when the list is empty: the last picture stays. */
    EXPECT_TRUE(Shows(pictures[0]));
}

/* Files on the command line, as a desktop's "Open with" passes them. */
class ViewerGtkStartedWithFiles : public ViewerGtk {
protected:
    std::vector<Picture> pictures = {MakePicture(37, 23, 1), MakePicture(41, 19, 2)};
    std::vector<std::string> paths;

    std::vector<std::string> Arguments() override
    {
        paths = {Save("first.BIN", pictures[0]), Save("second.BIN", pictures[1])};
        /* The desktop may pass a file as a URI; it arrives as its path. */
        return {paths[0], "file://" + paths[1]};
    }
};

TEST_F(ViewerGtkStartedWithFiles, TheyComeAsOneDropTheSecondShownFirstThenTheFirstAfterAClick)
{
    ASSERT_TRUE(WaitTitle("(2)|" + paths[1])) << Title();
    EXPECT_TRUE(WaitShows(pictures[1])) << lastMismatch;
    ASSERT_TRUE(Click(1, 300, 200));
    ASSERT_TRUE(WaitTitle("(1)|" + paths[0])) << Title();
    EXPECT_TRUE(WaitShows(pictures[0])) << lastMismatch;
}

/* Files whose names look like options, given after "--" from the folder
 * they are in: they open as files, and "--help" is one of them. */
class ViewerGtkStartedWithDashedNames : public ViewerGtkStartedWithFiles {
protected:
    std::vector<std::string> Arguments() override
    {
        paths = {Save("-x.BIN", pictures[0]), Save("--help", pictures[1])};
        return {"--", "-x.BIN", "--help"};
    }

    void SetUp() override
    {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        ViewerGtk::SetUp();
        ASSERT_EQ(chdir(here), 0);
    }
};

TEST_F(ViewerGtkStartedWithDashedNames, OpenAsFilesAfterTheEndOfTheOptions)
{
    ASSERT_TRUE(WaitTitle("(2)|" + paths[1])) << Title();
    EXPECT_TRUE(WaitShows(pictures[1])) << lastMismatch;
    ASSERT_TRUE(Click(1, 300, 200));
    ASSERT_TRUE(WaitTitle("(1)|" + paths[0])) << Title();
}

TEST_F(ViewerGtk, ADoubleClickAdvancesOnce)
{
    std::vector<std::string> paths = {Save("a.BIN", MakePicture(20, 20, 1)),
                                      Save("b.BIN", MakePicture(20, 20, 2)),
                                      Save("c.BIN", MakePicture(20, 20, 3))};
    ASSERT_TRUE(Drop(paths));
    ASSERT_TRUE(WaitTitle("(3)|" + paths[2])) << Title();
    ASSERT_TRUE(Click(1, 100, 100, 2));
    ASSERT_TRUE(WaitTitle("(2)|" + paths[1])) << Title();
    /* Had the second press advanced too, Space would now empty the list. */
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"space"}));
    EXPECT_TRUE(WaitTitle("(1)|" + paths[0])) << Title();
}

TEST_F(ViewerGtk, AHeldSpaceAdvancesOnEveryRepeat)
{
    std::vector<std::string> paths = {Save("a.BIN", MakePicture(20, 20, 1)),
                                      Save("b.BIN", MakePicture(20, 20, 2)),
                                      Save("c.BIN", MakePicture(20, 20, 3))};
    ASSERT_TRUE(Drop(paths));
    ASSERT_TRUE(WaitTitle("(3)|" + paths[2])) << Title();
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Xdo(&x, {"keydown", "space"}));
    bool emptied = WaitTitle("No Data");
    Xdo(&x, {"keyup", "space"});
    EXPECT_TRUE(emptied) << Title();
}

TEST_F(ViewerGtk, TheOpenDialogTakesATypedPathAndShowsThePicture)
{
    Picture p = MakePicture(45, 27, 5);
    std::string path = Save("typed.BIN", p);
    ASSERT_TRUE(OpenTyped(path, [&] { return Title() == "(1)|" + path; })) << Title();
    EXPECT_TRUE(DialogsGone());
    EXPECT_TRUE(WaitShows(p));
}

TEST_F(ViewerGtk, TheOpenDialogGivesATypedNameWithoutExtensionTheDefaultOne)
{
    struct Case {
        const char *typed;
        std::vector<const char *> files; /* made beforehand */
        const char *pushed;              /* the name the program is given */
        bool found;
    } cases[] = {
        {"typed", {"typed.BIN"}, "typed.BIN", true},
        {"both", {"both", "both.BIN"}, "both.BIN", true},
        /* Only a file of that very name: it is taken as it is. */
        {"plain", {"plain"}, "plain", true},
        /* Nothing of either name: the program gets the extended name and
         * says that it cannot open it. */
        {"nosuch", {}, "nosuch.BIN", false},
    };
    int seed = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Picture p = MakePicture(19, 14, seed++);
        /* Only the file meant holds the picture. */
        for (const char *file : c.files)
            if (strcmp(file, c.pushed) == 0)
                Save(file, p);
            else
                WriteFile(dir.File(file), Bytes{'n', 'o'});
        std::string pushed = dir.File(c.pushed);
        std::string expected = (c.found ? "(1)|" : "Error|") + pushed;
        Window box = 0;
        ASSERT_TRUE(FocusOn(&x, main));
        ASSERT_TRUE(OpenTyped(dir.File(c.typed), [&] {
            if (c.found)
                return Title() == expected;
            for (Window w : WindowsOf(&x, app.pid))
                if (w != main && WindowTitle(&x, w) == "oru-load")
                    box = w;
            return box != 0;
        })) << Title();
        if (!c.found) {
            ASSERT_TRUE(FocusOn(&x, box));
            ASSERT_TRUE(Keys({"Return"}));
        }
        EXPECT_TRUE(WaitTitle(expected)) << Title();
        EXPECT_TRUE(DialogsGone());
        if (c.found) {
            EXPECT_TRUE(WaitShows(p)) << lastMismatch;
        }
    }
}

TEST_F(ViewerGtk, CancellingTheOpenDialogChangesNothing)
{
    EXPECT_TRUE(OpenAndCancelTheOpenDialog());
    EXPECT_EQ(Title(), "Oru-load");
}

TEST_F(ViewerGtk, SaveAsksWithTheProposedNameAndQuickSaveDoesNot)
{
    Picture first = MakePicture(23, 13, 6), second = MakePicture(17, 11, 7);
    std::string firstPath = Save("first.BIN", first);
    std::string secondPath = Save("second.BIN", second);
    ASSERT_TRUE(Drop({secondPath, firstPath}));
    ASSERT_TRUE(WaitTitle("(2)|" + firstPath)) << Title();
    ASSERT_TRUE(FocusOn(&x, main));

    /* Shift does not change the key: S with Shift saves like S. */
    ASSERT_TRUE(Keys({"shift+s"}));
    Window chooser = WaitDialog("ファイルにセーブ");
    ASSERT_NE(chooser, 0u) << "no save dialog";
    ASSERT_TRUE(FocusOn(&x, chooser));
    ASSERT_TRUE(Keys({"Return"})); /* the proposed name as it stands */
    ASSERT_TRUE(WaitTitle(firstPath + " is saved.")) << Title();
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(ReadBmp(dir.File("first.BMP"), &w, &h, &pixels)) << "first.BMP not written";
    ASSERT_EQ(w, first.width);
    ASSERT_EQ(h, first.height);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++)
            ASSERT_EQ(pixels[(size_t)py * w + px], first.At(px, py)) << px << "," << py;
    /* Byte for byte what the converter writes for the same file. */
    TempDir converted;
    std::string command =
        std::string(ORU_CONVERT_PATH) + " -o " + converted.path + " " + firstPath + " >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    Bytes saved, expected;
    ASSERT_TRUE(ReadFile(dir.File("first.BMP"), &saved));
    ASSERT_TRUE(ReadFile(converted.File("first.BMP"), &expected));
    EXPECT_TRUE(saved == expected) << "the viewer and the converter wrote different bytes";

    /* Quick save writes the next picture beside it with no dialog: had a
     * dialog opened, the title would wait for its answer. */
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"space"}));
    ASSERT_TRUE(WaitTitle("(1)|" + secondPath)) << Title();
    ASSERT_TRUE(Keys({"e"}));
    ASSERT_TRUE(WaitTitle(secondPath + " is saved.")) << Title();
    EXPECT_EQ(WindowsOf(&x, app.pid).size(), 1u);
    ASSERT_TRUE(ReadBmp(dir.File("second.BMP"), &w, &h, &pixels)) << "second.BMP not written";
    EXPECT_EQ(w, second.width);
    EXPECT_EQ(pixels[0], second.At(0, 0));
}

TEST_F(ViewerGtk, QuickSaveFirstAsksAndATypedNameGetsTheExtension)
{
    Picture p = MakePicture(21, 15, 12);
    std::string path = Save("shown.BIN", p);
    std::string existing = WriteFile(dir.File("mine.BMP"), Bytes{'o', 'l', 'd'});
    ASSERT_TRUE(Drop({path}));
    ASSERT_TRUE(WaitTitle("(1)|" + path)) << Title();
    ASSERT_TRUE(FocusOn(&x, main));
    /* With Caps Lock on the key is still E; with no save yet, Quick save
     * asks like Save. */
    ASSERT_TRUE(Keys({"Caps_Lock"}));
    ASSERT_TRUE(Keys({"e"}));
    ASSERT_TRUE(Keys({"Caps_Lock"}));
    Window chooser = WaitDialog("ファイルにセーブ");
    ASSERT_NE(chooser, 0u) << "no save dialog";
    ASSERT_TRUE(FocusOn(&x, chooser));
    ASSERT_TRUE(Keys({"ctrl+a"}));
    ASSERT_TRUE(Xdo(&x, {"type", "--delay", "5", "mine"}));
    ASSERT_TRUE(Keys({"Return"}));
    /* "mine" became mine.BMP, which exists: asked before it is replaced. */
    Window question = WaitWindow(&x, app.pid, nullptr, kWait, {main, chooser});
    ASSERT_NE(question, 0u) << "no overwrite question for the extended name";
    ASSERT_TRUE(FocusOn(&x, question));
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(WaitTitle(path + " is saved.")) << Title();
    EXPECT_TRUE(DialogsGone());
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(ReadBmp(existing, &w, &h, &pixels));
    EXPECT_EQ(w, p.width);
    EXPECT_EQ(pixels[0], p.At(0, 0));
    struct stat st;
    EXPECT_NE(stat(dir.File("mine").c_str(), &st), 0) << "saved without the extension";
    /* The dialogs stood over the picture; it is whole again. */
    EXPECT_TRUE(WaitShows(p)) << lastMismatch;
}

/* The names in a folder, sorted, each file's with its size. */
std::vector<std::string> Listing(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        Bytes data;
        if (ReadFile(folder + "/" + name, &data))
            name += " " + Num((long)data.size());
        names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ViewerGtk, TheBarsSaveMnemonicsOpenOneDialogAndACancelWritesNothing)
{
    /* Alt+E asks like Alt+S while nothing has been saved yet. */
    const char *keys[] = {"alt+s", "alt+e"};
    Picture first = MakePicture(23, 13, 18), second = MakePicture(17, 11, 19);
    std::string firstPath = Save("first.BIN", first), secondPath = Save("second.BIN", second);
    /* Where the proposal points: a save behind the dialog's back would
     * replace it. */
    WriteFile(dir.File("first.BMP"), Bytes{'o', 'l', 'd'});
    std::vector<std::string> before = Listing(dir.path);
    for (const char *key : keys) {
        SCOPED_TRACE(key);
        if (key != keys[0]) { /* a program that has not saved yet */
            KillChild(&app);
            ASSERT_TRUE(StartChild(&x, {ORU_LOAD_PATH}, &app, home.c_str()));
            main = WaitWindow(&x, app.pid, "Oru-load", kWait);
            ASSERT_NE(main, 0u);
        }
        ASSERT_TRUE(Drop({secondPath, firstPath}));
        ASSERT_TRUE(WaitTitle("(2)|" + firstPath)) << Title();
        ASSERT_TRUE(FocusOn(&x, main));
        ASSERT_TRUE(Keys({key}));
        /* Every dialog that opens is cancelled and counted, until Space,
         * which the window takes only with no dialog open, has shown the
         * next picture: then every command sent before it has been run. */
        int dialogs = 0;
        bool spaced = false;
        std::vector<std::string> titles;
        bool settled = WaitUntil(
            [&] {
                std::string now = Title();
                if (titles.empty() || titles.back() != now)
                    titles.push_back(now);
                if (now == "(1)|" + secondPath)
                    return true;
                std::vector<Window> shown = WindowsOf(&x, app.pid);
                if (shown.size() > 1) {
                    dialogs++;
                    Window dialog = shown.back();
                    if (!FocusOn(&x, dialog) || !Keys({"Escape"}) || !DialogsGone())
                        return true;
                    spaced = false;
                }
                if (!spaced && dialogs > 0) {
                    spaced = FocusOn(&x, main) && Keys({"space"});
                }
                return false;
            },
            kWait);
        EXPECT_TRUE(settled) << Title();
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(titles, (std::vector<std::string>{"(2)|" + firstPath, "(1)|" + secondPath}));
        EXPECT_EQ(Listing(dir.path), before);
    }
}

/* Text on the menu bar: a dark pixel. */
bool Dark(unsigned long c)
{
    return ((c >> 16) & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && (c & 0xFF) < 128;
}

/* The runs of marked places, as (first, last) pairs: places more than gap
 * apart begin a new run. */
std::vector<std::pair<int, int>> Runs(const std::vector<bool> &marked, int gap)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1, last = -1;
    for (int at = 0; at < (int)marked.size(); at++) {
        if (!marked[(size_t)at])
            continue;
        if (start >= 0 && at - last > gap) {
            runs.push_back({start, last});
            start = -1;
        }
        if (start < 0)
            start = at;
        last = at;
    }
    if (start >= 0)
        runs.push_back({start, last});
    return runs;
}

/* The middles of the menu bar's entries, read from the screen: runs of
 * columns with dark (text) pixels, a gap wider than a glyph's apart. */
std::vector<int> BarEntries(XSession *x, int left, int top, int width, int barHeight)
{
    std::vector<int> middles;
    std::vector<unsigned long> shot = ScreenPixels(x, left, top, width, barHeight);
    if (shot.size() != (size_t)width * barHeight)
        return middles;
    std::vector<bool> text((size_t)width, false);
    for (int col = 0; col < width; col++)
        for (int row = 0; row < barHeight; row++)
            if (Dark(shot[(size_t)row * width + col]))
                text[(size_t)col] = true;
    for (const std::pair<int, int> &run : Runs(text, 10))
        middles.push_back((run.first + run.second) / 2);
    return middles;
}

TEST_F(ViewerGtk, OneClickOnTheBarsCommandItemsSendsTheirCommand)
{
    Picture p = MakePicture(25, 16, 13);
    std::string path = Save("clicked.BIN", p);
    ASSERT_TRUE(Drop({path}));
    ASSERT_TRUE(WaitTitle("(1)|" + path)) << Title();
    std::vector<int> entries = BarEntries(&x, left, top, width, menuHeight);
    ASSERT_EQ(entries.size(), 4u) << "the bar should show four entries";
    /* Quick save (400), which asks like Save while no save has proposed a
     * name yet, then Save (300). */
    for (int entry = 3; entry >= 2; entry--) {
        ASSERT_TRUE(MoveTo(&x, left + entries[(size_t)entry], top + menuHeight / 2));
        ASSERT_TRUE(Xdo(&x, {"click", "1"}));
        Window chooser = WaitDialog("ファイルにセーブ");
        ASSERT_NE(chooser, 0u) << "no save dialog from bar entry " << entry;
        ASSERT_TRUE(FocusOn(&x, chooser));
        ASSERT_TRUE(Keys({"Escape"}));
        ASSERT_TRUE(DialogsGone());
    }
    EXPECT_EQ(Title(), "(1)|" + path);
}

/* The rows of the bar's lines: bands of rows with text pixels, read from
 * the screen, as (top, height) pairs. */
std::vector<std::pair<int, int>> BarLines(XSession *x, int left, int top, int width, int barHeight)
{
    std::vector<std::pair<int, int>> lines;
    std::vector<unsigned long> shot = ScreenPixels(x, left, top, width, barHeight);
    if (shot.size() != (size_t)width * barHeight)
        return lines;
    std::vector<bool> text((size_t)barHeight, false);
    for (int row = 0; row < barHeight; row++)
        for (int col = 0; col < width; col++)
            if (Dark(shot[(size_t)row * width + col]))
                text[(size_t)row] = true;
    for (const std::pair<int, int> &run : Runs(text, 4))
        lines.push_back({run.first, run.second - run.first + 1});
    return lines;
}

TEST_F(ViewerGtk, TheMenuBarWrapsAboveANarrowSyncedPictureWithEveryTitleInReach)
{
    Picture p = MakePicture(160, 120, 15);
    std::string path = Save("narrow.BIN", p);
    ASSERT_TRUE(Drop({path}));
    ASSERT_TRUE(WaitTitle("(1)|" + path)) << Title();
    const int oneLine = menuHeight;
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"alt+o"}));
    ASSERT_TRUE(Keys({"1"}));
    /* The window takes the picture's width; the bar takes more lines and
     * the client area below it is the picture's size all the same. */
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!WindowGeometry(&x, main, &left, &top, &width, &height) || width != p.width)
                return false;
            menuHeight = height - p.height;
            return menuHeight > oneLine && Shows(p);
        },
        kWait))
        << "window " << width << " x " << height << ", " << lastMismatch;
    if (RunTool(&x, {"import", "-window", "root", "-crop", "240x360+0+0", "e2e-wrapped-bar.png"}) ==
        0)
        fprintf(stderr, "the wrapped bar: e2e-wrapped-bar.png\n");
    std::vector<std::pair<int, int>> lines = BarLines(&x, left, top, width, menuHeight);
    ASSERT_GE(lines.size(), 2u);
    std::vector<POINT> titles;
    for (const std::pair<int, int> &line : lines)
        for (int middle : BarEntries(&x, left, top + line.first, width, line.second))
            titles.push_back({left + middle, top + line.first + line.second / 2});
    ASSERT_EQ(titles.size(), 4u) << "the bar should show four titles on " << lines.size()
                                 << " lines";
    /* File and Option open their menus; Quick save (which asks while no
     * save has proposed a name yet) and Save the save dialog. */
    for (size_t i : {0, 1, 3, 2}) {
        ASSERT_TRUE(MoveTo(&x, titles[i].x, titles[i].y));
        ASSERT_TRUE(Xdo(&x, {"click", "1"}));
        if (i < 2) {
            ASSERT_TRUE(WaitUntil([&] { return PopupOf(&x, app.pid) != 0; }, kWait))
                << "no menu from title " << i;
            ASSERT_TRUE(Keys({"Escape"}));
            ASSERT_TRUE(WaitUntil([&] { return PopupOf(&x, app.pid) == 0; }, kWait));
        } else {
            Window chooser = WaitDialog("ファイルにセーブ");
            ASSERT_NE(chooser, 0u) << "no save dialog from title " << i;
            ASSERT_TRUE(FocusOn(&x, chooser));
            ASSERT_TRUE(Keys({"Escape"}));
            ASSERT_TRUE(DialogsGone());
        }
    }
    EXPECT_EQ(Title(), "(1)|" + path);
}

TEST_F(ViewerGtk, SavingOverAnExistingFileAsksFirst)
{
    Picture p = MakePicture(19, 9, 8);
    std::string path = Save("pic.BIN", p);
    std::string target = WriteFile(dir.File("pic.BMP"), Bytes{'o', 'l', 'd'});
    ASSERT_TRUE(Drop({path}));
    ASSERT_TRUE(WaitTitle("(1)|" + path)) << Title();
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"alt+s"})); /* the bar item's mnemonic */
    Window chooser = WaitDialog("ファイルにセーブ");
    ASSERT_NE(chooser, 0u);
    ASSERT_TRUE(FocusOn(&x, chooser));
    ASSERT_TRUE(Keys({"Return"}));
    /* The question comes before anything is written. */
    Window question = WaitWindow(&x, app.pid, nullptr, kWait, {main, chooser});
    ASSERT_NE(question, 0u) << "no overwrite question";
    Bytes still;
    ASSERT_TRUE(ReadFile(target, &still));
    EXPECT_EQ(still, (Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(FocusOn(&x, question));
    ASSERT_TRUE(Keys({"Return"})); /* replace */
    ASSERT_TRUE(WaitTitle(path + " is saved.")) << Title();
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(ReadBmp(target, &w, &h, &pixels));
}

TEST_F(ViewerGtk, SyncingTheWindowGivesAClientAreaOfThePicturesSize)
{
    /* The second picture is narrower than each of the menu bar's entries;
     * it is tall enough for the bar's four lines, since the fitting cannot
     * take back a height the first resize gave the bar beyond the client
     * area (the platform's fitting does the same). */
    Picture wide = MakePicture(120, 90, 9), narrow = MakePicture(50, 100, 11);
    std::string widePath = Save("wide.BIN", wide), narrowPath = Save("narrow.BIN", narrow);
    ASSERT_TRUE(Drop({narrowPath, widePath}));
    ASSERT_TRUE(WaitTitle("(2)|" + widePath)) << Title();
    /* Moved away from the corner first, as a person might: the fit keeps
     * the window where it now stands. */
    char id[32];
    snprintf(id, sizeof id, "%lu", (unsigned long)main);
    ASSERT_TRUE(Xdo(&x, {"windowmove", id, "100", "50"}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return WindowGeometry(&x, main, &left, &top, &width, &height) && left == 100 &&
                   top == 50;
        },
        kWait));
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"alt+o"}));
    ASSERT_TRUE(Keys({"1"}));
    /* Both are narrower than the bar's one line: it breaks onto more lines
     * (the narrow picture's onto one title each), and the client area
     * below it still has the picture's size. */
    const int oneLine = menuHeight;
    auto fits = [&](const Picture &p, int lines) {
        bool fitted = WaitUntil(
            [&] {
                if (!WindowGeometry(&x, main, &left, &top, &width, &height) || left != 100 ||
                    top != 50 || width != p.width)
                    return false;
                menuHeight = height - p.height;
                return menuHeight >= lines * (oneLine - 2) && Shows(p);
            },
            kWait);
        return fitted;
    };
    EXPECT_TRUE(fits(wide, 2)) << width << " x " << height << ", " << lastMismatch;

    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"space"}));
    ASSERT_TRUE(WaitTitle("(1)|" + narrowPath)) << Title();
    EXPECT_TRUE(fits(narrow, 4)) << width << " x " << height << ", " << lastMismatch;
}

TEST_F(ViewerGtk, AlwaysScaleEnlargesASmallPictureToTheClientArea)
{
    Picture p = MakePicture(40, 30, 10);
    std::string path = Save("small.BIN", p);
    ASSERT_TRUE(Drop({path}));
    ASSERT_TRUE(WaitTitle("(1)|" + path)) << Title();
    ASSERT_TRUE(WaitShows(p));
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"alt+o"}));
    ASSERT_TRUE(Keys({"3"}));
    /* Enlarged by repeating pixels: the middle of each enlarged source
     * pixel has that pixel's colour. */
    int clientHeight = height - menuHeight;
    double ratio = (double)width / p.width < (double)clientHeight / p.height
                       ? (double)width / p.width
                       : (double)clientHeight / p.height;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (int py = 0; py < p.height; py += 7)
                for (int px = 0; px < p.width; px += 9) {
                    int sx = (int)((px + 0.5) * ratio), sy = (int)((py + 0.5) * ratio);
                    if (ScreenPixel(&x, left + sx, top + menuHeight + sy) != p.At(px, py))
                        return false;
                }
            return true;
        },
        kWait));
    /* Back to shrink-only: the small picture is drawn unscaled again, on
     * black. */
    ASSERT_TRUE(Keys({"alt+o"}));
    ASSERT_TRUE(Keys({"2"}));
    EXPECT_TRUE(WaitUntil(
        [&] { return Shows(p) && ScreenPixel(&x, left + p.width + 5, top + menuHeight + 5) == 0; },
        kWait));
}

/* Both smooth pictures, shrunk to fit the client area, lie close to their
 * area-averaged reduction everywhere. Combining the pixels a reduction
 * drops with AND draws dark contour lines across such ramps wherever a bit
 * flips (0x7F beside 0x80 gives 0): with it, these pictures came out with
 * means of 0.5 to 1.7, well inside the bound, but a 99th percentile of 15
 * to 31 levels and pixels 128 levels off. Averaging keeps every pixel
 * within a level, so the bounds on the 99th percentile and on the worst
 * pixel are what tell a contour line. */
TEST_F(ViewerGtk, ShrunkSmoothPicturesStayCloseToTheirAreaAverage)
{
    std::string path24 = WriteFile(dir.File("smooth24.BIN"), SmoothFile(24));
    std::string path8 = WriteFile(dir.File("smooth8.BIN"), SmoothFile(8));
    int clientWidth = width, clientHeight = height - menuHeight;
    ZBDRAWPLAN plan;
    ZBmeasure(kSmoothWidth, kSmoothHeight, clientWidth, clientHeight, SCALE_SHRINK, 0xFFFFFFFFu,
              0xFFFFFFFFu, &plan);
    ASSERT_EQ(plan.kind, ZBDRAW_STRETCH);
    ASSERT_LT(plan.ratio, 1.0);
    int drawnWidth = (int)plan.width, drawnHeight = (int)plan.height;
    ASSERT_TRUE(drawnWidth < clientWidth || drawnHeight < clientHeight);

    ASSERT_TRUE(Drop({path24, path8}));
    struct Step {
        int depth;
        std::string title;
    } steps[] = {{8, "(2)|" + path8}, {24, "(1)|" + path24}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.depth);
        if (step.depth == 24) {
            ASSERT_TRUE(FocusOn(&x, main));
            ASSERT_TRUE(Keys({"space"}));
        }
        ASSERT_TRUE(WaitTitle(step.title)) << Title();
        std::vector<double> reference = AreaReduction(SmoothPixels(step.depth), kSmoothWidth,
                                                      kSmoothHeight, drawnWidth, drawnHeight);
        Deviation d = {{-1, -1, -1}, -1, -1};
        /* The title changes before the repaint; the last picture, of the
         * same size, may still be there for a moment. */
        bool close = WaitUntil(
            [&] {
                d = Deviate(ScreenPixels(&x, left, top + menuHeight, drawnWidth, drawnHeight),
                            reference);
                return d.mean[0] >= 0 && d.mean[0] <= 3 && d.mean[1] <= 3 && d.mean[2] <= 3 &&
                       d.p99 <= 4 && d.worst <= 8;
            },
            kWait);
        EXPECT_TRUE(close) << Describe(d);
        printf("shrunk %d-bit %d x %d to %d x %d against the area average: %s\n", step.depth,
               kSmoothWidth, kSmoothHeight, drawnWidth, drawnHeight, Describe(d).c_str());
        /* Exactly the drawn size, on black. */
        int y0 = top + menuHeight;
        EXPECT_NE(ScreenPixel(&x, left + drawnWidth - 1, y0 + drawnHeight - 1), 0u);
        if (drawnWidth < clientWidth) {
            EXPECT_EQ(ScreenPixel(&x, left + drawnWidth, y0 + drawnHeight / 2), 0u);
        }
        if (drawnHeight < clientHeight) {
            EXPECT_EQ(ScreenPixel(&x, left + drawnWidth / 2, y0 + drawnHeight), 0u);
        }
    }
}

/* Rows of the open popup that carry a mark, as the middle row of each run
 * of rows whose mark column holds pixels far from the row's own background
 * (a dark mark on white, a light one on the highlighted row). */
std::vector<int> MarkRows(XSession *x, Window popup)
{
    std::vector<int> marks;
    int l, t, w, h;
    if (!WindowGeometry(x, popup, &l, &t, &w, &h))
        return marks;
    std::vector<unsigned long> shot = ScreenPixels(x, l, t, w, h);
    if (shot.size() != (size_t)w * h)
        return marks;
    auto far = [](unsigned long a, unsigned long b) {
        for (int shift = 0; shift < 24; shift += 8) {
            int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
            if (d > 80 || d < -80)
                return true;
        }
        return false;
    };
    int runStart = -1;
    for (int row = 0; row <= h; row++) {
        bool marked = false;
        for (int col = 3; row < h && col < 27 && col < w; col++)
            if (far(shot[(size_t)row * w + col], shot[(size_t)row * w + 2]))
                marked = true;
        if (marked && runStart < 0)
            runStart = row;
        if (!marked && runStart >= 0) {
            marks.push_back((runStart + row - 1) / 2);
            runStart = -1;
        }
    }
    return marks;
}

TEST_F(ViewerGtk, TheOptionMarksFollowTheOptionsAndNothingElse)
{
    /* Opens the Option popup, reads its marks and closes it again. */
    auto marks = [&] {
        std::vector<int> rows;
        EXPECT_TRUE(FocusOn(&x, main));
        EXPECT_TRUE(Keys({"alt+o"}));
        Window popup = 0;
        EXPECT_TRUE(WaitUntil([&] { return (popup = PopupOf(&x, app.pid)) != 0; }, kWait));
        /* The popup is drawn after it is mapped: wait for a mark. */
        WaitUntil([&] { return !(rows = MarkRows(&x, popup)).empty(); }, kWait);
        EXPECT_TRUE(Keys({"Escape"}));
        EXPECT_TRUE(WaitUntil([&] { return PopupOf(&x, app.pid) == 0; }, kWait));
        return rows;
    };
    auto choose = [&](const char *key) {
        EXPECT_TRUE(FocusOn(&x, main));
        EXPECT_TRUE(Keys({"alt+o"}));
        EXPECT_TRUE(WaitUntil([&] { return PopupOf(&x, app.pid) != 0; }, kWait));
        EXPECT_TRUE(Keys({key}));
        EXPECT_TRUE(WaitUntil([&] { return PopupOf(&x, app.pid) == 0; }, kWait));
    };

    std::vector<int> start = marks(); /* only "shrink when larger" */
    ASSERT_EQ(start.size(), 1u);
    choose("3"); /* always scale */
    std::vector<int> always = marks();
    ASSERT_EQ(always.size(), 1u);
    EXPECT_GT(always[0], start[0]);
    choose("4"); /* no scaling: one item further down */
    std::vector<int> none = marks();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_NEAR(none[0] - always[0], always[0] - start[0], 1);
    choose("4"); /* again: the mark stays, GTK's toggle does not take it off */
    EXPECT_EQ(marks(), none);
    choose("1"); /* sync on: a second mark, above the scale items */
    std::vector<int> synced = marks();
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_LT(synced[0], start[0]);
    EXPECT_EQ(synced[1], none[0]);
    choose("1"); /* and off again */
    EXPECT_EQ(marks(), none);
}

TEST_F(ViewerGtk, AWindowResizedFromOutsideIsPaintedAgainAtItsNewSize)
{
    Picture p = MakePicture(40, 30, 14);
    std::string path = Save("resized.BIN", p);
    ASSERT_TRUE(Drop({path}));
    ASSERT_TRUE(WaitTitle("(1)|" + path)) << Title();
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"alt+o"}));
    ASSERT_TRUE(Keys({"3"})); /* always scale */
    /* As a window manager would on a person's drag of the frame; wide
     * enough for the menu bar's one line. */
    const int clientWidth = 400, clientHeight = 300;
    char id[32];
    snprintf(id, sizeof id, "%lu", (unsigned long)main);
    ASSERT_TRUE(Xdo(&x, {"windowsize", id, Num(clientWidth), Num(clientHeight + menuHeight)}));
    /* The ratio is exactly 10 now: each source pixel is a 10 x 10 block. */
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<unsigned long> shot =
                ScreenPixels(&x, left, top + menuHeight, clientWidth, clientHeight);
            if (shot.size() != (size_t)clientWidth * clientHeight)
                return false;
            for (int sy = 0; sy < clientHeight; sy++)
                for (int sx = 0; sx < clientWidth; sx++)
                    if (shot[(size_t)sy * clientWidth + sx] != p.At(sx / 10, sy / 10))
                        return false;
            return true;
        },
        kWait));
}

TEST_F(ViewerGtk, WhileADialogIsOpenTheWindowIsStillPainted)
{
    Picture p = MakePicture(40, 30, 15);
    std::string path = Save("behind.BIN", p);
    ASSERT_TRUE(Drop({path}));
    ASSERT_TRUE(WaitTitle("(1)|" + path)) << Title();
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"alt+o"}));
    ASSERT_TRUE(Keys({"3"})); /* always scale */
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"alt+f"}));
    ASSERT_TRUE(Keys({"a"}));
    Window about = WaitDialog("このプログラムについて");
    ASSERT_NE(about, 0u);
    /* Resized under the open box, the window needs the program's paint
     * at its new size (a ratio of exactly 10), which the box's loop runs. */
    const int clientWidth = 400, clientHeight = 300;
    char id[32];
    snprintf(id, sizeof id, "%lu", (unsigned long)main);
    ASSERT_TRUE(Xdo(&x, {"windowsize", id, Num(clientWidth), Num(clientHeight + menuHeight)}));
    const int below = 200; /* the rows under the box */
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<unsigned long> shot =
                ScreenPixels(&x, left, top + menuHeight + below, clientWidth, clientHeight - below);
            if (shot.size() != (size_t)clientWidth * (clientHeight - below))
                return false;
            for (int sy = 0; sy < clientHeight - below; sy++)
                for (int sx = 0; sx < clientWidth; sx++)
                    if (shot[(size_t)sy * clientWidth + sx] != p.At(sx / 10, (sy + below) / 10))
                        return false;
            return true;
        },
        kWait));
    EXPECT_EQ(WindowsOf(&x, app.pid).size(), 2u) << "the box should still be open";
    ASSERT_TRUE(FocusOn(&x, about));
    ASSERT_TRUE(Keys({"Escape"}));
    EXPECT_TRUE(DialogsGone());
}

TEST_F(ViewerGtk, AnUnreadableDropShowsTheErrorBoxThenTheErrorTitle)
{
    std::string missing = dir.File("missing.BIN");
    ASSERT_TRUE(Drop({missing}));
    Window box = WaitDialog("oru-load");
    ASSERT_NE(box, 0u) << "no error box";
    /* With the error icon: the theme draws it red. */
    int l, t, w, h;
    ASSERT_TRUE(WindowGeometry(&x, box, &l, &t, &w, &h));
    EXPECT_TRUE(WaitUntil(
        [&] {
            size_t red = 0;
            for (unsigned long c : ScreenPixels(&x, l, t, w, h))
                red += ((c >> 16) & 0xFF) > 180 && ((c >> 8) & 0xFF) < 80 && (c & 0xFF) < 80;
            return red > 100;
        },
        kWait))
        << "no error icon";
    ASSERT_TRUE(FocusOn(&x, box));
    ASSERT_TRUE(Keys({"Return"}));
    EXPECT_TRUE(WaitTitle("Error|" + missing)) << Title();
    EXPECT_TRUE(DialogsGone());
}

TEST_F(ViewerGtk, TheAboutBoxClosesWithItsButtonEnterEscapeAndItsCloseBox)
{
    for (int way = 0; way < 4; way++) {
        ASSERT_TRUE(FocusOn(&x, main));
        ASSERT_TRUE(Keys({"alt+f"}));
        ASSERT_TRUE(Keys({"a"}));
        Window about = WaitDialog("このプログラムについて");
        ASSERT_NE(about, 0u) << "no About box, way " << way;
        int l, t, w, h;
        ASSERT_TRUE(WindowGeometry(&x, about, &l, &t, &w, &h));
        /* The template's 144 x 75 units at 22, 17 from the owner's client
         * area, two pixels to the unit. */
        EXPECT_EQ(w, 288);
        EXPECT_EQ(h, 150);
        EXPECT_EQ(l, left + 44);
        EXPECT_EQ(t, top + menuHeight + 34);
        ASSERT_TRUE(FocusOn(&x, about));
        switch (way) {
        case 0: /* the button, in the middle of where the template puts it */
            ASSERT_TRUE(MoveTo(&x, l + w / 2, t + h * 66 / 75));
            ASSERT_TRUE(Xdo(&x, {"click", "1"}));
            break;
        case 1:
            ASSERT_TRUE(Keys({"Return"}));
            break;
        case 2:
            ASSERT_TRUE(Keys({"Escape"}));
            break;
        default:
            ASSERT_TRUE(CloseWindow(&x, about));
            break;
        }
        ASSERT_TRUE(DialogsGone()) << "way " << way;
        EXPECT_EQ(Title(), "Oru-load");
    }
}

TEST_F(ViewerGtk, TheCloseBoxEndsTheProgramWithExitCodeZero)
{
    std::vector<std::string> paths = {Save("a.BIN", MakePicture(20, 20, 1)),
                                      Save("b.BIN", MakePicture(20, 20, 2))};
    ASSERT_TRUE(Drop(paths));
    ASSERT_TRUE(WaitTitle("(2)|" + paths[1])) << Title();
    ASSERT_TRUE(CloseWindow(&x, main));
    EXPECT_EQ(ExitStatus(), 0);
}

TEST_F(ViewerGtk, QuitAndAltF4EndTheProgramWithExitCodeZero)
{
    ASSERT_TRUE(Keys({"alt+f"}));
    ASSERT_TRUE(Keys({"q"}));
    EXPECT_EQ(ExitStatus(), 0);

    ASSERT_TRUE(StartChild(&x, {ORU_LOAD_PATH}, &app, home.c_str()));
    main = WaitWindow(&x, app.pid, "Oru-load", kWait);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(FocusOn(&x, main));
    ASSERT_TRUE(Keys({"alt+F4"}));
    EXPECT_EQ(ExitStatus(), 0);
}

/* Started from a bare X server's terminal, where there is no session bus
 * (none named, and no socket in the runtime folder, or no runtime folder at
 * all), the viewer opens and closes its file dialog without a word on its
 * standard error: GSettings has no dconf to warn about then. */
TEST_F(ViewerGtk, WithoutASessionBusTheFileDialogPrintsNothing)
{
    std::string runtime = dir.File("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const char *runtimeDirs[] = {runtime.c_str(), nullptr};
    for (const char *runtimeDir : runtimeDirs) {
        SCOPED_TRACE(runtimeDir ? "a runtime folder without a bus" : "no runtime folder");
        KillChild(&app);
        std::string err = dir.File("stderr");
        ASSERT_TRUE(
            StartChildWithoutBus(&x, {ORU_LOAD_PATH}, &app, home.c_str(), runtimeDir, err.c_str()));
        main = WaitWindow(&x, app.pid, "Oru-load", kWait);
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(FocusOn(&x, main));
        /* Twice: the dconf backend warns again at each chooser. */
        for (int time = 0; time < 2; time++) {
            ASSERT_TRUE(OpenAndCancelTheOpenDialog()) << "time " << time;
            ASSERT_TRUE(FocusOn(&x, main));
        }
        ASSERT_TRUE(Keys({"alt+F4"}));
        EXPECT_EQ(ExitStatus(), 0);
        Bytes said;
        ASSERT_TRUE(ReadFile(err, &said));
        EXPECT_EQ(std::string(said.begin(), said.end()), "");
    }
}

} // namespace
