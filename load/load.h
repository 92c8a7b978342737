/* Loading: error boxes (load/error.h), the BIN reader and the list of files
 * waiting to be shown. */
#ifndef ORU_LOAD_H
#define ORU_LOAD_H

#include <windows.h>

#include <stddef.h>

#include "codec/bin.h"
#include "load/error.h"
#include "zb/zb.h"

/* Reads the BIN picture at path into image; 1 on success. */
int LoadBin(HWND window, ZBIMAGE *image, const char *path, int picture);

/* The reader's titles and box details are cut to this size. */
#define LOAD_TEXT_SIZE 256

/* The title the reader sets when BinParse gave verdict for the file at
 * path, whose fields BinParse filled in as far as it read them. */
void LoadRefusalText(char *dest, size_t size, int verdict, const BinPicture *picture,
                     const char *path);

/* The detail of the reader's box when path cannot be opened. */
void LoadOpenDetail(char *dest, size_t size, const char *path);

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
