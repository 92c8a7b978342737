// The installed BIN decoder through the Windows Imaging Component, as any
// WIC program meets it: files named .dat (so that only the patterns can
// choose the decoder) opened with CreateDecoderFromFilename, their frames
// against the BMP files oru-convert.exe writes for them, WIC's own format
// converter and BMP encoder on the frames, and the refusals. Run by
// tests/wic/run.sh after a silent setup, with ORU_CONVERT naming the
// converter; built for i686 and x86-64, each testing the DLL of its side.
#include <gtest/gtest.h>

#define COBJMACROS
#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/binwrite.h"
#include "codec/picture.h"
#include "wic/oru-bin-wic.h"

namespace {

typedef std::vector<uint8_t> Bytes;

std::wstring Wide(const std::string &text)
{
    std::wstring wide(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], (int)wide.size());
    wide.resize(n > 0 ? (size_t)n - 1 : 0);
    return wide;
}

void WriteFileBytes(const std::string &path, const Bytes &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
}

Bytes ReadFileBytes(const std::string &path)
{
    Bytes bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return bytes;
    int c;
    while ((c = fgetc(file)) != EOF)
        bytes.push_back((uint8_t)c);
    fclose(file);
    return bytes;
}

// A folder of the test's own.
std::string Folder()
{
    static std::string made;
    if (made.empty()) {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        for (int i = 0; made.empty() && i < 1000; i++) {
            std::string tried = std::string(base) + "oru-wic-" +
                                std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
            if (CreateDirectoryA(tried.c_str(), NULL))
                made = tried;
        }
    }
    return made;
}

// A BIN file: prefix, header, colours, pixels (run-length coded up to 8
// bits). The pixel bytes are a pattern with runs, never 0xFF where coded.
struct Picture {
    int depth;
    int width;
    int height;
    int prefix;    // 0 or 13..255
    uint32_t size; // biSize
    uint32_t clrUsed;
    double reach; // the share of the surface the data gives
};

Bytes MakeBin(const Picture &p)
{
    PictureHeader h = {};
    uint32_t rowSize = 0, imageSize = 0;
    PictureImageSize((uint32_t)p.width, (uint32_t)p.height, (uint32_t)p.depth, &rowSize,
                     &imageSize);
    h.size = p.size;
    h.width = p.width;
    h.height = p.height;
    h.planes = 1;
    h.bitCount = (uint16_t)p.depth;
    h.clrUsed = p.clrUsed;
    uint32_t colors = p.depth > 8 ? 0 : p.clrUsed != 0 ? p.clrUsed : 1u << p.depth;

    Bytes file((size_t)p.prefix, 0);
    if (p.prefix != 0)
        BinPrefix(file.data(), (size_t)p.prefix);
    uint8_t header[PICTURE_HEADER_SIZE];
    PictureHeaderWrite(&h, header);
    file.insert(file.end(), header, header + sizeof header);
    for (uint32_t i = 0; i < colors; i++) {
        uint8_t entry[4] = {(uint8_t)(17 * i + 3), (uint8_t)(101 * i + 7), (uint8_t)(59 * i), 0x55};
        file.insert(file.end(), entry, entry + 4);
    }
    size_t count = (size_t)(imageSize * p.reach);
    Bytes raw(count);
    for (size_t i = 0; i < count; i++) {
        // Runs of equal bytes every so often, distinct bytes between.
        uint8_t v = (i / 7) % 3 == 0 ? (uint8_t)(i / 21) : (uint8_t)(i * 37 + i / 5);
        // The code cannot express a byte 0xFF.
        if (p.depth <= 8 && v == 0xFF)
            v = 0xFE;
        raw[i] = v;
    }
    if (p.depth <= 8) {
        Bytes coded(BIN_RLE_BOUND(count));
        size_t n = BinEncodeRle(raw.data(), count, coded.data(), coded.size());
        EXPECT_NE(n, 0u);
        coded.resize(n);
        // Without its end marker when it does not reach the end.
        if (p.reach < 1.0)
            coded.resize(n - 2);
        file.insert(file.end(), coded.begin(), coded.end());
    } else {
        file.insert(file.end(), raw.begin(), raw.end());
    }
    return file;
}

