/* Helpers of the tests that run the program's parts together: load a file
 * and record everything the user would see of it, keep a copy of the
 * picture held to compare after a refusal, check a loaded picture from end
 * to end (record, decoding, a save, the BMP file), and run the whole viewer
 * from a fresh start. */
#ifndef ORU_PROBE_H
#define ORU_PROBE_H

#include <windows.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compat/driver.h"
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
 * The real program (WinMain) runs in this process. ViewerReset puts it back
 * as its process starts: no picture, the driver reset to codePage, the view
 * options, path buffers and instance handle as at start. ViewerRun then runs
 * WinMain; each step runs when the program waits for messages, with its main
 * window, after the messages of the step before were handled. It returns
 * WinMain's result; *stepsRun (when given) how many steps ran. RunViewer does
 * both. */
typedef std::function<void(HWND)> ViewerStep;
void ViewerReset(UINT codePage = 65001);
int ViewerRun(const std::vector<ViewerStep> &steps, int *stepsRun = NULL);
int RunViewer(const std::vector<ViewerStep> &steps, UINT codePage = 65001, int *stepsRun = NULL);

/* After a run: the backend made no complaint, and no GDI object, pending
 * path or drop handle is left. */
void ExpectViewerCleanedUp(void);

/* What the open and the save dialog show alike: modal over owner, the
 * first pair of the filter list chosen, and no folder of their own, so
 * that each opens in the folder of the path it proposes. */
void ExpectFileDialogShared(const DriverFileDialog *dialog, HWND owner);

/* Drops the paths on the window, in this order. */
void DropPaths(HWND window, const std::vector<std::string> &paths);

/* Bytes the heap holds for the program: the sanitizer's count in the
 * sanitizer build, malloc's own otherwise. */
size_t HeapInUse(void);

/* The ZBmake boxes carry this caption; the reader's and writer's boxes carry
 * the program's class name. */
extern const char *const kSurfaceCaption;

/* ---- An unprivileged user ----
 * Root writes into any folder and opens any file whatever its mode, so
 * tests of protection run their body in a child process of the user
 * nobody when they run as root (as themselves otherwise). The body returns
 * "" on success or what went wrong; a child that cannot drop its
 * privileges (a container without the capability) gives kCannotDrop, and
 * the test is skipped then. */
extern const uid_t kNobody;
extern const char *const kCannotDrop;
extern const int kCannotRun; /* a child's exit status for the same */
std::string InChildWithoutPrivileges(const std::function<std::string()> &body);

#endif
