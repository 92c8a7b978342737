/* Helpers of the hardening tests: load a file and record everything the
 * user would see of it, keep a copy of the picture held to compare after a
 * refusal, and check a loaded picture from end to end (record, decoding, a
 * save, the BMP file). */
#ifndef ORU_PROBE_H
#define ORU_PROBE_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"
#include "zb/zb.h"

/* Releases whatever ZBimage holds, resets the driver and makes a fresh
 * test window whose titles are recorded. Returns the window. */
HWND ProbeStart(void);

/* What one call showed: every title set and every box, in order. */
struct Shown {
    std::vector<std::string> titles;
    std::vector<std::string> boxes;    /* texts */
    std::vector<std::string> captions; /* captions, same order */
};

/* Starts recording what is shown. */
void ShownBegin(void);
/* Everything shown since ShownBegin. */
Shown ShownEnd(void);

struct LoadOutcome {
    int result;
    Shown shown;
};

LoadOutcome ProbeLoad(HWND window, const std::string &path);

/* A copy of the record and of its pixel memory. */
struct Held {
    ZBIMAGE record;
    Bytes bits;
};
Held TakeHeld(void);

/* Whether ZBimage still holds exactly the picture of held: the same
 * surface, geometry, colours, source path and pixels. */
::testing::AssertionResult StillHeld(const Held &held);

/* After LoadBin returned 1 for the file data: the record is consistent, its
 * pixels are what the data decodes to, and ZBsave writes a well-formed BMP
 * file (into folder) holding the same picture. The save is left out for a
 * surface larger than saveLimit bytes. */
::testing::AssertionResult LoadedWell(HWND window, const Bytes &data, const std::string &folder,
                                      size_t saveLimit = (size_t)-1);

/* ---- The viewer ----
 * Runs the real program (WinMain) in this process from a fresh start: the
 * driver reset to codePage, the view options and path buffers as at start,
 * no picture. Each step runs when the program waits for messages, with its
 * main window, after the messages of the step before were handled. Returns
 * WinMain's result; *stepsRun (when given) how many steps ran. */
typedef std::function<void(HWND)> ViewerStep;
int RunViewer(const std::vector<ViewerStep> &steps, UINT codePage = 65001, int *stepsRun = NULL);

/* Drops the paths on the window, in this order. */
void DropPaths(HWND window, const std::vector<std::string> &paths);

/* Bytes the heap holds for the program: the sanitizer's count in the
 * sanitizer build, malloc's own otherwise. */
size_t HeapInUse(void);

/* The ZBmake boxes carry this caption; the reader's and writer's boxes carry
 * the program's class name. */
extern const char *const kSurfaceCaption;

#endif
