// The reader's run-length decoding on surfaces of a few hundred bytes and
// more, where it takes the data a word at a time: every place the data can
// end, the surface's end inside runs and literal stretches, and the end
// marker before the surface is full. What the surface must hold is worked
// out from the items the test writes, not from their bytes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compat/driver.h"
#include "load/load.h"
#include "testkit.h"

namespace {

// One item of the code: a run of count bytes of value, or literal bytes.
struct Item {
    bool run;
    uint8_t value;
    int count;
    Bytes literals;
};

Item RunItem(uint8_t value, int count)
{
    return {true, value, count, Bytes()};
}

// n distinct literal bytes from first on (never FF).
Item LiteralItem(uint8_t first, int n)
{
    Item item = {false, 0, 0, Bytes()};
    for (int i = 0; i < n; i++)
        item.literals.push_back((uint8_t)((first + 7 * i) % 255));
    return item;
}

// Runs and stretches of every length class: empty and single-byte runs,
// runs just under, at and over the word and step sizes, the longest run,
// and stretches from 1 byte to several words.
std::vector<Item> MixedItems()
{
    std::vector<Item> items;
    const int runs[] = {3, 0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 100, 255, 2, 40};
    const int stretches[] = {1, 2, 5, 8, 9, 15, 16, 17, 24, 33, 3, 70, 1, 12};
    int r = 0;
    int s = 0;
    for (int i = 0; i < 40; i++) {
        if (i % 3 != 2)
            items.push_back(RunItem((uint8_t)(i * 37 % 255), runs[r++ % 17]));
        if (i % 4 != 3)
            items.push_back(LiteralItem((uint8_t)(i * 11), stretches[s++ % 14]));
    }
    return items;
}

Bytes Code(const std::vector<Item> &items)
{
    Bytes code;
    for (const Item &item : items) {
        if (item.run) {
            code.push_back(0xFF);
            code.push_back(item.value);
            code.push_back((uint8_t)item.count);
        } else {
            code.insert(code.end(), item.literals.begin(), item.literals.end());
        }
    }
    return code;
}

// The surface after decoding the first taken bytes of Code(items): whole
// items, and the literals of a stretch the cut falls in; a cut run gives
// nothing. Everything is cut at size bytes, and the rest stays 0.
Bytes Expected(const std::vector<Item> &items, size_t taken, size_t size)
{
    Bytes out;
    size_t at = 0;
    for (const Item &item : items) {
        if (item.run) {
            if (at + 3 > taken)
                break;
            out.insert(out.end(), (size_t)item.count, item.value);
            at += 3;
        } else {
            size_t n = item.literals.size();
            if (at + n > taken)
                n = taken - at;
            out.insert(out.end(), item.literals.begin(), item.literals.begin() + n);
            at += n;
        }
        if (at >= taken)
            break;
    }
    out.resize(size, 0);
    return out;
}

class DecodeTest : public testing::Test {
protected:
    void SetUp() override
    {
        DriverReset();
        memset(&ZBimage, 0, sizeof(ZBimage));
        window = DriverTestWindow();
    }

    void TearDown() override
    {
        ZBfree(window, &ZBimage);
        ZBimage.bitCount = 0;
    }

    // The surface of a width x 1 picture at 8 bits whose pixel data is
    // pixels; empty when the reader refuses it.
    Bytes Decode(int width, const Bytes &pixels)
    {
        BinFile file;
        file.header.width = width;
        file.header.height = 1;
        file.colors = GrayColors(256);
        file.pixels = pixels;
        std::string path = WriteFile(dir.File("picture.bin"), BinBytes(file));
        if (LoadBin(window, &ZBimage, path.c_str(), 1) != 1)
            return Bytes();
        return Bytes(ZBimage.bits, ZBimage.bits + ZBimage.info.biSizeImage);
    }

