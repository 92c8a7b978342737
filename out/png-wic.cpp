/* The PNG writer's encoder on Windows: the Windows Imaging Component's PNG
 * encoder, writing into the output's FILE through a small stream of our
 * own, so that the file stays the one file.cpp made (unnamed until it is
 * complete) and each row reaches it as it is encoded.
 *
 * The COM interfaces are used through their C forms (lpVtbl tables), as
 * the rest of the program is written. COM is started on the calling
 * thread for each file and ended with it. */
#define CINTERFACE
#define COBJMACROS

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "out/pngenc.h"

const int PngEncoderRgb = 0;

typedef struct FileStream {
    IStream stream; /* first, so that the interface is the object */
    FILE *file;
} FileStream;

typedef struct WicEncoder {
    FileStream out;
    IWICImagingFactory *factory;
    IWICBitmapEncoder *encoder;
    IWICBitmapFrameEncode *frame;
    IPropertyBag2 *options;
    IWICPalette *palette;
    int comStarted;
} WicEncoder;

static FILE *StreamFile(IStream *stream)
{
    return ((FileStream *)stream)->file;
}

static HRESULT STDMETHODCALLTYPE StreamQueryInterface(IStream *This, REFIID riid, void **object)
{
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
        IsEqualIID(riid, IID_IStream)) {
        *object = This;
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}

/* The stream lives as long as its writer, which outlives the encoder's
 * references. */
static ULONG STDMETHODCALLTYPE StreamAddRef(IStream *This)
{
    (void)This;
    return 1;
}

static ULONG STDMETHODCALLTYPE StreamRelease(IStream *This)
{
    (void)This;
    return 1;
}

static HRESULT STDMETHODCALLTYPE StreamRead(IStream *This, void *data, ULONG size, ULONG *done)
{
    size_t got = fread(data, 1, size, StreamFile(This));
    if (done != NULL) {
        *done = (ULONG)got;
    }
    return got == size ? S_OK : S_FALSE;
}

static HRESULT STDMETHODCALLTYPE StreamWrite(IStream *This, const void *data, ULONG size,
                                             ULONG *done)
{
    size_t put = fwrite(data, 1, size, StreamFile(This));
    if (done != NULL) {
        *done = (ULONG)put;
    }
    return put == size ? S_OK : STG_E_MEDIUMFULL;
}