// A BMP file as the converter writes it.
struct Bmp {
    int width = 0, height = 0, bits = 0;
    uint32_t rowSize = 0;
    std::vector<uint32_t> palette; // 0xAARRGGBB, opaque
    const uint8_t *rows = nullptr; // bottom-up
    Bytes bytes;
};

bool ReadBmp(const std::string &path, Bmp *bmp)
{
    bmp->bytes = ReadFileBytes(path);
    const Bytes &b = bmp->bytes;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return false;
    uint32_t offBits = GetLe32(&b[10]);
    uint32_t headerSize = GetLe32(&b[14]);
    bmp->width = (int)GetLe32(&b[18]);
    bmp->height = (int)GetLe32(&b[22]);
    bmp->bits = GetLe16(&b[28]);
    PictureRowSize((uint32_t)bmp->width, (uint32_t)bmp->bits, &bmp->rowSize);
    for (uint32_t at = 14 + headerSize; at + 4 <= offBits && bmp->bits <= 8; at += 4)
        bmp->palette.push_back(0xFF000000u | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 1] << 8 |
                               b[at]);
    if ((uint64_t)offBits + (uint64_t)bmp->rowSize * (uint64_t)abs(bmp->height) > b.size())
        return false;
    bmp->rows = &b[offBits];
    return true;
}

// Pixel x of a row of bits-deep pixels, as one number (the bytes of a
// deeper pixel little-endian, the fourth byte of a 32-bit one left out).
uint32_t PixelOf(const uint8_t *row, int x, int bits)
{
    if (bits < 8) {
        int bit = x * bits;
        return (uint32_t)(row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
    uint32_t v = 0;
    int bytes = bits == 32 ? 3 : bits / 8;
    for (int i = 0; i < bytes; i++)
        v |= (uint32_t)row[x * (bits / 8) + i] << (8 * i);
    return v;
}

// What the BMP shows at (x, y) from the top, as 0xAARRGGBB.
uint32_t ColorOf(const Bmp &bmp, int x, int y)
{
    const uint8_t *row = bmp.rows + (size_t)(bmp.height - 1 - y) * bmp.rowSize;
    uint32_t v = PixelOf(row, x, bmp.bits);
    if (bmp.bits <= 8)
        return v < bmp.palette.size() ? bmp.palette[v] : 0;
    return 0xFF000000u | v;
}

std::string Convert(const std::string &bin)
{
    const char *convert = getenv("ORU_CONVERT");
    if (convert == NULL)
        return "";
    std::string command =
        std::string("\"") + convert + "\" -q -o \"" + Folder() + "\" \"" + bin + "\"";
    STARTUPINFOA start = {};
    PROCESS_INFORMATION process = {};
    start.cb = sizeof start;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &start, &process))
        return "";
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (status != 0)
        return "";
    std::string target = bin.substr(0, bin.rfind('.')) + ".BMP";
    return target;
}

bool UnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != NULL;
}

class Wic : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
        ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, (void **)&factory),
                  S_OK);
    }
    void TearDown() override
    {
        if (factory != nullptr)
            factory->Release();
        CoUninitialize();
    }

    // The decoder CreateDecoderFromFilename picks for path.
    HRESULT Open(const std::string &path, IWICBitmapDecoder **decoder)
    {
        return factory->CreateDecoderFromFilename(Wide(path).c_str(), NULL, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, decoder);
    }

    // This decoder, asked for by its class, on a stream of bytes.
    HRESULT Direct(const Bytes &bytes, IWICBitmapDecoder **decoder, IStream **stream)
    {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
        memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
        HRESULT hr = CreateStreamOnHGlobal(memory, TRUE, stream);
        if (FAILED(hr))
            return hr;
        ULARGE_INTEGER size;
        size.QuadPart = bytes.size();
        (*stream)->SetSize(size);
        hr = CoCreateInstance(CLSID_OruBinDecoder, NULL, CLSCTX_INPROC_SERVER,
                              IID_IWICBitmapDecoder, (void **)decoder);
        if (FAILED(hr))
            return hr;
        return (*decoder)->Initialize(*stream, WICDecodeMetadataCacheOnDemand);
    }

    void CheckFrame(IWICBitmapDecoder *decoder, const Bmp &bmp, int depth);

    IWICImagingFactory *factory = nullptr;
};

