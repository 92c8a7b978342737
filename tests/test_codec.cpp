// The picture core on its own, with no window and no surface: the decoder
// fed in pieces and given room in windows, which must give exactly what one
// call over everything gives; the header checks and their order; the
// encoder; the BMP header bytes' limits.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "codec/bin.h"
#include "codec/binfast.h"
#include "codec/binwindow.h"
#include "codec/binwrite.h"
#include "codec/bmp.h"
#include "codec/rgb.h"
#include "testkit.h"

namespace {

// What a decoding gave: the surface, the bytes produced and the input taken.
struct Decoded {
    Bytes surface;
    size_t produced = 0;
    size_t consumed = 0;
    int ended = 0;
};

// One call over the whole code into a zeroed surface, as the reader makes it.
Decoded DecodeWhole(const Bytes &code, size_t surfaceSize)
{
    Decoded result;
    result.surface.assign(surfaceSize, 0);
    BinRle rle;
    BinRleStart(&rle, (uint32_t)surfaceSize);
    rle.in = code.data();
    rle.inLeft = code.size();
    rle.out = result.surface.data();
    rle.outLeft = surfaceSize;
    result.ended = BinRleDecode(&rle);
    result.produced = surfaceSize - rle.outLeft;
    result.consumed = (size_t)(rle.in - code.data());
    return result;
}

// The code in pieces of inStep bytes, the output taken through a window of
// outStep bytes that starts full of 0xEE each time; what a window gave is
// copied out before the next. Stops when the decoder says the data ended or
// the input is used up, as a streaming reader does.
Decoded DecodeInPieces(const Bytes &code, size_t surfaceSize, size_t inStep, size_t outStep)
{
    Decoded result;
    Bytes window(outStep);
    BinRle rle;
    BinRleStart(&rle, (uint32_t)surfaceSize);
    size_t fed = 0;
    rle.in = code.data();
    rle.inLeft = 0;
    std::fill(window.begin(), window.end(), 0xEE);
    rle.out = window.data();
    rle.outLeft = outStep;
    for (int calls = 0; calls < 1000000; calls++) {
        if (rle.inLeft == 0 && fed < code.size()) {
            size_t n = std::min(inStep, code.size() - fed);
            rle.in = code.data() + fed;
            rle.inLeft = n;
            fed += n;
        }
        int ended = BinRleDecode(&rle);
        size_t got = (size_t)(rle.out - window.data());
        bool flush = ended || rle.outLeft == 0 || (rle.inLeft == 0 && fed == code.size());
        if (flush) {
            result.surface.insert(result.surface.end(), window.begin(), window.begin() + got);
            std::fill(window.begin(), window.end(), 0xEE);
            rle.out = window.data();
            rle.outLeft = outStep;
        }
        if (ended) {
            result.ended = 1;
            break;
        }
        if (rle.inLeft == 0 && fed == code.size() && got == 0)
            break;
    }
    result.produced = result.surface.size();
    result.consumed = fed - rle.inLeft;
    result.surface.resize(surfaceSize, 0);
    return result;
}

void ExpectSame(const Decoded &whole, const Decoded &pieces)
{
    EXPECT_EQ(pieces.produced, whole.produced);
    EXPECT_EQ(pieces.ended, whole.ended);
    // After the end marker nothing more is read, however the input comes.
    if (whole.ended && whole.produced < whole.surface.size()) {
        EXPECT_EQ(pieces.consumed, whole.consumed);
    }
    ASSERT_EQ(pieces.surface, whole.surface);
}

// The mixed items, then a count-0 run, then the ending under test.
Bytes MixedCode(const Bytes &ending)
{
    Bytes code = Code(MixedItems());
    code.insert(code.end(), {0xFF, 0x08, 0x00});
    code.insert(code.end(), ending.begin(), ending.end());
    return code;
}

struct PieceCase {
    const char *name;
    Bytes ending;       // after the mixed items
    long surfaceChange; // the surface's size against what the items give
};

void PrintTo(const PieceCase &c, std::ostream *os)
{
    *os << c.name;
}

const PieceCase kPieceCases[] = {
    {"MarkerThenJunk", {0xFF, 0xFF, 0x01, 0x02, 0xFF, 0x03, 0x09}, 100},
    {"NoMarker", {0x05, 0x06}, 100},
    {"CutAfterEscape", {0x05, 0xFF}, 100},
    {"CutInsideARun", {0x05, 0xFF, 0x07}, 100},
    {"SurfaceEndsInsideTheData", {0xFF, 0xFF}, -700},
    {"SurfaceEndsInsideTheLastRun", {0xFF, 0x0C, 0xFF, 0xFF}, 200},
    {"SurfaceExactlyFull", {0x0B, 0xFF, 0xFF}, 1},
};

class PieceTest : public testing::TestWithParam<PieceCase> {};

TEST_P(PieceTest, AnyPiecesAndWindowsGiveWhatOneCallGives)
{
    const PieceCase &c = GetParam();
    Bytes code = MixedCode(c.ending);
    size_t surfaceSize = (size_t)((long)Expanded(MixedItems()) + c.surfaceChange);
    Decoded whole = DecodeWhole(code, surfaceSize);
    ASSERT_GT(whole.produced, 0u);

    const size_t inSteps[] = {1, 2, 3, 5, 16, 17, 300, code.size()};
    // Windows below and above the room the word-at-a-time path keeps.
    const size_t outSteps[] = {1, 2, 31, 32, 287, 288, 1000, surfaceSize};
    for (size_t inStep : inSteps) {
        for (size_t outStep : outSteps) {
            SCOPED_TRACE(testing::Message()
                         << "input pieces of " << inStep << ", windows of " << outStep);
            ExpectSame(whole, DecodeInPieces(code, surfaceSize, inStep, outStep));
        }
    }
}

// ---- Decoding through a window (BinWindowDecode) ----

// The code in pieces of inStep bytes, and what the window gave so far.
struct WindowRun {
    const Bytes *code;
    size_t inStep;
    size_t keep; // bytes a full window keeps at its start, as a part row
    size_t fed = 0;
    Bytes out;
};

// Takes all but the window's last keep bytes, which move to its start; the
// rest of the window becomes stale bytes again.
int TakeWindow(BinWindow *window)
{
    WindowRun *run = (WindowRun *)window->context;
    size_t take = window->used - run->keep;
    run->out.insert(run->out.end(), window->data, window->data + take);
    memmove(window->data, window->data + take, run->keep);
    std::fill(window->data + run->keep, window->data + window->size, 0xEE);
    window->used = run->keep;
    return 1;
}

int GivePiece(BinWindow *window)
{
    WindowRun *run = (WindowRun *)window->context;
    size_t n = std::min(run->inStep, run->code->size() - run->fed);
    window->rle->in = run->code->data() + run->fed;
    window->rle->inLeft = n;
    run->fed += n;
    return 1;
}

// BinWindowDecode through a window of windowSize bytes, the pieces handed
// over by more (pull) or each to a new call when the last one returned
// for input, as a loader fed by its host does.
Decoded DecodeThroughWindow(const Bytes &code, size_t surfaceSize, size_t inStep, size_t windowSize,
                            size_t keep, bool pull)
{
    WindowRun run{&code, inStep, keep, 0, {}};
    Bytes window(windowSize, 0xEE);
    BinRle rle;
    BinRleStart(&rle, (uint32_t)surfaceSize);
    BinWindow w;
    BinWindowStart(&w, &rle, window.data(), windowSize);
    w.full = TakeWindow;
    w.context = &run;
    if (pull)
        w.more = GivePiece;
    int stop = BIN_WINDOW_INPUT;
    for (int calls = 0; calls < 1000000; calls++) {
        stop = BinWindowDecode(&w);
        if (stop != BIN_WINDOW_INPUT || pull || run.fed == code.size())
            break;
        GivePiece(&w);
    }
    EXPECT_TRUE(stop == BIN_WINDOW_ENDED || stop == BIN_WINDOW_INPUT) << stop;
    Decoded result;
    result.ended = stop == BIN_WINDOW_ENDED;
    result.surface = run.out;
    result.surface.insert(result.surface.end(), window.begin(), window.begin() + w.used);
    result.produced = result.surface.size();
    result.consumed = run.fed - rle.inLeft;
    result.surface.resize(surfaceSize, 0);
    return result;
}

TEST_P(PieceTest, AnyWindowOfTheHelperGivesWhatOneCallGives)
{
    const PieceCase &c = GetParam();
    Bytes code = MixedCode(c.ending);
    size_t surfaceSize = (size_t)((long)Expanded(MixedItems()) + c.surfaceChange);
    Decoded whole = DecodeWhole(code, surfaceSize);

    const size_t inSteps[] = {1, 3, 17, code.size()};
    const size_t windowSizes[] = {1, 2, 7, 31, 32, 287, 288, 1000, surfaceSize, surfaceSize + 9};
    for (bool pull : {false, true}) {
        for (size_t inStep : inSteps) {
            for (size_t windowSize : windowSizes) {
                for (size_t keep : {(size_t)0, windowSize / 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << (pull ? "pulled" : "pushed") << " pieces of " << inStep
                                 << ", a window of " << windowSize << " keeping " << keep);
                    ExpectSame(whole, DecodeThroughWindow(code, surfaceSize, inStep, windowSize,
                                                          keep, pull));
                }
            }
        }
    }
}

// A decoder whose every call takes nothing and gives nothing; after 1000
// calls it says the data ended, so that a loop without the guard fails
// rather than hangs.
int stuckCalls;
int Stuck(BinRle *)
{
    return ++stuckCalls > 1000;
}

int moreCalls;
int EndlessPieces(BinWindow *window)
{
    static const uint8_t piece[4] = {1, 2, 3, 4};
    moreCalls++;
    window->rle->in = piece;
    window->rle->inLeft = sizeof piece;
    return 1;
}

TEST(CodecWindow, ACallThatMakesNoProgressIsNotRepeated)
{
    const uint8_t code[3] = {1, 2, 3};
    for (bool withInput : {true, false}) {
        for (bool pull : {false, true}) {
            SCOPED_TRACE(testing::Message() << (withInput ? "input given" : "no input")
                                            << (pull ? ", more pulled" : ", pushed"));
            uint8_t data[8];
            memset(data, 0xEE, sizeof data);
            BinRle rle;
            BinRleStart(&rle, 100);
            if (withInput) {
                rle.in = code;
                rle.inLeft = sizeof code;
            }
            BinWindow window;
            BinWindowStart(&window, &rle, data, sizeof data);
            window.decode = Stuck;
            if (pull)
                window.more = EndlessPieces;
            stuckCalls = 0;
            moreCalls = 0;

            EXPECT_EQ(BinWindowDecode(&window), BIN_WINDOW_INPUT);
            // Input the decoder left is not dropped for the next piece; with
            // none, one piece is asked for and it is left too.
            EXPECT_EQ(moreCalls, pull && !withInput ? 1 : 0);
            EXPECT_EQ(stuckCalls, 1 + moreCalls);
            EXPECT_EQ(rle.inLeft, withInput ? 3u : pull ? 4u : 0u);
            EXPECT_EQ(window.used, 0u);
        }
    }
}

int KeepFull(BinWindow *)
{
    return 1;
}
int Refuse(BinWindow *)
{
    return 0;
}

TEST(CodecWindow, AFullThatLeavesTheWindowFullOrARefusalStops)
{
    Bytes code = MixedCode({0xFF, 0xFF});
    const struct {
        const char *name;
        int (*full)(BinWindow *);
        int (*more)(BinWindow *);
        size_t inLeft;
    } cases[] = {
        {"full keeps the window full", KeepFull, nullptr, code.size()},
        {"full refuses", Refuse, nullptr, code.size()},
        {"more refuses", nullptr, Refuse, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t data[16];
        BinRle rle;
        BinRleStart(&rle, 100000);
        rle.in = code.data();
        rle.inLeft = c.inLeft;
        BinWindow window;
        BinWindowStart(&window, &rle, data, sizeof data);
        window.full = c.full;
        window.more = c.more;
        EXPECT_EQ(BinWindowDecode(&window), BIN_WINDOW_STOPPED);
        EXPECT_EQ(window.used, c.more != nullptr ? 0u : sizeof data);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, PieceTest, testing::ValuesIn(kPieceCases),
                         [](const testing::TestParamInfo<PieceCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(CodecRle, InputSplitAtEveryOffsetGivesWhatOneCallGives)
{
    // Two pieces, so that the second is long enough for the word-at-a-time
    // path while the split falls inside every kind of item.
    Bytes code = MixedCode({0xFF, 0xFF, 0x01});
    size_t surfaceSize = Expanded(MixedItems()) + 64;
    Decoded whole = DecodeWhole(code, surfaceSize);

    for (size_t split = 0; split <= code.size(); split++) {
        SCOPED_TRACE(testing::Message() << "split at " << split);
        Bytes surface(surfaceSize, 0);
        BinRle rle;
        BinRleStart(&rle, (uint32_t)surfaceSize);
        rle.out = surface.data();
        rle.outLeft = surfaceSize;
        rle.in = code.data();
        rle.inLeft = split;
        int ended = BinRleDecode(&rle);
        if (!ended) {
            ASSERT_EQ(rle.inLeft, 0u);
            rle.in = code.data() + split;
            rle.inLeft = code.size() - split;
            ended = BinRleDecode(&rle);
        }
        EXPECT_EQ(ended, 1);
        EXPECT_EQ((size_t)(rle.in - code.data()), whole.consumed);
        ASSERT_EQ(surface, whole.surface);
    }
}

TEST(CodecRle, NothingIsWrittenMoreThan31BytesPastTheOutputAndThoseAreZero)
{
    // Long runs taken word by word, then the input stops: the window keeps
    // its old bytes from 31 past the output on.
    Bytes code;
    for (int i = 0; i < 8; i++)
        code.insert(code.end(), {0xFF, (uint8_t)(0x10 + i), 255});
    code.insert(code.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                             0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15});
    for (size_t room : {(size_t)5000, (size_t)2045, (size_t)2041 + 40}) {
        SCOPED_TRACE(testing::Message() << "room of " << room);
        Bytes window(room, 0xEE);
        BinRle rle;
        BinRleStart(&rle, 1 << 20);
        rle.in = code.data();
        rle.inLeft = code.size();
        rle.out = window.data();
        rle.outLeft = room;
        EXPECT_EQ(BinRleDecode(&rle), 0);
        size_t produced = 8 * 255 + 21;
        ASSERT_EQ((size_t)(rle.out - window.data()), std::min(produced, room));
        for (size_t i = 0; i < room; i++) {
            uint8_t want = i < produced        ? (i < 8 * 255 ? (uint8_t)(0x10 + i / 255)
                                                              : (uint8_t)(i - 8 * 255 + 1))
                           : i < produced + 31 ? 0
                                               : 0xEE;
            ASSERT_EQ(window[i], want) << "byte " << i;
        }
    }
}

TEST(CodecRle, ARunGoesOnInTheNextWindowAndStopsAtTheSurfaceEnd)
{
    const Bytes code = {0xFF, 0x07, 255, 0x09, 0xFF, 0xFF};
    Bytes got;
    Bytes window(40);
    BinRle rle;
    BinRleStart(&rle, 100);
    rle.in = code.data();
    rle.inLeft = code.size();
    int ended = 0;
    int calls = 0;
    while (!ended && calls++ < 10) {
        rle.out = window.data();
        rle.outLeft = window.size();
        ended = BinRleDecode(&rle);
        got.insert(got.end(), window.data(), rle.out);
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(got, Bytes(100, 0x07));
    // The literal after the cut run is never taken.
    EXPECT_EQ(rle.inLeft, 3u);
    // Once ended, the decoder takes and gives nothing more.
    rle.out = window.data();
    rle.outLeft = window.size();
    EXPECT_EQ(BinRleDecode(&rle), 1);
    EXPECT_EQ(rle.outLeft, window.size());
    EXPECT_EQ(rle.inLeft, 3u);
}

// Decodes code for a surface of that size into a room of that size (in
// 0xEE, with 64 bytes past it) by BinRleDecode and by the item-by-item
// referee; both must agree on every byte and on the state record.
void ExpectAsItemByItem(const Bytes &code, size_t surface, size_t room)
{
    Bytes fast(room + 64, 0xEE), byItem(room + 64, 0xEE);
    BinRle a, b;
    BinRleStart(&a, (uint32_t)surface);
    BinRleStart(&b, (uint32_t)surface);
    a.in = b.in = code.data();
    a.inLeft = b.inLeft = code.size();
    a.out = fast.data();
    b.out = byItem.data();
    a.outLeft = b.outLeft = room;
    ASSERT_EQ(BinRleDecode(&a), BinRleDecodeItems(&b));
    ASSERT_EQ(a.in, b.in);
    ASSERT_EQ(a.out - fast.data(), b.out - byItem.data());
    ASSERT_EQ(a.outLeft, b.outLeft);
    ASSERT_EQ(a.surfaceLeft, b.surfaceLeft);
    ASSERT_EQ(a.runLeft, b.runLeft);
    ASSERT_EQ(a.runValue, b.runValue);
    ASSERT_EQ(a.mode, b.mode);
    size_t differs = 0;
    while (differs < fast.size() && fast[differs] == byItem[differs])
        differs++;
    ASSERT_EQ(differs, fast.size()) << "the rooms differ from this byte on";
}

// Random items of every length the fast path treats differently (literal
// stretches across its blocks, runs of 0 to 255, whose count byte may be
// FF, runs after runs), decoded by BinRleDecode and by the item-by-item
// referee into rooms full of 0xEE: every byte of the room, the bytes past
// the output included, and everything the state record says must agree.
// One round in four is long data whose stretches of a few hundred items
// take turns between runs back to back (blocks of 2 KiB taken item by
// item) and literal stretches of tens of bytes (taken as pairs), so that
// the fast path changes its way at block ends, and items, runs of 255 and
// stretches longer than the bitmap words it looks at straddle them.
class FastFormTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override { binFastForm = GetParam(); }
    void TearDown() override { binFastForm = BIN_FAST_WIDEST; }
};

TEST_P(FastFormTest, GivesWhatTheItemByItemPathGives)
{
    std::mt19937 random(20);
    for (int round = 0; round < 1000; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Bytes code;
        size_t total = 0;
        bool turns = round % 4 == 3;
        int itemCount = turns ? 3000 + (int)(random() % 5000) : 1 + (int)(random() % 200);
        int turnLength = turns ? 300 + (int)(random() % 1200) : 0;
        for (int i = 0; i < itemCount; i++) {
            int kind = (int)(random() % 3);
            if (turns) {
                bool manyRuns = (i / turnLength) % 2 == 0;
                kind = manyRuns ? (random() % 8 == 0 ? 0 : 2) : (random() % 2 == 0 ? 0 : 1);
                if (kind == 0) {
                    size_t n = manyRuns ? 1 + random() % 2
                                        : 1 + random() % (random() % 8 == 0 ? 400 : 120);
                    for (size_t k = 0; k < n; k++)
                        code.push_back((uint8_t)(random() % 255));
                    total += n;
                    continue;
                }
            }
            if (kind == 0) {
                size_t n = 1 + random() % (random() % 4 == 0 ? 300 : 20);
                for (size_t k = 0; k < n; k++)
                    code.push_back((uint8_t)(random() % 255));
                total += n;
            } else {
                uint8_t count = (uint8_t)(kind == 1 ? random() % 256 : random() % 40);
                if (random() % 16 == 0)
                    count = 0; // stores nothing, whatever the form writes ahead
                code.insert(code.end(), {0xFF, (uint8_t)(random() % 255), count});
                total += count;
            }
        }
        if (random() % 4 != 0)
            code.insert(code.end(), {0xFF, 0xFF});
        code.insert(code.end(), 200, 0x11);
        // The surface sometimes ends inside the data, sometimes far past
        // it (so that the fast path meets the end marker); the room is the
        // surface, or a window that ends anywhere.
        int reach = (int)(random() % 3);
        size_t surface = reach == 0 ? total / 2 + 1 : reach == 1 ? total + 100 : total + 1000;
        size_t room = random() % 2 == 0 ? surface : 1 + random() % (surface + 40);
        ASSERT_NO_FATAL_FAILURE(ExpectAsItemByItem(code, surface, room));
    }
}

// Runs longer than 255 come split, each 255 but the last followed at once
// by the next run of the value: an FF count byte two bytes past one escape
// and one byte before the next, in blocks whose escapes are otherwise few
// and far apart (mostly taken as pairs). The surfaces come from the
// encoder, and the pieces fall at random, so that such clusters land
// anywhere in the fast path's 2 KiB blocks and 64-byte bitmap words, the
// edges included; windows end anywhere.
TEST_P(FastFormTest, RunsSplitAt255AmongLiteralStretches)
{
    std::mt19937 random(255);
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Bytes raw;
        size_t size = 20000 + random() % 20000;
        while (raw.size() < size) {
            size_t literals = 1 + random() % (random() % 8 == 0 ? 300 : 120);
            for (size_t k = 0; k < literals; k++) // no three alike: they stay literals
                raw.push_back(
                    (uint8_t)(raw.size() % 2 == 0 ? random() % 127 : 128 + random() % 127));
            // (Runs of 255 times one to three leave an FF count with a
            // literal stretch after it.)
            int kind = (int)(random() % 4);
            size_t run = kind == 0   ? 3 + random() % 60
                         : kind == 1 ? 255 * (1 + random() % 3)
                                     : 256 + random() % 500;
            raw.insert(raw.end(), run, (uint8_t)(random() % 255));
        }
        Bytes code = RleEncode(raw);
        ASSERT_FALSE(code.empty());
        code.insert(code.end(), 200, 0x11);
        size_t room = random() % 2 == 0 ? raw.size() : 1 + random() % (raw.size() + 40);
        ASSERT_NO_FATAL_FAILURE(ExpectAsItemByItem(code, raw.size(), room));
        Decoded whole = DecodeWhole(code, raw.size());
        whole.surface.resize(raw.size());
        ASSERT_EQ(whole.surface, raw);
    }
}

// Each form the processor has; the others give way to a narrower one and
// so are tested as that one.
INSTANTIATE_TEST_SUITE_P(Forms, FastFormTest,
                         testing::Values(BIN_FAST_WIDEST, BIN_FAST_SSE2, BIN_FAST_WORDS),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param == BIN_FAST_WIDEST ? "Widest"
                                                : info.param == BIN_FAST_SSE2 ? "Sse2"
                                                                              : "Words");
                         });

TEST(CodecRle, EncodedDataDecodesBackToTheSameBytes)
{
    std::mt19937 random(7);
    for (int round = 0; round < 50; round++) {
        Bytes raw;
        size_t size = random() % 3000;
        while (raw.size() < size) {
            uint8_t value = (uint8_t)(random() % 255);
            size_t repeat = random() % 2 ? 1 : random() % 600;
            raw.insert(raw.end(), std::min(repeat, size - raw.size()), value);
        }
        Bytes code = RleEncode(raw);
        ASSERT_LE(code.size(), BIN_RLE_BOUND(raw.size()));
        Decoded whole = DecodeWhole(code, raw.size() + 8);
        EXPECT_EQ(whole.ended, 1);
        whole.surface.resize(raw.size());
        ASSERT_EQ(whole.surface, raw) << "round " << round;
    }
}

struct EncodeCase {
    const char *name;
    Bytes raw;
    Bytes code; // empty: refused
};

void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << c.name;
}

