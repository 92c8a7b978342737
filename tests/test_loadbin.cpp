// The BIN reader: header and prefix, colour table, pixel coding, refusals
// and failures, each on a real file written by the test.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "compat/driver.h"
#include "compat/sysfile.h"
#include "load/load.h"
#include "testkit.h"

namespace {

// What colors holds before each load, so that untouched entries show.
const uint8_t kOldColor = 0xEE;
const uint8_t kOldReserved = 0x5A;
// The reserved byte of every colour entry in the files, which the reader
// must never copy.
const uint8_t kFileReserved = 40;

// n colour entries, all different, with kFileReserved as their fourth byte.
Bytes Colors(size_t n)
{
    Bytes out;
    for (size_t i = 0; i < n; i++)
        PutColor(&out, (uint8_t)(i * 3 + 1), (uint8_t)(i * 5 + 2), (uint8_t)(i * 7 + 3),
                 kFileReserved);
    return out;
}

// A case's description as a test name: letters and digits only.
std::string TestName(const std::string &name)
{
    std::string out;
    for (char c : name)
        out += isalnum((unsigned char)c) ? c : '_';
    return out;
}

std::string Replace(std::string text, const std::string &path)
{
    size_t at = text.find("PATH");
    if (at != std::string::npos)
        text.replace(at, 4, path);
    return text;
}

#ifdef __linux__
int OpenDescriptors()
{
    DIR *dir = opendir("/proc/self/fd");
    if (dir == NULL)
        return -1;
    int count = 0;
    while (readdir(dir) != NULL)
        count++;
    closedir(dir);
    return count;
}
#else
int OpenDescriptors()
{
    return -1;
}
#endif

class LoadBinTest : public testing::Test {
protected:
    void SetUp() override
    {
        DriverReset();
        memset(&ZBimage, 0, sizeof(ZBimage));
        for (RGBQUAD &c : ZBimage.colors) {
            c.rgbBlue = c.rgbGreen = c.rgbRed = kOldColor;
            c.rgbReserved = kOldReserved;
        }
        window = DriverTestWindow();
        SetWindowTextA(window, "before");
        descriptors = OpenDescriptors();
    }

    void TearDown() override
    {
        // The reader closes its file on every path.
        EXPECT_EQ(OpenDescriptors(), descriptors);
        ZBfree(window, &ZBimage);
        ZBimage.bitCount = 0;
    }

    std::string Write(const Bytes &file, const char *name = "picture.bin")
    {
        return WriteFile(dir.File(name), file);
    }

    int Load(const Bytes &file, int picture = 1)
    {
        path = Write(file);
        return LoadBin(window, &ZBimage, path.c_str(), picture);
    }

    Bytes Surface() const { return Bytes(ZBimage.bits, ZBimage.bits + ZBimage.info.biSizeImage); }

    std::string Title() const
    {
        char title[1024];
        GetWindowTextA(window, title, sizeof(title));
        return title;
    }

    // An 8-bit 2 x 2 picture with a palette, as the picture held before the
    // load under test.
    void LoadPrevious()
    {
        BinFile file;
        file.header.width = 2;
        file.header.height = 2;
        file.colors = Colors(256);
        file.pixels = RleEncode({9, 8, 0, 0, 7, 6, 0, 0});
        previousPath = Write(BinBytes(file), "previous.bin");
        ASSERT_EQ(LoadBin(window, &ZBimage, previousPath.c_str(), 1), 1);
        ASSERT_EQ(DriverBoxCount(), 0);
        SetWindowTextA(window, "before");
        memcpy(&previous, &ZBimage, sizeof(ZBimage));
        previousSurface = Surface();
    }

    // The record, its surface and the title are as LoadPrevious left them.
    void ExpectPreviousIntact() const
    {
        EXPECT_EQ(memcmp(&previous, &ZBimage, sizeof(ZBimage)), 0);
        EXPECT_EQ(Surface(), previousSurface);
    }

