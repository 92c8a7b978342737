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

// The surface after decoding the first taken bytes of Code(items): whole
// items, and the literals of a stretch the cut falls in; a cut run gives
// nothing. Everything is cut at size bytes, and the rest stays 0.
Bytes Expected(const std::vector<RleItem> &items, size_t taken, size_t size)
{
    Bytes out;
    size_t at = 0;
    for (const RleItem &item : items) {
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

TEST_F(DecodeTest, DataEndingAnywhereKeepsWhatWasDecodedAndZerosTheRest)
{
    std::vector<RleItem> items = MixedItems();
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
    std::vector<RleItem> items = MixedItems();
    Bytes code = Code(items);
    int width = (int)Expanded(items) + 40;
    size_t size = RowSize(width, 8);

    size_t taken = 0;
    for (const RleItem &item : items) {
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
    std::vector<RleItem> items = MixedItems();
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
    std::vector<RleItem> items;
    uint32_t state = 99;
    size_t total = 0;
    while (total < 65536) {
        state = state * 1664525u + 1013904223u;
        int length = (int)((state >> 8) % 200) + 1;
        RleItem item = (state >> 30) & 1 ? RunItem((uint8_t)(state >> 16) % 255, length % 253 + 3)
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
