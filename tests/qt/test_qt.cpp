// The Qt image plugin as a Qt program meets it: the plugin built for this
// test's Qt is loaded by QImageReader from the build's plugin folder, and
// what it reads is held against the BMP file the converter writes of the
// same picture, read by Qt's own BMP reader. Built once for Qt 5 and once
// for Qt 6 from this one source.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "testkit.h"

namespace {

// Loads the plugin from the build before any reader is made, and no other
// plugin: a format plugin installed on the machine must not take a file
// this one refuses.
struct Plugins : ::testing::Environment {
    void SetUp() override { QCoreApplication::setLibraryPaths({QStringLiteral(ORU_QT_PLUGINS)}); }
};
::testing::Environment *const plugins = ::testing::AddGlobalTestEnvironment(new Plugins);

// The converter's BMP file of the picture at path, as Qt's BMP reader reads
// it; a null image when there is none.
QImage ConvertersPicture(const TempDir &dir, const std::string &path)
{
    const char *program = getenv("ORU_CONVERT");
    if (program == NULL) {
        ADD_FAILURE() << "ORU_CONVERT is not set";
        return QImage();
    }
    std::string out = dir.File("bmp");
    std::string command =
        "mkdir -p '" + out + "' && '" + program + "' -q -o '" + out + "' '" + path + "' >/dev/null";
    if (system(command.c_str()) != 0) {
        ADD_FAILURE() << "the converter failed: " << command;
        return QImage();
    }
    std::vector<std::string> names = FolderEntries(out);
    if (names.size() != 1) {
        ADD_FAILURE() << "the converter wrote " << names.size() << " files";
        return QImage();
    }
    QImage bmp(QString::fromStdString(out + "/" + names[0]), "BMP");
    EXPECT_FALSE(bmp.isNull());
    command = "rm -r '" + out + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    return bmp;
}

void ExpectSamePixels(const QImage &read, const QImage &reference)
{
    ASSERT_EQ(read.size(), reference.size());
    for (int y = 0; y < read.height(); y++)
        for (int x = 0; x < read.width(); x++)
            ASSERT_EQ(read.pixel(x, y), reference.pixel(x, y)) << "at " << x << ", " << y;
}

// The rounded average of each box of picture in a picture of size, row y
// in box row y x height' / height and so for columns.
QImage Averaged(const QImage &picture, QSize size)
{
    std::vector<uint64_t> sums(3 * (size_t)size.width() * size.height(), 0);
    std::vector<uint64_t> counts((size_t)size.width() * size.height(), 0);
    for (int y = 0; y < picture.height(); y++)
        for (int x = 0; x < picture.width(); x++) {
            size_t box = (size_t)((int64_t)y * size.height() / picture.height()) * size.width() +
                         (size_t)((int64_t)x * size.width() / picture.width());
            QRgb c = picture.pixel(x, y);
            sums[3 * box] += qRed(c);
            sums[3 * box + 1] += qGreen(c);
            sums[3 * box + 2] += qBlue(c);
            counts[box]++;
        }
    QImage out(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); y++)
        for (int x = 0; x < size.width(); x++) {
            size_t box = (size_t)y * size.width() + x;
            uint64_t n = counts[box];
            out.setPixel(x, y,
                         qRgb((int)((sums[3 * box] + n / 2) / n),
                              (int)((sums[3 * box + 1] + n / 2) / n),
                              (int)((sums[3 * box + 2] + n / 2) / n)));
        }
    return out;
}

// A picture of width x height pixels of bitCount bits whose every row and
// column differs, so that a flipped, shifted or mirrored read shows: pixel
// values from a running count, and for indexed depths a colour table of
// distinct colours. A 4-bit picture is read only behind a header of another
// size than 40, and so after a prefix.
BinFile Pattern(int width, int height, int bitCount)
{
    BinFile file;
    if (bitCount == 4) {
        file.prefix = Prefix(20);
        file.header.size = 44;
    }
    file.header.width = width;
    file.header.height = height;
    file.header.bitCount = (uint16_t)bitCount;
    Bytes raw(RowSize(width, bitCount) * (size_t)height);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)((i * 37 + i / 7) % 0xFF);
    if (bitCount <= 8)
        for (int i = 0; i < (1 << bitCount); i++)
            PutColor(&file.colors, (uint8_t)(i * 7), (uint8_t)(255 - i), (uint8_t)(i * 3 + 1), 0);
    file.pixels = EncodePixels(bitCount, raw);
    return file;
}

