#include "testkit.h"

#include "codec/binwrite.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

void PutLe16(Bytes *out, uint16_t value)
{
    out->push_back((uint8_t)(value & 0xFF));
    out->push_back((uint8_t)(value >> 8));
}

void PutLe32(Bytes *out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back((uint8_t)((value >> shift) & 0xFF));
}

Bytes BinHeaderBytes(const BinHeader &h)
{
    Bytes out(PICTURE_HEADER_SIZE);
    PictureHeaderWrite(&h, out.data());
    return out;
}

Bytes GrayColors(size_t n)
{
    Bytes out;
    for (size_t i = 0; i < n; i++)
        PutColor(&out, (uint8_t)i, (uint8_t)i, (uint8_t)i, 0);
    return out;
}

void PutColor(Bytes *out, uint8_t blue, uint8_t green, uint8_t red, uint8_t reserved)
{
    out->push_back(blue);
    out->push_back(green);
    out->push_back(red);
    out->push_back(reserved);
}

const Bytes kRleEnd = {0xFF, 0xFF};

Bytes RleEncode(const Bytes &raw)
{
    Bytes out(BIN_RLE_BOUND(raw.size()));
    size_t n = BinEncodeRle(raw.data(), raw.size(), out.data(), out.size());
    if (n == 0) {
        ADD_FAILURE() << "RleEncode: the data holds the byte FF, which cannot be coded";
        return kRleEnd;
    }
    out.resize(n);
    return out;
}

RleItem RunItem(uint8_t value, int count)
{
    return {true, value, count, Bytes()};
}

RleItem LiteralItem(uint8_t first, int n)
{
    RleItem item = {false, 0, 0, Bytes()};
    for (int i = 0; i < n; i++)
        item.literals.push_back((uint8_t)((first + 7 * i) % 255));
    return item;
}

std::vector<RleItem> MixedItems()
{
    std::vector<RleItem> items;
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

Bytes Code(const std::vector<RleItem> &items)
{
    Bytes code;
    for (const RleItem &item : items) {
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

size_t Expanded(const std::vector<RleItem> &items)
{
    size_t total = 0;
    for (const RleItem &item : items)
        total += item.run ? (size_t)item.count : item.literals.size();
    return total;
}

Bytes BinBytes(const BinFile &file)
{
    Bytes out = file.prefix;
    Bytes header = BinHeaderBytes(file.header);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), file.colors.begin(), file.colors.end());
    out.insert(out.end(), file.pixels.begin(), file.pixels.end());
    out.insert(out.end(), file.trailer.begin(), file.trailer.end());
    return out;
}

Bytes Prefix(size_t length)
{
    Bytes out(length);
    if (!BinPrefix(out.data(), length)) {
        ADD_FAILURE() << "Prefix: length " << length << " outside 13..255";
        return Bytes();
    }
    return out;
}

Bytes EncodePixels(int bitCount, const Bytes &raw)
{
    return bitCount <= 8 ? RleEncode(raw) : raw;
}

size_t RowSize(int width, int bitCount)
{
    uint32_t rowSize = 0;
    if (width < 0 || bitCount < 0 || !PictureRowSize((uint32_t)width, (uint32_t)bitCount, &rowSize))
        ADD_FAILURE() << "RowSize: a row of " << width << " x " << bitCount << " bits does not fit";
    return rowSize;
}

Bytes MakeBin(int width, int height, int bitCount, const Bytes &raw)
{
    BinFile file;
    file.header.width = width;
    file.header.height = height;
    file.header.bitCount = (uint16_t)bitCount;
    if (bitCount <= 8)
        file.colors = GrayColors((size_t)1 << bitCount);
    file.pixels = EncodePixels(bitCount, raw);
    return BinBytes(file);
}

void PutPixel24(Bytes *raw, size_t at, uint32_t rgb)
{
    (*raw)[at] = (uint8_t)rgb;
    (*raw)[at + 1] = (uint8_t)(rgb >> 8);
    (*raw)[at + 2] = (uint8_t)(rgb >> 16);
}

Bytes PlainBin24(int width, int height, uint32_t rgb)
{
    size_t row = RowSize(width, 24);
    Bytes raw(row * (size_t)height, 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            PutPixel24(&raw, (size_t)y * row + (size_t)x * 3, rgb);
    return MakeBin(width, height, 24, raw);
}

TempDir::TempDir()
{
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        base = ".";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; attempt++) {
        char name[32];
        snprintf(name, sizeof(name), "oru-test-%08x", (unsigned)random());
        std::filesystem::path candidate = base / name;
        if (std::filesystem::create_directory(candidate, error)) {
            path = candidate.string();
            return;
        }
    }
    ADD_FAILURE() << "TempDir: no folder could be made under " << base.string();
}

TempDir::~TempDir()
{
    if (!path.empty()) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
}

std::string TempDir::File(const std::string &name) const
{
    return path + "/" + name;
}

std::string WriteFile(const std::string &path, const Bytes &data)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL) {
        ADD_FAILURE() << "WriteFile: cannot open " << path;
        return path;
    }
    if (!data.empty() && fwrite(data.data(), 1, data.size(), file) != data.size())
        ADD_FAILURE() << "WriteFile: short write to " << path;
    if (fclose(file) != 0)
        ADD_FAILURE() << "WriteFile: cannot close " << path;
    return path;
}

std::vector<std::string> FolderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadFile(const std::string &path, Bytes *data)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return false;
    data->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        data->insert(data->end(), chunk, chunk + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

Bytes Picture8(uint8_t first)
{
    BinFile file;
    file.header.width = 5;
    file.header.height = 3;
    for (int i = 0; i < 256; i++)
        PutColor(&file.colors, (uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7), 0);
    Bytes raw;
    for (int row = 0; row < 3; row++) {
        for (int x = 0; x < 5; x++)
            raw.push_back((uint8_t)(first + row * 16 + x));
        raw.insert(raw.end(), {0, 0, 0}); // rows of 8 bytes
    }
    raw[0] = raw[1] = raw[2] = 9;
    file.pixels = RleEncode(raw);
    return BinBytes(file);
}

Bytes Picture4()
{
    BinFile file;
    file.header.width = 2;
    file.header.height = 2;
    file.header.bitCount = 4;
    file.colors = GrayColors(16);
    file.pixels = RleEncode({0x12, 0, 0, 0, 0x34, 0, 0, 0});
    return BinBytes(file);
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(rlim_t limit)
{
    getrlimit(RLIMIT_FSIZE, &saved);
    /* Writes past the limit then fail with EFBIG instead of killing the
     * process. */
    savedHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
}
#endif

std::string CharSteps(const char *text)
{
    std::string steps;
    const char *p = text;
    /* A layer that never steps past the end would loop forever. */
    for (int guard = 0; *p != 0 && guard < 64; guard++) {
        p = CharNextA(p);
        steps += std::to_string(p - text) + " ";
    }
    return steps;
}

SectionInfo MakeSectionInfo(LONG width, LONG height, WORD depth, DWORD used)
{
    SectionInfo info;
    memset(&info, 0, sizeof(info));
    info.header.biSize = 40;
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = depth;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = used;
    for (int i = 0; i < 256; i++)
        info.colors[i] = {(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 7), 0};
    return info;
}

MemorySection::MemorySection(const SectionInfo &info)
{
    dc = CreateCompatibleDC(NULL);
    bitmap =
        CreateDIBSection(dc, (const BITMAPINFO *)&info, DIB_RGB_COLORS, (void **)&bits, NULL, 0);
    old = SelectObject(dc, bitmap);
}

MemorySection::~MemorySection()
{
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
