/* The PNG writer: for every depth and row order, the PNG file of a picture
 * holds the pixels of the BMP file the BMP writer makes of it, indexed
 * pictures with their colour table; read back by the platform's own
 * decoder (libspng, or the Windows Imaging Component) and, on Linux, by
 * ImageMagick. Then what is left on disk when a save fails, and the
 * writer's refusals. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <wincodec.h>
#else
#include <spng.h>
#endif

#include "codec/bmp.h"
#include "codec/picture.h"
#include "compat/driver.h"
#include "load/load.h"
#include "out/file.h"
#include "out/png.h"
#include "testkit.h"
#include "tests/oracle/savepng.h"
#include "writer_fixture.h"
#include "zb/zb.h"

namespace {

const Bytes kOldTarget(3000, 0x5C);

uint32_t GetBe32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* ---- What a BMP file shows, read without the program's code ---- */

struct Shown {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitCount = 0;             /* of the file: 16-bit pictures are 24-bit files */
    Bytes table;                  /* red, green, blue of each entry */
    std::vector<Bytes> indexRows; /* top-down, packed, unused bits 0 */
    Bytes rgb;                    /* top-down, red, green, blue */
};

Shown ShownByBmp(const Bytes &bmp)
{
    Shown s;
    EXPECT_GE(bmp.size(), 54u);
    if (bmp.size() < 54)
        return s;
    const uint8_t *p = bmp.data();
    uint32_t offset = GetLe32(p + 10);
    s.width = GetLe32(p + 18);
    s.height = GetLe32(p + 22);
    s.bitCount = GetLe16(p + 28);
    for (uint32_t at = 54; at + 4 <= offset; at += 4)
        s.table.insert(s.table.end(), {p[at + 2], p[at + 1], p[at]});
    size_t rowSize = RowSize((int)s.width, s.bitCount);
    size_t packed = ((size_t)s.width * s.bitCount + 7) / 8;
    EXPECT_EQ(bmp.size(), offset + rowSize * s.height);
    if (bmp.size() != offset + rowSize * s.height)
        return s;
    for (uint32_t y = 0; y < s.height; y++) {
        const uint8_t *row = p + offset + (s.height - 1 - y) * rowSize;
        if (s.bitCount <= 8) {
            Bytes index(row, row + packed);
            index.back() &= (uint8_t)(0xFF << (packed * 8 - s.width * s.bitCount));
            s.indexRows.push_back(index);
        }
        for (uint32_t x = 0; x < s.width; x++) {
            if (s.bitCount <= 8) {
                int bits = s.bitCount;
                uint32_t bit = x * bits;
                int value = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                s.rgb.insert(s.rgb.end(), s.table.begin() + 3 * value,
                             s.table.begin() + 3 * value + 3);
            } else {
                const uint8_t *px = row + x * (s.bitCount / 8);
                s.rgb.insert(s.rgb.end(), {px[2], px[1], px[0]});
            }
        }
    }
    return s;
}

/* ---- The chunks of a PNG file ---- */

struct Chunk {
    std::string type;
    Bytes data;
};

std::vector<Chunk> Chunks(const Bytes &png)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    EXPECT_TRUE(png.size() >= 8 && memcmp(png.data(), kSignature, 8) == 0);
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t length = GetBe32(&png[at]);
        if (length > png.size() - at - 12) {
            ADD_FAILURE() << "a chunk runs past the end of the file";
            break;
        }
        Chunk c;
        c.type.assign((const char *)&png[at + 4], 4);
        c.data.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
        chunks.push_back(c);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
    return chunks;
}

/* ---- The platform's decoder ---- */

/* indexBits: of an indexed file, whose indexes are read too; else 0. */
struct Decoded {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Bytes> indexRows; /* indexed files: as stored, top-down */
    Bytes rgb;                    /* top-down, red, green, blue */
};

#ifdef _WIN32
std::wstring Wide(const std::string &path)
{
    return std::wstring(path.begin(), path.end());
}

