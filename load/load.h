/* Loading: error boxes (load/error.h), the BIN reader (its texts in
 * load/loadtext.h) and the list of files waiting to be shown. */
#ifndef ORU_LOAD_H
#define ORU_LOAD_H

#include <windows.h>

#include <stddef.h>

#include "codec/bin.h"
#include "load/error.h"
#include "load/loadtext.h"
#include "zb/zb.h"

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
