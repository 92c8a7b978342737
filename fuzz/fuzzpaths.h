/* What the fuzz targets share: where each writes its input and its output
 * (a folder of the process's own, under /dev/shm when there is one, to keep
 * the disk out of it, else under TMPDIR or /tmp), and how a finding ends
 * the run. */
#ifndef ORU_FUZZ_FUZZPATHS_H
#define ORU_FUZZ_FUZZPATHS_H

typedef struct FuzzPaths {
    char folder[200];
    char bin[256]; /* input.BIN in folder */
    char bmp[256]; /* output.BMP in folder */
} FuzzPaths;

extern FuzzPaths fuzzPaths;

/* Makes the folder "<base>/<prefix><pid>" and names the files in it; target
 * is the fuzz target's name, which a finding is printed with. */
void FuzzMakePaths(const char *target, const char *prefix);

/* Prints "<target>: what: why" and aborts, which libFuzzer keeps as a
 * crash input. */
[[noreturn]] void FuzzFinding(const char *what, const char *why);

#endif
