/* Helpers the tests share: a tiny BIN encoder and file utilities.
 *
 * A BIN picture is an optional prefix, a 40-byte bitmap information header,
 * a colour table of 4-byte entries (blue, green, red, reserved) and the
 * pixel data: run-length coded for 8 bits per pixel or less (a byte other
 * than FF is itself; FF v n is v written n times; FF FF ends the data),
 * plain for deeper pictures.
 *
 * Typical use:
 *
 *     BinFile file;                        // 8 bits, 1 x 1, no colours
 *     file.header.width = 3;
 *     file.header.height = 2;
 *     file.colors = GrayColors(256);
 *     file.pixels = RleEncode({1, 2, 3, 0, 4, 5, 6, 0});
 *     TempDir dir;
 *     std::string path = WriteFile(dir.File("a.bin"), BinBytes(file));
 *
 * Everything here is for tests only and reports misuse with a GoogleTest
 * failure rather than by crashing. */
#ifndef ORU_TESTKIT_H
#define ORU_TESTKIT_H

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "codec/picture.h"

typedef std::vector<uint8_t> Bytes;

/* ---- Little-endian fields (GetLe16 and GetLe32 are the codec's) ---- */

void PutLe16(Bytes *out, uint16_t value);
void PutLe32(Bytes *out, uint32_t value);

/* ---- The header ----
 * Every field of the 40-byte header, with the defaults of a small valid
 * 8-bit picture. The header is always written as 40 bytes, whatever size
 * says; size is only the value stored in the first field. */
struct BinHeader : PictureHeader {
    BinHeader() : PictureHeader{40, 1, 1, 1, 8, 0, 0, 0, 0, 0, 0} {}
};

/* The 40 bytes of h, little-endian, in the field order above. */
Bytes BinHeaderBytes(const BinHeader &h);

/* ---- The colour table ---- */

/* n entries (i, i, i, 0) for i = 0 .. n-1 (values wrap at 256). */
Bytes GrayColors(size_t n);

/* One entry: blue, green, red, reserved. */
void PutColor(Bytes *out, uint8_t blue, uint8_t green, uint8_t red, uint8_t reserved);

/* ---- Pixel data ---- */

/* Run-length codes raw with the codec's encoder (BinEncodeRle), the end
 * marker included. raw must not hold FF, which the code cannot express: a
 * test failure is recorded and the end marker alone comes back. */
Bytes RleEncode(const Bytes &raw);

/* The end marker alone, for tests that write items by hand. */
extern const Bytes kRleEnd;

/* One item of the code, for tests that say what the data holds item by
 * item: a run of count bytes of value, or literal bytes. */
struct RleItem {
    bool run;
    uint8_t value;
    int count;
    Bytes literals;
};

RleItem RunItem(uint8_t value, int count);

/* n distinct literal bytes from first on (never FF). */
RleItem LiteralItem(uint8_t first, int n);

/* Runs and stretches of every length class: empty and single-byte runs,
 * runs just under, at and over the decoder's word and step sizes, the
 * longest run, and stretches from 1 byte to several words; about 1500
 * bytes of output. */
std::vector<RleItem> MixedItems();

/* The items as coded, with no end marker. */
Bytes Code(const std::vector<RleItem> &items);

/* The bytes the items give. */
size_t Expanded(const std::vector<RleItem> &items);

/* ---- A whole file ----
 * The file is prefix, then the header, then colors, then pixels, then
 * trailer, each as given: nothing is coded or checked here, so broken files
 * are as easy to make as good ones. */
struct BinFile {
    Bytes prefix; /* bytes before the header (see Prefix) */
    BinHeader header;
    Bytes colors;  /* the colour table as stored */
    Bytes pixels;  /* pixel data as stored (RleEncode or plain bytes) */
    Bytes trailer; /* anything after the pixel data */
};

Bytes BinBytes(const BinFile &file);

/* A prefix of length bytes (13 to 255) that leads to a header at offset
 * length: byte 12 holds length, the first four bytes are not 40, and the
 * other bytes are filler. */
Bytes Prefix(size_t length);

/* The stored pixel data of raw for a picture of bitCount bits per pixel:
 * RleEncode(raw) for 8 bits or less, raw itself otherwise. */
Bytes EncodePixels(int bitCount, const Bytes &raw);

/* A complete picture of width x height pixels at bitCount bits per pixel
 * whose surface bytes are raw (rows bottom-up, each padded to 4 bytes), with
 * a gray colour table of 2^bitCount entries for 8 bits or less. */
Bytes MakeBin(int width, int height, int bitCount, const Bytes &raw);

/* Bytes in one row of a bitmap: width x bitCount bits rounded up to whole
 * 32-bit words. */
size_t RowSize(int width, int bitCount);

/* ---- 24-bit pictures ----
 * Colours are written 0xRRGGBB. */

/* Stores one pixel of rgb at raw[at] as the surface holds it: blue, green,
 * red. */
void PutPixel24(Bytes *raw, size_t at, uint32_t rgb);

/* A complete 24-bit picture of width x height pixels all of colour rgb. */
Bytes PlainBin24(int width, int height, uint32_t rgb);

/* An asymmetric 8-bit picture of 5 x 3 pixels with a colour table of its
 * own and a run in its bottom row, so that a flipped row order or a shifted
 * colour table shows in the bytes. Its pixels start at first. */
Bytes Picture8(uint8_t first);

/* A 2 x 2 picture of 4 bits per pixel behind a 40-byte header, a kind the
 * reader refuses. */
Bytes Picture4();

/* ---- Files ---- */

/* A new empty folder under the system's temporary folder, removed with
 * everything in it when the object goes away. */
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    /* path + "/" + name (the file is not created). */
    std::string File(const std::string &name) const;
};

/* Writes data to path, replacing the file; returns path. A failure to write
 * is recorded as a test failure. */
std::string WriteFile(const std::string &path, const Bytes &data);

/* The names in folder, sorted. */
std::vector<std::string> FolderEntries(const std::string &folder);

/* The whole content of the file at path; false when it cannot be read. */
bool ReadFile(const std::string &path, Bytes *data);

/* ---- A full disk ---- */

#ifndef _WIN32
/* Makes every write past limit bytes of any file fail, as a full disk
 * does, until the object goes away. */
struct FileSizeLimit {
    struct rlimit saved;
    void (*savedHandler)(int);
    explicit FileSizeLimit(rlim_t limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};
#endif

/* ---- The platform's calls ---- */

/* The offsets at which CharNextA stops when walking the whole text, each
 * followed by a space ("1 3 4 "). */
std::string CharSteps(const char *text);

/* ---- DIB sections, for tests that read what was drawn ---- */

/* A BITMAPINFO with room for a full colour table. */
struct SectionInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

/* width x height (negative: top-down) at depth, colours used as given;
 * entry i of the table is red i * 7, green 255 - i, blue i. */
SectionInfo MakeSectionInfo(LONG width, LONG height, WORD depth, DWORD used = 0);

/* A memory DC holding a new DIB section made from info, all deleted at the
 * end of its scope; bits is NULL when the section could not be made. */
struct MemorySection {
    HDC dc = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ old = NULL;
    unsigned char *bits = NULL;

    explicit MemorySection(const SectionInfo &info);
    ~MemorySection();
    MemorySection(const MemorySection &) = delete;
    MemorySection &operator=(const MemorySection &) = delete;
};

#endif
