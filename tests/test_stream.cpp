// The converter's streaming path held against the viewer's reader and
// writer: the same bytes, or the same failure text, for every kind of file
// and for input chunks and output windows of many sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/bin.h"
#include "driver.h"
#include "tests/oracle/oracle.h"
#include "load/load.h"
#include "testkit.h"
#include "tools/stream.h"
#include "zb/zb.h"

namespace {

struct Sizes {
    size_t chunk, window;
};

// Pieces of one byte and windows of the smallest size, sizes that cut
// items, rows and pixels at odd places, and the converter's own.
std::vector<Sizes> SizesToTry()
{
    std::vector<Sizes> sizes = {
        {1, STREAM_MIN_WINDOW}, {2, 9}, {7, 13}, {3, 4096}, {STREAM_CHUNK, STREAM_WINDOW}};
    std::mt19937 random(12);
    for (int i = 0; i < 4; i++)
        sizes.push_back({1 + random() % 2000, STREAM_MIN_WINDOW + random() % 3000});
    return sizes;
}

Bytes Mixed8(int width, int height)
{
    BinFile file;
    file.header.width = width;
    file.header.height = height;
    file.colors = GrayColors(256);
    file.pixels = Code(MixedItems());
    file.pixels.insert(file.pixels.end(), kRleEnd.begin(), kRleEnd.end());
    return BinBytes(file);
}

Bytes Plain(int width, int height, int depth, size_t stored, int headerSize = 40)
{
    BinFile file;
    file.header.size = headerSize;
    file.header.width = width;
    file.header.height = height;
    file.header.bitCount = depth;
    for (size_t i = 0; i < stored; i++)
        file.pixels.push_back((uint8_t)(i * 13 + 5));
    return BinBytes(file);
}

// A header of its own making, for the refusals.
Bytes WithHeader(void (*change)(BinFile *))
{
    BinFile file;
    file.header.width = 4;
    file.header.height = 2;
    file.colors = GrayColors(256);
    file.pixels = RleEncode({1, 2, 3, 4, 5, 6, 7, 8});
    change(&file);
    return BinBytes(file);
}

struct FileCase {
    const char *title;
    Bytes data;
};

std::vector<FileCase> Files()
{
    Bytes cutItem = Mixed8(40, 40);
    cutItem.resize(cutItem.size() - 200);
    cutItem.push_back(0xFF); // a run cut after its escape
    Bytes prefixed = BinBytes([] {
        BinFile f;
        f.prefix = Prefix(30);
        f.header.width = 3;
        f.header.height = 3;
        f.colors = GrayColors(5);
        f.header.clrUsed = 5;
        f.pixels = RleEncode({1, 2, 3, 0, 4, 4, 4, 0, 9, 8, 7, 0});
        return f;
    }());
    return {
        {"8-bit, every kind of item", Mixed8(37, 41)},
        {"8-bit, data longer than the surface", Mixed8(5, 3)},
        {"8-bit, data ending inside an item", cutItem},
        {"8-bit, behind a prefix, five colours", prefixed},
        {"the test kit's 8-bit picture", Picture8(10)},
        {"4-bit behind a 12-byte header", WithHeader([](BinFile *f) {
             f->header.size = 12;
             f->header.bitCount = 4;
             f->colors = GrayColors(16);
         })},
        {"1-bit with 256 colours in its table", WithHeader([](BinFile *f) {
             f->header.bitCount = 1;
             f->header.width = 33;
             f->header.clrUsed = 256;
         })},
        {"16-bit, odd width", Plain(3, 5, 16, 40)},
        {"16-bit, even width, data cut short", Plain(2, 7, 16, 11)},
        {"16-bit, wide rows", Plain(1001, 3, 16, 6006)},
        {"24-bit, whole", Plain(7, 9, 24, 9 * 24)},
        {"24-bit, data cut short", Plain(7, 9, 24, 50)},
        {"24-bit, more data than the surface", Plain(2, 2, 24, 100)},
        {"32-bit", Plain(3, 3, 32, 36)},
        {"2 bits: no surface", WithHeader([](BinFile *f) { f->header.bitCount = 2; })},
        {"0 bits: no surface", WithHeader([](BinFile *f) { f->header.bitCount = 0; })},
        {"48 bits: no surface", Plain(2, 2, 48, 24)},
        {"too short", Bytes(30, 1)},
        {"empty", Bytes()},
        {"a colour table past the end", WithHeader([](BinFile *f) {
             f->colors.resize(100);
             f->pixels.clear();
         })},
        {"planes above 1", WithHeader([](BinFile *f) { f->header.planes = 2; })},
        {"4-bit behind a 40-byte header", Picture4()},
        {"too many colours", WithHeader([](BinFile *f) { f->header.clrUsed = 257; })},
        {"height 0", WithHeader([](BinFile *f) { f->header.height = 0; })},
        {"too large", WithHeader([](BinFile *f) { f->header.width = 0x20000000; })},
    };
}

class Stream : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriverReset();
        window = DriverTestWindow();
    }
    void TearDown() override { DriverReset(); }

    void ExpectSame(const std::string &bin, const std::string &bmp, const Sizes &s)
    {
        char why[2048];
        EXPECT_TRUE(CheckStreamMatches(window, bin.c_str(), bmp.c_str(), s.chunk, s.window, why,
                                       sizeof why))
            << why << " (chunks of " << s.chunk << ", a window of " << s.window << ")";
    }

    HWND window;
};

