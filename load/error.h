/* Error reporting: the modal box for file and memory failures, and the
 * formatting of fixed-size texts. The writer in zb/ reports through it too,
 * so it stands apart from the rest of the loading code. */
#ifndef ORU_ERROR_H
#define ORU_ERROR_H

#include <windows.h>

#include <stddef.h>

#define ERR_MEMORY (-1)
#define ERR_OPEN (-2)
#define ERR_READ (-3)
#define ERR_WRITE (-4)

/* The box text never holds more than 255 characters. */
#define ERROR_TEXT_SIZE 256

/* The text ErrorBox shows for code and detail, into dest (size bytes; the
 * box's own is ERROR_TEXT_SIZE). */
void ErrorText(char *dest, size_t size, int code, const char *detail);

/* Shows the message of code, with " : at " and detail when detail is given,
 * in a modal box over window. */
int ErrorBox(HWND window, int code, const char *detail);

/* What a text given to the system is made of. On Windows the program's own
 * words are code page 932 bytes (its narrow literals), and names and the
 * texts made with them are UTF-8 (compat/sysfile.h); both reach the system
 * as UTF-16, whatever its code page. Elsewhere every text is in the ANSI
 * code page. */
#define TEXT_OWN 932
#define TEXT_NAMES 65001

/* The window's title, text being made of names (TEXT_NAMES). */
void ShowTitle(HWND window, const char *text);

/* MessageBox of text and caption, both made as kind says (TEXT_OWN or
 * TEXT_NAMES). */
int ShowBox(HWND window, const char *text, const char *caption, UINT type, UINT kind);

/* Formats into dest (size bytes) and cuts the result to fit, on a character
 * boundary of the ANSI code page, keeping its start. */
void FormatText(char *dest, size_t size, const char *format, ...);

#endif