static HRESULT STDMETHODCALLTYPE StreamSeek(IStream *This, LARGE_INTEGER move, DWORD origin,
                                            ULARGE_INTEGER *position)
{
    FILE *file = StreamFile(This);
    int whence = origin == STREAM_SEEK_SET   ? SEEK_SET
                 : origin == STREAM_SEEK_CUR ? SEEK_CUR
                                             : SEEK_END;
    long long at;

    if (origin > STREAM_SEEK_END || fseeko64(file, move.QuadPart, whence) != 0) {
        return STG_E_INVALIDFUNCTION;
    }
    at = ftello64(file);
    if (at < 0) {
        return STG_E_INVALIDFUNCTION;
    }
    if (position != NULL) {
        position->QuadPart = (ULONGLONG)at;
    }
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE StreamSetSize(IStream *This, ULARGE_INTEGER size)
{
    (void)This;
    (void)size;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE StreamCopyTo(IStream *This, IStream *to, ULARGE_INTEGER size,
                                              ULARGE_INTEGER *read, ULARGE_INTEGER *written)
{
    (void)This;
    (void)to;
    (void)size;
    (void)read;
    (void)written;
    return E_NOTIMPL;
}

/* The output is flushed and named by its owner. */
static HRESULT STDMETHODCALLTYPE StreamCommit(IStream *This, DWORD flags)
{
    (void)This;
    (void)flags;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE StreamRevert(IStream *This)
{
    (void)This;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE StreamLockRegion(IStream *This, ULARGE_INTEGER offset,
                                                  ULARGE_INTEGER size, DWORD type)
{
    (void)This;
    (void)offset;
    (void)size;
    (void)type;
    return STG_E_INVALIDFUNCTION;
}

static HRESULT STDMETHODCALLTYPE StreamStat(IStream *This, STATSTG *stat, DWORD flags)
{
    FILE *file = StreamFile(This);
    long long at = ftello64(file);
    long long end;

    (void)flags;
    if (at < 0 || fseeko64(file, 0, SEEK_END) != 0) {
        return STG_E_INVALIDFUNCTION;
    }
    end = ftello64(file);
    if (end < 0 || fseeko64(file, at, SEEK_SET) != 0) {
        return STG_E_INVALIDFUNCTION;
    }
    memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = (ULONGLONG)end;
    stat->grfMode = STGM_WRITE;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE StreamClone(IStream *This, IStream **clone)
{
    (void)This;
    *clone = NULL;
    return E_NOTIMPL;
}

static IStreamVtbl fileStreamCalls = {
    StreamQueryInterface, StreamAddRef,     StreamRelease, StreamRead,   StreamWrite,
    StreamSeek,           StreamSetSize,    StreamCopyTo,  StreamCommit, StreamRevert,
    StreamLockRegion,     StreamLockRegion, StreamStat,    StreamClone,
};

static int Failed(ZBPNG *png, HRESULT result)
{
    png->error = result == E_OUTOFMEMORY ? ZBPNG_ERR_MEMORY : ZBPNG_ERR_WRITE;
    return 0;
}

int PngEncoderStart(ZBPNG *png, FILE *file, const RGBQUAD *colors, uint32_t colorCount)
{
    WICColor table[256];
    WICPixelFormatGUID format;
    GUID wanted;
    WicEncoder *wic;
    HRESULT hr;
    uint32_t i;

    wic = (WicEncoder *)calloc(1, sizeof *wic);
    if (wic == NULL) {
        png->error = ZBPNG_ERR_MEMORY;
        return 0;
    }
    png->encoder = wic;
    wic->out.stream.lpVtbl = &fileStreamCalls;
    wic->out.file = file;

    /* A thread that has COM in the other model already can use it as it
     * is; only what is started here is ended here. */
    hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    wic->comStarted = SUCCEEDED(hr);

    switch (png->bitCount) {
    case 1:
        wanted = GUID_WICPixelFormat1bppIndexed;
        break;
    case 4:
        wanted = GUID_WICPixelFormat4bppIndexed;
        break;
    case 8:
        wanted = GUID_WICPixelFormat8bppIndexed;
        break;
    default:
        wanted = GUID_WICPixelFormat24bppBGR;
        break;
    }
    format = wanted;

    hr = CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                          IID_IWICImagingFactory, (void **)&wic->factory);
    if (SUCCEEDED(hr)) {
        hr = IWICImagingFactory_CreateEncoder(wic->factory, GUID_ContainerFormatPng, NULL,
                                              &wic->encoder);
    }
    if (SUCCEEDED(hr)) {
        hr = IWICBitmapEncoder_Initialize(wic->encoder, &wic->out.stream, WICBitmapEncoderNoCache);
    }
    if (SUCCEEDED(hr)) {
        hr = IWICBitmapEncoder_CreateNewFrame(wic->encoder, &wic->frame, &wic->options);
    }
    if (SUCCEEDED(hr)) {
        hr = IWICBitmapFrameEncode_Initialize(wic->frame, wic->options);
    }
    if (SUCCEEDED(hr)) {
        hr = IWICBitmapFrameEncode_SetSize(wic->frame, png->width, png->height);
    }
    /* The encoder writes pHYs from the resolution in dots per inch. */
    if (SUCCEEDED(hr) && png->xPerMeter != 0) {
        hr = IWICBitmapFrameEncode_SetResolution(wic->frame, png->xPerMeter * 0.0254,
                                                 png->yPerMeter * 0.0254);
    }
    if (SUCCEEDED(hr)) {
        hr = IWICBitmapFrameEncode_SetPixelFormat(wic->frame, &format);
    }
    /* The encoder names the nearest format it has; any other would change
     * the pixels. */
    if (SUCCEEDED(hr) && !IsEqualGUID(format, wanted)) {
        hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    if (SUCCEEDED(hr) && png->bitCount <= 8) {
        for (i = 0; i < colorCount; i++) {
            table[i] = 0xFF000000u | (WICColor)colors[i].rgbRed << 16 |
                       (WICColor)colors[i].rgbGreen << 8 | colors[i].rgbBlue;
        }
        hr = IWICImagingFactory_CreatePalette(wic->factory, &wic->palette);
        if (SUCCEEDED(hr)) {
            hr = IWICPalette_InitializeCustom(wic->palette, table, colorCount);
        }
        if (SUCCEEDED(hr)) {
            hr = IWICBitmapFrameEncode_SetPalette(wic->frame, wic->palette);
        }
    }
    if (FAILED(hr)) {
        Failed(png, hr);
        PngEncoderFree(png);
        return 0;
    }
    return 1;
}

int PngEncoderRow(ZBPNG *png, const BYTE *packed)
{
    WicEncoder *wic = (WicEncoder *)png->encoder;
    UINT size = (UINT)png->packedSize;
    HRESULT hr;

    /* The encoder takes the rows from the top in as many calls as it is
     * given; it does not write into them. */
    hr = IWICBitmapFrameEncode_WritePixels(wic->frame, 1, size, size, (BYTE *)packed);
    return FAILED(hr) ? Failed(png, hr) : 1;
}

int PngEncoderEnd(ZBPNG *png)
{
    WicEncoder *wic = (WicEncoder *)png->encoder;
    HRESULT hr;

    hr = IWICBitmapFrameEncode_Commit(wic->frame);
    if (SUCCEEDED(hr)) {
        hr = IWICBitmapEncoder_Commit(wic->encoder);
    }
    if (SUCCEEDED(hr) && ferror(wic->out.file)) {
        hr = STG_E_MEDIUMFULL;
    }
    return FAILED(hr) ? Failed(png, hr) : 1;
}

void PngEncoderFree(ZBPNG *png)
{
    WicEncoder *wic = (WicEncoder *)png->encoder;

    if (wic == NULL) {
        return;
    }
    if (wic->palette != NULL) {
        IWICPalette_Release(wic->palette);
    }
    if (wic->options != NULL) {
        IPropertyBag2_Release(wic->options);
    }
    if (wic->frame != NULL) {
        IWICBitmapFrameEncode_Release(wic->frame);
    }
    if (wic->encoder != NULL) {
        IWICBitmapEncoder_Release(wic->encoder);
    }
    if (wic->factory != NULL) {
        IWICImagingFactory_Release(wic->factory);
    }
    if (wic->comStarted) {
        CoUninitialize();
    }
    free(wic);
    png->encoder = NULL;
}
