// The gdk-pixbuf loader's memory follows what the file holds: the rows its
// data does not reach are not written before the data has ended (and not
// at all where their colour is black, so that their pages are never
// given), and a smaller size asked for is made directly from the rows as
// they come; a refused file fails with the viewer's title before any
// pixbuf. The loader's code is compiled in and driven through its entries,
// as gdk-pixbuf drives it.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gdkpixbuf/oru-bin-loader.h"
#include "testkit.h"

namespace {

struct Host {
    int askWidth = 0; // 0: the header's size
    int askHeight = 0;
    GdkPixbuf *pixbuf = nullptr;
};

void Size(gint *width, gint *height, gpointer data)
{
    Host *host = (Host *)data;
    if (host->askWidth != 0) {
        *width = host->askWidth;
        *height = host->askHeight;
    }
}

void Prepared(GdkPixbuf *pixbuf, GdkPixbufAnimation *, gpointer data)
{
    ((Host *)data)->pixbuf = (GdkPixbuf *)g_object_ref(pixbuf);
}

void Updated(GdkPixbuf *, int, int, int, int, gpointer) {}

GdkPixbufModule &Module()
{
    static GdkPixbufModule module;
    if (module.begin_load == NULL)
        fill_vtable(&module);
    return module;
}

// Which of the picture's rows have a page in memory: the rows of any page
// the system has given the pixels.
std::vector<bool> RowsInMemory(GdkPixbuf *pixbuf)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    size_t stride = (size_t)gdk_pixbuf_get_rowstride(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    uintptr_t start = (uintptr_t)pixels / page * page;
    uintptr_t end = (uintptr_t)(pixels + stride * (size_t)height);
    std::vector<unsigned char> resident((end - start + page - 1) / page);
    std::vector<bool> rows((size_t)height, false);
    if (mincore((void *)start, end - start, resident.data()) != 0) {
        ADD_FAILURE() << "mincore: " << strerror(errno);
        return rows;
    }
    for (int y = 0; y < height; y++) {
        uintptr_t first = (uintptr_t)(pixels + stride * (size_t)y);
        uintptr_t last = first + stride - 1;
        for (uintptr_t at = first / page; at <= last / page; at++)
            if (resident[at - start / page] & 1)
                rows[(size_t)y] = true;
    }
    return rows;
}

// The first row of rows [from, to) that is in memory, or -1.
int FirstInMemory(const std::vector<bool> &rows, int from, int to)
{
    for (int y = from; y < to; y++)
        if (rows[(size_t)y])
            return y;
    return -1;
}

struct ReachCase {
    const char *name;
    uint8_t blue, green, red; // colour 0 of the table
};

void PrintTo(const ReachCase &c, std::ostream *os)
{
    *os << c.name;
}

class Reach : public testing::TestWithParam<ReachCase> {};

// A picture that declares 4000 x 3000 pixels (36 MB of picture, more than
// the C library ever takes from its heap rather than fresh pages) and
// whose data gives its bottom 20 rows and then ends without the end code,
// so that only the end of the loading tells the rest is colour 0.
TEST_P(Reach, RowsTheDataDoesNotReachAreNotWrittenBeforeTheEnd)
{
    const ReachCase &c = GetParam();
    const int width = 4000, height = 3000, reached = 20;
    BinFile file;
    file.header.width = width;
    file.header.height = height;
    file.header.bitCount = 8;
    file.header.clrUsed = 256;
    file.colors = GrayColors(256);
    file.colors[0] = c.blue;
    file.colors[1] = c.green;
    file.colors[2] = c.red;
    Bytes raw(RowSize(width, 8) * reached);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)(1 + i % 200);
    file.pixels = RleEncode(raw);
    file.pixels.resize(file.pixels.size() - 2); // no end code
    Bytes data = BinBytes(file);

