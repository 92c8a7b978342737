// The WIC decoder's core (wic/wicbin.h), natively: the byte layouts it
// gives, its rectangles, its verdicts and its reading of a stream that
// fails or ends early. The DLL itself is tested under Wine (tests/wic/).
#include <gtest/gtest.h>

#include <string.h>

#include "testkit.h"
#include "wic/wicbin.h"

namespace {

struct Source {
    const Bytes *file;
    size_t cut;     // bytes it gives
    bool failing;   // every read fails
    uint32_t piece; // at most this many bytes a read
};

int Read(void *context, uint64_t position, uint8_t *data, uint32_t want, uint32_t *got)
{
    const Source *s = (const Source *)context;
    *got = 0;
    if (s->failing)
        return 0;
    if (position >= s->cut)
        return 1;
    uint64_t n = s->cut - position;
    if (n > want)
        n = want;
    if (n > s->piece)
        n = s->piece;
    memcpy(data, s->file->data() + position, (size_t)n);
    *got = (uint32_t)n;
    return 1;
}

// Opens and decodes file through a source of pieces of piece bytes.
int Decode(const Bytes &file, uint32_t piece, WicBinFrame *frame, Bytes *pixels,
           size_t cut = ~(size_t)0)
{
    Source source = {&file, cut < file.size() ? cut : file.size(), false, piece};
    WicBinHead head;
    int outcome = WicBinOpen(Read, &source, file.size(), &head, frame);
    if (outcome != WICBIN_OK)
        return outcome;
    pixels->assign(frame->imageSize, 0);
    uint8_t chunk[7];
    return WicBinDecodeFile(Read, &source, &head, frame, pixels->data(), chunk, sizeof chunk);
}

TEST(WicBin, SixteenBitPixelsBecomeTheWritersRowsEvenWhenCutInsideAPixel)
{
    // 3 x 2 pixels: rows of 6 bytes and 2 fill bytes. Blue, green, red at
    // full strength, then white; the data stops after the low byte of the
    // fifth pixel, which becomes 1F 00.
    Bytes raw = {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xAA, 0xBB, 0xFF, 0x7F, 0x1F};
    BinHeader h;
    h.width = 3;
    h.height = 2;
    h.bitCount = 16;
    BinFile file;
    file.header = h;
    file.pixels = raw;
    Bytes bin = BinBytes(file);
    const Bytes expected = {
        0xF8, 0,    0,    0,    0xF8, 0, 0, 0, 0xF8, 0, 0, 0, // bottom row, 3 fill bytes
        0xF8, 0xF8, 0xF8, 0xF8, 0,    0, 0, 0, 0,    0, 0, 0, // white, then the cut pixel, then 0
    };
    for (uint32_t piece : {1u, 2u, 3u, 1000u}) {
        SCOPED_TRACE(piece);
        WicBinFrame frame;
        Bytes pixels;
        ASSERT_EQ(Decode(bin, piece, &frame, &pixels), WICBIN_OK);
        EXPECT_EQ(frame.bitsPerPixel, 24u);
        EXPECT_EQ(frame.stride, 12u);
        EXPECT_EQ(frame.colorCount, 0u);
        EXPECT_EQ(pixels, expected);
    }
}

TEST(WicBin, RectanglesOfSubBytePixelsStartAtTheirFirstPixel)
{
    // 1 bit: one row of 20 pixels, bytes 10110011 11110000 1010.... The
    // rectangle from pixel 3, 10 wide: 1001 1111 10, its last 6 bits 0.
    BinHeader h;
    h.width = 20;
    h.height = 2;
    h.bitCount = 1;
    BinFile file;
    file.header = h;
    file.colors = GrayColors(2);
    // The bottom row first; the top row is the one at y 0.
    file.pixels = RleEncode({0, 0, 0, 0, 0xB3, 0xF0, 0xA0, 0x00});
    WicBinFrame frame;
    Bytes pixels;
    ASSERT_EQ(Decode(BinBytes(file), 5, &frame, &pixels), WICBIN_OK);
    ASSERT_EQ(frame.colorCount, 2u);
    EXPECT_EQ(frame.palette[1], 0xFF010101u);
    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    ASSERT_EQ(WicBinCopy(&frame, pixels.data(), 3, 0, 10, 1, 3, out, 2), WICBIN_OK);
    EXPECT_EQ(out[0], 0x9F);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 0xEE) << "past the rectangle's bytes";

    // 4 bits (a 12-byte header behind a prefix): pixels 1 to 3 of 0x12 0x34.
    BinHeader h4;
    h4.size = 12;
    h4.width = 4;
    h4.height = 1;
    h4.bitCount = 4;
    BinFile file4;
    file4.prefix = Prefix(20);
    file4.header = h4;
    file4.colors = GrayColors(16);
    file4.pixels = RleEncode({0x12, 0x34, 0, 0});
    ASSERT_EQ(Decode(BinBytes(file4), 64, &frame, &pixels), WICBIN_OK);
    EXPECT_EQ(frame.bitsPerPixel, 4u);
    EXPECT_EQ(frame.colorCount, 16u);
    ASSERT_EQ(WicBinCopy(&frame, pixels.data(), 1, 0, 3, 1, 2, out, 2), WICBIN_OK);
    EXPECT_EQ(out[0], 0x23);
    EXPECT_EQ(out[1], 0x40);
}

