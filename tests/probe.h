/* Helpers of the hardening tests: load a file and record everything the
 * user would see of it, keep a copy of the picture held to compare after a
 * refusal, and check a loaded picture from end to end (record, decoding, a
 * save, the BMP file). */
#ifndef ORU_PROBE_H
#define ORU_PROBE_H

#include <windows.h>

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

/* The ZBmake boxes carry this caption; the reader's and writer's boxes carry
 * the program's class name. */
extern const char *const kSurfaceCaption;

#endif