struct DepthCase {
    const char *name;
    int bitCount;
    size_t prefix;       // 0: none
    uint32_t headerSize; // what the header's first field says
    QImage::Format format;
};

class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, ReadsTheConvertersPixelsInTheFormatOfTheDepth)
{
    const DepthCase &c = GetParam();
    TempDir dir;
    BinFile file = Pattern(13, 7, c.bitCount);
    file.header.size = c.headerSize;
    if (c.prefix != 0)
        file.prefix = Prefix(c.prefix);
    std::string path = WriteFile(dir.File("picture.bin"), BinBytes(file));

    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.size(), QSize(13, 7));
    EXPECT_EQ(reader.imageFormat(), c.format);
    EXPECT_EQ(reader.format(), QByteArray("bin"));
    QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.format(), c.format);
    if (c.bitCount <= 8) {
        EXPECT_EQ(image.colorCount(), c.bitCount == 1 ? 2 : c.bitCount == 4 ? 16 : 256);
    }
    ExpectSamePixels(image, ConvertersPicture(dir, path));
}

INSTANTIATE_TEST_SUITE_P(
    EveryDepth, Depth,
    ::testing::Values(DepthCase{"Bits1", 1, 0, 40, QImage::Format_Mono},
                      DepthCase{"Bits4Prefixed", 4, 20, 44, QImage::Format_Indexed8},
                      DepthCase{"Bits8", 8, 0, 40, QImage::Format_Indexed8},
                      DepthCase{"Bits8Prefix13", 8, 13, 40, QImage::Format_Indexed8},
                      DepthCase{"Bits8Prefix255", 8, 255, 40, QImage::Format_Indexed8},
                      DepthCase{"Bits16", 16, 0, 40, QImage::Format_RGB888},
                      DepthCase{"Bits24Prefixed", 24, 100, 40, QImage::Format_RGB888},
                      DepthCase{"Bits32", 32, 0, 40, QImage::Format_RGB888}),
    [](const ::testing::TestParamInfo<DepthCase> &info) { return std::string(info.param.name); });

