#include "codec/picture.h"

uint16_t GetLe16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t GetLe32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void SetLe16(uint8_t *p, uint16_t value)
{
    p[0] = (uint8_t)(value & 0xFF);
    p[1] = (uint8_t)(value >> 8);
}

void SetLe32(uint8_t *p, uint32_t value)
{
    p[0] = (uint8_t)(value & 0xFF);
    p[1] = (uint8_t)((value >> 8) & 0xFF);
    p[2] = (uint8_t)((value >> 16) & 0xFF);
    p[3] = (uint8_t)(value >> 24);
}

void PictureHeaderRead(const uint8_t *bytes, PictureHeader *header)
{
    header->size = GetLe32(bytes);
    header->width = (int32_t)GetLe32(bytes + 4);
    header->height = (int32_t)GetLe32(bytes + 8);
    header->planes = GetLe16(bytes + 12);
    header->bitCount = GetLe16(bytes + 14);
    header->compression = GetLe32(bytes + 16);
    header->sizeImage = GetLe32(bytes + 20);
    header->xPelsPerMeter = (int32_t)GetLe32(bytes + 24);
    header->yPelsPerMeter = (int32_t)GetLe32(bytes + 28);
    header->clrUsed = GetLe32(bytes + 32);
    header->clrImportant = GetLe32(bytes + 36);
}

void PictureHeaderWrite(const PictureHeader *header, uint8_t *bytes)
{
    SetLe32(bytes, header->size);
    SetLe32(bytes + 4, (uint32_t)header->width);
    SetLe32(bytes + 8, (uint32_t)header->height);
    SetLe16(bytes + 12, header->planes);
    SetLe16(bytes + 14, header->bitCount);
    SetLe32(bytes + 16, header->compression);
    SetLe32(bytes + 20, header->sizeImage);
    SetLe32(bytes + 24, (uint32_t)header->xPelsPerMeter);
    SetLe32(bytes + 28, (uint32_t)header->yPelsPerMeter);
    SetLe32(bytes + 32, header->clrUsed);
    SetLe32(bytes + 36, header->clrImportant);
}

int CheckedMul32(uint32_t a, uint32_t b, uint32_t *result)
{
    if (a != 0 && b > UINT32_MAX / a)
        return 0;
    *result = a * b;
    return 1;
}

int CheckedAdd32(uint32_t a, uint32_t b, uint32_t *result)
{
    if (b > UINT32_MAX - a)
        return 0;
    *result = a + b;
    return 1;
}

int PictureIsSurfaceDepth(uint32_t depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

uint32_t PictureColorCount(uint32_t depth)
{
    return depth == 8 ? 256 : depth == 4 ? 16 : 0;
}

int PictureRowSize(uint32_t width, uint32_t depth, uint32_t *rowSize)
{
    uint32_t bits;

    /* A reader of the file rounds width x depth up in 32 bits too. */
    if (!CheckedMul32(width, depth, &bits) || bits > UINT32_MAX - 31)
        return 0;
    *rowSize = (bits + 31) / 32 * 4;
    return 1;
}

int PictureImageSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t *rowSize,
                     uint32_t *imageSize)
{
    uint32_t row;

    if (!PictureRowSize(width, depth, &row) || !CheckedMul32(row, height, imageSize))
        return 0;
    *rowSize = row;
    return 1;
}
