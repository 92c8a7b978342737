/* The tests' reference PNG writer: the picture the viewer holds written as
 * a PNG file through the PNG writer (out/png.h), from the surface's top
 * row down, the reference that the tests, the fuzz target and the
 * benchmarks hold the converter's PNG files against. The viewer itself
 * saves BMP files only, and no program links this. */
#ifndef ORU_TESTS_ORACLE_SAVEPNG_H
#define ORU_TESTS_ORACLE_SAVEPNG_H

#include <windows.h>

#include "zb/zb.h"

/* Writes the picture held as a PNG file at path, with the boxes of the BMP
 * writer: the open box when the file cannot be made, the write box when it
 * cannot be written (nothing is left beside the target then, and an
 * existing file stays whole), the memory box when a buffer cannot be had.
 * The rows go top-down from the surface; the record's resolution, when
 * set, becomes the file's pHYs (the reader leaves it at 0: the caller sets
 * the file's to match the converter, which takes it from the file). */
int SaveReferencePng(HWND window, const char *path, ZBIMAGE *image);

#endif