TEST_F(Stream, SavesWhatTheViewerSavesOrFailsWithItsText)
{
    TempDir dir;
    for (const FileCase &c : Files()) {
        SCOPED_TRACE(c.title);
        std::string bin = WriteFile(dir.File("p.BIN"), c.data);
        for (const Sizes &s : SizesToTry())
            ExpectSame(bin, dir.File("p.BMP"), s);
    }
}

TEST_F(Stream, SavesWhatTheReferencePngWriterSavesOrFailsWithItsText)
{
    // The run-length rows come bottom-up and are kept until the top one
    // has come; the reference writer takes the surface from the top.
    TempDir dir;
    const Sizes sizes[] = {{1, STREAM_MIN_WINDOW}, {7, 1000}, {STREAM_CHUNK, STREAM_WINDOW}};
    for (const FileCase &c : Files()) {
        SCOPED_TRACE(c.title);
        std::string bin = WriteFile(dir.File("p.BIN"), c.data);
        for (const Sizes &s : sizes) {
            char why[2048];
            EXPECT_TRUE(CheckStreamPngMatches(window, bin.c_str(), dir.File("p.PNG").c_str(),
                                              s.chunk, s.window, why, sizeof why))
                << why << " (chunks of " << s.chunk << ", a window of " << s.window << ")";
        }
    }
}

// A full disk in the headers, in the pixels and at the last byte, for BMP
// and PNG files: the viewer's write box and nothing left behind.
TEST_F(Stream, AFullDiskGivesTheViewersText)
{
    TempDir dir;
    std::string bin = WriteFile(dir.File("p.BIN"), Mixed8(200, 150));
    const rlim_t limits[] = {30, 5000, 20000, 1078 + 200 * 150 - 1};
    for (rlim_t limit : limits) {
        SCOPED_TRACE(limit);
        char why[2048];
        FileSizeLimit full(limit);
        ExpectSame(bin, dir.File("p.BMP"), {64, 256});
        EXPECT_EQ(FolderEntries(dir.path), std::vector<std::string>{"p.BIN"});
        EXPECT_TRUE(CheckStreamPngMatches(window, bin.c_str(), dir.File("p.PNG").c_str(), 64, 256,
                                          why, sizeof why))
            << why;
        EXPECT_EQ(FolderEntries(dir.path), std::vector<std::string>{"p.BIN"});
    }
}