TEST(WicBin, CopyRefusesWhatItCannotTake)
{
    WicBinFrame frame;
    Bytes pixels;
    ASSERT_EQ(Decode(MakeBin(5, 4, 24, Bytes(RowSize(5, 24) * 4, 7)), 100, &frame, &pixels),
              WICBIN_OK);
    uint8_t out[64];
    const struct {
        int x, y, w, h;
        uint32_t stride;
        size_t size;
        int outcome;
    } cases[] = {
        {0, 0, 5, 1, 15, 15, WICBIN_OK},
        {0, 3, 5, 1, 15, 15, WICBIN_OK},
        {1, 0, 5, 1, 15, 15, WICBIN_ARG}, // one pixel past the right
        {0, 1, 1, 4, 3, 12, WICBIN_ARG},  // one row past the bottom
        {-1, 0, 1, 1, 3, 3, WICBIN_ARG},
        {0, 0, 2, 1, 5, 64, WICBIN_ARG}, // a stride shorter than the row
        {0, 0, 2, 3, 7, 20, WICBIN_OK},  // the last row needs no stride's fill
        {0, 0, 2, 3, 7, 19, WICBIN_SMALL},
        {2, 2, 0, 0, 0, 0, WICBIN_OK}, // nothing to copy
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        EXPECT_EQ(WicBinCopy(&frame, pixels.data(), c.x, c.y, c.w, c.h, c.stride, out, c.size),
                  c.outcome);
    }
}

TEST(WicBin, VerdictsAndReadingsGiveTheirOutcomes)
{
    auto header = [](int depth, int width, int height, int planes, int compression,
                     uint32_t clrUsed) {
        BinHeader h;
        h.bitCount = (uint16_t)depth;
        h.width = width;
        h.height = height;
        h.planes = (uint16_t)planes;
        h.compression = (uint32_t)compression;
        h.clrUsed = clrUsed;
        return h;
    };
    const struct {
        const char *name;
        BinHeader h;
        size_t colors;
        int outcome;
    } cases[] = {
        {"compression 2", header(24, 2, 2, 1, 2, 0), 0, WICBIN_BADHEADER},
        {"planes 2", header(24, 2, 2, 2, 0, 0), 0, WICBIN_BADHEADER},
        {"4 bits", header(4, 2, 2, 1, 0, 0), 16, WICBIN_BADHEADER},
        {"12 bits", header(12, 2, 2, 1, 0, 0), 0, WICBIN_BADHEADER},
        {"colours cut", header(8, 2, 2, 1, 0, 0), 100, WICBIN_BADIMAGE},
        {"257 colours", header(8, 2, 2, 1, 0, 257), 257, WICBIN_BADIMAGE},
        {"height 0", header(8, 2, 0, 1, 0, 0), 256, WICBIN_BADIMAGE},
        {"a 4 GiB surface", header(32, 65536, 16384, 1, 0, 0), 0, WICBIN_BADIMAGE},
        {"1 GiB and 4 bytes", header(32, 1, (1 << 28) + 1, 1, 0, 0), 0, WICBIN_MEMORY},
        {"1 GiB", header(32, 1, 1 << 28, 1, 0, 0), 0, WICBIN_OK},
        {"16 bits, as 24 over 1 GiB", header(16, 2, (1 << 27) + 1, 1, 0, 0), 0, WICBIN_MEMORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BinFile file;
        file.header = c.h;
        file.colors = GrayColors(c.colors);
        Bytes bin = BinBytes(file);
        Source source = {&bin, bin.size(), false, 4096};
        WicBinHead head;
        WicBinFrame frame;
        EXPECT_EQ(WicBinOpen(Read, &source, bin.size(), &head, &frame), c.outcome);
    }

    // Distinct bytes: the data is longer than the most of a file's start
    // that the header can need.
    Bytes raw(RowSize(40, 8) * 30);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)(i % 251);
    Bytes bin = MakeBin(40, 30, 8, raw);
    ASSERT_GT(bin.size(), (size_t)BIN_HEAD_MAX + 100);
    WicBinHead head;
    WicBinFrame frame;
    Source failing = {&bin, bin.size(), true, 4096};
    EXPECT_EQ(WicBinOpen(Read, &failing, bin.size(), &head, &frame), WICBIN_READ);
    // A stream that says more than it gives: inside the colours, a broken
    // file; inside the pixel data, cut short; after the end marker, whole.
    Bytes pixels;
    EXPECT_EQ(Decode(bin, 3, &frame, &pixels, 500), WICBIN_BADIMAGE);
    EXPECT_EQ(Decode(bin, 3, &frame, &pixels, bin.size() - 3), WICBIN_BADIMAGE);
    Bytes trailed = bin;
    trailed.insert(trailed.end(), 10, 0x42);
    EXPECT_EQ(Decode(trailed, 3, &frame, &pixels, bin.size()), WICBIN_OK);
    EXPECT_EQ(pixels, raw);
}

} // namespace
