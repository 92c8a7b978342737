/* Every single-byte change and every truncation of a few small good files,
 * each loaded as the viewer loads it: the outcome is a picture that is
 * consistent from record to saved file, or a refusal that shows exactly
 * one title or box and keeps or releases the previous picture as the
 * reader's rules say. Never a crash, an overrun or a leak. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compat/driver.h"
#include "load/load.h"
#include "probe.h"
#include "testkit.h"

namespace {

struct Base {
    const char *name;
    Bytes data;
};

/* Surface bytes with runs, literals and every padding byte set, never FF. */
Bytes Pattern(size_t size)
{
    Bytes raw(size);
    for (size_t i = 0; i < size; i++)
        raw[i] = (uint8_t)((i / 4) % 2 == 0 ? 0x11 : (i * 29 + 3) % 0xFF);
    return raw;
}

std::vector<Base> Bases()
{
    BinFile eight;
    eight.prefix = Prefix(16);
    eight.header.width = 5;
    eight.header.height = 3;
    eight.header.clrUsed = 4;
    for (int i = 0; i < 4; i++)
        PutColor(&eight.colors, (uint8_t)(10 + i), (uint8_t)(20 + i), (uint8_t)(30 + i), 0);
    eight.pixels = RleEncode(Pattern(RowSize(5, 8) * 3));

    /* A surface and data long enough for the decoder's word-at-a-time
     * path, with runs longer than its steps and literal stretches. */
    BinFile large;
    large.header.width = 40;
    large.header.height = 10;
    large.header.clrUsed = 2;
    large.colors = GrayColors(2);
    Bytes raw(RowSize(40, 8) * 10);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)(i % 150 < 70 ? 0x33 : (i * 29 + 3) % 0xFF);
    large.pixels = RleEncode(raw);

    return {
        {"8-bit with a prefix", BinBytes(eight)},
        {"8-bit, 400 bytes", BinBytes(large)},
        {"1-bit", MakeBin(9, 2, 1, Pattern(RowSize(9, 1) * 2))},
        {"24-bit", MakeBin(3, 2, 24, Pattern(RowSize(3, 24) * 2))},
        {"16-bit", MakeBin(3, 2, 16, Pattern(RowSize(3, 16) * 2))},
    };
}

/* A changed size byte can ask for a surface of hundreds of MiB. It is made
 * and checked like any other, but writing it out would only repeat, slowly,
 * what the small ones prove. */
const size_t kSaveLimit = 1 << 20;

class Mutation : public ::testing::Test {
protected:
    HWND window = NULL;
    TempDir dir;
    std::string basePath;
    std::string path;
    Held previous;
    int failures = 0;

    void SetUp() override
    {
        window = ProbeStart();
        basePath = dir.File("base.BIN");
        path = dir.File("mutated.BIN");
    }

    void TearDown() override { ProbeStart(); }

    /* Loads the base picture so that each mutation has one to keep. */
    void HoldBase()
    {
        ASSERT_EQ(LoadBin(window, &ZBimage, basePath.c_str(), 1), 1);
        previous = TakeHeld();
    }

    ::testing::AssertionResult Outcome(const Bytes &data)
    {
        WriteFile(path, data);
        LoadOutcome outcome = ProbeLoad(window, path);
        const Shown &shown = outcome.shown;
        if (outcome.result == 1) {
            if (!shown.titles.empty() || !shown.boxes.empty())
                return ::testing::AssertionFailure() << "a loaded picture showed a title or box";
            return LoadedWell(window, data, dir.path, kSaveLimit);
        }
        if (shown.titles.size() + shown.boxes.size() != 1)
            return ::testing::AssertionFailure()
                   << "a refusal showed " << shown.titles.size() << " titles and "
                   << shown.boxes.size() << " boxes";
        if (!shown.titles.empty()) {
            if (shown.titles[0].find(path) == std::string::npos)
                return ::testing::AssertionFailure()
                       << "the title \"" << shown.titles[0] << "\" does not name the file";
            return StillHeld(previous);
        }
        /* The file is readable, so the one box there can be is the
         * surface's, after which no picture is held. */
        if (shown.captions[0] != kSurfaceCaption)
            return ::testing::AssertionFailure() << "unexpected box \"" << shown.boxes[0] << "\"";
        if (ZBimage.bitCount != 0)
            return ::testing::AssertionFailure() << "a picture is held after ZBmake failed";
        if (strcmp(ZBimage.sourcePath, previous.record.sourcePath) != 0)
            return ::testing::AssertionFailure() << "sourcePath changed after ZBmake failed";
        return ::testing::AssertionSuccess();
    }

    void Try(const Base &base, const Bytes &data, const std::string &change)
    {
        if (failures >= 10)
            return;
        if (ZBimage.bitCount == 0 || strcmp(ZBimage.sourcePath, basePath.c_str()) != 0) {
            HoldBase();
            if (HasFatalFailure())
                return;
        }
        ::testing::AssertionResult result = Outcome(data);
        if (!result) {
            failures++;
            ADD_FAILURE() << base.name << ", " << change << ": " << result.message();
        }
    }
};

TEST_F(Mutation, EveryByteChangedAndEveryTruncation)
{
    for (const Base &base : Bases()) {
        WriteFile(basePath, base.data);
        ZBfree(window, &ZBimage);
        ZBimage.bitCount = 0;
        HoldBase();
        ASSERT_TRUE(LoadedWell(window, base.data, dir.path)) << base.name;
        HoldBase();

        for (size_t at = 0; at < base.data.size(); at++) {
            uint8_t was = base.data[at];
            /* Flipped, set to FF, set to 0; each new value once. */
            const uint8_t values[3] = {(uint8_t)(was ^ 0xFF), 0xFF, 0x00};
            for (int kind = 0; kind < 3; kind++) {
                uint8_t value = values[kind];
                if (value == was || (kind > 0 && value == values[0]))
                    continue;
                Bytes data = base.data;
                data[at] = value;
                Try(base, data, "byte " + std::to_string(at) + " -> " + std::to_string(value));
            }
        }
        for (size_t length = 0; length < base.data.size(); length++) {
            Bytes data(base.data.begin(), base.data.begin() + (long)length);
            Try(base, data, "cut to " + std::to_string(length) + " bytes");
        }
    }
    if (failures >= 10)
        ADD_FAILURE() << "stopped after 10 failures";
}

} // namespace