Decoded DecodePng(const std::string &path, int indexBits)
{
    Decoded d;
    IWICImagingFactory *factory = NULL;
    IWICBitmapDecoder *decoder = NULL;
    IWICBitmapFrameDecode *frame = NULL;
    IWICBitmapSource *rgb = NULL;
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, (void **)&factory)) &&
        SUCCEEDED(factory->CreateDecoderFromFilename(Wide(path).c_str(), NULL, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&d.width, &d.height)) &&
        // Wine converts indexed pixels to 32-bit ones only.
        SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame, &rgb))) {
        UINT stride = d.width * 4;
        Bytes bgra((size_t)stride * d.height);
        d.ok = SUCCEEDED(rgb->CopyPixels(NULL, stride, (UINT)bgra.size(), bgra.data()));
        for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
            d.rgb.insert(d.rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
            d.ok = d.ok && bgra[i + 3] == 0xFF; // every pixel opaque
        }
        if (indexBits != 0) {
            UINT rowBytes = (d.width * indexBits + 7) / 8;
            UINT frameStride = (rowBytes + 3) & ~3u;
            Bytes raw((size_t)frameStride * d.height);
            d.ok = d.ok &&
                   SUCCEEDED(frame->CopyPixels(NULL, frameStride, (UINT)raw.size(), raw.data()));
            // What the decoder leaves in the bits after the last pixel is
            // its own.
            uint8_t last = (uint8_t)(0xFF << (rowBytes * 8 - d.width * indexBits));
            for (UINT y = 0; d.ok && y < d.height; y++) {
                d.indexRows.push_back(
                    Bytes(raw.begin() + y * frameStride, raw.begin() + y * frameStride + rowBytes));
                d.indexRows.back().back() &= last;
            }
        }
    }
    if (rgb)
        rgb->Release();
    if (frame)
        frame->Release();
    if (decoder)
        decoder->Release();
    if (factory)
        factory->Release();
    CoUninitialize();
    return d;
}
#else
Decoded DecodePng(const std::string &path, int indexBits)
{
    Decoded d;
    Bytes file;
    if (!ReadFile(path, &file))
        return d;
    spng_ctx *ctx = spng_ctx_new(0);
    struct spng_ihdr ihdr;
    size_t size = 0;
    if (spng_set_png_buffer(ctx, file.data(), file.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
        d.width = ihdr.width;
        d.height = ihdr.height;
        d.rgb.resize(size);
        d.ok = spng_decode_image(ctx, d.rgb.data(), size, SPNG_FMT_RGB8, 0) == 0;
    }
    spng_ctx_free(ctx);
    if (d.ok && indexBits != 0) {
        ctx = spng_ctx_new(0);
        Bytes raw;
        d.ok = spng_set_png_buffer(ctx, file.data(), file.size()) == 0 &&
               spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0;
        raw.resize(size);
        d.ok = d.ok && spng_decode_image(ctx, raw.data(), size, SPNG_FMT_PNG, 0) == 0;
        size_t rowBytes = d.height != 0 ? size / d.height : 0;
        for (uint32_t y = 0; d.ok && y < d.height; y++)
            d.indexRows.push_back(
                Bytes(raw.begin() + y * rowBytes, raw.begin() + (y + 1) * rowBytes));
        spng_ctx_free(ctx);
    }
    return d;
}
#endif

/* ---- The pictures ---- */

struct PngCase {
    const char *name;
    Bytes bin; /* read with LoadBin; when empty, a surface is made: */
    int width, height, depth, topDown;
};

void PrintTo(const PngCase &c, std::ostream *os)
{
    *os << c.name;
}

/* Rows whose bytes differ from row to row and never hold FF, which the
 * run-length code cannot hold; the fill at the end of rows is not 0, so
 * that a writer taking it for pixels shows. */
Bytes Pattern(int width, int height, int bitCount)
{
    Bytes raw(RowSize(width, bitCount) * height);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)((i * 37 + 11) % 255);
    return raw;
}

/* An indexed picture whose table differs in every byte and whose
 * reserved bytes are not 0. */
