/* The BIN picture decoder for the Windows Imaging Component: a COM server
 * DLL whose decoder gives a BIN file's one picture as the converter's BMP
 * file holds it (wic/wicbin.h does the work; this is its COM face).
 *
 * The interfaces are implemented through their C forms (lpVtbl tables),
 * as the program's own WIC code uses them. The only state that outlives an
 * object is the module's count of objects and locks, which DllCanUnloadNow
 * answers from. Each decoder guards its own fields with its own lock, so
 * that a host may call it from several threads (ThreadingModel Both). */
#define CINTERFACE
#define COBJMACROS

#include <windows.h>
#include <objidl.h>
#include <wincodec.h>

#include <stdlib.h>
#include <string.h>

#include "wic/oru-bin-wic.h"
#include "wic/wicbin.h"
#include "wic/wicreg.h"

/* Pixel data is read in pieces of this size. */
#define READ_CHUNK (64 * 1024)

static LONG moduleCount;

static void ModuleUp(void)
{
    InterlockedIncrement(&moduleCount);
}

static void ModuleDown(void)
{
    InterlockedDecrement(&moduleCount);
}

static HRESULT ResultOf(int outcome)
{
    switch (outcome) {
    case WICBIN_OK:
        return S_OK;
    case WICBIN_BADHEADER:
        return WINCODEC_ERR_BADHEADER;
    case WICBIN_BADIMAGE:
        return WINCODEC_ERR_BADIMAGE;
    case WICBIN_MEMORY:
        return E_OUTOFMEMORY;
    case WICBIN_SMALL:
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    default:
        return E_INVALIDARG;
    }
}

/* ---- Reading the stream ----
 * The picture is the whole stream, from its first byte, wherever the
 * stream stands when it is handed over (Wine's factory hands it on where
 * its patterns' reading left it). */

typedef struct Reading {
    IStream *stream;
    HRESULT failure; /* of the last read that failed */
} Reading;

static int ReadStream(void *context, uint64_t position, uint8_t *data, uint32_t want, uint32_t *got)
{
    Reading *reading = (Reading *)context;
    LARGE_INTEGER move;
    ULONG n = 0;
    HRESULT hr;

    move.QuadPart = (LONGLONG)position;
    hr = IStream_Seek(reading->stream, move, STREAM_SEEK_SET, NULL);
    if (SUCCEEDED(hr))
        hr = IStream_Read(reading->stream, data, want, &n);
    if (FAILED(hr)) {
        reading->failure = hr;
        return 0;
    }
    *got = n;
    return 1;
}

static HRESULT StreamSize(IStream *stream, uint64_t *size)
{
    LARGE_INTEGER none;
    ULARGE_INTEGER end;
    HRESULT hr;

    none.QuadPart = 0;
    hr = IStream_Seek(stream, none, STREAM_SEEK_END, &end);
    *size = end.QuadPart;
    return hr;
}

/* Opens the stream's picture: its start read and judged. */
static HRESULT OpenStream(IStream *stream, WicBinHead *head, WicBinFrame *frame)
{
    Reading reading = {stream, S_OK};
    uint64_t size = 0;
    HRESULT hr = StreamSize(stream, &size);
    int outcome;

    if (FAILED(hr))
        return hr;
    outcome = WicBinOpen(ReadStream, &reading, size, head, frame);
    return outcome == WICBIN_READ ? reading.failure : ResultOf(outcome);
}

/* ---- The decoder ---- */

typedef struct Decoder {
    IWICBitmapDecoder face; /* first, so that the interface is the object */
    LONG refs;
    CRITICAL_SECTION lock;
    IStream *stream; /* from Initialize until the pixels are decoded */
    WicBinHead head;
    WicBinFrame frame;
    int initialized;
    int decoded;          /* the pixels have been decoded, or failed to */
    HRESULT decodeResult; /* how */
    uint8_t *pixels;
} Decoder;

typedef struct Frame {
    IWICBitmapFrameDecode face;
    LONG refs;
    Decoder *decoder; /* held */
} Frame;

static Decoder *DecoderOf(IWICBitmapDecoder *face)
{
    return (Decoder *)face;
}

static Frame *FrameOf(IWICBitmapFrameDecode *face)
{
    return (Frame *)face;
}