    HWND window = NULL;
    TempDir dir;
    std::string path;
    std::string previousPath;
    ZBIMAGE previous;
    Bytes previousSurface;
    int descriptors = -1;
};

// ---- Pictures that are read ----

struct ReadCase {
    std::string name;
    Bytes file;
    int bitCount;
    unsigned width;
    unsigned height;
    Bytes fileColors; // the colour table the reader must take, as stored
    Bytes surface;    // the whole pixel memory afterwards
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

BinFile Picture(int width, int height, int bitCount)
{
    BinFile file;
    file.header.width = width;
    file.header.height = height;
    file.header.bitCount = (uint16_t)bitCount;
    return file;
}

std::vector<ReadCase> ReadCases()
{
    std::vector<ReadCase> cases;
    // 3 x 2 at 8 bits: rows of 4 bytes, bottom row first.
    const Bytes raw8 = {1, 2, 3, 0, 4, 5, 6, 0};

    {
        BinFile f = Picture(3, 2, 8);
        f.colors = Colors(256);
        f.pixels = RleEncode(raw8);
        cases.push_back({"header at offset 0", BinBytes(f), 8, 3, 2, f.colors, raw8});

        f.prefix = Prefix(16);
        cases.push_back({"prefix of 16, colours at 56", BinBytes(f), 8, 3, 2, f.colors, raw8});
        f.prefix.clear();

        f.header.compression = 1;
        cases.push_back({"compression 1 decodes as 0", BinBytes(f), 8, 3, 2, f.colors, raw8});
        f.header.compression = 0;

        f.header.planes = 0;
        cases.push_back({"planes 0", BinBytes(f), 8, 3, 2, f.colors, raw8});
        f.header.planes = 1;

        f.header.clrUsed = 16;
        f.colors = Colors(16);
        cases.push_back({"8 bits with 16 colours: pixels 64 bytes after the header", BinBytes(f), 8,
                         3, 2, f.colors, raw8});
    }
    {
        // 24 bits takes no colours whatever biClrUsed says; plain data may
        // hold FF.
        BinFile f = Picture(2, 2, 24);
        f.header.clrUsed = 7;
        Bytes raw = {0xFF, 1, 2, 3, 4, 5, 0, 0, 6, 7, 8, 9, 10, 0xFF, 0, 0};
        f.pixels = raw;
        cases.push_back({"24 bits ignores biClrUsed", BinBytes(f), 24, 2, 2, Bytes(), raw});

        f.pixels = Bytes(raw.begin(), raw.begin() + 5);
        Bytes partial = f.pixels;
        partial.resize(16, 0);
        cases.push_back(
            {"plain data shorter than the surface", BinBytes(f), 24, 2, 2, Bytes(), partial});
    }
    {
        BinFile f = Picture(1, 1, 32);
        f.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        cases.push_back(
            {"plain data longer than the surface", BinBytes(f), 32, 1, 1, Bytes(), {1, 2, 3, 4}});
    }
    {
        BinFile f = Picture(3, 1, 16);
        f.pixels = {1, 0x7C, 2, 0x03, 3, 0xE0, 0, 0};
        cases.push_back({"16 bits plain", BinBytes(f), 16, 3, 1, Bytes(), f.pixels});
    }
    {
        // 33 x 2 at 1 bit: rows of 8 bytes.
        BinFile f = Picture(33, 2, 1);
        PutColor(&f.colors, 10, 20, 30, kFileReserved);
        PutColor(&f.colors, 50, 60, 70, kFileReserved);
        Bytes raw = {0x80, 0, 0, 0, 0x80, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0, 0, 0};
        f.pixels = RleEncode(raw);
        cases.push_back({"1 bit takes 2 colours and is run-length coded", BinBytes(f), 1, 33, 2,
                         f.colors, raw});
    }
    {
        BinFile f = Picture(4, 2, 8);
        f.colors = Colors(256);
        f.pixels = {0x05, 0xFF, 0x07, 0x03, 0xFF, 0x08, 0x00, 0xFF, 0xFF, 0x09};
        cases.push_back(
            {"run-length example", BinBytes(f), 8, 4, 2, f.colors, {5, 7, 7, 7, 0, 0, 0, 0}});

        f.pixels = {0x01, 0x02, 0xFF, 0x03, 0x02};
        cases.push_back({"data without end marker keeps what was decoded",
                         BinBytes(f),
                         8,
                         4,
                         2,
                         f.colors,
                         {1, 2, 3, 3, 0, 0, 0, 0}});

        f.pixels = {0x01, 0xFF, 0x05};
        cases.push_back({"data ending inside a run keeps what came before",
                         BinBytes(f),
                         8,
                         4,
                         2,
                         f.colors,
                         {1, 0, 0, 0, 0, 0, 0, 0}});

        f.pixels = {0x01, 0x02, 0xFF};
        cases.push_back({"data ending on an escape keeps what came before",
                         BinBytes(f),
                         8,
                         4,
                         2,
                         f.colors,
                         {1, 2, 0, 0, 0, 0, 0, 0}});

        f.pixels.clear();
        cases.push_back({"no pixel data at all", BinBytes(f), 8, 4, 2, f.colors, Bytes(8, 0)});
    }
    {
        // A surface of 4 bytes.
        BinFile f = Picture(1, 1, 8);
        f.colors = Colors(256);
        f.pixels = {0x01, 0xFF, 0x07, 0xFF, 0xFF, 0x08, 0x05, 0xFF, 0xFF};
        cases.push_back(
            {"a run past the end is cut", BinBytes(f), 8, 1, 1, f.colors, {1, 7, 7, 7}});

        f.pixels = RleEncode({1, 2, 3, 4, 5, 6});
        cases.push_back(
            {"literals past the end are cut", BinBytes(f), 8, 1, 1, f.colors, {1, 2, 3, 4}});
    }
    {
        // Runs longer than one count byte, and long stretches of literals.
        BinFile f = Picture(300, 3, 8);
        f.colors = Colors(256);
        Bytes raw(600, 0x11);
        for (int i = 0; i < 300; i++)
            raw.push_back((uint8_t)(i % 255));
        f.pixels = RleEncode(raw);
        cases.push_back({"long runs and literal stretches", BinBytes(f), 8, 300, 3, f.colors, raw});
    }
    {
        // Only a 40-byte header refuses 4 bits; planes 0 keeps byte 12 at 0
        // so that the header stays at offset 0.
        BinFile f = Picture(4, 1, 4);
        f.header.size = 108;
        f.header.planes = 0;
        f.colors = Colors(16);
        Bytes raw = {0x12, 0x34, 0x56, 0x78};
        f.pixels = RleEncode(raw);
        cases.push_back({"4 bits with a 108-byte header", BinBytes(f), 4, 4, 1, f.colors, raw});
    }
    {
        BinFile f = Picture(2, 1, 8);
        f.prefix = Prefix(20);
        f.header.size = 12;
        f.header.clrUsed = 3;
        f.colors = Colors(3);
        Bytes raw = {2, 1, 0, 0};
        f.pixels = RleEncode(raw);
        cases.push_back({"12-byte header after a prefix counts colours alike", BinBytes(f), 8, 2, 1,
                         f.colors, raw});
    }
    return cases;
}

class ReadTest : public LoadBinTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ReadsPixelsAndColours)
{
    const ReadCase &c = GetParam();
    ASSERT_EQ(Load(c.file), 1);
    EXPECT_EQ(DriverBoxCount(), 0);
    EXPECT_EQ(Title(), "before");
    EXPECT_EQ(ZBimage.bitCount, c.bitCount);
    EXPECT_EQ(ZBimage.width, c.width);
    EXPECT_EQ(ZBimage.height, c.height);
    EXPECT_EQ(ZBimage.direction, 1);
    EXPECT_EQ(Surface(), c.surface);

