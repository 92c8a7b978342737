#include "probe.h"

#include <grp.h>
#include <malloc.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "compat/driver.h"
#include "tests/oracle/oracle.h"
#include "load/load.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORU_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORU_SANITIZED 1
#endif
#endif
#ifdef ORU_SANITIZED
/* The sanitizer runtime's count of live heap bytes (GCC ships no header
 * for it). */
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

const char *const kSurfaceCaption = "Error!";

static std::vector<std::string> titlesShown;
static bool recording;
static int boxesBefore;

static void RecordTitle(HWND, const char *title)
{
    if (recording)
        titlesShown.push_back(title);
}

HWND ProbeStart(void)
{
    if (ZBimage.bitCount != 0)
        ZBfree(NULL, &ZBimage);
    memset(&ZBimage, 0, sizeof ZBimage);
    DriverReset();
    DriverSetTitleHook(RecordTitle);
    recording = false;
    return DriverTestWindow();
}

/* The view options as at start (no window sync, shrink to fit) and no
 * drawing yet. */
static void ResetViewState(void)
{
    syncWindow = 0;
    scaleMode = SCALE_SHRINK;
    lastDrawWidth = 0xFFFFFFFFu;
    lastDrawHeight = 0xFFFFFFFFu;
}

void ShownBegin(void)
{
    titlesShown.clear();
    recording = true;
    boxesBefore = DriverBoxCount();
}

Shown ShownEnd(void)
{
    Shown shown;
    shown.titles = titlesShown;
    for (int i = boxesBefore; i < DriverBoxCount(); i++) {
        shown.boxes.push_back(DriverBoxAt(i)->text);
        shown.captions.push_back(DriverBoxAt(i)->caption);
    }
    recording = false;
    return shown;
}

LoadOutcome ProbeLoad(HWND window, const std::string &path)
{
    LoadOutcome outcome;
    ShownBegin();
    outcome.result = LoadBin(window, &ZBimage, path.c_str(), 1);
    outcome.shown = ShownEnd();
    return outcome;
}

Held TakeHeld(void)
{
    Held held;
    held.record = ZBimage;
    if (ZBimage.bitCount != 0 && ZBimage.bits != NULL)
        held.bits.assign(ZBimage.bits, ZBimage.bits + ZBimage.info.biSizeImage);
    return held;
}

