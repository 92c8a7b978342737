#include "fuzz/fuzzpaths.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

FuzzPaths fuzzPaths;

static const char *targetName = "fuzz";

void FuzzMakePaths(const char *target, const char *prefix)
{
    const char *base = "/dev/shm";
    struct stat st;

    targetName = target;
    if (stat(base, &st) != 0 || !S_ISDIR(st.st_mode)) {
        base = getenv("TMPDIR");
        if (base == NULL || *base == '\0')
            base = "/tmp";
    }
    snprintf(fuzzPaths.folder, sizeof fuzzPaths.folder, "%s/%s%ld", base, prefix, (long)getpid());
    mkdir(fuzzPaths.folder, 0700);
    snprintf(fuzzPaths.bin, sizeof fuzzPaths.bin, "%s/input.BIN", fuzzPaths.folder);
    snprintf(fuzzPaths.bmp, sizeof fuzzPaths.bmp, "%s/output.BMP", fuzzPaths.folder);
}

void FuzzFinding(const char *what, const char *why)
{
    fprintf(stderr, "%s: %s: %s\n", targetName, what, why);
    abort();
}