const GUID &FormatOf(int depth)
{
    switch (depth) {
    case 1:
        return GUID_WICPixelFormat1bppIndexed;
    case 4:
        return GUID_WICPixelFormat4bppIndexed;
    case 8:
        return GUID_WICPixelFormat8bppIndexed;
    case 32:
        return GUID_WICPixelFormat32bppBGR;
    default:
        return GUID_WICPixelFormat24bppBGR;
    }
}

void Wic::CheckFrame(IWICBitmapDecoder *decoder, const Bmp &bmp, int depth)
{
    IWICBitmapFrameDecode *frame = nullptr;
    UINT count = 0;
    ASSERT_EQ(decoder->GetFrameCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);

    UINT width = 0, height = 0;
    ASSERT_EQ(frame->GetSize(&width, &height), S_OK);
    EXPECT_EQ((int)width, bmp.width);
    EXPECT_EQ((int)height, bmp.height);
    WICPixelFormatGUID format;
    ASSERT_EQ(frame->GetPixelFormat(&format), S_OK);
    EXPECT_TRUE(IsEqualGUID(format, FormatOf(depth)));
    int bits = depth == 16 ? 24 : depth;
    EXPECT_EQ(bmp.bits, bits);

    IWICPalette *palette = nullptr;
    ASSERT_EQ(factory->CreatePalette(&palette), S_OK);
    HRESULT hr = frame->CopyPalette(palette);
    if (depth <= 8) {
        ASSERT_EQ(hr, S_OK);
        UINT colors = 0;
        palette->GetColorCount(&colors);
        std::vector<WICColor> table(colors);
        palette->GetColors(colors, table.data(), &colors);
        EXPECT_EQ(std::vector<uint32_t>(table.begin(), table.end()), bmp.palette);
    } else {
        EXPECT_EQ(hr, WINCODEC_ERR_PALETTEUNAVAILABLE);
    }
    palette->Release();

    // The whole picture and odd rectangles, each at a stride of its own.
    struct Rect {
        int x, y, w, h, extra;
    } rects[] = {
        {0, 0, bmp.width, bmp.height, 0},
        {1, 1, bmp.width - 2, bmp.height - 2, 3},
        {3, 2, 5, 3, 1},
        {bmp.width - 1, bmp.height - 1, 1, 1, 0},
        {5, 0, 7, 1, 5},
        {0, 4, 1, bmp.height - 4, 2},
    };
    for (const Rect &r : rects) {
        SCOPED_TRACE(testing::Message()
                     << "rectangle " << r.x << "," << r.y << " " << r.w << "x" << r.h);
        UINT rowBytes = (UINT)((r.w * bits + 7) / 8);
        UINT stride = rowBytes + (UINT)r.extra;
        Bytes out((size_t)stride * (size_t)r.h, 0xCC);
        WICRect rect = {r.x, r.y, r.w, r.h};
        ASSERT_EQ(frame->CopyPixels(&rect, stride, (UINT)out.size(), out.data()), S_OK);
        int wrong = 0;
        for (int y = 0; y < r.h; y++)
            for (int x = 0; x < r.w; x++) {
                const uint8_t *bmpRow =
                    bmp.rows + (size_t)(bmp.height - 1 - (r.y + y)) * bmp.rowSize;
                if (PixelOf(&out[(size_t)y * stride], x, bits) != PixelOf(bmpRow, r.x + x, bits))
                    wrong++;
            }
        EXPECT_EQ(wrong, 0);
    }
    // Arguments CopyPixels cannot take.
    Bytes out((size_t)bmp.rowSize * (size_t)bmp.height + 64);
    WICRect outside = {1, 0, bmp.width, 1};
    EXPECT_EQ(frame->CopyPixels(&outside, bmp.rowSize, (UINT)out.size(), out.data()), E_INVALIDARG);
    WICRect whole = {0, 0, bmp.width, bmp.height};
    EXPECT_EQ(frame->CopyPixels(&whole, 1, (UINT)out.size(), out.data()), E_INVALIDARG);
    EXPECT_EQ(frame->CopyPixels(&whole, bmp.rowSize, 10, out.data()),
              WINCODEC_ERR_INSUFFICIENTBUFFER);

    // WIC's converter to 32bppBGRA, and WIC's BMP encoder on it.
    IWICFormatConverter *converter = nullptr;
    ASSERT_EQ(factory->CreateFormatConverter(&converter), S_OK);
    ASSERT_EQ(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                    NULL, 0.0, WICBitmapPaletteTypeCustom),
              S_OK);
    std::vector<uint32_t> bgra((size_t)bmp.width * (size_t)bmp.height);
    ASSERT_EQ(converter->CopyPixels(NULL, 4 * (UINT)bmp.width, (UINT)(4 * bgra.size()),
                                    (BYTE *)bgra.data()),
              S_OK);
    int wrong = 0;
    for (int y = 0; y < bmp.height; y++)
        for (int x = 0; x < bmp.width; x++)
            if (bgra[(size_t)y * bmp.width + x] != ColorOf(bmp, x, y))
                wrong++;
    EXPECT_EQ(wrong, 0) << "pixels of the 32bppBGRA conversion";

    std::string saved = Folder() + "\\encoded.bmp";
    IWICStream *stream = nullptr;
    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frameOut = nullptr;
    ASSERT_EQ(factory->CreateStream(&stream), S_OK);
    ASSERT_EQ(stream->InitializeFromFilename(Wide(saved).c_str(), GENERIC_WRITE), S_OK);
    ASSERT_EQ(factory->CreateEncoder(GUID_ContainerFormatBmp, NULL, &encoder), S_OK);
    ASSERT_EQ(encoder->Initialize(stream, WICBitmapEncoderNoCache), S_OK);
    ASSERT_EQ(encoder->CreateNewFrame(&frameOut, NULL), S_OK);
    ASSERT_EQ(frameOut->Initialize(NULL), S_OK);
    ASSERT_EQ(frameOut->SetSize(width, height), S_OK);
    WICPixelFormatGUID outFormat = GUID_WICPixelFormat32bppBGRA;
    ASSERT_EQ(frameOut->SetPixelFormat(&outFormat), S_OK);
    ASSERT_EQ(frameOut->WriteSource(converter, NULL), S_OK);
    ASSERT_EQ(frameOut->Commit(), S_OK);
    ASSERT_EQ(encoder->Commit(), S_OK);
    frameOut->Release();
    encoder->Release();
    stream->Release();
    converter->Release();
    frame->Release();

    Bmp encoded;
    ASSERT_TRUE(ReadBmp(saved, &encoded));
    ASSERT_EQ(encoded.width, bmp.width);
    ASSERT_EQ(abs(encoded.height), bmp.height);
    ASSERT_TRUE(encoded.bits == 32 || encoded.bits == 24) << encoded.bits;
    wrong = 0;
    for (int y = 0; y < bmp.height; y++)
        for (int x = 0; x < bmp.width; x++) {
            int row = encoded.height > 0 ? encoded.height - 1 - y : y;
            uint32_t v = PixelOf(encoded.rows + (size_t)row * encoded.rowSize, x, encoded.bits);
            if ((0xFF000000u | v) != ColorOf(bmp, x, y))
                wrong++;
        }
    EXPECT_EQ(wrong, 0) << "pixels of WIC's BMP file";
    DeleteFileA(saved.c_str());
}

