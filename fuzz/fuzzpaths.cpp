#include "fuzz/fuzzpaths.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

void FuzzMakePaths(const char *prefix, char *folder, size_t folderSize, char *binPath,
                   size_t binSize, char *bmpPath, size_t bmpSize)
{
    const char *base = "/dev/shm";
    struct stat st;
    if (stat(base, &st) != 0 || !S_ISDIR(st.st_mode)) {
        base = getenv("TMPDIR");
        if (base == NULL || *base == '\0')
            base = "/tmp";
    }
    snprintf(folder, folderSize, "%s/%s%ld", base, prefix, (long)getpid());
    mkdir(folder, 0700);
    snprintf(binPath, binSize, "%s/input.BIN", folder);
    snprintf(bmpPath, bmpSize, "%s/output.BMP", folder);
}