    Host host;
    GError *error = NULL;
    gpointer context = Module().begin_load(Size, Prepared, Updated, &host, &error);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(Module().load_increment(context, data.data(), (guint)data.size(), &error));
    ASSERT_NE(host.pixbuf, nullptr);
    ASSERT_EQ(gdk_pixbuf_get_height(host.pixbuf), height);

    // The first page of the top row holds the C library's record of the
    // allocation; a page may hold the top of the first row reached too.
    std::vector<bool> before = RowsInMemory(host.pixbuf);
    int touched = FirstInMemory(before, 1, height - reached - 1);
    EXPECT_EQ(touched, -1) << "row " << touched << " written before the end of the data";
    EXPECT_TRUE(before[height - 1]) << "the bottom row is not in memory";

    ASSERT_TRUE(Module().stop_load(context, &error));
    bool black = c.blue == 0 && c.green == 0 && c.red == 0;
    std::vector<bool> after = RowsInMemory(host.pixbuf);
    if (black) {
        touched = FirstInMemory(after, 1, height - reached - 1);
        EXPECT_EQ(touched, -1) << "row " << touched << " of black written";
    }
    const guchar *pixels = gdk_pixbuf_read_pixels(host.pixbuf);
    size_t stride = (size_t)gdk_pixbuf_get_rowstride(host.pixbuf);
    for (int y : {0, 1, height / 2, height - reached - 1}) {
        const guchar *pixel = pixels + stride * (size_t)y + 3 * (size_t)(width - 1);
        EXPECT_EQ(pixel[0], c.red) << "row " << y;
        EXPECT_EQ(pixel[1], c.green) << "row " << y;
        EXPECT_EQ(pixel[2], c.blue) << "row " << y;
    }
    // The bottom row: surface byte 1 at its first pixel, gray 1.
    const guchar *bottom = pixels + stride * (size_t)(height - 1);
    EXPECT_EQ(bottom[0], 1);
    g_object_unref(host.pixbuf);
}

INSTANTIATE_TEST_SUITE_P(
    ColourZero, Reach, testing::Values(ReachCase{"Black", 0, 0, 0}, ReachCase{"Blue", 200, 10, 20}),
    [](const testing::TestParamInfo<ReachCase> &info) { return std::string(info.param.name); });

// ---- A smaller size asked for ----

struct ScaleCase {
    const char *name;
    int askWidth, askHeight;
    std::vector<uint8_t> red; // the red bytes of the picture made, top-down
};

void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << c.name;
}

class Scale : public testing::TestWithParam<ScaleCase> {};

// A 4 x 3 24-bit picture whose red bytes, top-down, are
//     10  20  30  40
//     50  60  70  80
//     90 100 110 120
// (blue and green 0).
TEST_P(Scale, EachPixelIsTheAverageOfThePixelsItCovers)
{
    const ScaleCase &c = GetParam();
    const int width = 4, height = 3;
    Bytes raw(RowSize(width, 24) * height, 0);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            raw[RowSize(width, 24) * (size_t)(height - 1 - y) + 3 * (size_t)x + 2] =
                (uint8_t)(10 + 10 * (4 * y + x));
    Bytes data = MakeBin(width, height, 24, raw);

    Host host;
    host.askWidth = c.askWidth;
    host.askHeight = c.askHeight;
    GError *error = NULL;
    gpointer context = Module().begin_load(Size, Prepared, Updated, &host, &error);
    ASSERT_NE(context, nullptr);
    // A byte at a time, as a slow host would give them.
    for (size_t i = 0; i < data.size(); i++)
        ASSERT_TRUE(Module().load_increment(context, data.data() + i, 1, &error));
    ASSERT_TRUE(Module().stop_load(context, &error));
    ASSERT_NE(host.pixbuf, nullptr);
    int madeWidth = gdk_pixbuf_get_width(host.pixbuf);
    int madeHeight = gdk_pixbuf_get_height(host.pixbuf);
    std::vector<uint8_t> red;
    const guchar *pixels = gdk_pixbuf_read_pixels(host.pixbuf);
    for (int y = 0; y < madeHeight; y++)
        for (int x = 0; x < madeWidth; x++)
            red.push_back(pixels[(size_t)gdk_pixbuf_get_rowstride(host.pixbuf) * y + 3 * x]);
    EXPECT_EQ(red, c.red) << madeWidth << " x " << madeHeight;
    g_object_unref(host.pixbuf);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Scale,
    testing::Values(
        // Columns 0-1 and 2-3, all rows: (10+20+50+60+90+100)/6 = 55.
        ScaleCase{"TwoByOne", 2, 1, {55, 75}},
        // Row y falls in output row y x 2 / 3: rows 0-1, then row 2.
        ScaleCase{"TwoByTwo", 2, 2, {35, 55, 95, 115}}, ScaleCase{"OnePixel", 1, 1, {65}},
        // Larger than the picture: its own size.
        ScaleCase{
            "LargerIsTheHeadersSize", 8, 6, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}},
        // Smaller in one way only.
        ScaleCase{"FullWidthOneRow", 4, 1, {50, 60, 70, 80}}),
    [](const testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });

// ---- Refusals ----

struct RefusalCase {
    const char *name;
    int planes, bitCount, clrUsed;
    int code; // GdkPixbufError
    const char *text;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

// A file refused from its header fails the loading with the viewer's title
// (without the path) before any pixbuf is made, in one piece or a byte at a
// time. A depth no surface has passes the header's checks, yet is refused
// as a type the loader does not support, like a 4-bit picture, not as a
// broken file.
TEST_P(Refusal, FailsWithTheTitleBeforeAnyPixbuf)
{
    const RefusalCase &c = GetParam();
    BinFile file;
    file.header.width = 4;
    file.header.height = 4;
    file.header.planes = (uint16_t)c.planes;
    file.header.bitCount = (uint16_t)c.bitCount;
    file.header.clrUsed = (uint32_t)c.clrUsed;
    // The whole colour table the header asks for: 2^depth entries up to
    // 8 bits unless clrUsed says.
    size_t entries = c.clrUsed != 0    ? (size_t)c.clrUsed
                     : c.bitCount <= 8 ? (size_t)1 << c.bitCount
                                       : 0;
    file.colors = Bytes(4 * entries, 0);
    file.pixels = Bytes(200, 0);
    Bytes data = BinBytes(file);
    for (size_t piece : {data.size(), (size_t)1}) {
        SCOPED_TRACE(piece);
        Host host;
        GError *error = NULL;
        gpointer context = Module().begin_load(Size, Prepared, Updated, &host, &error);
        ASSERT_NE(context, nullptr);
        gboolean ok = TRUE;
        for (size_t at = 0; ok && at < data.size(); at += piece)
            ok = Module().load_increment(context, data.data() + at, (guint)piece, &error);
        // A file shorter than the most a header may take is judged at the end.
        if (ok) {
            EXPECT_FALSE(Module().stop_load(context, &error));
        } else {
            GError *later = NULL;
            Module().stop_load(context, &later);
            g_clear_error(&later);
        }
        EXPECT_EQ(host.pixbuf, nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
        EXPECT_EQ(error->code, c.code);
        EXPECT_STREQ(error->message, c.text);
        g_clear_error(&error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, Refusal,
    testing::Values(
        RefusalCase{"SevenBits", 1, 7, 0, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not support type:7"},
        RefusalCase{"NoBits", 1, 0, 0, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not support type:0"},
        RefusalCase{"FortyEightBits", 1, 48, 0, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                    "Not support type:48"},
        RefusalCase{"FourBits", 1, 4, 16, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not support type:4"},
        RefusalCase{"TwoPlanes", 2, 8, 256, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "not support type"},
        RefusalCase{"TooManyColours", 1, 8, 300, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                    "Broken file (too many colors)"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

} // namespace