    size_t taken = c.fileColors.size() / 4;
    bool palette = c.bitCount == 4 || c.bitCount == 8;
    for (size_t i = 0; i < 256; i++) {
        const RGBQUAD &got = ZBimage.colors[i];
        SCOPED_TRACE(testing::Message() << "colour " << i);
        if (i < taken) {
            EXPECT_EQ(got.rgbBlue, c.fileColors[4 * i]);
            EXPECT_EQ(got.rgbGreen, c.fileColors[4 * i + 1]);
            EXPECT_EQ(got.rgbRed, c.fileColors[4 * i + 2]);
        } else {
            EXPECT_EQ(got.rgbBlue, kOldColor);
            EXPECT_EQ(got.rgbGreen, kOldColor);
            EXPECT_EQ(got.rgbRed, kOldColor);
        }
        // The fourth byte is never the file's; only the palette writes it.
        if (!palette) {
            EXPECT_EQ(got.rgbReserved, kOldReserved);
        }
        EXPECT_NE(got.rgbReserved, kFileReserved);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReadTest, testing::ValuesIn(ReadCases()),
                         [](const testing::TestParamInfo<ReadCase> &info) {
                             return TestName(info.param.name);
                         });

TEST_F(LoadBinTest, AnyPictureNumberGivesOnePictureAndTheSourcePath)
{
    for (int picture : {1, 2, 0, -1, 1000}) {
        SCOPED_TRACE(picture);
        ZBimage.imageCount = 7;
        ZBimage.imageIndex = 5;
        ZBimage.sourcePath[0] = '\0';
        ASSERT_EQ(Load(MakeBin(1, 1, 8, {1, 2, 3, 4}), picture), 1);
        EXPECT_EQ(ZBimage.imageCount, 1);
        EXPECT_EQ(ZBimage.imageIndex, 1);
        EXPECT_STREQ(ZBimage.sourcePath, path.c_str());
    }
}

// ---- Refusals: a title, no box, the previous picture intact ----

struct RefusalCase {
    std::string name;
    Bytes file;
    const char *title; // PATH stands for the file's path
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<RefusalCase> RefusalCases()
{
    std::vector<RefusalCase> cases;
    const char *notSupported = "not support type: PATH";
    const char *tooShort = "Broken file (too short):PATH";
    const char *tooManyColors = "Broken file (too many colors):PATH";
    const char *badSize = "Broken file (bad size):PATH";
    const char *tooLarge = "Broken file (too large):PATH";

    BinFile good = Picture(2, 2, 8);
    good.colors = Colors(256);
    good.pixels = RleEncode({1, 2, 0, 0, 3, 4, 0, 0});
    BinFile f;

    f = good;
    f.header.compression = 2;
    cases.push_back({"compression 2", BinBytes(f), notSupported});

    f = good;
    f.header.planes = 2;
    cases.push_back({"planes 2", BinBytes(f), notSupported});

    {
        // Byte 12 (planes' low byte) is 255, past the end of this short
        // file, so the header stays at 0 and its planes are refused; a
        // header taken at 255 would have been too short instead.
        BinFile s;
        s.header.size = 41;
        s.header.planes = 0x00FF;
        s.pixels = {1, 2, 3};
        cases.push_back({"byte 12 past the end", BinBytes(s), notSupported});
    }

    f = Picture(4, 1, 4);
    f.colors = Colors(16);
    f.pixels = RleEncode({1, 2, 3, 4});
    cases.push_back({"4 bits with a 40-byte header", BinBytes(f), "Not support type:4:PATH"});

    cases.push_back({"empty file", Bytes(), tooShort});

    Bytes cut = BinBytes(good);
    cut.resize(39);
    cases.push_back({"header cut short", cut, tooShort});

    f = good;
    f.prefix = Prefix(20);
    cut = BinBytes(f);
    cut.resize(20 + 39);
    cases.push_back({"header after a prefix cut short", cut, tooShort});

    f = good;
    f.colors = Colors(255);
    f.pixels.clear();
    cases.push_back({"colour table cut short", BinBytes(f), tooShort});

    f = good;
    f.header.clrUsed = 257;
    f.colors = Colors(257);
    cases.push_back({"257 colours", BinBytes(f), tooManyColors});

    f = good;
    f.header.clrUsed = 0xFFFFFFFFu;
    cases.push_back({"colour count of 2^32 - 1", BinBytes(f), tooManyColors});

    const int32_t sizes[][2] = {{0, 2}, {2, 0}, {-1, 2}, {2, -2}, {INT32_MIN, INT32_MIN}};
    for (const auto &size : sizes) {
        f = good;
        f.header.width = size[0];
        f.header.height = size[1];
        cases.push_back({"size " + std::to_string(size[0]) + " x " + std::to_string(size[1]),
                         BinBytes(f), badSize});
    }

    // 70000 x 70000 bytes is more than 2^32.
    f = good;
    f.header.width = 70000;
    f.header.height = 70000;
    cases.push_back({"pixel memory over 4 GiB", BinBytes(f), tooLarge});

    // 2^31 - 1 pixels of 32 bits: one row has more than 2^32 bits.
    f = Picture(INT32_MAX, 1, 32);
    cases.push_back({"row over 2^32 bits", BinBytes(f), tooLarge});

    return cases;
}

class RefusalTest : public LoadBinTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, SetsATitleAndKeepsThePreviousPicture)
{
    const RefusalCase &c = GetParam();
    LoadPrevious();
    EXPECT_EQ(Load(c.file), 0);
    EXPECT_EQ(DriverBoxCount(), 0);
    EXPECT_EQ(Title(), Replace(c.title, path));
    ExpectPreviousIntact();
}

INSTANTIATE_TEST_SUITE_P(Files, RefusalTest, testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<RefusalCase> &info) {
                             return TestName(info.param.name);
                         });

TEST_F(LoadBinTest, LongPathInTitleIsCutTo255Bytes)
{
    std::string folder = dir.path;
    while (folder.size() < 400)
        folder += "/" + std::string(60, 'f');
    std::filesystem::create_directories(folder);
    BinFile f = Picture(1, 1, 8);
    f.header.compression = 2;
    path = WriteFile(folder + "/x.bin", BinBytes(f));

    EXPECT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 0);
    EXPECT_EQ(Title(), ("not support type: " + path).substr(0, 255));
}