const EncodeCase kEncodes[] = {
    {"Nothing", {}, {0xFF, 0xFF}},
    {"TwoAlikeStayLiterals", {4, 4, 5}, {4, 4, 5, 0xFF, 0xFF}},
    {"ThreeAlikeAreARun", {4, 4, 4, 5}, {0xFF, 4, 3, 5, 0xFF, 0xFF}},
    {"ZeroIsAnyByte", {0, 0, 0, 0}, {0xFF, 0, 4, 0xFF, 0xFF}},
    {"TheLongestRun", Bytes(255, 9), {0xFF, 9, 255, 0xFF, 0xFF}},
    {"LongerRunsSplit", Bytes(257, 9), {0xFF, 9, 255, 9, 9, 0xFF, 0xFF}},
    {"FFCannotBeCoded", {1, 0xFF, 2}, {}},
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, GivesTheItemsOfTheCode)
{
    const EncodeCase &c = GetParam();
    Bytes out(BIN_RLE_BOUND(c.raw.size()));
    size_t n = BinEncodeRle(c.raw.data(), c.raw.size(), out.data(), out.size());
    out.resize(n);
    EXPECT_EQ(out, c.code);
    // Less room than the bound is refused, even where the code would fit.
    if (!c.code.empty()) {
        EXPECT_EQ(BinEncodeRle(c.raw.data(), c.raw.size(), out.data(), out.size() - 1), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodeTest, testing::ValuesIn(kEncodes),
                         [](const testing::TestParamInfo<EncodeCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- The header checks ----

struct ParseCase {
    const char *name;
    void (*change)(BinFile *file);
    int verdict;
    size_t headerOffset;
    uint32_t colorCount;
    size_t pixelOffset;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

// A 4 x 2 8-bit picture with its 256 colours unless a case changes it.
const ParseCase kParses[] = {
    {"Plain8", [](BinFile *) {}, BIN_OK, 0, 256, 40 + 1024},
    {"Prefix16", [](BinFile *f) { f->prefix = Prefix(16); }, BIN_OK, 16, 256, 16 + 40 + 1024},
    {"SixteenColours",
     [](BinFile *f) {
         f->header.clrUsed = 16;
         f->colors.resize(64);
     },
     BIN_OK, 0, 16, 40 + 64},
    {"Deep24TakesNoColours",
     [](BinFile *f) {
         f->header.bitCount = 24;
         f->header.clrUsed = 300;
         f->colors.clear();
     },
     BIN_OK, 0, 0, 40},
    // Behind a prefix, since a file that starts with 52 has one.
    {"OtherHeaderSize4Bit",
     [](BinFile *f) {
         f->prefix = Prefix(16);
         f->header.size = 52;
         f->header.bitCount = 4;
         f->colors.resize(64);
     },
     BIN_OK, 16, 16, 16 + 40 + 64},
    {"HeaderCut", [](BinFile *f) { f->colors.clear(), f->pixels.clear(); }, BIN_SHORT, 0, 0, 0},
    // Each check before the next: the verdict names the first that fails.
    {"TypeBeforeDepth",
     [](BinFile *f) {
         f->header.planes = 2;
         f->header.bitCount = 4;
     },
     BIN_TYPE, 0, 0, 0},
    {"CompressionTwo", [](BinFile *f) { f->header.compression = 2; }, BIN_TYPE, 0, 0, 0},
    {"DepthBeforeColours",
     [](BinFile *f) {
         f->header.bitCount = 4;
         f->header.clrUsed = 1000;
     },
     BIN_DEPTH, 0, 0, 0},
    {"ColoursBeforeSize",
     [](BinFile *f) {
         f->header.clrUsed = 257;
         f->header.width = 0;
     },
     BIN_COLORS, 0, 257, 0},
    {"ColourTableCutBeforeSize",
     [](BinFile *f) {
         f->colors.resize(1000);
         f->pixels.clear();
         f->header.width = 0;
     },
     BIN_SHORT, 0, 256, 0},
    {"SizeBeforeLarge",
     [](BinFile *f) {
         f->header.width = 0x7FFFFFFF;
         f->header.height = -1;
     },
     BIN_SIZE, 0, 256, 40 + 1024},
    {"RowOverflows", [](BinFile *f) { f->header.width = 0x20000000; }, BIN_LARGE, 0, 256,
     40 + 1024},
    {"ImageOverflows",
     [](BinFile *f) {
         f->header.width = 65536;
         f->header.height = 65536;
     },
     BIN_LARGE, 0, 256, 40 + 1024},
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheFirstFailedCheckAndWhereThingsAre)
{
    const ParseCase &c = GetParam();
    BinFile file;
    file.header.width = 4;
    file.header.height = 2;
    file.colors = GrayColors(256);
    file.pixels = RleEncode({1, 2, 3, 4, 5, 6, 7, 8});
    c.change(&file);
    Bytes bytes = BinBytes(file);

    BinPicture picture;
    ASSERT_EQ(BinParse(bytes.data(), bytes.size(), bytes.size(), &picture), c.verdict);
    EXPECT_EQ(picture.headerOffset, c.headerOffset);
    if (c.verdict == BIN_OK || c.verdict >= BIN_COLORS) {
        EXPECT_EQ(picture.colorCount, c.colorCount);
    }
    if (c.verdict == BIN_OK || c.verdict > BIN_COLORS) {
        EXPECT_EQ(picture.pixelOffset, c.pixelOffset);
    }
    if (c.verdict == BIN_OK) {
        uint32_t rowSize = 0;
        ASSERT_TRUE(
            PictureRowSize((uint32_t)picture.header.width, picture.header.bitCount, &rowSize));
        EXPECT_EQ(picture.rowSize, rowSize);
        EXPECT_EQ(picture.imageSize, rowSize * (uint32_t)picture.header.height);
        EXPECT_EQ(picture.runLength, picture.header.bitCount <= 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ParseTest, testing::ValuesIn(kParses),
                         [](const testing::TestParamInfo<ParseCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(CodecParse, TheStartOfALargeFileIsEnough)
{
    // A streaming reader hands over the first BIN_HEAD_MAX bytes of a file
    // of any size; fewer than that of a larger file cannot be judged.
    Bytes bytes = BinBytes(BinFile());
    bytes.resize(BIN_HEAD_MAX, 0);
    BinPicture picture;
    EXPECT_EQ(BinParse(bytes.data(), bytes.size(), 5000000000ull, &picture), BIN_OK);
    EXPECT_EQ(picture.pixelOffset, 40u + 1024u);
    EXPECT_EQ(BinParse(bytes.data(), bytes.size() - 1, 5000000000ull, &picture), BIN_SHORT);
}

TEST(CodecParse, APrefixByteBeyondTheFileLeavesTheHeaderAtTheStart)
{
    // The byte at 12 of a file that does not start with 40 is its header's
    // offset only when that lies inside the file.
    Bytes bytes(60, 0);
    bytes[12] = 60;
    EXPECT_EQ(BinHeaderOffset(bytes.data(), bytes.size(), bytes.size()), 0u);
    bytes[12] = 59;
    EXPECT_EQ(BinHeaderOffset(bytes.data(), bytes.size(), bytes.size()), 59u);
    bytes[0] = 40;
    EXPECT_EQ(BinHeaderOffset(bytes.data(), bytes.size(), bytes.size()), 0u);
}

// ---- BMP bytes ----

TEST(CodecBmp, HeadersWhoseFileSizeWouldPass4GiBAreRefused)
{
    PictureHeader info = BinHeader();
    uint8_t bytes[BMP_HEADERS_SIZE];
    info.sizeImage = 0xFFFFFFFFu - 54 - 1024;
    ASSERT_EQ(BmpHeaders(&info, 256, bytes), 1);
    EXPECT_EQ(GetLe32(bytes + 2), 0xFFFFFFFFu);
    EXPECT_EQ(GetLe32(bytes + 10), 54u + 1024u);
    info.sizeImage++;
    EXPECT_EQ(BmpHeaders(&info, 256, bytes), 0);
}

TEST(CodecBmp, A16BitPictureBecomesA24BitHeaderWithItsRowSizes)
{
    PictureHeader info16 = BinHeader();
    info16.width = 3;
    info16.height = 2;
    info16.bitCount = 16;
    info16.sizeImage = 16;
    PictureHeader info24;
    ASSERT_EQ(Bmp24From16(&info16, &info24), 1);
    EXPECT_EQ(info24.bitCount, 24);
    EXPECT_EQ(info24.sizeImage, 24u);
    EXPECT_EQ(info24.width, 3);
    EXPECT_EQ(info24.height, 2);
    // Rows of 3 x 60000 bytes, 30000 of them, pass 4 GiB.
    info16.width = 60000;
    info16.height = 30000;
    EXPECT_EQ(Bmp24From16(&info16, &info24), 0);
}

// ---- The start of a file saved from a surface ----

// Bytes written as hex pairs, spaces between them ignored.
Bytes Hex(const char *text)
{
    Bytes out;
    for (const char *p = text; *p != '\0';) {
        if (*p == ' ') {
            p++;
            continue;
        }
        out.push_back((uint8_t)std::stoul(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return out;
}

// A surface's colour table as the record may hold it: entry i is blue
// 10 + i, green 100 + i, red 200 - i, and a reserved byte of 0xEE left from
// before, which only the palette's mark may change.
Bytes StaleTable()
{
    Bytes table;
    for (int i = 0; i < 256; i++)
        PutColor(&table, (uint8_t)(10 + i), (uint8_t)(100 + i), (uint8_t)(200 - i), 0xEE);
    return table;
}

struct SurfaceHeadCase {
    const char *name;
    int32_t width, height, depth;
    const char *headers; // the 54 bytes of the file and information headers
    uint32_t entries;    // of the table that follows them
    uint8_t reserved;    // the reserved byte of each of those entries
};

const SurfaceHeadCase kSurfaceHeads[] = {
    {"Bits1_33x2", 33, 2, 1,
     "424d 4e000000 0000 0000 3e000000 28000000 21000000 02000000 0100 0100 00000000 10000000"
     " 00000000 00000000 00000000 00000000",
     2, 0xEE},
    {"Bits4_9x3", 9, 3, 4,
     "424d 8e000000 0000 0000 76000000 28000000 09000000 03000000 0100 0400 00000000 18000000"
     " 00000000 00000000 10000000 10000000",
     16, 0x01},
    {"Bits8_3x2", 3, 2, 8,
     "424d 3e040000 0000 0000 36040000 28000000 03000000 02000000 0100 0800 00000000 08000000"
     " 00000000 00000000 00010000 00010000",
     256, 0x01},
    {"Bits16_5x3_SavedAs24", 5, 3, 16,
     "424d 66000000 0000 0000 36000000 28000000 05000000 03000000 0100 1800 00000000 30000000"
     " 00000000 00000000 00000000 00000000",
     0, 0},
    {"Bits24_10x5", 10, 5, 24,
     "424d d6000000 0000 0000 36000000 28000000 0a000000 05000000 0100 1800 00000000 a0000000"
     " 00000000 00000000 00000000 00000000",
     0, 0},
    {"Bits32_2x3", 2, 3, 32,
     "424d 4e000000 0000 0000 36000000 28000000 02000000 03000000 0100 2000 00000000 18000000"
     " 00000000 00000000 00000000 00000000",
     0, 0},
};

class SurfaceHeadTest : public ::testing::TestWithParam<SurfaceHeadCase> {};

// The surface's header, its table with the palette's mark, and the start of
// the file: byte for byte what a saved file holds.
TEST_P(SurfaceHeadTest, GivesTheHeadersAndTheMarkedTable)
{
    const SurfaceHeadCase &c = GetParam();
    PictureHeader info;
    BmpSurfaceInfo(c.width, c.height, c.depth, 0, &info);
    Bytes table = StaleTable();
    BmpMarkPalette(table.data(), (uint32_t)c.depth);
    uint8_t head[BMP_HEAD_MAX + 1];
    memset(head, 0x99, sizeof head);

    size_t size = BmpFileHead(&info, table.data(), head);

    Bytes expected = Hex(c.headers);
    ASSERT_EQ(expected.size(), (size_t)BMP_HEADERS_SIZE);
    Bytes stale = StaleTable();
    for (uint32_t i = 0; i < c.entries; i++) {
        expected.insert(expected.end(), stale.begin() + 4 * i, stale.begin() + 4 * i + 3);
        expected.push_back(c.reserved);
    }
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(Bytes(head, head + size), expected);
    EXPECT_EQ(head[size], 0x99) << "written past its count";
}

INSTANTIATE_TEST_SUITE_P(Depths, SurfaceHeadTest, testing::ValuesIn(kSurfaceHeads),
                         [](const testing::TestParamInfo<SurfaceHeadCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(CodecBmp, ASurfaceHeaderOfTopDownRowsOrOfNoSizeAtAll)
{
    PictureHeader info;
    BmpSurfaceInfo(10, 5, 24, 1, &info);
    EXPECT_EQ(info.height, -5);
    EXPECT_EQ(info.sizeImage, 160u);
    // No rows, rows past 32 bits, and a depth below 0: a size of 0.
    const int32_t noSize[][3] = {{0, 5, 8}, {5, 0, 8}, {70000, 70000, 8}, {5, 5, -1}};
    for (const auto &n : noSize) {
        BmpSurfaceInfo(n[0], n[1], n[2], 0, &info);
        EXPECT_EQ(info.sizeImage, 0u) << n[0] << "x" << n[1] << "x" << n[2];
    }
    EXPECT_EQ(info.clrUsed, 0u);
    EXPECT_EQ(info.bitCount, 0xFFFF);
}

TEST(CodecBmp, TheMarkTouchesOnlyTheReservedBytesOfTheDepthsEntries)
{
    for (uint32_t depth : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
        Bytes table = StaleTable();
        BmpMarkPalette(table.data(), depth);
        Bytes stale = StaleTable();
        uint32_t marked = depth == 4 ? 16 : depth == 8 ? 256 : 0;
        for (uint32_t i = 0; i < 256; i++) {
            EXPECT_EQ(Bytes(table.begin() + 4 * i, table.begin() + 4 * i + 3),
                      Bytes(stale.begin() + 4 * i, stale.begin() + 4 * i + 3));
            EXPECT_EQ(table[4 * i + 3], i < marked ? 1 : 0xEE) << depth << " " << i;
        }
    }
}

TEST(CodecBmp, AFileHeadWhoseSizesPass4GiBIsRefused)
{
    Bytes table = StaleTable();
    uint8_t head[BMP_HEAD_MAX];
    PictureHeader info;
    // 8-bit rows of 2^29 - 4 bytes, eight of them: the table pushes the
    // file past 4 GiB.
    BmpSurfaceInfo(536870908, 8, 8, 0, &info);
    ASSERT_EQ(info.sizeImage, 0xFFFFFFE0u);
    EXPECT_EQ(BmpFileHead(&info, table.data(), head), 0u);
    // 16-bit rows that fit, whose 24-bit rows do not.
    BmpSurfaceInfo(60000, 30000, 16, 0, &info);
    ASSERT_NE(info.sizeImage, 0u);
    EXPECT_EQ(BmpFileHead(&info, table.data(), head), 0u);
}

// ---- Rows as colours ----

// Entry i of the colour table: blue 10 + i, green 100 + i, red 200 - i.
Bytes NumberedColors(size_t n)
{
    Bytes out;
    for (size_t i = 0; i < n; i++)
        PutColor(&out, (uint8_t)(10 + i), (uint8_t)(100 + i), (uint8_t)(200 - i), 0xEE);
    return out;
}

struct RowCase {
    const char *name;
    uint32_t depth;
    uint32_t colors; // entries the file's table has
    Bytes row;
    uint32_t width;
    Bytes rgb; // red, green, blue a pixel
};

Bytes Entry(int i)
{
    return {(uint8_t)(200 - i), (uint8_t)(100 + i), (uint8_t)(10 + i)};
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
const Bytes kBlack = {0, 0, 0};

class RowRgbTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowRgbTest, GivesTheColoursTheViewerShows)
{
    const RowCase &c = GetParam();
    Bytes entries = NumberedColors(c.colors);
    PictureRgbTable table;
    PictureRgbTableFrom(entries.data(), c.colors, &table);
    // One byte more than the row needs, to catch a write past it.
    Bytes out(3 * c.width + 1, 0x5A);
    ASSERT_EQ(PictureRowRgb(c.row.data(), c.width, c.depth, &table, out.data()), 1);
    EXPECT_EQ(out.back(), 0x5A);
    out.pop_back();
    EXPECT_EQ(out, c.rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, RowRgbTest,
    ::testing::Values(
        // 1 0 1 0 0 1 0 1 | 1 1: the leftmost pixel is the highest bit.
        RowCase{"OneBit",
                1,
                2,
                {0xA5, 0xC0, 0, 0},
                10,
                Cat({Entry(1), Entry(0), Entry(1), Entry(0), Entry(0), Entry(1), Entry(0), Entry(1),
                     Entry(1), Entry(1)})},
        RowCase{"FourBits", 4, 16, {0x1F, 0x20, 0, 0}, 3, Cat({Entry(1), Entry(15), Entry(2)})},
        // Index 7 lies past the file's five entries: black.
        RowCase{"EightBitsShortTable", 8, 5, {3, 7, 0, 4}, 3, Cat({Entry(3), kBlack, Entry(0)})},
        // White, blue, green, red, and bit 15 alone, which is no colour.
        RowCase{"SixteenBits",
                16,
                0,
                {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x00, 0x80},
                5,
                {248, 248, 248, 0, 0, 248, 0, 248, 0, 248, 0, 0, 0, 0, 0}},
        RowCase{"SixteenBitsSteps", 16, 0, {0x21, 0x04}, 1, {8, 8, 8}},
        RowCase{"TwentyFourBits", 24, 0, {1, 2, 3, 4, 5, 6, 0, 0}, 2, {3, 2, 1, 6, 5, 4}},
        RowCase{"ThirtyTwoBitsFourthByteUnseen",
                32,
                0,
                {1, 2, 3, 0x00, 4, 5, 6, 0xFF},
                2,
                {3, 2, 1, 6, 5, 4}}),
    [](const ::testing::TestParamInfo<RowCase> &info) { return std::string(info.param.name); });

TEST(CodecRgb, DepthsNoSurfaceHasAreRefusedWithNothingWritten)
{
    PictureRgbTable table;
    PictureRgbTableFrom(nullptr, 0, &table);
    uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint32_t depth : {0u, 2u, 3u, 12u, 15u, 33u, 64u}) {
        uint8_t out[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(PictureRowRgb(row, 2, depth, &table, out), 0) << depth;
        for (uint8_t b : out)
            EXPECT_EQ(b, 9) << depth;
    }
}

TEST(CodecRgb, ATableTakesNoMoreThan256Entries)
{
    Bytes entries = NumberedColors(300);
    PictureRgbTable table;
    memset(&table, 0x77, sizeof table);
    PictureRgbTableFrom(entries.data(), 300, &table);
    EXPECT_EQ(Bytes(table.rgb + 3 * 255, table.rgb + 3 * 256), Entry(255));
}

TEST(CodecVerdict, OnlyRefusalsHaveATitle)
{
    EXPECT_EQ(BinVerdictFormat(BIN_OK), nullptr);
    EXPECT_EQ(BinVerdictFormat(-1), nullptr);
    EXPECT_EQ(BinVerdictFormat(BIN_LARGE + 1), nullptr);
    for (int v = BIN_SHORT; v <= BIN_LARGE; v++) {
        ASSERT_NE(BinVerdictFormat(v), nullptr) << v;
        EXPECT_NE(strstr(BinVerdictFormat(v), "%s"), nullptr) << v;
    }
}

} // namespace