Bytes Indexed(int width, int height, int bitCount, uint32_t headerSize, uint32_t clrUsed,
              const Bytes &raw)
{
    BinFile file;
    // A file that does not start with 40 has a prefix.
    if (headerSize != 40)
        file.prefix = Prefix(16);
    file.header.size = headerSize;
    file.header.width = width;
    file.header.height = height;
    file.header.bitCount = (uint16_t)bitCount;
    file.header.clrUsed = clrUsed;
    uint32_t count = clrUsed != 0 ? clrUsed : 1u << bitCount;
    for (uint32_t i = 0; i < count; i++)
        PutColor(&file.colors, (uint8_t)(i * 5 + 3), (uint8_t)(250 - i), (uint8_t)(i * 11 + 7),
                 0x77);
    file.pixels = RleEncode(raw);
    return BinBytes(file);
}

/* Indexes below count only, as a table of count entries needs. */
Bytes SmallIndexes(int width, int height, int count)
{
    Bytes raw = Pattern(width, height, 8);
    for (uint8_t &b : raw)
        b = (uint8_t)(b % count);
    return raw;
}

std::vector<PngCase> Cases()
{
    return {
        {"OneBit", Indexed(13, 3, 1, 40, 0, Pattern(13, 3, 1)), 0, 0, 0, 0},
        {"FourBitBehindA52ByteHeader", Indexed(5, 4, 4, 52, 0, Pattern(5, 4, 4)), 0, 0, 0, 0},
        {"EightBit", Picture8(10), 0, 0, 0, 0},
        {"EightBitOf6Colours", Indexed(7, 3, 8, 40, 6, SmallIndexes(7, 3, 6)), 0, 0, 0, 0},
        {"SixteenBit", MakeBin(5, 3, 16, Pattern(5, 3, 16)), 0, 0, 0, 0},
        {"TwentyFourBit", MakeBin(5, 3, 24, Pattern(5, 3, 24)), 0, 0, 0, 0},
        {"ThirtyTwoBit", MakeBin(3, 2, 32, Pattern(3, 2, 32)), 0, 0, 0, 0},
        // Many rows and long ones: the encoder's output in many pieces.
        {"LargeEightBit", Indexed(601, 173, 8, 40, 0, Pattern(601, 173, 8)), 0, 0, 0, 0},
        {"LargeTwentyFourBit", MakeBin(333, 97, 24, Pattern(333, 97, 24)), 0, 0, 0, 0},
        // Surfaces with the top row first.
        {"TopDownFourBit", {}, 9, 5, 4, 1},
        {"TopDownEightBit", {}, 6, 4, 8, 1},
        {"TopDownSixteenBit", {}, 7, 3, 16, 1},
        {"TopDownThirtyTwoBit", {}, 4, 3, 32, 1},
    };
}

class PngTest : public WriterTest {
protected:
    void Hold(const PngCase &c)
    {
        if (!c.bin.empty()) {
            std::string source = WriteFile(dir.File("p.BIN"), c.bin);
            ASSERT_EQ(LoadBin(window, &ZBimage, source.c_str(), 1), 1);
            return;
        }
        for (int i = 0; i < 256; i++) {
            ZBimage.colors[i].rgbBlue = (BYTE)(i + 1);
            ZBimage.colors[i].rgbGreen = (BYTE)(200 - i);
            ZBimage.colors[i].rgbRed = (BYTE)(i * 3);
            ZBimage.colors[i].rgbReserved = 0x5A;
        }
        ASSERT_EQ(ZBmake(window, &ZBimage, c.width, c.height, c.depth, c.topDown), 1);
        for (DWORD i = 0; i < ZBimage.info.biSizeImage; i++)
            ZBimage.bits[i] = (BYTE)(i * 13 + 5);
    }