// A picture much taller than the window holds rows: the bands grow past
// the window so that their marks stay few, and still meet row boundaries.
TEST_F(Stream, ATallPictureInManyBandsSavesWhatTheReferencePngWriterSaves)
{
    TempDir dir;
    BinFile file;
    file.header.width = 3;
    file.header.height = 200001;
    file.colors = GrayColors(256);
    Bytes raw((size_t)4 * 200001);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)(i / 4093 % 200); // runs that cross rows and bands
    file.pixels = RleEncode(raw);
    std::string bin = WriteFile(dir.File("tall.BIN"), BinBytes(file));
    const Sizes sizes[] = {{5, STREAM_MIN_WINDOW}, {STREAM_CHUNK, 4096}};
    for (const Sizes &s : sizes) {
        char why[2048];
        EXPECT_TRUE(CheckStreamPngMatches(window, bin.c_str(), dir.File("tall.PNG").c_str(),
                                          s.chunk, s.window, why, sizeof why))
            << why << " (chunks of " << s.chunk << ", a window of " << s.window << ")";
    }
}

// Standard input cannot be read twice: the run-length data is kept as it
// comes, plain rows are kept until the top one has come. Either way the
// file equals the one converted from the file itself.
TEST_F(Stream, APngFromAPipeEqualsTheOneFromTheFile)
{
    TempDir dir;
    const Sizes sizes[] = {{1, STREAM_MIN_WINDOW}, {7, 1000}, {STREAM_CHUNK, STREAM_WINDOW}};
    int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    for (const FileCase &c : Files()) {
        SCOPED_TRACE(c.title);
        // Small enough to sit in the pipe whole before it is read.
        ASSERT_LT(c.data.size(), 60000u);
        std::string bin = WriteFile(dir.File("p.BIN"), c.data);
        for (const Sizes &s : sizes) {
            std::string results[2];
            char messages[2][STREAM_MESSAGE_SIZE] = {"", ""};
            int saved[2];
            for (int fromPipe = 0; fromPipe < 2; fromPipe++) {
                std::string png = dir.File(fromPipe ? "pipe.PNG" : "file.PNG");
                int feed[2];
                if (fromPipe) {
                    ASSERT_EQ(pipe(feed), 0);
                    ASSERT_EQ(write(feed[1], c.data.data(), c.data.size()), (ssize_t)c.data.size());
                    close(feed[1]);
                    ASSERT_EQ(dup2(feed[0], 0), 0);
                    close(feed[0]);
                }
                StreamBuffers buffers;
                ASSERT_TRUE(StreamAllocBuffers(&buffers, s.chunk, s.window));
                StreamFile file;
                saved[fromPipe] = StreamBegin(&file, fromPipe ? "-" : bin.c_str(), &buffers,
                                              messages[fromPipe], sizeof messages[fromPipe]) &&
                                  StreamWrite(&file, ZBformatByName("png"), png.c_str(), NULL,
                                              messages[fromPipe], sizeof messages[fromPipe]);
                StreamEnd(&file);
                StreamFreeBuffers(&buffers);
                if (fromPipe) {
                    ASSERT_EQ(dup2(savedInput, 0), 0);
                }
                Bytes written;
                if (saved[fromPipe] && ReadFile(png, &written))
                    results[fromPipe].assign(written.begin(), written.end());
                unlink(png.c_str());
            }
            // The texts of refusals name the file, here "-".
            EXPECT_EQ(saved[1], saved[0]) << messages[0] << " / " << messages[1];
            EXPECT_TRUE(results[1] == results[0])
                << "chunks of " << s.chunk << ", a window of " << s.window;
        }
    }
    close(savedInput);
}