struct Case {
    const char *name;
    Picture picture;
    bool byPattern; // a 40-byte header: the patterns find it
};

const Case cases[] = {
    {"1-bit", {1, 37, 9, 0, 40, 0, 1.0}, true},
    {"1-bit, prefix 13", {1, 70, 6, 13, 40, 0, 1.0}, true},
    {"8-bit", {8, 31, 11, 0, 40, 0, 1.0}, true},
    {"8-bit, 16 colours, prefix 100", {8, 13, 7, 100, 40, 16, 1.0}, true},
    {"8-bit, data ends early, prefix 255", {8, 29, 12, 255, 40, 0, 0.6}, true},
    {"16-bit", {16, 23, 9, 0, 40, 0, 1.0}, true},
    {"16-bit, prefix 17", {16, 14, 8, 17, 40, 0, 1.0}, true},
    {"24-bit", {24, 19, 10, 0, 40, 5, 1.0}, true},
    {"24-bit, data ends early, prefix 40", {24, 21, 7, 40, 40, 0, 0.5}, true},
    {"32-bit", {32, 17, 8, 0, 40, 0, 1.0}, true},
    {"32-bit, prefix 200", {32, 15, 9, 200, 40, 0, 1.0}, true},
    // The reader refuses 4 bits only in a 40-byte header; a header of
    // another size comes through a prefix and is no pattern's.
    {"4-bit, 12-byte header, prefix 20", {4, 27, 9, 20, 12, 0, 1.0}, false},
};