    /* The picture held through the row calls, rows from the bottom up. */
    bool WriteBottomUp(const std::string &path)
    {
        uint32_t rowSize = (uint32_t)RowSize((int)ZBimage.width, ZBimage.bitCount);
        uint32_t colorCount = ZBimage.bitCount <= 8 ? BmpColorCount(ZBimage.info.biClrUsed,
                                                                    (uint32_t)ZBimage.bitCount)
                                                    : 0;
        Bytes row24(ZBimage.width * 3);
        ZBOUT out;
        ZBPNG png;
        if (!ZBopenOut(path.c_str(), &out))
            return false;
        bool ok = ZBpngStart(&png, &out, ZBimage.width, ZBimage.height, ZBimage.bitCount,
                             ZBimage.colors, colorCount, ZBPNG_BOTTOM_UP) == 1;
        bool bottomFirst = ZBimage.info.biHeight > 0;
        for (uint32_t i = 0; ok && i < ZBimage.height; i++) {
            uint32_t at = bottomFirst ? i : ZBimage.height - 1 - i;
            const BYTE *row = ZBimage.bits + (size_t)at * rowSize;
            if (ZBimage.bitCount == 16) {
                BmpRow16To24(row, ZBimage.width, row24.data());
                row = row24.data();
            }
            ok = ZBpngRow(&png, row) == 1;
        }
        ok = ok && ZBpngFinish(&png) == 1;
        if (!ok) {
            ZBdropOut(&out);
            return false;
        }
        return ZBcommitOut(&out) == 1;
    }
};

class PngPixels : public PngTest, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngPixels, AreThoseOfTheBmpFile)
{
    const PngCase &c = GetParam();
    Hold(c);
    std::string bmpPath = dir.File("p.BMP"), pngPath = dir.File("p.PNG");
    ASSERT_EQ(ZBsave(window, bmpPath.c_str(), &ZBimage), 1);
    ASSERT_EQ(SaveReferencePng(window, pngPath.c_str(), &ZBimage), 1);
    EXPECT_EQ(DriverBoxCount(), 0);
    Bytes bmp, png;
    ASSERT_TRUE(ReadFile(bmpPath, &bmp) && ReadFile(pngPath, &png));
    Shown shown = ShownByBmp(bmp);
    bool indexed = shown.bitCount <= 8;

    // The header and the colour table, byte for byte.
    std::vector<Chunk> chunks = Chunks(png);
    ASSERT_GE(chunks.size(), 3u);
    ASSERT_EQ(chunks.front().type, "IHDR");
    ASSERT_EQ(chunks.front().data.size(), 13u);
    const uint8_t *ihdr = chunks.front().data.data();
    EXPECT_EQ(GetBe32(ihdr), shown.width);
    EXPECT_EQ(GetBe32(ihdr + 4), shown.height);
    EXPECT_EQ(ihdr[8], indexed ? shown.bitCount : 8); // bit depth
    EXPECT_EQ(ihdr[9], indexed ? 3 : 2);              // indexed colour, or RGB: no alpha
    EXPECT_EQ(ihdr[12], 0);                           // not interlaced
    EXPECT_EQ(chunks.back().type, "IEND");
    std::vector<std::string> kinds;
    for (const Chunk &chunk : chunks) {
        if (chunk.type == "PLTE") {
            EXPECT_EQ(chunk.data, shown.table);
        }
        // Nothing that makes a pixel transparent or changes its colour.
        EXPECT_TRUE(chunk.type != "tRNS" && chunk.type != "gAMA" && chunk.type != "iCCP" &&
                    chunk.type != "sBIT")
            << chunk.type;
        if (kinds.empty() || kinds.back() != chunk.type)
            kinds.push_back(chunk.type);
    }
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "PLTE"), indexed ? 1 : 0);

    // The pixels, through the platform's decoder.
    Decoded d = DecodePng(pngPath, indexed ? shown.bitCount : 0);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, shown.width);
    EXPECT_EQ(d.height, shown.height);
    EXPECT_TRUE(d.rgb == shown.rgb);
    if (indexed) {
        EXPECT_TRUE(d.indexRows == shown.indexRows);
    }

    // Rows handed over from the bottom up make the same file.
    std::string upPath = dir.File("up.PNG");
    ASSERT_TRUE(WriteBottomUp(upPath));
    Bytes up;
    ASSERT_TRUE(ReadFile(upPath, &up));
    EXPECT_TRUE(up == png);
}

