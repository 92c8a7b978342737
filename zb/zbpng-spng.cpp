/* The PNG writer's encoder on Linux: libspng, encoding row by row and
 * writing each piece into the output's FILE as it is made. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <spng.h>

#include "zb/zbpngenc.h"

const int PngEncoderRgb = 1;

/* libspng hands over the file's bytes in pieces of its own size. */
static int WritePiece(spng_ctx *ctx, void *user, void *data, size_t length)
{
    (void)ctx;
    return fwrite(data, 1, length, (FILE *)user) == length ? 0 : SPNG_IO_ERROR;
}

/* libspng's result as the writer's: its own refusals of what it was given
 * are not the output's fault, but the caller can do nothing else about
 * them, so they are write failures as well. */
static int Failed(ZBPNG *png, int result)
{
    png->error = result == SPNG_EMEM ? ZBPNG_ERR_MEMORY : ZBPNG_ERR_WRITE;
    return 0;
}

int PngEncoderStart(ZBPNG *png, FILE *file, const RGBQUAD *colors, uint32_t colorCount)
{
    struct spng_ihdr ihdr;
    struct spng_plte plte;
    spng_ctx *ctx;
    uint32_t i;
    int result;

    ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == NULL) {
        png->error = ZBPNG_ERR_MEMORY;
        return 0;
    }
    png->encoder = ctx;

    memset(&ihdr, 0, sizeof ihdr);
    ihdr.width = png->width;
    ihdr.height = png->height;
    if (png->bitCount <= 8) {
        ihdr.bit_depth = (uint8_t)png->bitCount;
        ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    } else {
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    }

    result = spng_set_png_stream(ctx, WritePiece, file);
    if (result == 0) {
        result = spng_set_ihdr(ctx, &ihdr);
    }
    if (result == 0 && png->bitCount <= 8) {
        memset(&plte, 0, sizeof plte);
        plte.n_entries = colorCount;
        for (i = 0; i < colorCount; i++) {
            plte.entries[i].red = colors[i].rgbRed;
            plte.entries[i].green = colors[i].rgbGreen;
            plte.entries[i].blue = colors[i].rgbBlue;
        }
        result = spng_set_plte(ctx, &plte);
    }
    if (result == 0 && png->xPerMeter != 0) {
        struct spng_phys phys;
        phys.ppu_x = png->xPerMeter;
        phys.ppu_y = png->yPerMeter;
        phys.unit_specifier = 1; /* the metre */
        result = spng_set_phys(ctx, &phys);
    }
    /* Chosen by timing the pictures of bench/png-settings.sh against vips
     * and Pillow: see doc/performance.md, PNG output. */
    if (result == 0) {
        result = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, ZBpngLevel);
    }
    /* Up, Average and Paeth chosen row by row at the fast levels: Sub,
     * which rows of runs gain from, is taken by libspng's choice for rows
     * of smooth gradients too, where it makes the file larger than Up. */
    if (result == 0 && png->bitCount > 8) {
        result = spng_set_option(ctx, SPNG_FILTER_CHOICE,
                                 ZBpngLevel == 0 ? SPNG_DISABLE_FILTERING
                                 : ZBpngLevel <= 3
                                     ? SPNG_FILTER_CHOICE_UP | SPNG_FILTER_CHOICE_AVG |
                                           SPNG_FILTER_CHOICE_PAETH
                                     : SPNG_FILTER_CHOICE_ALL);
    }
    if (result == 0) {
        result = spng_encode_image(ctx, NULL, 0, SPNG_FMT_PNG,
                                   SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    }
    if (result != 0) {
        Failed(png, result);
        PngEncoderFree(png);
        return 0;
    }
    return 1;
}

int PngEncoderRow(ZBPNG *png, const BYTE *packed)
{
    int result = spng_encode_row((spng_ctx *)png->encoder, packed, png->packedSize);

    /* The last row ends the image data, and with it the file. */
    if (result == 0 || result == SPNG_EOI) {
        return 1;
    }
    return Failed(png, result);
}

int PngEncoderEnd(ZBPNG *png)
{
    /* The last row has written IEND already (SPNG_ENCODE_FINALIZE). */
    (void)png;
    return 1;
}

void PngEncoderFree(ZBPNG *png)
{
    spng_ctx_free((spng_ctx *)png->encoder);
    png->encoder = NULL;
}
