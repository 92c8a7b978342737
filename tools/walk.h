/* The converter's walk of a folder tree (-r): the BIN pictures under a
 * folder, one at a time, as the folders list them, with the folder each
 * one's target goes into when the tree is mirrored under another folder.
 *
 * The walk streams: it holds one open folder and one path per level of
 * depth, never a list of the files, so its memory is the same for ten
 * files and for ten million. A picture is chosen by its name: a regular
 * file (or a link to one) whose name ends in ".bin" in any case. Links to
 * folders are not followed (the folder named at the start is, being
 * named), so a walk cannot loop. */
#ifndef ORU_TOOLS_WALK_H
#define ORU_TOOLS_WALK_H

#include <stddef.h>

#include "out/path.h"

/* Deep enough for any path that fits PATH_BUFFER: a level takes 2 bytes at
 * least ("a/"). */
#define WALK_MAX_DEPTH (PATH_BUFFER / 2)

#define WALK_END 0
#define WALK_FILE 1
#define WALK_FAILED 2 /* a folder could not be listed or made; see message */

typedef struct WalkLevel {
    void *folder;      /* the platform's listing */
    size_t pathLength; /* of the folder's path, separator included */
    size_t outLength;  /* of its mirror's path, separator included */
    int outMade;       /* the mirror has been made */
    int tooLong;       /* its path does not fit: it fails when reached */
} WalkLevel;

typedef struct Walk {
    char path[PATH_BUFFER]; /* the folder under way, then the file found */
    char out[PATH_BUFFER];  /* its mirror; unused without an output folder */
    int mirrored;
    int depth; /* levels open; 0 when the walk has ended */
    WalkLevel levels[WALK_MAX_DEPTH];
} Walk;

/* 1 when path is a folder (a link to one followed). */
int WalkIsFolder(const char *path);

/* 1 when name (a file's last part) is chosen as a picture by its name. */
int WalkChosen(const char *name);

/* Starts a walk of the folder root. With outDir (not NULL) the tree is
 * mirrored into outDir under root's last name (into outDir itself for ".",
 * ".." and a root of the file system), the folders made as the first
 * picture in each needs them; without, each target goes beside its file. */
void WalkStart(Walk *walk, const char *root, const char *outDir);

/* The next picture: WALK_FILE with its path in path and, when mirrored,
 * its target's folder in outFolder (both PATH_BUFFER bytes); WALK_FAILED
 * with the folder's path in path and the reason in message; WALK_END. */
int WalkNext(Walk *walk, char *path, char *outFolder, char *message, size_t messageSize);

/* Closes what is still open. */
void WalkEnd(Walk *walk);

#endif