// Whatever the name, the content decides: a BIN picture under another name
// is read, and a file named .bin that is no picture is not.
TEST(Names, TheContentDecidesWhateverTheName)
{
    TempDir dir;
    BinFile file = Pattern(5, 4, 8);
    Bytes plain = BinBytes(file);
    file.prefix = Prefix(40);
    Bytes prefixed = BinBytes(file);
    struct {
        const char *name;
        const Bytes *bytes;
    } cases[] = {{"noname", &plain},
                 {"picture.dat", &prefixed},
                 {"picture.png", &plain},
                 {"PICTURE.BIN", &prefixed}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = WriteFile(dir.File(c.name), *c.bytes);
        QImageReader reader(QString::fromStdString(path));
        EXPECT_EQ(reader.format(), QByteArray("bin"));
        QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        ExpectSamePixels(image, ConvertersPicture(dir, path));
    }
    // A 4-bit picture, behind a header the magic does not know, is read
    // as a BIN picture only by its name.
    BinFile four = Pattern(5, 4, 4);
    four.prefix = Prefix(20);
    four.header.size = 44;
    for (const char *name : {"four.bin", "four"}) {
        std::string path = WriteFile(dir.File(name), BinBytes(four));
        QImageReader reader(QString::fromStdString(path));
        EXPECT_EQ(reader.read().isNull(), std::string(name) == "four") << name;
    }
    // From memory, with no name at all.
    QByteArray bytes((const char *)plain.data(), (int)plain.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.read().size(), QSize(5, 4));
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("bin"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-oru-bin"));
}

struct RefusalCase {
    const char *name;
    Bytes bytes;
    QImageReader::ImageReaderError error;
};

Bytes Cut(const BinFile &file, size_t size)
{
    Bytes bytes = BinBytes(file);
    bytes.resize(size);
    return bytes;
}

BinFile With(void (*change)(BinFile *))
{
    BinFile file = Pattern(6, 3, 8);
    change(&file);
    return file;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesNoPictureAndQtsError)
{
    const RefusalCase &c = GetParam();
    TempDir dir;
    for (const char *name : {"picture.bin", "picture"}) {
        SCOPED_TRACE(name);
        std::string path = WriteFile(dir.File(name), c.bytes);
        QImageReader reader(QString::fromStdString(path));
        QImage image = reader.read();
        EXPECT_TRUE(image.isNull());
        // What the type's magic takes reaches the plugin, named .bin or
        // not, and the plugin finds it broken; the rest is no picture.
        EXPECT_EQ(reader.error(), c.error) << reader.errorString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    CutAndHostile, Refusal,
    ::testing::Values(
        RefusalCase{"Empty", Bytes(), QImageReader::UnsupportedFormatError},
        RefusalCase{"CutInTheHeader", Cut(Pattern(6, 3, 8), 30), QImageReader::InvalidDataError},
        RefusalCase{"TooShortForTheMagic", Cut(Pattern(6, 3, 8), 19),
                    QImageReader::UnsupportedFormatError},
        RefusalCase{"CutInTheColours", Cut(Pattern(6, 3, 8), 40 + 4 * 100),
                    QImageReader::InvalidDataError},
        RefusalCase{"TwoBits", BinBytes(With([](BinFile *f) { f->header.bitCount = 2; })),
                    QImageReader::UnsupportedFormatError},
        RefusalCase{"FourBitsBehindA40ByteHeader",
                    BinBytes(With([](BinFile *f) { f->header.bitCount = 4; })),
                    QImageReader::UnsupportedFormatError},
        RefusalCase{"NoWidth", BinBytes(With([](BinFile *f) { f->header.width = 0; })),
                    QImageReader::InvalidDataError},
        RefusalCase{"TwoPlanes", BinBytes(With([](BinFile *f) { f->header.planes = 2; })),
                    QImageReader::UnsupportedFormatError},
        RefusalCase{"TooManyColours", BinBytes(With([](BinFile *f) { f->header.clrUsed = 300; })),
                    QImageReader::InvalidDataError},
        // 3 bytes a pixel pass the loaders' limit of 1 GiB.
        RefusalCase{"BeyondTheLimit", BinBytes(With([](BinFile *f) {
                        f->header.width = 20000;
                        f->header.height = 20000;
                    })),
                    QImageReader::InvalidDataError}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// Data that ends early, even inside a run, has given what it reached, as in
// the converter's file: the rest is zeros.
TEST(Cut, DataEndingInsideARunGivesTheConvertersPicture)
{
    TempDir dir;
    BinFile file = Pattern(9, 6, 8);
    file.pixels = Code({RunItem(3, 20), LiteralItem(10, 5), RunItem(7, 30)});
    file.pixels.resize(file.pixels.size() - 1);
    std::string path = WriteFile(dir.File("cut.bin"), BinBytes(file));
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    ASSERT_FALSE(image.isNull());
    ExpectSamePixels(image, ConvertersPicture(dir, path));
}

struct ScaleCase {
    int bitCount;
    int width, height; // the picture's
    int askWidth, askHeight;
    int cut; // bytes taken off the data's end
};

class Scaled : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scaled, EachPixelIsTheAverageOfTheConvertersPixelsItCovers)
{
    const ScaleCase &c = GetParam();
    TempDir dir;
    BinFile file = Pattern(c.width, c.height, c.bitCount);
    file.pixels.resize(file.pixels.size() - (size_t)c.cut);
    std::string path = WriteFile(dir.File("big.bin"), BinBytes(file));
    QImageReader reader(QString::fromStdString(path));
    reader.setScaledSize(QSize(c.askWidth, c.askHeight));
    QImage image = reader.read();
    ASSERT_EQ(image.size(), QSize(c.askWidth, c.askHeight)) << reader.errorString().toStdString();
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    QImage expected = Averaged(ConvertersPicture(dir, path), QSize(c.askWidth, c.askHeight));
    ExpectSamePixels(image.convertToFormat(QImage::Format_RGB888), expected);
}

INSTANTIATE_TEST_SUITE_P(
    AFewSizes, Scaled,
    ::testing::Values(ScaleCase{8, 300, 200, 64, 43, 0}, ScaleCase{8, 300, 200, 7, 200, 5000},
                      ScaleCase{1, 129, 77, 10, 9, 0}, ScaleCase{4, 40, 30, 39, 1, 0},
                      ScaleCase{24, 100, 90, 33, 32, 0}, ScaleCase{16, 31, 17, 30, 16, 100}),
    [](const ::testing::TestParamInfo<ScaleCase> &info) {
        const ScaleCase &c = info.param;
        return "Bits" + std::to_string(c.bitCount) + "From" + std::to_string(c.width) + "x" +
               std::to_string(c.height) + "To" + std::to_string(c.askWidth) + "x" +
               std::to_string(c.askHeight) + (c.cut != 0 ? "Cut" + std::to_string(c.cut) : "");
    });

// A thumbnail of a small file that declares a huge picture: the rows its
// data does not reach have the colour of 0, and the rest is made from the
// rows as they come, without the picture's size in memory.
TEST(Scaled, AHugeDeclaredPictureGivesItsThumbnail)
{
    TempDir dir;
    BinFile file;
    file.header.width = 18900;
    file.header.height = 18900;
    for (int i = 0; i < 256; i++)
        PutColor(&file.colors, 30, 20, 10, 0);
    file.pixels = Code({RunItem(9, 255), RunItem(9, 255)});
    std::string path = WriteFile(dir.File("huge.bin"), BinBytes(file));
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.size(), QSize(18900, 18900));
    reader.setScaledSize(QSize(128, 128));
    QImage image = reader.read();
    ASSERT_EQ(image.size(), QSize(128, 128));
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            ASSERT_EQ(image.pixel(x, y), qRgb(10, 20, 30));
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// A Qt 6 program's allocation limit holds for BIN pictures as for any other
// format, at the size read: a thumbnail of a picture beyond it is made.
TEST(Limit, QtsAllocationLimitHoldsAtTheSizeRead)
{
    TempDir dir;
    BinFile file = Pattern(1000, 700, 24);
    std::string path = WriteFile(dir.File("limit.bin"), BinBytes(file));
    int saved = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1); // MiB; the picture takes 2 MiB
    QImageReader whole(QString::fromStdString(path));
    EXPECT_TRUE(whole.read().isNull());
    EXPECT_EQ(whole.error(), QImageReader::InvalidDataError);
    QImageReader small(QString::fromStdString(path));
    small.setScaledSize(QSize(200, 140));
    EXPECT_EQ(small.read().size(), QSize(200, 140));
    QImageReader::setAllocationLimit(saved);
}
#endif

// Every input that ever broke a reader of the program, through the plugin:
// a picture of the header's size, or Qt's error, and no crash.
TEST(Crashers, EachGivesAPictureOfItsSizeOrAnError)
{
    std::vector<std::string> names = FolderEntries(ORU_CRASHERS);
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        QImageReader reader(QString::fromStdString(std::string(ORU_CRASHERS) + "/" + name), "bin");
        QSize size = reader.size();
        QImage image = reader.read();
        if (image.isNull())
            EXPECT_NE(reader.error(), QImageReader::UnknownError);
        else
            EXPECT_EQ(image.size(), size);
    }
}

} // namespace