/* The pixel data from the stream into the held pixels. */
static HRESULT DecodePixels(Decoder *d)
{
    Reading reading = {d->stream, S_OK};
    uint8_t *chunk;
    int outcome;

    d->pixels = (uint8_t *)calloc(d->frame.imageSize != 0 ? d->frame.imageSize : 1, 1);
    chunk = (uint8_t *)malloc(READ_CHUNK);
    if (d->pixels == NULL || chunk == NULL) {
        free(chunk);
        return E_OUTOFMEMORY;
    }
    outcome =
        WicBinDecodeFile(ReadStream, &reading, &d->head, &d->frame, d->pixels, chunk, READ_CHUNK);
    free(chunk);
    return outcome == WICBIN_READ ? reading.failure : ResultOf(outcome);
}

/* Decodes once; every later call gets the first outcome. */
static HRESULT EnsureDecoded(Decoder *d)
{
    HRESULT hr;

    EnterCriticalSection(&d->lock);
    if (!d->decoded) {
        d->decodeResult = DecodePixels(d);
        d->decoded = 1;
        if (FAILED(d->decodeResult)) {
            free(d->pixels);
            d->pixels = NULL;
        }
        IStream_Release(d->stream);
        d->stream = NULL;
    }
    hr = d->decodeResult;
    LeaveCriticalSection(&d->lock);
    return hr;
}

