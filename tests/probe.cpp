#include "probe.h"

#include <string.h>

#include "compat/driver.h"
#include "fuzz/fuzzcheck.h"
#include "load/load.h"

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
    if (!CheckDecoded(data.data(), data.size(), &ZBimage, why, sizeof why))
        return ::testing::AssertionFailure() << "decoding: " << why;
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
