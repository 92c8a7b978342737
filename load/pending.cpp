/* The list of files waiting to be shown.
 *
 * A stack: the path pushed last is loaded first, so of several files dropped
 * at once the one the drop lists last is shown first. Every load writes its
 * outcome into the main window's title, which is the program's status line. */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "load/load.h"

PendingFile *pendingHead = NULL;
int pendingCount = 0;

/* Titles are cut on a character boundary to this buffer (FormatText). */
#define TITLE_SIZE 256

/* ---- PushPending: a new node at the head of the list ---- */

int PushPending(HWND window, const char *path)
{
    size_t length = strlen(path);
    size_t size = offsetof(PendingFile, path) + length + 1;
    PendingFile *node;

    /* Only a path of nearly the whole address space could wrap the sum. */
    if (size < length) {
        ErrorBox(window, ERR_MEMORY, NULL);
        return 0;
    }
    node = (PendingFile *)malloc(size);
    if (node == NULL) {
        ErrorBox(window, ERR_MEMORY, NULL);
        return 0;
    }
    memcpy(node->path, path, length + 1);
    node->next = pendingHead;
    node->nextPicture = 1;
    pendingHead = node;
    pendingCount++;
    return 1;
}

/* ---- Removing the head: its successor starts over from picture 1 ---- */

static void RemoveHead(void)
{
    PendingFile *node = pendingHead;

    pendingHead = node->next;
    free(node);
    pendingCount--;
    if (pendingHead != NULL)
        pendingHead->nextPicture = 1;
}

/* ---- NextPending: load the next picture and report it in the title ---- */

int NextPending(HWND window, ZBIMAGE *image, int mode)
{
    char title[TITLE_SIZE];
    PendingFile *node;
    int picture;
    int result;

    if (pendingHead == NULL) {
        ShowTitle(window, "No Data");
        return 0;
    }

    /* NEXT_FILE leaves a file once one of its pictures has been shown. */
    if (mode == NEXT_FILE && pendingHead->nextPicture > 1) {
        RemoveHead();
        if (pendingHead == NULL)
            return 0;
    }

    node = pendingHead;
    picture = node->nextPicture;
    node->nextPicture++;

    result = LoadBin(window, image, node->path, picture);

    /* Replaces whatever title the reader set. */
    if (result == 1)
        FormatText(title, sizeof(title), "(%d)|%s", pendingCount, node->path);
    else
        FormatText(title, sizeof(title), "Error|%s", node->path);
    ShowTitle(window, title);

    if (result != 1 || node->nextPicture > image->imageCount)
        RemoveHead();
    return result;
}

/* ---- FreePending: release every node, at shutdown ---- */

int FreePending(void)
{
    while (pendingHead != NULL) {
        PendingFile *node = pendingHead;
        pendingHead = node->next;
        free(node);
    }
    pendingCount = 0;
    return 1;
}
