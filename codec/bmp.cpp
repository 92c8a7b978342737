#include "codec/bmp.h"

#include <string.h>

uint32_t BmpColorCount(uint32_t clrUsed, uint32_t bitCount)
{
    uint32_t count = clrUsed;

    /* A count of 0 means the full table for depths up to 8. */
    if (count == 0 && bitCount > 0 && bitCount <= 8)
        count = (uint32_t)1 << bitCount;
    if (count > PICTURE_MAX_COLORS)
        count = PICTURE_MAX_COLORS;
    return count;
}

int BmpHeaders(const PictureHeader *info, uint32_t colorCount, uint8_t *bytes)
{
    uint32_t offBits = BMP_HEADERS_SIZE + 4 * colorCount;
    uint32_t fileSize;

    if (colorCount > PICTURE_MAX_COLORS || !CheckedAdd32(offBits, info->sizeImage, &fileSize))
        return 0;
    bytes[0] = 'B';
    bytes[1] = 'M';
    SetLe32(bytes + 2, fileSize);
    SetLe16(bytes + 6, 0);
    SetLe16(bytes + 8, 0);
    SetLe32(bytes + 10, offBits);
    PictureHeaderWrite(info, bytes + BMP_FILE_HEADER_SIZE);
    return 1;
}

void BmpSurfaceInfo(int32_t width, int32_t height, int32_t depth, int topDown, PictureHeader *info)
{
    uint32_t rowSize;
    uint32_t imageSize = 0;

    if (width < 1 || height < 1 || depth < 0 ||
        !PictureImageSize((uint32_t)width, (uint32_t)height, (uint32_t)depth, &rowSize, &imageSize))
        imageSize = 0;
    memset(info, 0, sizeof *info);
    info->size = PICTURE_HEADER_SIZE;
    info->width = width;
    info->height = (int32_t)((int64_t)height * (topDown ? -1 : 1));
    info->planes = 1;
    info->bitCount = (uint16_t)depth;
    info->sizeImage = imageSize;
    info->clrUsed = depth < 0 ? 0 : PictureColorCount((uint32_t)depth);
    info->clrImportant = info->clrUsed;
}

void BmpMarkPalette(uint8_t *table, uint32_t depth)
{
    uint32_t i;

    if (depth != 4 && depth != 8)
        return;
    for (i = 0; i < PictureColorCount(depth); i++)
        table[4 * i + 3] = 1;
}

size_t BmpFileHead(const PictureHeader *info, const uint8_t *table, uint8_t *head)
{
    PictureHeader info24;
    uint32_t colorCount;

    if (info->bitCount == 16)
        return Bmp24From16(info, &info24) && BmpHeaders(&info24, 0, head) ? BMP_HEADERS_SIZE : 0;
    colorCount = BmpColorCount(info->clrUsed, info->bitCount);
    if (!BmpHeaders(info, colorCount, head))
        return 0;
    if (colorCount != 0)
        memcpy(head + BMP_HEADERS_SIZE, table, 4 * (size_t)colorCount);
    return BMP_HEADERS_SIZE + 4 * (size_t)colorCount;
}

int Bmp24From16(const PictureHeader *info16, PictureHeader *info24)
{
    uint32_t rowSize;
    uint32_t imageSize;
    uint32_t height = info16->height < 0 ? 0u - (uint32_t)info16->height : (uint32_t)info16->height;

    if (info16->width < 0 ||
        !PictureImageSize((uint32_t)info16->width, height, 24, &rowSize, &imageSize))
        return 0;
    *info24 = *info16;
    info24->bitCount = 24;
    info24->sizeImage = imageSize;
    return 1;
}

void BmpRow16To24(const uint8_t *in, uint32_t width, uint8_t *out)
{
    uint32_t x;

    /* Each 5-bit channel k becomes 8 x k: blue in bits 0-4, green 5-9,
     * red 10-14; bit 15 carries nothing. */
    for (x = 0; x < width; x++) {
        unsigned int v = (unsigned int)in[0] | ((unsigned int)in[1] << 8);
        out[0] = (uint8_t)((v & 0x1F) << 3);
        out[1] = (uint8_t)((v >> 2) & 0xF8);
        out[2] = (uint8_t)((v >> 7) & 0xF8);
        in += 2;
        out += 3;
    }
}