    TempDir dir;
    HWND window = NULL;
};

size_t Expanded(const std::vector<Item> &items)
{
    size_t total = 0;
    for (const Item &item : items)
        total += item.run ? (size_t)item.count : item.literals.size();
    return total;
}

TEST_F(DecodeTest, DataEndingAnywhereKeepsWhatWasDecodedAndZerosTheRest)
{
    std::vector<Item> items = MixedItems();
    Bytes code = Code(items);
    // Room for every pixel, so only the data's end cuts.
    int width = (int)Expanded(items) + 40;
    size_t size = RowSize(width, 8);
    ASSERT_GT(size, 1000u);

    for (size_t taken = 0; taken <= code.size(); taken++) {
        SCOPED_TRACE(testing::Message() << "data cut after " << taken << " of " << code.size());
        Bytes pixels(code.begin(), code.begin() + taken);
        ASSERT_EQ(Decode(width, pixels), Expected(items, taken, size));
    }
}

TEST_F(DecodeTest, EndMarkerAfterAnyItemLeavesTheRestZero)
{
    std::vector<Item> items = MixedItems();
    Bytes code = Code(items);
    int width = (int)Expanded(items) + 40;
    size_t size = RowSize(width, 8);

    size_t taken = 0;
    for (const Item &item : items) {
        taken += item.run ? 3 : item.literals.size();
        SCOPED_TRACE(testing::Message() << "marker after " << taken << " of " << code.size());
        // The marker, then more items that must not be read.
        Bytes pixels(code.begin(), code.begin() + taken);
        pixels.insert(pixels.end(), {0xFF, 0xFF});
        pixels.insert(pixels.end(), code.begin(), code.end());
        ASSERT_EQ(Decode(width, pixels), Expected(items, taken, size));
    }
}

TEST_F(DecodeTest, SurfaceEndCutsRunsAndStretchesWhereverItFalls)
{
    std::vector<Item> items = MixedItems();
    Bytes code = Code(items);
    size_t total = Expanded(items);
    code.insert(code.end(), {0xFF, 0xFF});

    // Surfaces from well inside the data to just past it, 4 bytes apart.
    for (int width = 300; (size_t)width <= total + 8; width += 4) {
        SCOPED_TRACE(testing::Message() << "surface of " << width << " bytes");
        ASSERT_EQ(Decode(width, code), Expected(items, code.size(), (size_t)width));
    }
}

TEST_F(DecodeTest, LongLiteralStretchesAndRunsFillLargeSurfaces)
{
    // 64 KiB of stretches 1 to 200 bytes long and runs of 3 to 255, the
    // surface a little larger than the data gives.
    std::vector<Item> items;
    uint32_t state = 99;
    size_t total = 0;
    while (total < 65536) {
        state = state * 1664525u + 1013904223u;
        int length = (int)((state >> 8) % 200) + 1;
        Item item = (state >> 30) & 1 ? RunItem((uint8_t)(state >> 16) % 255, length % 253 + 3)
                                      : LiteralItem((uint8_t)(state >> 20), length);
        total += item.run ? (size_t)item.count : item.literals.size();
        items.push_back(item);
    }
    Bytes code = Code(items);
    code.insert(code.end(), {0xFF, 0xFF});
    int width = (int)total + 123;
    EXPECT_EQ(Decode(width, code), Expected(items, code.size(), RowSize(width, 8)));
}

TEST_F(DecodeTest, SurfacesOfMegabytesStartZeroedAndAreReplacedWhole)
{
    // 3 MiB each: the second picture, shorter, replaces the first, whose
    // pixels must not show past its end, even where the second surface
    // takes the first one's memory again.
    const int width = 3 * 1024 * 1024 + 100;
    for (int runs : {1200, 1000}) {
        SCOPED_TRACE(testing::Message() << "picture of " << runs << " runs");
        uint8_t value = (uint8_t)(runs / 100);
        Bytes pixels;
        for (int i = 0; i < runs; i++)
            pixels.insert(pixels.end(), {0xFF, value, 255});
        pixels.insert(pixels.end(), {0x01, 0x02, 0x03, 0xFF, 0xFF});
        Bytes surface = Decode(width, pixels);
        ASSERT_EQ(surface.size(), RowSize(width, 8));
        Bytes expected((size_t)runs * 255, value);
        expected.insert(expected.end(), {0x01, 0x02, 0x03});
        expected.resize(surface.size(), 0);
        ASSERT_EQ(surface, expected);
    }
}

} // namespace