TEST_F(Wic, EveryDepthEqualsTheConvertersBmp)
{
    ASSERT_NE(getenv("ORU_CONVERT"), nullptr) << "ORU_CONVERT names oru-convert.exe";
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bin = Folder() + "\\picture" + std::to_string(index++) + ".dat";
        Bytes bytes = MakeBin(c.picture);
        WriteFileBytes(bin, bytes);
        std::string bmpPath = Convert(bin);
        ASSERT_FALSE(bmpPath.empty()) << "oru-convert.exe failed on " << bin;
        Bmp bmp;
        ASSERT_TRUE(ReadBmp(bmpPath, &bmp));

        IWICBitmapDecoder *decoder = nullptr;
        IStream *stream = nullptr;
        if (c.byPattern) {
            ASSERT_EQ(Open(bin, &decoder), S_OK);
            GUID container;
            ASSERT_EQ(decoder->GetContainerFormat(&container), S_OK);
            EXPECT_TRUE(IsEqualGUID(container, GUID_ContainerFormatOruBin));
            IWICBitmapDecoderInfo *info = nullptr;
            ASSERT_EQ(decoder->GetDecoderInfo(&info), S_OK);
            CLSID clsid;
            ASSERT_EQ(info->GetCLSID(&clsid), S_OK);
            EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_OruBinDecoder));
            info->Release();
        } else {
            EXPECT_EQ(Open(bin, &decoder), WINCODEC_ERR_COMPONENTNOTFOUND);
            ASSERT_EQ(Direct(bytes, &decoder, &stream), S_OK);
        }
        CheckFrame(decoder, bmp, c.picture.depth);
        decoder->Release();
        if (stream != nullptr)
            stream->Release();
    }
}

// A header of the given fields behind a prefix, with room for the colours.
Bytes Header(int depth, int width, int height, int planes, int compression, uint32_t clrUsed,
             size_t total)
{
    PictureHeader h = {};
    h.size = 40;
    h.width = width;
    h.height = height;
    h.planes = (uint16_t)planes;
    h.bitCount = (uint16_t)depth;
    h.compression = (uint32_t)compression;
    h.clrUsed = clrUsed;
    Bytes file(total > 40 ? total : 40, 0);
    PictureHeaderWrite(&h, file.data());
    file.resize(total);
    return file;
}