// ---- Failures reported in a box ----

TEST_F(LoadBinTest, MissingFileShowsTheOpenBoxWithThePath)
{
    LoadPrevious();
    path = dir.File("no/such.bin");
    EXPECT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 0);
    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_EQ(std::string(DriverBoxAt(0)->text), "File Not Found : at open " + path + " ");
    EXPECT_STREQ(DriverBoxAt(0)->caption, "oru-load");
    EXPECT_EQ(DriverBoxAt(0)->owner, window);
    EXPECT_EQ(Title(), "before");
    ExpectPreviousIntact();
}

TEST_F(LoadBinTest, NoMemoryForTheBufferShowsTheMemoryBox)
{
    LoadPrevious();
    // Larger than any file before, so that the buffer kept from the last
    // load does not hold it: the new buffer is the reader's first
    // allocation.
    Bytes pixels(64 * 64);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(1 + i % 200);
    path = Write(MakeBin(64, 64, 8, pixels));
    DriverFailMallocAt(1);
    EXPECT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 0);
    DriverFailMallocAt(0);
    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_STREQ(DriverBoxAt(0)->text, "Memory allocation Error Not Enough Memory");
    ExpectPreviousIntact();

    // Afterwards a file of any size gets a buffer again.
    EXPECT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 1);
    EXPECT_EQ(Surface(), pixels);
}