TEST_F(Stream, FailuresOfTheFileSystemGiveTheViewersTexts)
{
    // Folders of 200 bytes make texts that the boxes and titles cut.
    TempDir dir;
    std::string deep = dir.File(std::string(200, 'a') + "/" + std::string(200, 'b'));
    ASSERT_EQ(system(("mkdir -p " + deep).c_str()), 0);
    std::string refused = WriteFile(deep + "/four.BIN", Picture4());
    std::string good = WriteFile(deep + "/cat.BIN", Picture8(3));
    ASSERT_EQ(mkdir(dir.File("folder.BIN").c_str(), 0755), 0);
    struct {
        const char *title;
        std::string bin, bmp;
    } cases[] = {
        {"a missing file", dir.File("none.BIN"), dir.File("x.BMP")},
        {"a folder", dir.File("folder.BIN"), dir.File("x.BMP")},
        {"a long path refused", refused, deep + "/x.BMP"},
        {"a target in a missing folder", good, dir.File("none/x.BMP")},
        {"a long target in a missing folder", good, deep + "/none/" + std::string(100, 'c')},
        {"a target that is a folder", good, dir.File("folder.BIN")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        ExpectSame(c.bin, c.bmp, {STREAM_CHUNK, STREAM_WINDOW});
    }
}

// Where the viewer has no memory for the surface, the converter, which
// needs none, saves what the viewer saves when it has.
TEST_F(Stream, APictureWithoutRoomForItsSurfaceIsStillConverted)
{
    TempDir dir;
    std::string bin = WriteFile(dir.File("p.BIN"), Mixed8(37, 41));
    std::string bmp = dir.File("p.BMP");

    memset(&ZBimage, 0, sizeof ZBimage);
    ASSERT_EQ(LoadBin(window, &ZBimage, bin.c_str(), 1), 1);
    ASSERT_EQ(ZBsave(window, bmp.c_str(), &ZBimage), 1);
    ZBfree(window, &ZBimage);
    Bytes expected;
    ASSERT_TRUE(ReadFile(bmp, &expected));
    unlink(bmp.c_str());

    memset(&ZBimage, 0, sizeof ZBimage);
    DriverFailNextDIBSection();
    EXPECT_EQ(LoadBin(window, &ZBimage, bin.c_str(), 1), 0);
    ASSERT_EQ(DriverBoxCount(), 1);
    EXPECT_STREQ(DriverBoxAt(0)->text, ZBsurfaceErrorText);

    StreamBuffers buffers;
    ASSERT_TRUE(StreamAllocBuffers(&buffers, 100, 100));
    StreamFile file;
    char message[STREAM_MESSAGE_SIZE] = "";
    ASSERT_EQ(StreamBegin(&file, bin.c_str(), &buffers, message, sizeof message), 1) << message;
    EXPECT_EQ(StreamWrite(&file, ZBformatByName("bmp"), bmp.c_str(), NULL, message, sizeof message),
              1)
        << message;
    StreamEnd(&file);
    StreamFreeBuffers(&buffers);
    Bytes written;
    ASSERT_TRUE(ReadFile(bmp, &written));
    EXPECT_TRUE(written == expected);
}

// A file cut short by another program after its header was read is a read
// error, as the viewer's whole read of it would be, and leaves nothing.
TEST_F(Stream, AFileCutShortMeanwhileIsAReadErrorAndLeavesNothing)
{
    struct {
        const char *title;
        Bytes data;
    } cases[] = {
        {"plain pixels", Plain(100, 100, 24, 30000)},
        {"run-length pixels", Mixed8(100, 100)},
    };
    // A PNG file's bands read the file again from where they start.
    for (int png = 0; png < 2; png++) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.title);
            SCOPED_TRACE(png ? "PNG" : "BMP");
            TempDir dir;
            std::string bin = WriteFile(dir.File("p.BIN"), c.data);
            std::string out = dir.File(png ? "p.PNG" : "p.BMP");
            StreamBuffers buffers;
            ASSERT_TRUE(StreamAllocBuffers(&buffers, 64, 64));
            StreamFile file;
            char message[STREAM_MESSAGE_SIZE] = "";
            ASSERT_EQ(StreamBegin(&file, bin.c_str(), &buffers, message, sizeof message), 1);
            ASSERT_EQ(truncate(bin.c_str(), (off_t)c.data.size() / 2), 0);
            EXPECT_EQ(StreamWrite(&file, ZBformatByName(png ? "png" : "bmp"), out.c_str(), NULL,
                                  message, sizeof message),
                      0);
            EXPECT_STREQ(message, "File Read Error");
            StreamEnd(&file);
            StreamFreeBuffers(&buffers);
            EXPECT_NE(access(out.c_str(), F_OK), 0);
            EXPECT_EQ(system(("test $(ls -A " + dir.path + " | wc -l) -eq 1").c_str()), 0);
        }
    }
}

} // namespace