TEST_F(Wic, RefusalsGiveTheirCodes)
{
    struct Refusal {
        const char *name;
        Bytes bytes;
        HRESULT code;
    } refusals[] = {
        {"compression 2", Header(24, 4, 4, 1, 2, 0, 200), WINCODEC_ERR_BADHEADER},
        {"planes 2", Header(24, 4, 4, 2, 0, 0, 200), WINCODEC_ERR_BADHEADER},
        {"4 bits in a 40-byte header", Header(4, 4, 4, 1, 0, 0, 200), WINCODEC_ERR_BADHEADER},
        {"2 bits", Header(2, 4, 4, 1, 0, 0, 200), WINCODEC_ERR_BADHEADER},
        {"ends inside its header", Header(24, 4, 4, 1, 0, 0, 30), WINCODEC_ERR_BADIMAGE},
        {"ends inside its colours", Header(8, 4, 4, 1, 0, 0, 500), WINCODEC_ERR_BADIMAGE},
        {"300 colours", Header(8, 4, 4, 1, 0, 300, 2000), WINCODEC_ERR_BADIMAGE},
        {"width 0", Header(24, 0, 4, 1, 0, 0, 200), WINCODEC_ERR_BADIMAGE},
        {"height -3", Header(24, 4, -3, 1, 0, 0, 200), WINCODEC_ERR_BADIMAGE},
        {"30000 x 30000 pixels in 60 bytes", Header(24, 30000, 30000, 1, 0, 0, 60), E_OUTOFMEMORY},
    };
    int index = 0;
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        IWICBitmapDecoder *decoder = nullptr;
        IStream *stream = nullptr;
        EXPECT_EQ(Direct(r.bytes, &decoder, &stream), r.code);

        // QueryCapability answers from the same checks, and leaves the
        // stream where it was.
        LARGE_INTEGER zero = {};
        ULARGE_INTEGER at;
        stream->Seek(zero, STREAM_SEEK_SET, NULL);
        DWORD capability = 99;
        EXPECT_EQ(decoder->QueryCapability(stream, &capability), S_OK);
        EXPECT_EQ(capability, 0u);
        stream->Seek(zero, STREAM_SEEK_CUR, &at);
        EXPECT_EQ(at.QuadPart, 0u);
        decoder->Release();
        stream->Release();

        // Through the factory: Wine's answers with the refusal of the first
        // decoder whose patterns match, which is this one; a factory that
        // asks QueryCapability finds no decoder.
        std::string path = Folder() + "\\refused" + std::to_string(index++) + ".dat";
        WriteFileBytes(path, r.bytes);
        decoder = nullptr;
        EXPECT_EQ(Open(path, &decoder), UnderWine() ? r.code : WINCODEC_ERR_COMPONENTNOTFOUND);
        if (decoder != nullptr)
            decoder->Release();
    }

    // A picture it takes, for QueryCapability's other answer.
    IWICBitmapDecoder *decoder = nullptr;
    IStream *stream = nullptr;
    ASSERT_EQ(Direct(MakeBin(cases[0].picture), &decoder, &stream), S_OK);
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER at;
    stream->Seek(zero, STREAM_SEEK_SET, NULL);
    DWORD capability = 0;
    EXPECT_EQ(decoder->QueryCapability(stream, &capability), S_OK);
    EXPECT_EQ(capability, (DWORD)WICBitmapDecoderCapabilityCanDecodeAllImages);
    stream->Seek(zero, STREAM_SEEK_CUR, &at);
    EXPECT_EQ(at.QuadPart, 0u);
    EXPECT_EQ(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand), WINCODEC_ERR_WRONGSTATE);
    IWICBitmapFrameDecode *frame = nullptr;
    EXPECT_EQ(decoder->GetFrame(1, &frame), WINCODEC_ERR_FRAMEMISSING);
    decoder->Release();
    stream->Release();
}

TEST_F(Wic, RegisteredAsADecoderOfBinFiles)
{
    IWICComponentInfo *component = nullptr;
    ASSERT_EQ(factory->CreateComponentInfo(CLSID_OruBinDecoder, &component), S_OK);
    IWICBitmapDecoderInfo *info = nullptr;
    ASSERT_EQ(component->QueryInterface(IID_IWICBitmapDecoderInfo, (void **)&info), S_OK);
    WCHAR text[64];
    UINT length = 0;
    ASSERT_EQ(info->GetFileExtensions(64, text, &length), S_OK);
    EXPECT_STREQ(text, L".bin");
    GUID container;
    ASSERT_EQ(info->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(IsEqualGUID(container, GUID_ContainerFormatOruBin));
    GUID formats[8];
    UINT count = 0;
    ASSERT_EQ(info->GetPixelFormats(8, formats, &count), S_OK);
    EXPECT_EQ(count, 5u);
    UINT patterns = 0, bytes = 0;
    ASSERT_EQ(info->GetPatterns(0, NULL, &patterns, &bytes), S_OK);
    // The header at 0, and a prefix of each length from 13 to 255.
    EXPECT_EQ(patterns, 1u + 243u);
    info->Release();
    component->Release();
}

} // namespace
