/* Where a fuzz target writes each input and its output: a folder of the
 * process's own, under /dev/shm when there is one (to keep the disk out of
 * it), else under TMPDIR or /tmp. */
#ifndef ORU_FUZZ_FUZZPATHS_H
#define ORU_FUZZ_FUZZPATHS_H

#include <stddef.h>

/* Makes the folder "<base>/<prefix><pid>" and names input.BIN and
 * output.BMP in it. */
void FuzzMakePaths(const char *prefix, char *folder, size_t folderSize, char *binPath,
                   size_t binSize, char *bmpPath, size_t bmpSize);

#endif