static HRESULT STDMETHODCALLTYPE DecoderQueryInterface(IWICBitmapDecoder *This, REFIID riid,
                                                       void **object)
{
    if (object == NULL)
        return E_INVALIDARG;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IWICBitmapDecoder)) {
        *object = This;
        IWICBitmapDecoder_AddRef(This);
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE DecoderAddRef(IWICBitmapDecoder *This)
{
    return (ULONG)InterlockedIncrement(&DecoderOf(This)->refs);
}

static ULONG STDMETHODCALLTYPE DecoderRelease(IWICBitmapDecoder *This)
{
    Decoder *d = DecoderOf(This);
    LONG refs = InterlockedDecrement(&d->refs);

    if (refs == 0) {
        if (d->stream != NULL)
            IStream_Release(d->stream);
        free(d->pixels);
        DeleteCriticalSection(&d->lock);
        free(d);
        ModuleDown();
    }
    return (ULONG)refs;
}

/* The reader's own checks on the stream's start; the stream's position is
 * put back where it was. */
static HRESULT STDMETHODCALLTYPE DecoderQueryCapability(IWICBitmapDecoder *This, IStream *stream,
                                                        DWORD *capability)
{
    LARGE_INTEGER none;
    LARGE_INTEGER back;
    ULARGE_INTEGER at;
    WicBinHead *head;
    WicBinFrame *frame;
    HRESULT hr;
    HRESULT restored;

    (void)This;
    if (stream == NULL || capability == NULL)
        return E_INVALIDARG;
    *capability = 0;
    none.QuadPart = 0;
    hr = IStream_Seek(stream, none, STREAM_SEEK_CUR, &at);
    if (FAILED(hr))
        return hr;
    head = (WicBinHead *)malloc(sizeof *head);
    frame = (WicBinFrame *)malloc(sizeof *frame);
    if (head == NULL || frame == NULL) {
        free(head);
        free(frame);
        return E_OUTOFMEMORY;
    }
    hr = OpenStream(stream, head, frame);
    if (SUCCEEDED(hr))
        *capability = WICBitmapDecoderCapabilityCanDecodeAllImages;
    /* A picture refused is an answer, not a failure. */
    if (hr == WINCODEC_ERR_BADHEADER || hr == WINCODEC_ERR_BADIMAGE || hr == E_OUTOFMEMORY)
        hr = S_OK;
    back.QuadPart = (LONGLONG)at.QuadPart;
    restored = IStream_Seek(stream, back, STREAM_SEEK_SET, NULL);
    if (SUCCEEDED(hr))
        hr = restored;
    free(head);
    free(frame);
    return hr;
}

static HRESULT STDMETHODCALLTYPE DecoderInitialize(IWICBitmapDecoder *This, IStream *stream,
                                                   WICDecodeOptions options)
{
    Decoder *d = DecoderOf(This);
    HRESULT hr;

    (void)options;
    if (stream == NULL)
        return E_INVALIDARG;
    EnterCriticalSection(&d->lock);
    if (d->initialized) {
        hr = WINCODEC_ERR_WRONGSTATE;
    } else {
        hr = OpenStream(stream, &d->head, &d->frame);
        if (SUCCEEDED(hr)) {
            d->stream = stream;
            IStream_AddRef(stream);
            d->initialized = 1;
        }
    }
    LeaveCriticalSection(&d->lock);
    return hr;
}

static HRESULT STDMETHODCALLTYPE DecoderGetContainerFormat(IWICBitmapDecoder *This, GUID *format)
{
    (void)This;
    if (format == NULL)
        return E_INVALIDARG;
    *format = GUID_ContainerFormatOruBin;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE DecoderGetDecoderInfo(IWICBitmapDecoder *This,
                                                       IWICBitmapDecoderInfo **info)
{
    IWICImagingFactory *factory = NULL;
    IWICComponentInfo *component = NULL;
    HRESULT hr;

    (void)This;
    if (info == NULL)
        return E_INVALIDARG;
    *info = NULL;
    hr = CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER,
                          IID_IWICImagingFactory, (void **)&factory);
    if (SUCCEEDED(hr))
        hr = IWICImagingFactory_CreateComponentInfo(factory, CLSID_OruBinDecoder, &component);
    if (SUCCEEDED(hr))
        hr = IWICComponentInfo_QueryInterface(component, IID_IWICBitmapDecoderInfo, (void **)info);
    if (component != NULL)
        IWICComponentInfo_Release(component);
    if (factory != NULL)
        IWICImagingFactory_Release(factory);
    return hr;
}

/* ---- What a BIN file has none of ----
 * No metadata, no colour contexts, no thumbnail: the decoder and its frame
 * give the same answers, each written once for both interfaces. */

template <typename Object>
static HRESULT STDMETHODCALLTYPE NoMetadata(Object *This, IWICMetadataQueryReader **reader)
{
    (void)This;
    if (reader != NULL)
        *reader = NULL;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

template <typename Object>
static HRESULT STDMETHODCALLTYPE NoColorContexts(Object *This, UINT count,
                                                 IWICColorContext **contexts, UINT *actual)
{
    (void)This;
    (void)count;
    (void)contexts;
    if (actual == NULL)
        return E_INVALIDARG;
    *actual = 0;
    return S_OK;
}

template <typename Object>
static HRESULT STDMETHODCALLTYPE NoThumbnail(Object *This, IWICBitmapSource **thumbnail)
{
    (void)This;
    if (thumbnail != NULL)
        *thumbnail = NULL;
    return WINCODEC_ERR_CODECNOTHUMBNAIL;
}

/* A BIN file's colours belong to its frame. */
static HRESULT STDMETHODCALLTYPE DecoderCopyPalette(IWICBitmapDecoder *This, IWICPalette *palette)
{
    (void)This;
    (void)palette;
    return WINCODEC_ERR_PALETTEUNAVAILABLE;
}

static HRESULT STDMETHODCALLTYPE DecoderGetPreview(IWICBitmapDecoder *This,
                                                   IWICBitmapSource **preview)
{
    (void)This;
    if (preview != NULL)
        *preview = NULL;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

static HRESULT STDMETHODCALLTYPE DecoderGetFrameCount(IWICBitmapDecoder *This, UINT *count)
{
    if (count == NULL)
        return E_INVALIDARG;
    if (!DecoderOf(This)->initialized)
        return WINCODEC_ERR_NOTINITIALIZED;
    *count = 1;
    return S_OK;
}

static HRESULT NewFrame(IWICBitmapDecoder *decoder, IWICBitmapFrameDecode **result);

static HRESULT STDMETHODCALLTYPE DecoderGetFrame(IWICBitmapDecoder *This, UINT index,
                                                 IWICBitmapFrameDecode **result)
{
    if (result == NULL)
        return E_INVALIDARG;
    *result = NULL;
    if (!DecoderOf(This)->initialized)
        return WINCODEC_ERR_NOTINITIALIZED;
    if (index != 0)
        return WINCODEC_ERR_FRAMEMISSING;
    return NewFrame(This, result);
}

static const IWICBitmapDecoderVtbl decoderCalls = {
    DecoderQueryInterface,
    DecoderAddRef,
    DecoderRelease,
    DecoderQueryCapability,
    DecoderInitialize,
    DecoderGetContainerFormat,
    DecoderGetDecoderInfo,
    DecoderCopyPalette,
    NoMetadata<IWICBitmapDecoder>,
    DecoderGetPreview,
    NoColorContexts<IWICBitmapDecoder>,
    NoThumbnail<IWICBitmapDecoder>,
    DecoderGetFrameCount,
    DecoderGetFrame,
};

/* ---- The frame ---- */

static HRESULT STDMETHODCALLTYPE FrameQueryInterface(IWICBitmapFrameDecode *This, REFIID riid,
                                                     void **object)
{
    if (object == NULL)
        return E_INVALIDARG;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IWICBitmapSource) ||
        IsEqualIID(riid, IID_IWICBitmapFrameDecode)) {
        *object = This;
        IWICBitmapFrameDecode_AddRef(This);
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE FrameAddRef(IWICBitmapFrameDecode *This)
{
    return (ULONG)InterlockedIncrement(&FrameOf(This)->refs);
}

static ULONG STDMETHODCALLTYPE FrameRelease(IWICBitmapFrameDecode *This)
{
    Frame *frame = FrameOf(This);
    LONG refs = InterlockedDecrement(&frame->refs);

    if (refs == 0) {
        IWICBitmapDecoder_Release(&frame->decoder->face);
        free(frame);
        ModuleDown();
    }
    return (ULONG)refs;
}

static HRESULT STDMETHODCALLTYPE FrameGetSize(IWICBitmapFrameDecode *This, UINT *width,
                                              UINT *height)
{
    const WicBinFrame *f = &FrameOf(This)->decoder->frame;

    if (width == NULL || height == NULL)
        return E_INVALIDARG;
    *width = f->width;
    *height = f->height;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE FrameGetPixelFormat(IWICBitmapFrameDecode *This,
                                                     WICPixelFormatGUID *format)
{
    const WicBinFrame *f = &FrameOf(This)->decoder->frame;

    if (format == NULL)
        return E_INVALIDARG;
    switch (f->bitsPerPixel) {
    case 1:
        *format = GUID_WICPixelFormat1bppIndexed;
        break;
    case 4:
        *format = GUID_WICPixelFormat4bppIndexed;
        break;
    case 8:
        *format = GUID_WICPixelFormat8bppIndexed;
        break;
    case 24:
        *format = GUID_WICPixelFormat24bppBGR;
        break;
    default:
        *format = GUID_WICPixelFormat32bppBGR;
        break;
    }
    return S_OK;
}

/* The converter's file says 0 pixels per metre: no resolution, which
 * programs take as 96 dots per inch. */
static HRESULT STDMETHODCALLTYPE FrameGetResolution(IWICBitmapFrameDecode *This, double *x,
                                                    double *y)
{
    (void)This;
    if (x == NULL || y == NULL)
        return E_INVALIDARG;
    *x = 96.0;
    *y = 96.0;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE FrameCopyPalette(IWICBitmapFrameDecode *This, IWICPalette *palette)
{
    const WicBinFrame *f = &FrameOf(This)->decoder->frame;

    if (palette == NULL)
        return E_INVALIDARG;
    if (f->colorCount == 0)
        return WINCODEC_ERR_PALETTEUNAVAILABLE;
    return IWICPalette_InitializeCustom(palette, (WICColor *)f->palette, f->colorCount);
}

static HRESULT STDMETHODCALLTYPE FrameCopyPixels(IWICBitmapFrameDecode *This, const WICRect *rect,
                                                 UINT stride, UINT size, BYTE *buffer)
{
    Decoder *d = FrameOf(This)->decoder;
    WICRect whole;
    HRESULT hr;

    if (rect == NULL) {
        whole.X = 0;
        whole.Y = 0;
        whole.Width = (INT)d->frame.width;
        whole.Height = (INT)d->frame.height;
        rect = &whole;
    }
    /* The arguments first: a call that cannot succeed costs no decoding. */
    hr = ResultOf(WicBinCheckCopy(&d->frame, rect->X, rect->Y, rect->Width, rect->Height, stride,
                                  buffer, size));
    if (SUCCEEDED(hr))
        hr = EnsureDecoded(d);
    if (SUCCEEDED(hr))
        hr = ResultOf(WicBinCopy(&d->frame, d->pixels, rect->X, rect->Y, rect->Width, rect->Height,
                                 stride, buffer, size));
    return hr;
}

static const IWICBitmapFrameDecodeVtbl frameCalls = {
    FrameQueryInterface,
    FrameAddRef,
    FrameRelease,
    FrameGetSize,
    FrameGetPixelFormat,
    FrameGetResolution,
    FrameCopyPalette,
    FrameCopyPixels,
    NoMetadata<IWICBitmapFrameDecode>,
    NoColorContexts<IWICBitmapFrameDecode>,
    NoThumbnail<IWICBitmapFrameDecode>,
};

static HRESULT NewFrame(IWICBitmapDecoder *decoder, IWICBitmapFrameDecode **result)
{
    Frame *frame = (Frame *)calloc(1, sizeof *frame);

    if (frame == NULL)
        return E_OUTOFMEMORY;
    frame->face.lpVtbl = (IWICBitmapFrameDecodeVtbl *)&frameCalls;
    frame->refs = 1;
    frame->decoder = DecoderOf(decoder);
    IWICBitmapDecoder_AddRef(decoder);
    ModuleUp();
    *result = &frame->face;
    return S_OK;
}

/* ---- The class object ---- */

static HRESULT STDMETHODCALLTYPE FactoryQueryInterface(IClassFactory *This, REFIID riid,
                                                       void **object)
{
    if (object == NULL)
        return E_INVALIDARG;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *object = This;
        IClassFactory_AddRef(This);
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}

/* The class object is a constant; its references keep the module. */
static ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory *This)
{
    (void)This;
    ModuleUp();
    return 2;
}

static ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory *This)
{
    (void)This;
    ModuleDown();
    return 1;
}

static HRESULT STDMETHODCALLTYPE FactoryCreateInstance(IClassFactory *This, IUnknown *outer,
                                                       REFIID riid, void **object)
{
    Decoder *d;
    HRESULT hr;

    (void)This;
    if (object == NULL)
        return E_INVALIDARG;
    *object = NULL;
    if (outer != NULL)
        return CLASS_E_NOAGGREGATION;
    d = (Decoder *)calloc(1, sizeof *d);
    if (d == NULL)
        return E_OUTOFMEMORY;
    d->face.lpVtbl = (IWICBitmapDecoderVtbl *)&decoderCalls;
    d->refs = 1;
    InitializeCriticalSection(&d->lock);
    ModuleUp();
    hr = IWICBitmapDecoder_QueryInterface(&d->face, riid, object);
    IWICBitmapDecoder_Release(&d->face);
    return hr;
}

static HRESULT STDMETHODCALLTYPE FactoryLockServer(IClassFactory *This, BOOL lock)
{
    (void)This;
    if (lock)
        ModuleUp();
    else
        ModuleDown();
    return S_OK;
}

static const IClassFactoryVtbl factoryCalls = {
    FactoryQueryInterface, FactoryAddRef, FactoryRelease, FactoryCreateInstance, FactoryLockServer,
};

static IClassFactory factory = {(IClassFactoryVtbl *)&factoryCalls};

/* ---- The DLL's entries ---- */

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *object)
{
    if (object == NULL)
        return E_INVALIDARG;
    *object = NULL;
    if (!IsEqualCLSID(clsid, CLSID_OruBinDecoder))
        return CLASS_E_CLASSNOTAVAILABLE;
    return IClassFactory_QueryInterface(&factory, riid, object);
}

STDAPI DllCanUnloadNow(void)
{
    return moduleCount == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer(void)
{
    HMODULE module;
    WCHAR path[MAX_PATH];
    DWORD length;

    /* This DLL's own path, found from an address inside it. */
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)(void *)&DllRegisterServer, &module))
        return HRESULT_FROM_WIN32(GetLastError());
    length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return E_FAIL;
    return WicRegister(path);
}

STDAPI DllUnregisterServer(void)
{
    return WicUnregister();
}
}
