/* Loading: error boxes, the BIN reader and the list of files waiting to be
 * shown. */
#ifndef ORU_LOAD_H
#define ORU_LOAD_H

#include <windows.h>

#include <stddef.h>

#include "zb/zb.h"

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

/* Reads the BIN picture at path into image; 1 on success. */
int LoadBin(HWND window, ZBIMAGE *image, const char *path, int picture);

#define NEXT_PICTURE 0
#define NEXT_FILE 1

typedef struct PendingFile {
    struct PendingFile *next;
    int nextPicture; /* next picture to load from the file, from 1 */
    char path[1];    /* allocated with room for the whole path */
} PendingFile;

extern PendingFile *pendingHead;
extern int pendingCount;

int PushPending(HWND window, const char *path);
int NextPending(HWND window, ZBIMAGE *image, int mode);
int FreePending(void);

#endif
