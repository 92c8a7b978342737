#include "wic/wicreg.h"

#include <wchar.h>

#include <string.h>

#define DECODER_KEY L"CLSID\\{52432498-B228-4BC9-9C67-F232FA5B9FB8}"
#define DECODER_CLSID L"{52432498-B228-4BC9-9C67-F232FA5B9FB8}"
#define INSTANCE_KEY L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\" DECODER_CLSID
#define FRIENDLY_NAME L"Oru-load BIN Decoder"
#define SHELLEX_KEY L"SystemFileAssociations\\.bin\\ShellEx"
#define BIN_KEY L"SystemFileAssociations\\.bin"

/* The shell's handlers for pictures that WIC decodes. */
static const WCHAR *const shellHandlers[][2] = {
    /* IThumbnailProvider: the photo thumbnail provider */
    {L"{E357FCCD-A995-4576-B01F-234630154E96}", L"{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}"},
    /* IPreviewHandler: the photo preview handler */
    {L"{8895B1C6-B41F-4C1C-A562-0D564250836F}", L"{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}"},
};

static const WCHAR *const pixelFormats[] = {
    L"{6FDDC324-4E03-4BFE-B185-3D77768DC901}", /* 1bppIndexed */
    L"{6FDDC324-4E03-4BFE-B185-3D77768DC903}", /* 4bppIndexed */
    L"{6FDDC324-4E03-4BFE-B185-3D77768DC904}", /* 8bppIndexed */
    L"{6FDDC324-4E03-4BFE-B185-3D77768DC90C}", /* 24bppBGR */
    L"{6FDDC324-4E03-4BFE-B185-3D77768DC90E}", /* 32bppBGR */
};

DWORD WicPattern(int i, BYTE *pattern, BYTE *mask)
{
    DWORD at = 0;
    DWORD length;

    memset(pattern, 0, WICREG_PATTERN_MAX);
    memset(mask, 0, WICREG_PATTERN_MAX);
    if (i > 0) {
        at = (DWORD)(WICREG_FIRST_PREFIX + i - 1);
        pattern[12] = (BYTE)at;
        mask[12] = 0xFF;
    }
    pattern[at] = 40;
    memset(mask + at, 0xFF, 4);
    length = at + 4;
    return length;
}

static LONG SetValue(HKEY root, const WCHAR *key, const WCHAR *name, DWORD type, const void *data,
                     DWORD size)
{
    HKEY opened;
    LONG result = RegCreateKeyExW(root, key, 0, NULL, 0, KEY_WRITE, NULL, &opened, NULL);

    if (result != ERROR_SUCCESS)
        return result;
    result = RegSetValueExW(opened, name, 0, type, (const BYTE *)data, size);
    RegCloseKey(opened);
    return result;
}

static LONG SetText(HKEY root, const WCHAR *key, const WCHAR *name, const WCHAR *text)
{
    return SetValue(root, key, name, REG_SZ, text, (DWORD)((wcslen(text) + 1) * sizeof(WCHAR)));
}

static LONG SetNumber(HKEY root, const WCHAR *key, const WCHAR *name, DWORD number)
{
    return SetValue(root, key, name, REG_DWORD, &number, sizeof number);
}