::testing::AssertionResult StillHeld(const Held &held)
{
    const ZBIMAGE &was = held.record;
    const ZBIMAGE &now = ZBimage;
    if (now.bitCount != was.bitCount || now.width != was.width || now.height != was.height ||
        now.direction != was.direction)
        return ::testing::AssertionFailure()
               << "the picture changed: " << now.bitCount << " bits " << now.width << " x "
               << now.height << ", was " << was.bitCount << " bits " << was.width << " x "
               << was.height;
    if (now.memDc != was.memDc || now.dib != was.dib || now.palette != was.palette ||
        now.bits != was.bits)
        return ::testing::AssertionFailure() << "the surface objects changed";
    if (memcmp(&now.info, &was.info, sizeof now.info) != 0)
        return ::testing::AssertionFailure() << "info changed";
    if (memcmp(now.colors, was.colors, sizeof now.colors) != 0)
        return ::testing::AssertionFailure() << "the colour table changed";
    if (strcmp(now.sourcePath, was.sourcePath) != 0 || now.imageCount != was.imageCount ||
        now.imageIndex != was.imageIndex)
        return ::testing::AssertionFailure() << "the source changed to " << now.sourcePath;
    if (!held.bits.empty() && memcmp(now.bits, held.bits.data(), held.bits.size()) != 0)
        return ::testing::AssertionFailure() << "the pixels changed";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LoadedWell(HWND window, const Bytes &data, const std::string &folder,
                                      size_t saveLimit)
{
    char why[256];
    if (!CheckRecord(&ZBimage, why, sizeof why))
        return ::testing::AssertionFailure() << "record: " << why;
    if (!CheckDecoded(data.data(), data.size(), &ZBimage, 0, why, sizeof why))
        return ::testing::AssertionFailure() << "decoding: " << why;
    /* Pieces and windows of sizes that differ from file to file. */
    unsigned long splits = (unsigned long)data.size() * 2654435761ul | 1;
    if (!CheckDecoded(data.data(), data.size(), &ZBimage, splits, why, sizeof why))
        return ::testing::AssertionFailure() << "decoding in pieces: " << why;
    if (ZBimage.info.biSizeImage > saveLimit)
        return ::testing::AssertionSuccess();
    std::string path = folder + "/out.BMP";
    ShownBegin();
    int saved = ZBsave(window, path.c_str(), &ZBimage);
    Shown shown = ShownEnd();
    if (saved != 1)
        return ::testing::AssertionFailure()
               << "ZBsave failed: " << (shown.boxes.empty() ? "no box" : shown.boxes[0]);
    if (!shown.boxes.empty() || !shown.titles.empty())
        return ::testing::AssertionFailure() << "ZBsave showed something on success";
    Bytes bmp;
    if (!ReadFile(path, &bmp))
        return ::testing::AssertionFailure() << "the BMP file cannot be read";
    remove(path.c_str());
    if (!CheckBmp(bmp.data(), bmp.size(), why, sizeof why) ||
        !CheckBmpMatches(bmp.data(), bmp.size(), &ZBimage, why, sizeof why))
        return ::testing::AssertionFailure() << "BMP file: " << why;
    return ::testing::AssertionSuccess();
}

namespace {

struct ViewerScript {
    const std::vector<ViewerStep> *steps;
    int run;
};

int NextViewerStep(int step, void *context)
{
    ViewerScript *script = (ViewerScript *)context;
    if (step >= (int)script->steps->size())
        return 0;
    (*script->steps)[(size_t)step](DriverMainWindow());
    script->run = step + 1;
    return 1;
}

} // namespace

void ViewerReset(UINT codePage)
{
    if (ZBimage.bitCount != 0)
        ZBfree(NULL, &ZBimage);
    memset(&ZBimage, 0, sizeof ZBimage);
    DriverReset();
    DriverSetCodePage(codePage);
    ResetViewState();
    openPath[0] = '\0';
    savePath[0] = '\0';
    appInstance = NULL;
}

int ViewerRun(const std::vector<ViewerStep> &steps, int *stepsRun)
{
    ViewerScript script = {&steps, 0};
    int result = DriverRunWinMain(NextViewerStep, &script);
    if (stepsRun != NULL)
        *stepsRun = script.run;
    return result;
}

int RunViewer(const std::vector<ViewerStep> &steps, UINT codePage, int *stepsRun)
{
    ViewerReset(codePage);
    return ViewerRun(steps, stepsRun);
}

void ExpectViewerCleanedUp(void)
{
    for (int i = 0; i < DriverComplaintCount(); i++)
        ADD_FAILURE() << "the backend complained: " << DriverComplaintAt(i);
    EXPECT_EQ(0, DriverLiveGdiObjects());
    EXPECT_EQ(nullptr, pendingHead);
    EXPECT_EQ(0, DriverLiveDrops());
}

void ExpectFileDialogShared(const DriverFileDialog *dialog, HWND owner)
{
    EXPECT_EQ(owner, dialog->owner);
    EXPECT_EQ(0u, dialog->filterIndex);
    EXPECT_EQ(0, dialog->initialDirSet);
}

void DropPaths(HWND window, const std::vector<std::string> &paths)
{
    std::vector<const char *> list;
    for (const std::string &path : paths)
        list.push_back(path.c_str());
    EXPECT_EQ(DriverDropFiles(window, list.data(), (int)list.size(), 10, 10), 1);
}

size_t HeapInUse(void)
{
#ifdef ORU_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

const uid_t kNobody = 65534;
const char *const kCannotDrop = "cannot drop privileges";
const int kCannotRun = 125;

std::string InChildWithoutPrivileges(const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string result;
        if (geteuid() == 0 &&
            (setgroups(0, NULL) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            result = kCannotDrop;
        else
            result = body();
        if (write(fds[1], result.data(), result.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char chunk[512];
    ssize_t got;
    while ((got = read(fds[0], chunk, sizeof chunk)) > 0)
        result.append(chunk, (size_t)got);
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "the child did not finish: " + result;
    return result;
}
