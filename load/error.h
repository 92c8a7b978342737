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

/* Shows the message of code, with " : at " and detail when detail is given,
 * in a modal box over window. */
int ErrorBox(HWND window, int code, const char *detail);

/* Formats into dest (size bytes) and cuts the result to fit, on a character
 * boundary of the ANSI code page, keeping its start. */
void FormatText(char *dest, size_t size, const char *format, ...);

#endif