HRESULT WicRegister(const WCHAR *dllPath)
{
    static const struct {
        const WCHAR *name;
        const WCHAR *text;
    } texts[] = {
        {NULL, FRIENDLY_NAME},
        {L"FriendlyName", FRIENDLY_NAME},
        {L"Author", L"Oru-load"},
        {L"Vendor", L"{3B98B1C5-5F16-48F4-B624-C42411C8CDC8}"},
        {L"ContainerFormat", L"{8B72826F-69DA-400E-B84F-D0562099444D}"},
        {L"Version", L"0.1.0.0"},
        {L"SpecVersion", L"1.0.0.0"},
        {L"ColorManagementVersion", L"1.0.0.0"},
        {L"MimeTypes", L"image/x-oru-bin"},
        {L"FileExtensions", L".bin"},
    };
    static const struct {
        const WCHAR *name;
        DWORD number;
    } numbers[] = {
        {L"SupportAnimation", 0},
        {L"SupportChromakey", 0},
        {L"SupportLossless", 1},
        {L"SupportMultiframe", 0},
    };
    WCHAR key[128];
    BYTE pattern[WICREG_PATTERN_MAX];
    BYTE mask[WICREG_PATTERN_MAX];
    LONG result = ERROR_SUCCESS;
    size_t i;

    /* A registration left by an older version goes first, patterns and all. */
    WicUnregister();
    for (i = 0; result == ERROR_SUCCESS && i < sizeof texts / sizeof texts[0]; i++)
        result = SetText(HKEY_CLASSES_ROOT, DECODER_KEY, texts[i].name, texts[i].text);
    for (i = 0; result == ERROR_SUCCESS && i < sizeof numbers / sizeof numbers[0]; i++)
        result = SetNumber(HKEY_CLASSES_ROOT, DECODER_KEY, numbers[i].name, numbers[i].number);
    if (result == ERROR_SUCCESS)
        result = SetText(HKEY_CLASSES_ROOT, DECODER_KEY L"\\InprocServer32", NULL, dllPath);
    if (result == ERROR_SUCCESS)
        result =
            SetText(HKEY_CLASSES_ROOT, DECODER_KEY L"\\InprocServer32", L"ThreadingModel", L"Both");
    for (i = 0; result == ERROR_SUCCESS && i < sizeof pixelFormats / sizeof pixelFormats[0]; i++) {
        swprintf(key, sizeof key / sizeof key[0], L"%ls\\Formats\\%ls", DECODER_KEY,
                 pixelFormats[i]);
        result = SetText(HKEY_CLASSES_ROOT, key, NULL, L"");
    }
    for (i = 0; result == ERROR_SUCCESS && i < WICREG_PATTERNS; i++) {
        DWORD length = WicPattern((int)i, pattern, mask);
        swprintf(key, sizeof key / sizeof key[0], L"%ls\\Patterns\\%u", DECODER_KEY, (unsigned)i);
        result = SetNumber(HKEY_CLASSES_ROOT, key, L"Position", 0);
        if (result == ERROR_SUCCESS)
            result = SetNumber(HKEY_CLASSES_ROOT, key, L"Length", length);
        if (result == ERROR_SUCCESS)
            result = SetValue(HKEY_CLASSES_ROOT, key, L"Pattern", REG_BINARY, pattern, length);
        if (result == ERROR_SUCCESS)
            result = SetValue(HKEY_CLASSES_ROOT, key, L"Mask", REG_BINARY, mask, length);
    }
    if (result == ERROR_SUCCESS)
        result = SetText(HKEY_CLASSES_ROOT, INSTANCE_KEY, L"CLSID", DECODER_CLSID);
    if (result == ERROR_SUCCESS)
        result = SetText(HKEY_CLASSES_ROOT, INSTANCE_KEY, L"FriendlyName", FRIENDLY_NAME);
    for (i = 0; result == ERROR_SUCCESS && i < sizeof shellHandlers / sizeof shellHandlers[0];
         i++) {
        swprintf(key, sizeof key / sizeof key[0], L"%ls\\%ls", SHELLEX_KEY, shellHandlers[i][0]);
        result = SetText(HKEY_CLASSES_ROOT, key, NULL, shellHandlers[i][1]);
    }
    if (result != ERROR_SUCCESS) {
        WicUnregister();
        return HRESULT_FROM_WIN32(result);
    }
    return S_OK;
}

/* Removes key when it holds neither values nor keys. */
static void RemoveIfEmpty(const WCHAR *key)
{
    HKEY opened;
    DWORD keys = 1;
    DWORD values = 1;

    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return;
    RegQueryInfoKeyW(opened, NULL, NULL, NULL, &keys, NULL, NULL, &values, NULL, NULL, NULL, NULL);
    RegCloseKey(opened);
    if (keys == 0 && values == 0)
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
}

HRESULT WicUnregister(void)
{
    WCHAR key[128];
    WCHAR value[64];
    LONG result;
    size_t i;

    result = RegDeleteTreeW(HKEY_CLASSES_ROOT, DECODER_KEY);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        return HRESULT_FROM_WIN32(result);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, INSTANCE_KEY);
    /* The shell's entries only where they still name the handler this set:
     * another program may have put its own there since. */
    for (i = 0; i < sizeof shellHandlers / sizeof shellHandlers[0]; i++) {
        DWORD size = sizeof value;
        swprintf(key, sizeof key / sizeof key[0], L"%ls\\%ls", SHELLEX_KEY, shellHandlers[i][0]);
        if (RegGetValueW(HKEY_CLASSES_ROOT, key, NULL, RRF_RT_REG_SZ, NULL, value, &size) ==
                ERROR_SUCCESS &&
            _wcsicmp(value, shellHandlers[i][1]) == 0)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    }
    RemoveIfEmpty(SHELLEX_KEY);
    RemoveIfEmpty(BIN_KEY);
    return S_OK;
}
