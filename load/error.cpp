/* Error reporting: the modal box for file and memory failures, and the
 * formatting of the loading code's fixed-size texts. */
#include <windows.h>

#include <stdarg.h>
#include <string.h>

#include "codec/texts.h"
#include "load/error.h"
#include "out/path.h"

/* wvsprintfA writes at most 1024 bytes, so a scratch buffer one larger can
 * always be terminated whatever the platform does at its limit. */
#define SCRATCH_SIZE 1025

/* ---- FormatText: format, then cut on a character boundary ---- */

void FormatText(char *dest, size_t size, const char *format, ...)
{
    char scratch[SCRATCH_SIZE];
    va_list args;
    const char *end;
    size_t limit;
    size_t length;

    if (size == 0)
        return;

    va_start(args, format);
    wvsprintfA(scratch, format, args);
    va_end(args);
    scratch[SCRATCH_SIZE - 1] = '\0';
    length = strlen(scratch);

    /* Steps whole characters, so that a character of a path is never split
     * by the cut. */
    limit = size - 1;
    end = scratch;
    while (*end != '\0') {
        const char *next = ZBnextChar(end);

        if (next <= end)
            break;
        /* The platform stops at 1023 characters even inside a character:
         * a lead byte that is stepped as one byte, in the last bytes
         * of a text that long, is the start of a character cut short. */
        if (length >= SCRATCH_SIZE - 2 && next == end + 1 && IsDBCSLeadByte((BYTE)*end) &&
            length - (size_t)(end - scratch) <= 3)
            break;
        if ((size_t)(next - scratch) > limit)
            break;
        end = next;
    }
    memcpy(dest, scratch, (size_t)(end - scratch));
    dest[end - scratch] = '\0';
}

/* ---- The text of an error box ---- */

void ErrorText(char *dest, size_t size, int code, const char *detail)
{
    const char *message;

    switch (code) {
    case ERR_MEMORY:
        message = TEXT_MEMORY;
        break;
    case ERR_OPEN:
        message = TEXT_OPEN;
        break;
    case ERR_READ:
        message = TEXT_READ;
        break;
    case ERR_WRITE:
        message = TEXT_WRITE;
        break;
    default:
        message = NULL;
        break;
    }

    /* An unknown code says nothing of its detail, which may not belong to
     * it. */
    if (message == NULL)
        FormatText(dest, size, "%s", TEXT_UNKNOWN);
    else if (detail != NULL && detail[0] != '\0')
        FormatText(dest, size, "%s : at %s", message, detail);
    else
        FormatText(dest, size, "%s", message);
}

/* ---- Texts to the system ---- */

#ifdef _WIN32

/* Room for any text the program shows: FormatText's are shorter. */
#define WIDE_TEXT_SIZE 2048

/* A character that is not what kind says becomes U+FFFD: a title or a box
 * still shows the rest. */
static void WideText(const char *text, UINT kind, wchar_t *wide)
{
    if (MultiByteToWideChar(kind, 0, text, -1, wide, WIDE_TEXT_SIZE) <= 0)
        wide[0] = L'\0';
    wide[WIDE_TEXT_SIZE - 1] = L'\0';
}

void ShowTitle(HWND window, const char *text)
{
    wchar_t wide[WIDE_TEXT_SIZE];

    WideText(text, TEXT_NAMES, wide);
    SetWindowTextW(window, wide);
}

int ShowBox(HWND window, const char *text, const char *caption, UINT type, UINT kind)
{
    wchar_t wideText[WIDE_TEXT_SIZE];
    wchar_t wideCaption[WIDE_TEXT_SIZE];

    WideText(text, kind, wideText);
    WideText(caption, kind, wideCaption);
    return MessageBoxW(window, wideText, wideCaption, type);
}

#else

void ShowTitle(HWND window, const char *text)
{
    SetWindowTextA(window, text);
}

int ShowBox(HWND window, const char *text, const char *caption, UINT type, UINT kind)
{
    (void)kind;
    return MessageBoxA(window, text, caption, type);
}

#endif

/* ---- ErrorBox ---- */

int ErrorBox(HWND window, int code, const char *detail)
{
    char text[ERROR_TEXT_SIZE];

    ErrorText(text, sizeof(text), code, detail);
    return ShowBox(window, text, "oru-load", MB_ICONERROR, TEXT_NAMES);
}
