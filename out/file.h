/* Writing a saved file so that a failed save leaves an existing file whole
 * and a replaced file stays the user's: its protection, its owner, its other
 * links and the symbolic links that lead to it.
 *
 *   new file          made unnamed where the file system can (or under a
 *                     temporary name beside it) and named when complete
 *   existing file     replaced the same way: the new bytes reach the disk
 *                     before the rename, the file keeps its mode, owner,
 *                     group and extended attributes (its ACL); on Windows
 *                     ReplaceFileW keeps its attributes and security
 *   written in place  (created or truncated, as a plain save does) a file
 *                     with more than one link, one that is no regular file
 *                     (a device), a file whose folder takes no
 *                     replacement (not writable, or sticky and neither the
 *                     file's nor the folder's owner the saver), and a file
 *                     whose owner, group or extended attributes the saver
 *                     cannot give a new file
 *   copied in place   on Windows, a file that another program holds open
 *                     without sharing its deletion: the complete new bytes
 *                     are copied into it from the temporary file
 *   refused           a folder, and a file that cannot be opened for
 *                     writing (read-only to a user other than root),
 *                     before anything is written
 *
 * A symbolic link is followed to its final target, which is what gets
 * written or replaced; the link stays. */
#ifndef ORU_OUT_FILE_H
#define ORU_OUT_FILE_H

#include <windows.h>

#include <stdio.h>

#include "out/path.h"

/* Room for the longest path plus the temporary suffix. */
#define ZB_TEMP_PATH_SIZE (PATH_BUFFER + 32)

/* Outputs that may be under way at once, each on a thread of its own,
 * whose temporary names a signal removes. */
#define ZB_PENDING_SLOTS 64

#define ZBOUT_NEW 0
#define ZBOUT_REPLACE 1
#define ZBOUT_IN_PLACE 2

typedef struct ZBOUT {
    FILE *file;                     /* where the bytes go */
    int how;                        /* ZBOUT_* */
    char target[ZB_TEMP_PATH_SIZE]; /* the file that is written */
    char temp[ZB_TEMP_PATH_SIZE];   /* its temporary name; empty while it has none */
    int pendingSlot;                /* 1 + the signal handler's slot of temp; 0: none */
#ifdef _WIN32
    unsigned long attributes; /* of the file replaced */
#else
    int unnamed;       /* made with O_TMPFILE */
    unsigned int mode; /* of the file replaced */
    unsigned int owner;
    unsigned int group;
#endif
} ZBOUT;

/* Opens the output for path: 1, or 0 when path cannot be written (nothing
 * has been made then). */
int ZBopenOut(const char *path, ZBOUT *out);

/* Completes the output: flushes it, brings a replacement to the disk and
 * gives the file its name. 1 when the file is saved; 0 when it could not
 * be, and then nothing of it is left beside the target (a file written in
 * place keeps what was written). Closes the file either way. */
int ZBcommitOut(ZBOUT *out);

/* Gives the output up: closes it and removes what was made beside the
 * target. */
void ZBdropOut(ZBOUT *out);

/* For a program about to end on a signal: no output takes a temporary name
 * from now on (opening and naming fail), and those that have one lose it.
 * A name is recorded before its file is made, under the lock this takes, so
 * nothing made before the call is missed. Not for a signal handler (it may
 * wait for a thread that makes a file): call it from a thread that waits
 * for the signals. Outputs may be opened, written and committed on several
 * threads at once, each output on one. */
void ZBstopOutputs(void);

/* The detail of the writer's box for path: code ERR_OPEN when it cannot be
 * opened, ERR_WRITE when it cannot be written or completed. */
void ZBoutDetail(char *dest, size_t size, int code, const char *path);

/* Shared text buffer for the writer's error details and the save titles. */
extern char titleText[1024];

/* For the writers on the window thread: the writer's box for path (the
 * detail formatted into titleText), and the end of a save. ZBfinishOut
 * counts the data written only when ok and the flush, the close and the
 * naming succeed too; the box of a failed write is shown while the file is
 * still open, and the output is given up then. 1 when the file is saved. */
void ZBreportOut(HWND window, int code, const char *path);
int ZBfinishOut(HWND window, const char *path, ZBOUT *out, int ok);

#endif