TEST_F(LoadBinTest, AFileThatFitsTheKeptBufferTakesNoNewMemory)
{
    std::string large = Write(MakeBin(64, 64, 8, Bytes(64 * 64, 3)), "large.bin");
    ASSERT_EQ(LoadBin(window, &ZBimage, large.c_str(), 1), 1);
    path = Write(MakeBin(2, 2, 8, {9, 8, 0, 0, 7, 6, 0, 0}));
    DriverFailMallocAt(1);
    EXPECT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 1);
    // The failure armed for the next allocation is still waiting.
    void *next = malloc(16);
    DriverFailMallocAt(0);
    EXPECT_EQ(next, nullptr);
    free(next);
    EXPECT_EQ(DriverBoxCount(), 0);
    EXPECT_EQ(Surface(), Bytes({9, 8, 0, 0, 7, 6, 0, 0}));
}

// A file read ahead (the GTK viewer's start) is taken only by the load of
// that same file, unchanged: a file replaced or rewritten since, or another
// file, is read as it is now.
TEST_F(LoadBinTest, AFileReadAheadIsTakenOnlyWhenItIsTheSameUnchangedFile)
{
    const Bytes before = {9, 8, 0, 0, 7, 6, 0, 0}, after = {1, 2, 0, 0, 3, 4, 0, 0};
    struct Case {
        const char *name;
        int change; /* 0 none, 1 replaced by another file, 2 rewritten longer, 3 other file loaded */
    } cases[] = {{"unchanged", 0}, {"replaced", 1}, {"rewritten", 2}, {"another file", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string ahead = Write(MakeBin(2, 2, 8, before), "ahead.bin");
        SysReadAhead(ahead.c_str());
        std::string loaded = ahead;
        if (c.change == 1) {
            std::string other = Write(MakeBin(2, 2, 8, after), "other.bin");
            // Windows' rename does not replace a file: the old one goes first.
            ASSERT_EQ(remove(ahead.c_str()), 0);
            ASSERT_EQ(rename(other.c_str(), ahead.c_str()), 0);
        } else if (c.change == 2) {
            Bytes longer = MakeBin(2, 2, 8, after);
            longer.push_back(0);
            Write(longer, "ahead.bin");
        } else if (c.change == 3) {
            loaded = Write(MakeBin(2, 2, 8, after), "other.bin");
        }
        ASSERT_EQ(LoadBin(window, &ZBimage, loaded.c_str(), 1), 1);
        EXPECT_EQ(Surface(), c.change == 0 ? before : after);
        // Whatever was read ahead is gone: the first file loads as it is.
        ASSERT_EQ(LoadBin(window, &ZBimage, ahead.c_str(), 1), 1);
        EXPECT_EQ(Surface(), c.change == 0 || c.change == 3 ? before : after);
    }
}

// The buffer and the surface memory are the last load's: a shorter file of
// the same picture size must show none of the bytes the last one left in
// either, run-length coded or plain.
TEST_F(LoadBinTest, AShorterFileShowsNothingTheLastOneLeft)
{
    for (int depth : {8, 24}) {
        SCOPED_TRACE(testing::Message() << depth << " bits");
        const int width = 100, height = 50;
        size_t size = RowSize(width, depth) * height;
        Bytes full(size), half(size / 2 + 7);
        for (size_t i = 0; i < full.size(); i++)
            full[i] = (uint8_t)(1 + i % 200);
        for (size_t i = 0; i < half.size(); i++)
            half[i] = (uint8_t)(201 + i % 50);
        BinFile file;
        file.header.width = width;
        file.header.height = height;
        file.header.bitCount = (uint16_t)depth;
        file.colors = depth == 8 ? Colors(256) : Bytes();
        file.pixels = depth == 8 ? RleEncode(full) : full;
        std::string first = Write(BinBytes(file), "full.bin");
        ASSERT_EQ(LoadBin(window, &ZBimage, first.c_str(), 1), 1);
        ASSERT_EQ(Surface(), full);

        // Run-length data that ends early, and plain data cut short.
        file.pixels = depth == 8 ? RleEncode(half) : half;
        std::string second = Write(BinBytes(file), "half.bin");
        ASSERT_EQ(LoadBin(window, &ZBimage, second.c_str(), 1), 1);
        Bytes expected = half;
        expected.resize(size, 0);
        ASSERT_EQ(Surface(), expected);
    }
}

TEST_F(LoadBinTest, FailedSurfaceLeavesNoPictureButTheNewColours)
{
    LoadPrevious();
    BinFile f = Picture(2, 1, 8);
    f.header.clrUsed = 2;
    Bytes colors;
    PutColor(&colors, 10, 20, 30, kFileReserved);
    PutColor(&colors, 11, 21, 31, kFileReserved);
    f.colors = colors;
    f.pixels = RleEncode({1, 0, 0, 0});
    DriverFailNextDIBSection();
    EXPECT_EQ(Load(BinBytes(f)), 0);

    // ZBmake's own box, nothing of the reader's.
    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_STREQ(DriverBoxAt(0)->caption, "Error!");
    EXPECT_EQ(Title(), "before");
    EXPECT_EQ(ZBimage.bitCount, 0);
    EXPECT_EQ(ZBimage.dib, (HBITMAP)NULL);
    EXPECT_EQ(ZBimage.colors[0].rgbBlue, 10);
    EXPECT_EQ(ZBimage.colors[1].rgbRed, 31);
    EXPECT_EQ(ZBimage.colors[2].rgbBlue, previous.colors[2].rgbBlue);
    EXPECT_STREQ(ZBimage.sourcePath, previousPath.c_str());
    EXPECT_EQ(ZBimage.imageCount, 1);
    EXPECT_EQ(ZBimage.imageIndex, 1);
}

TEST_F(LoadBinTest, DepthsNoSurfaceHasGoToZBmakeWhichRefusesThem)
{
    int boxes = 0;
    for (int depth : {0, 2, 7, 12, 64}) {
        SCOPED_TRACE(depth);
        BinFile f = Picture(1, 1, depth);
        f.colors = Colors(depth <= 8 ? (size_t)1 << depth : 0);
        f.pixels = depth <= 8 ? RleEncode({1}) : Bytes(8, 1);
        EXPECT_EQ(Load(BinBytes(f)), 0);
        ASSERT_EQ(DriverBoxCount(), ++boxes);
        EXPECT_STREQ(DriverBoxAt(boxes - 1)->caption, "Error!");
        EXPECT_EQ(ZBimage.bitCount, 0);
    }
}

#ifdef __linux__

TEST_F(LoadBinTest, FewerBytesThanTheSizeShowTheReadBox)
{
    // A sysfs attribute reports a size of a page but reads only its text.
    const char *attribute = "/sys/devices/system/cpu/online";
    Bytes content;
    FILE *probe = fopen(attribute, "rb");
    if (probe == NULL)
        GTEST_SKIP() << attribute << " is missing";
    fseeko(probe, 0, SEEK_END);
    off_t reported = ftello(probe);
    fclose(probe);
    if (!ReadFile(attribute, &content) || reported <= (off_t)content.size())
        GTEST_SKIP() << attribute << " reads as much as its size";

    LoadPrevious();
    EXPECT_EQ(LoadBin(window, &ZBimage, attribute, 1), 0);
    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_STREQ(DriverBoxAt(0)->text, "File Read Error");
    ExpectPreviousIntact();
}

// Only regular files are read: a folder (which Windows cannot open as a
// file) and a named pipe with no writer (which would block the open) are
// reported as files that cannot be opened.
TEST_F(LoadBinTest, FolderAndPipeAreReportedAsNotOpened)
{
    std::string pipe = dir.File("pipe.bin");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    LoadPrevious();
    for (const std::string &other : {dir.path, pipe}) {
        SCOPED_TRACE(other);
        int boxes = DriverBoxCount();
        EXPECT_EQ(LoadBin(window, &ZBimage, other.c_str(), 1), 0);
        ASSERT_EQ(DriverBoxCount(), boxes + 1);
        EXPECT_EQ(std::string(DriverBoxAt(boxes)->text), "File Not Found : at open " + other + " ");
        ExpectPreviousIntact();
    }
}

TEST_F(LoadBinTest, FileOver4GiBIsReadOrRefusedForMemory)
{
    // The header is behind a prefix of 200 bytes and the file ends 16 bytes
    // past 2^32: a size cut to 32 bits would put byte 12 past the end, and
    // the picture would not be found.
    BinFile f = Picture(2, 1, 24);
    f.prefix = Prefix(200);
    f.pixels = {1, 2, 3, 4, 5, 6, 0, 0};
    path = Write(BinBytes(f));
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    int truncated = ftruncate(fd, (off_t)0x100000000LL + 16);
    close(fd);
    if (truncated != 0)
        GTEST_SKIP() << "the file system refuses a 4 GiB file";

    int result = LoadBin(window, &ZBimage, path.c_str(), 1);
    std::filesystem::remove(path);
    EXPECT_EQ(Title(), "before");
    if (result == 1) {
        EXPECT_EQ(DriverBoxCount(), 0);
        EXPECT_EQ(Surface(), f.pixels);
    } else {
        ASSERT_EQ(DriverBoxCount(), 1);
        EXPECT_STREQ(DriverBoxAt(0)->text, "Memory allocation Error Not Enough Memory");
        EXPECT_EQ(ZBimage.bitCount, 0);
    }
}

#endif

} // namespace