#ifndef _WIN32
TEST_P(PngPixels, ImageMagickReadsThePixelsOfTheBmpFile)
{
    const PngCase &c = GetParam();
    Hold(c);
    std::string bmpPath = dir.File("p.BMP"), pngPath = dir.File("p.PNG"),
                rgbPath = dir.File("p.rgb");
    ASSERT_EQ(ZBsave(window, bmpPath.c_str(), &ZBimage), 1);
    ASSERT_EQ(SaveReferencePng(window, pngPath.c_str(), &ZBimage), 1);
    std::string command = "/usr/bin/convert '" + pngPath + "' -depth 8 'rgb:" + rgbPath + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    Bytes bmp, rgb;
    ASSERT_TRUE(ReadFile(bmpPath, &bmp) && ReadFile(rgbPath, &rgb));
    EXPECT_TRUE(rgb == ShownByBmp(bmp).rgb);
}
#endif

INSTANTIATE_TEST_SUITE_P(Depths, PngPixels, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PngCase> &info) {
                             return std::string(info.param.name);
                         });

/* ---- Failures ---- */

TEST_F(PngTest, MissingFolderGivesTheOpenBox)
{
    Hold({"", Picture8(10), 0, 0, 0, 0});
    std::string path = dir.File("missing/a.PNG");

    EXPECT_EQ(SaveReferencePng(window, path.c_str(), &ZBimage), 0);

    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_EQ(std::string(DriverBoxAt(0)->text),
              "File Not Found : at open write file [" + path + "]");
    EXPECT_EQ(FolderEntries(dir.path), std::vector<std::string>{"p.BIN"});
}

struct DiskCase {
    const char *name;
    int width, height, depth;
    unsigned long limit;
};

void PrintTo(const DiskCase &c, std::ostream *os)
{
    *os << c.name;
}

/* The stdio buffer holds a few KiB: the large pictures meet the full disk
 * inside the encoder's writes, the small ones only at the final flush. */
// clang-format off
const DiskCase kDisks[] = {
    {"SignatureOf8bit", 200, 100, 8, 0},
    {"RowsOf8bit", 400, 300, 8, 9000},
    {"EndOf8bit", 3, 2, 8, 100},
    {"RowsOf16bit", 300, 200, 16, 20000},
    {"RowsOf24bit", 300, 200, 24, 20000},
    {"EndOf32bit", 4, 3, 32, 40},
};
// clang-format on

class PngDiskFull : public PngTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(PngDiskFull, GivesTheWriteBoxAndKeepsTheOldFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file size limit (setrlimit) to fill the disk with";
#else
    const DiskCase &c = GetParam();
    std::string path = WriteFile(dir.File("a.PNG"), kOldTarget);
    Hold({"", {}, c.width, c.height, c.depth, 0});
    // Noise, which compresses badly, so that the rows reach the disk.
    uint32_t state = 7;
    for (DWORD i = 0; i < ZBimage.info.biSizeImage; i++) {
        state = state * 1664525u + 1013904223u;
        ZBimage.bits[i] = (BYTE)(state >> 24);
    }

    int result;
    {
        FileSizeLimit limit(c.limit);
        result = SaveReferencePng(window, path.c_str(), &ZBimage);
    }

    EXPECT_EQ(result, 0);
    ExpectWriteFailedKeeping(path, kOldTarget, "a.PNG");
#endif
}

