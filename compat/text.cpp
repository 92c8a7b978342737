/* USER's text helpers: stepping through characters of the ANSI code page
 * and the platform's own small formatter. */
#include <string.h>

#include "internal.h"

/* The platform's formatter never writes more than this, NUL included. */
#define FORMAT_LIMIT 1024

struct Output {
    char *dest;
    int length; /* characters stored, without the NUL */
};

static void Emit(Output *out, char c)
{
    if (out->length < FORMAT_LIMIT - 1)
        out->dest[out->length++] = c;
}

static void EmitRepeat(Output *out, char c, int count)
{
    for (int i = 0; i < count; i++)
        Emit(out, c);
}

/* One converted field: prefix (sign or 0x), zero fill, body, with the
 * field width filled by blanks on the left or, with '-', on the right. */
static void EmitField(Output *out, const char *prefix, int zeros, const char *body, int bodyLength,
                      int width, bool left, bool zeroFill)
{
    int prefixLength = (int)strlen(prefix);
    int total = prefixLength + zeros + bodyLength;
    int pad = width > total ? width - total : 0;

    if (zeroFill && !left) {
        zeros += pad;
        pad = 0;
    }
    if (!left)
        EmitRepeat(out, ' ', pad);
    for (int i = 0; i < prefixLength; i++)
        Emit(out, prefix[i]);
    EmitRepeat(out, '0', zeros);
    for (int i = 0; i < bodyLength; i++)
        Emit(out, body[i]);
    if (left)
        EmitRepeat(out, ' ', pad);
}

static int Digits(unsigned long long value, unsigned base, bool upper, char *digits)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[32];
    int count = 0;

    do {
        reversed[count++] = set[value % base];
        value /= base;
    } while (value != 0);
    for (int i = 0; i < count; i++)
        digits[i] = reversed[count - 1 - i];
    return count;
}

extern "C" {

/* CharNextA: the next character in the ANSI code page; at the terminating
 * NUL it stays where it is. */
LPSTR WINAPI CharNextA(LPCSTR p)
{
    return (LPSTR)(p + CompatCharLength(p));
}

/* wvsprintfA: %d %i %u %x %X %s %c %% with the flags '-', '0' and '#', a
 * width and a precision, and the size prefixes 'l' and 'h' (long is 32 bits
 * on the platform). The text is cut at 1023 characters. */
int WINAPI wvsprintfA(LPSTR dest, LPCSTR format, va_list args)
{
    Output out = {dest, 0};
    const char *p = format;

    while (*p != 0) {
        if (*p != '%') {
            Emit(&out, *p++);
            continue;
        }
        p++;
        bool left = false, zeroFill = false, alternate = false;
        for (;; p++) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zeroFill = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9')
            width = width < 10000 ? width * 10 + (*p++ - '0') : (p++, width);
        int precision = -1;
        if (*p == '.') {
            p++;
            precision = 0;
            while (*p >= '0' && *p <= '9')
                precision = precision < 10000 ? precision * 10 + (*p++ - '0') : (p++, precision);
        }
        bool shortSize = false;
        if (*p == 'l')
            p++;
        else if (*p == 'h') {
            shortSize = true;
            p++;
        }
        char type = *p;
        if (type == 0)
            break;
        p++;
        char digits[32];
        switch (type) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            int raw = va_arg(args, int);
            bool negative = false;
            unsigned long long magnitude;
            if (type == 'd' || type == 'i') {
                long long value = shortSize ? (short)raw : raw;
                negative = value < 0;
                magnitude = negative ? (unsigned long long)(-value) : (unsigned long long)value;
            } else {
                magnitude = shortSize ? (unsigned short)raw : (unsigned int)raw;
            }
            unsigned base = type == 'x' || type == 'X' ? 16 : 10;
            int count = Digits(magnitude, base, type == 'X', digits);
            if (precision == 0 && magnitude == 0)
                count = 0;
            const char *prefix = negative ? "-" : "";
            if (alternate && base == 16 && magnitude != 0)
                prefix = type == 'X' ? "0X" : "0x";
            int zeros = precision > count ? precision - count : 0;
            EmitField(&out, prefix, zeros, digits, count, width, left, zeroFill && precision < 0);
            break;
        }
        case 's': {
            const char *text = va_arg(args, const char *);
            if (text == NULL)
                text = "(null)";
            int length = 0;
            while (text[length] != 0 && (precision < 0 || length < precision))
                length++;
            EmitField(&out, "", 0, text, length, width, left, false);
            break;
        }
        case 'c': {
            char c = (char)va_arg(args, int);
            EmitField(&out, "", 0, &c, 1, width, left, false);
            break;
        }
        default:
            /* '%%' and anything unknown: the character itself. */
            EmitField(&out, "", 0, &type, 1, width, left, false);
            break;
        }
    }
    dest[out.length] = 0;
    return out.length;
}

/* wsprintfA: wvsprintfA with the arguments. */
int WINAPIV wsprintfA(LPSTR dest, LPCSTR format, ...)
{
    va_list args;

    va_start(args, format);
    int length = wvsprintfA(dest, format, args);
    va_end(args);
    return length;
}

} /* extern "C" */