INSTANTIATE_TEST_SUITE_P(Limits, PngDiskFull, ::testing::ValuesIn(kDisks),
                         [](const ::testing::TestParamInfo<DiskCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(PngTest, RowBufferShortageGivesTheMemoryBoxBeforeAnythingIsMade)
{
    std::string path = WriteFile(dir.File("a.PNG"), kOldTarget);
    Hold({"", {}, 3, 2, 16, 0});

    DriverFailMallocAt(1);
    int result = SaveReferencePng(window, path.c_str(), &ZBimage);
    DriverFailMallocAt(0);

    EXPECT_EQ(result, 0);
    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_STREQ(DriverBoxAt(0)->text, "Memory allocation Error Not Enough Memory");
    Bytes file;
    ASSERT_TRUE(ReadFile(path, &file));
    EXPECT_EQ(file, kOldTarget);
    EXPECT_EQ(FolderEntries(dir.path), std::vector<std::string>{"a.PNG"});
}

/* What the row calls refuse, and why. */
struct Misuse {
    const char *name;
    uint32_t width, height;
    int bitCount;
    uint32_t colorCount;
    int order;
    int rows; /* handed over after a successful start */
    int startResult;
    int error; /* of the call that fails */
};

const Misuse kMisuses[] = {
    {"NoWidth", 0, 2, 24, 0, ZBPNG_TOP_DOWN, 0, 0, ZBPNG_ERR_WRITE},
    {"NoHeight", 2, 0, 8, 256, ZBPNG_TOP_DOWN, 0, 0, ZBPNG_ERR_WRITE},
    {"WiderThanPng", 0x80000000u, 1, 8, 256, ZBPNG_TOP_DOWN, 0, 0, ZBPNG_ERR_WRITE},
    {"DepthOf2", 2, 2, 2, 4, ZBPNG_TOP_DOWN, 0, 0, ZBPNG_ERR_WRITE},
    {"NoColours", 2, 2, 8, 0, ZBPNG_TOP_DOWN, 0, 0, ZBPNG_ERR_WRITE},
    {"ThreeColoursOf1bit", 2, 2, 1, 3, ZBPNG_TOP_DOWN, 0, 0, ZBPNG_ERR_WRITE},
    {"UnknownOrder", 2, 2, 24, 0, 2, 0, 0, ZBPNG_ERR_WRITE},
    {"TooFewRowsTopDown", 2, 3, 24, 0, ZBPNG_TOP_DOWN, 2, 1, ZBPNG_ERR_USAGE},
    {"TooFewRowsBottomUp", 2, 3, 4, 16, ZBPNG_BOTTOM_UP, 2, 1, ZBPNG_ERR_USAGE},
    {"ARowTooMany", 2, 3, 32, 0, ZBPNG_TOP_DOWN, 4, 1, ZBPNG_ERR_USAGE},
};

class PngMisuse : public PngTest, public ::testing::WithParamInterface<Misuse> {};

void PrintTo(const Misuse &c, std::ostream *os)
{
    *os << c.name;
}

TEST_P(PngMisuse, IsRefusedWithItsReason)
{
    const Misuse &c = GetParam();
    RGBQUAD colors[256] = {};
    BYTE row[64] = {};
    ZBOUT out;
    ZBPNG png;
    ASSERT_EQ(ZBopenOut(dir.File("a.PNG").c_str(), &out), 1);

    int result =
        ZBpngStart(&png, &out, c.width, c.height, c.bitCount, colors, c.colorCount, c.order);
    EXPECT_EQ(result, c.startResult);
    for (int i = 0; result && i < c.rows; i++)
        result = ZBpngRow(&png, row);
    if (result)
        result = ZBpngFinish(&png);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(png.error, c.error);
    EXPECT_EQ(png.packed, nullptr);
    EXPECT_EQ(png.encoder, nullptr);
    ZBdropOut(&out);
    EXPECT_TRUE(FolderEntries(dir.path).empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, PngMisuse, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<Misuse> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(PngTest, AbortGivesBackWhatTheWriterHeld)
{
    RGBQUAD colors[2] = {};
    BYTE row[4] = {};
    ZBOUT out;
    ZBPNG png;
    ASSERT_EQ(ZBopenOut(dir.File("a.PNG").c_str(), &out), 1);
    ASSERT_EQ(ZBpngStart(&png, &out, 9, 4, 1, colors, 2, ZBPNG_BOTTOM_UP), 1);
    ASSERT_EQ(ZBpngRow(&png, row), 1);

    ZBpngAbort(&png);

    EXPECT_EQ(png.packed, nullptr);
    EXPECT_EQ(png.encoder, nullptr);
    ZBdropOut(&out);
    EXPECT_TRUE(FolderEntries(dir.path).empty());
}

} // namespace
