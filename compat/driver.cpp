/* The test driver of the in-memory backend: nothing is shown; what the
 * program shows is recorded, and what a person does comes from the test,
 * as messages posted when the program's queue runs dry and as answers
 * queued for the modal dialogs. Only tests link it: linked, it takes the
 * place of the plain backend (memory.cpp) before main runs. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <deque>
#include <string>

#include "driver.h"
#include "internal.h"

/* allocseam.cpp counts this down; it lives here so that programs linked
 * without the seam never need the wrapped malloc. */
int compatMallocCountdown;

static DriverMessageHook messageHook;
static DriverTitleHook titleHook;
static DriverBoxHook boxHook;

static std::deque<DriverBox> boxes;
static std::deque<DriverFileDialog> fileDialogs;
static std::deque<DriverDialog> dialogs;
static std::vector<std::string> complaints;
static HWND testWindow;

static DriverIdleHook idleHook;
static void *idleContext;
static int idleStep;
static bool scriptDone;

struct DialogAnswer {
    int action;
    int id;
};
static std::deque<std::string> fileAnswers;
static std::deque<bool> fileCancels;
static std::deque<int> overwriteAnswers;
static std::deque<DialogAnswer> dialogAnswers;

/* The driver's clock in milliseconds, and the last press for telling a
 * double click. */
#define DOUBLE_CLICK_TIME 500
#define DOUBLE_CLICK_DISTANCE 4
static DWORD driverClock;
static struct {
    HWND window;
    int button;
    int x, y;
    DWORD time;
    bool valid;
} lastPress;

/* Records of what the program did, kept through the backend's entries ---- */

static void CopyCut(char *dest, size_t size, const char *text)
{
    size_t length = 0;

    /* Cut at a character boundary of the code page. */
    while (text[length] != 0) {
        int step = CompatCharLength(text + length);
        if (length + (size_t)step > size - 1)
            break;
        length += (size_t)step;
    }
    memcpy(dest, text, length);
    dest[length] = 0;
}

static void CopyText(char *dest, size_t size, const char *text)
{
    size_t length = strlen(text);
    if (length > size - 1)
        length = size - 1;
    memcpy(dest, text, length);
    dest[length] = 0;
}

static void MemoryMessageSent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (messageHook != NULL)
        messageHook(window, message, wParam, lParam);
}

static void MemoryTitleSet(HWND window, const char *title)
{
    if (titleHook != NULL)
        titleHook(window, title);
}

static void MemoryBoxShown(HWND owner, const char *text, const char *caption, UINT type)
{
    DriverBox box;

    memset(&box, 0, sizeof(box));
    box.owner = owner;
    CopyCut(box.text, sizeof(box.text), text);
    CopyCut(box.caption, sizeof(box.caption), caption);
    box.style = type;
    boxes.push_back(box);
    if (boxHook != NULL)
        boxHook(&boxes.back());
}

static void MemoryDialogShown(CompatWindow *window, LPARAM param)
{
    const CompatDialog *dialog = window->dialog;
    CompatWindow *owner = CompatWindowOf(window->owner);

    dialogs.emplace_back();
    DriverDialog *record = &dialogs.back();
    memset(record, 0, sizeof(*record));
    window->dialog->record = (int)dialogs.size() - 1;
    CopyText(record->templateName, sizeof(record->templateName), dialog->templateName.c_str());
    record->owner = window->owner;
    CopyText(record->caption, sizeof(record->caption), window->title.c_str());
    record->style = dialog->templateStyle;
    record->window = window->outer;
    CompatClientScreenRect(window, &record->client);
    for (const CompatControl &control : dialog->controls) {
        if (record->controlCount == (int)(sizeof(record->controls) / sizeof(record->controls[0])))
            break;
        DriverDialogControl *c = &record->controls[record->controlCount++];
        CopyText(c->kind, sizeof(c->kind), control.kind.c_str());
        CopyText(c->text, sizeof(c->text), control.text.c_str());
        c->id = control.id;
        c->rect = control.rect;
        c->style = control.style;
    }
    record->param = param;
    record->ownerDisabled = owner != NULL && !owner->enabled;
}

static void MemoryDialogActed(CompatWindow *window)
{
    dialogs[(size_t)window->dialog->record].actions++;
}

static void MemoryDialogDone(CompatWindow *window)
{
    DriverDialog *record = &dialogs[(size_t)window->dialog->record];
    record->ended = window->dialog->ended && !window->dialog->forced;
    record->result = window->dialog->result;
}

static void MemoryComplained(const char *text)
{
    complaints.push_back(text);
}

/* The record's fields as the program passed them. */
static void RecordFileDialog(DriverFileDialog *record, const OPENFILENAMEA *ofn, bool save)
{
    record->save = save;
    record->structSize = ofn->lStructSize;
    record->owner = ofn->hwndOwner;
    record->instance = ofn->hInstance;
    if (ofn->lpstrFilter != NULL) {
        /* Pairs of strings, closed by an empty one. */
        size_t length = 0;
        while (
            length + 1 < sizeof(record->filter) &&
            !(ofn->lpstrFilter[length] == 0 && (length == 0 || ofn->lpstrFilter[length - 1] == 0)))
            length++;
        length++;
        memcpy(record->filter, ofn->lpstrFilter, length);
        record->filterLength = (DWORD)length;
    }
    record->customFilter = ofn->lpstrCustomFilter != NULL;
    record->maxCustomFilter = ofn->nMaxCustFilter;
    record->filterIndex = ofn->nFilterIndex;
    size_t proposed = strnlen(ofn->lpstrFile, ofn->nMaxFile);
    if (proposed > sizeof(record->proposed) - 1)
        proposed = sizeof(record->proposed) - 1;
    memcpy(record->proposed, ofn->lpstrFile, proposed);
    record->proposed[proposed] = 0;
    record->maxFile = ofn->nMaxFile;
    record->fileTitle = ofn->lpstrFileTitle != NULL;
    record->maxFileTitle = ofn->nMaxFileTitle;
    record->initialDirSet = ofn->lpstrInitialDir != NULL;
    if (ofn->lpstrInitialDir != NULL)
        CopyText(record->initialDir, sizeof(record->initialDir), ofn->lpstrInitialDir);
    record->titleSet = ofn->lpstrTitle != NULL;
    if (ofn->lpstrTitle != NULL)
        CopyText(record->title, sizeof(record->title), ofn->lpstrTitle);
    record->flags = ofn->Flags;
    record->fileOffset = ofn->nFileOffset;
    record->fileExtension = ofn->nFileExtension;
    record->defaultExtensionSet = ofn->lpstrDefExt != NULL;
    if (ofn->lpstrDefExt != NULL)
        CopyText(record->defaultExtension, sizeof(record->defaultExtension), ofn->lpstrDefExt);
    record->customData = ofn->lCustData;
    record->hook = ofn->lpfnHook != NULL;
    record->templateName = ofn->lpTemplateName != NULL;
}

/* The backend --------------------------------------------------------------- */

static int MemoryWaitInput(void)
{
    if (idleHook != NULL && !scriptDone) {
        driverClock += 1000;
        if (idleStep >= 1000000) {
            CompatComplain("the script has run a million steps; it is stopped");
            scriptDone = true;
        } else if (idleHook(idleStep++, idleContext)) {
            return 1;
        }
        scriptDone = true;
    }
    return CompatCloseWindowsOnce(driverClock);
}

static void MemoryRunDialog(CompatWindow *dialog)
{
    while (!dialog->dialog->ended) {
        CompatPumpPaints();
        if (dialogAnswers.empty()) {
            CompatEndDialogUnanswered(dialog);
            return;
        }
        DialogAnswer answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        CompatDialogAct(dialog, answer.action, answer.id);
    }
}

static std::string FolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

static bool IsFolder(const std::string &path)
{
    struct stat info;
    return stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

static bool Exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

/* The open and save dialogs, answered from the queue: the typed name gets
 * the default extension when it has none, a missing folder (or file, with
 * OFN_FILEMUSTEXIST) refuses the answer, and a save over an existing file
 * asks first when OFN_OVERWRITEPROMPT is set. */
static BOOL AnswerFileDialog(LPOPENFILENAMEA ofn, bool save, DriverFileDialog *record)
{
    for (;;) {
        CompatPumpPaints();
        if (fileCancels.empty()) {
            CompatComplain("a file dialog opened with no queued answer; it is cancelled");
            return FALSE;
        }
        bool cancel = fileCancels.front();
        std::string typed = fileAnswers.front();
        fileCancels.pop_front();
        fileAnswers.pop_front();
        if (cancel)
            return FALSE;
        if (typed.find('/') == std::string::npos) {
            std::string folder = ofn->lpstrInitialDir != NULL && ofn->lpstrInitialDir[0] != 0
                                     ? std::string(ofn->lpstrInitialDir) + "/"
                                     : FolderOf(ofn->lpstrFile);
            typed = folder + typed;
        }
        std::string path = CompatWithDefaultExtension(typed.c_str(), ofn->lpstrDefExt);
        if ((ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsFolder(FolderOf(path))) {
            record->refused++;
            continue;
        }
        if ((ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
            record->refused++;
            continue;
        }
        if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && Exists(path)) {
            record->prompts++;
            bool yes = false;
            if (overwriteAnswers.empty())
                CompatComplain("an overwrite question with no queued answer; it is answered no");
            else {
                yes = overwriteAnswers.front() != 0;
                overwriteAnswers.pop_front();
            }
            if (!yes)
                continue;
        }
        return CompatStoreFileName(ofn, path.c_str());
    }
}

static BOOL MemoryChooseFile(LPOPENFILENAMEA ofn, bool save)
{
    fileDialogs.emplace_back();
    DriverFileDialog *record = &fileDialogs.back();
    memset(record, 0, sizeof(*record));
    RecordFileDialog(record, ofn, save);
    BOOL result = AnswerFileDialog(ofn, save, record);
    record->result = result;
    if (result)
        CopyText(record->chosen, sizeof(record->chosen), ofn->lpstrFile);
    return result;
}

/* The plain backend's, with the driver's answers and records. */
static CompatBackend driverBackend;

/* Linked into a test, the driver takes the plain backend's place before
 * main runs. */
static struct DriverInstall {
    DriverInstall()
    {
        driverBackend = compatMemoryBackend;
        driverBackend.waitInput = MemoryWaitInput;
        driverBackend.runDialog = MemoryRunDialog;
        driverBackend.chooseFile = MemoryChooseFile;
        driverBackend.messageSent = MemoryMessageSent;
        driverBackend.titleSet = MemoryTitleSet;
        driverBackend.boxShown = MemoryBoxShown;
        driverBackend.dialogShown = MemoryDialogShown;
        driverBackend.dialogActed = MemoryDialogActed;
        driverBackend.dialogDone = MemoryDialogDone;
        driverBackend.complained = MemoryComplained;
        compatBackend = &driverBackend;
    }
} driverInstall;

/* Reset ----------------------------------------------------------------------- */

static void FreeObject(CompatObject *object, void *context)
{
    (void)context;
    if (object->stock)
        return;
    if (object->kind == KIND_MENU) {
        if (!((CompatMenu *)object)->owned)
            CompatDestroyMenu((CompatMenu *)object);
    } else if (object->kind == KIND_DROP)
        CompatFreeDrop(object);
    /* A section is the kernel's, as in a process that goes on: whoever
     * made it may still hold its handle. */
    else if (object->kind != KIND_WINDOW && object->kind != KIND_ICON &&
             object->kind != KIND_SECTION)
        CompatFreeGdiObject(object);
}

struct LiveCount {
    int count;
};

static void CountLive(CompatObject *object, void *context)
{
    if (object->stock)
        return;
    if (object->kind == KIND_DC || object->kind == KIND_BITMAP || object->kind == KIND_PALETTE ||
        object->kind == KIND_BRUSH)
        ((LiveCount *)context)->count++;
}

static CompatWindow *InputWindow(HWND window)
{
    CompatWindow *found = CompatWindowOf(window);
    return found != NULL && found->enabled && !found->destroying ? found : NULL;
}

static int SystemCommand(HWND window, WPARAM command)
{
    if (InputWindow(window) == NULL)
        return 0;
    CompatPost(window, WM_SYSCOMMAND, command, 0, driverClock);
    driverClock += 100;
    return 1;
}

extern "C" {

void DriverReset(void)
{
    CompatResetWindows();
    CompatEachObject(FreeObject, NULL);
    compatCodePage = 65001;
    compatModulePath.clear();
    compatModulePathSet = false;
    compatFailCompatibleDC = 0;
    compatFailDIBSection = 0;
    compatMallocCountdown = 0;
    complaints.clear();
    messageHook = NULL;
    titleHook = NULL;
    boxHook = NULL;
    boxes.clear();
    fileDialogs.clear();
    dialogs.clear();
    testWindow = NULL;
    idleHook = NULL;
    idleContext = NULL;
    idleStep = 0;
    scriptDone = false;
    CompatInputRestart();
    fileAnswers.clear();
    fileCancels.clear();
    overwriteAnswers.clear();
    dialogAnswers.clear();
    driverClock = 0;
    lastPress.valid = false;
}

HWND DriverTestWindow(void)
{
    static const char className[] = "oru-driver";
    DWORD style = WS_OVERLAPPEDWINDOW;
    RECT outer = {0, 0, 640, 480};

    if (CompatWindowOf(testWindow) != NULL)
        return testWindow;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = className;
    RegisterClassA(&wc); /* fails harmlessly when it exists */
    AdjustWindowRect(&outer, style, FALSE);
    testWindow = CreateWindowExA(0, className, "", style, 0, 0, outer.right - outer.left,
                                 outer.bottom - outer.top, NULL, NULL, NULL, NULL);
    return testWindow;
}

int DriverBoxCount(void)
{
    return (int)boxes.size();
}

const DriverBox *DriverBoxAt(int index)
{
    return index >= 0 && index < (int)boxes.size() ? &boxes[(size_t)index] : NULL;
}

void DriverSetBoxHook(DriverBoxHook hook)
{
    boxHook = hook;
}

void DriverSetTitleHook(DriverTitleHook hook)
{
    titleHook = hook;
}

void DriverFailNextCompatibleDC(void)
{
    compatFailCompatibleDC = 1;
}

void DriverFailNextDIBSection(void)
{
    compatFailDIBSection = 1;
}

void DriverSetCodePage(UINT codePage)
{
    compatCodePage = codePage;
}

void DriverSetModulePath(const char *path)
{
    compatModulePathSet = path != NULL;
    compatModulePath = path != NULL ? path : "";
}

int DriverLiveGdiObjects(void)
{
    LiveCount live = {0};
    CompatEachObject(CountLive, &live);
    return live.count;
}

void DriverFailMallocAt(int n)
{
    compatMallocCountdown = n > 0 ? n : 0;
}

int DriverComplaintCount(void)
{
    return (int)complaints.size();
}

const char *DriverComplaintAt(int index)
{
    return index >= 0 && index < (int)complaints.size() ? complaints[(size_t)index].c_str() : NULL;
}

DWORD DriverClientPixel(HWND window, int x, int y)
{
    CompatWindow *found = CompatWindowOf(window);

    if (found == NULL || x < 0 || y < 0 || x >= found->clientWidth || y >= found->clientHeight)
        return 0xFFFFFFFF;
    return found->pixels[(size_t)y * found->clientWidth + x];
}

BOOL DriverClientScreenRect(HWND window, RECT *rect)
{
    CompatWindow *found = CompatWindowOf(window);

    if (found == NULL || rect == NULL)
        return FALSE;
    CompatClientScreenRect(found, rect);
    return TRUE;
}

const char *DriverWindowTitle(HWND window)
{
    CompatWindow *found = CompatWindowOf(window);
    return found != NULL ? found->title.c_str() : "";
}

int DriverWindowVisible(HWND window)
{
    CompatWindow *found = CompatWindowOf(window);
    return found != NULL && found->visible;
}

int DriverMenuChecked(HWND window, UINT command)
{
    CompatWindow *found = CompatWindowOf(window);
    CompatMenuItem *item =
        found != NULL && found->menu != NULL ? CompatFindCommand(found->menu, command) : NULL;

    if (item == NULL)
        return -1;
    return (item->state & MF_CHECKED) != 0;
}

HWND DriverMainWindow(void)
{
    for (CompatWindow *window : CompatWindows())
        if (window->dialog == NULL && CompatHandleOf(window) != testWindow && !window->destroying)
            return CompatHandleOf(window);
    return NULL;
}

void DriverSetMessageHook(DriverMessageHook hook)
{
    messageHook = hook;
}

static void PutLittle(unsigned char *p, DWORD value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        p[i] = (unsigned char)(value >> (8 * i));
}

int DriverSaveClient(HWND window, const char *path)
{
    CompatWindow *found = CompatWindowOf(window);

    if (found == NULL || path == NULL)
        return 0;
    DWORD width = (DWORD)found->clientWidth, height = (DWORD)found->clientHeight;
    DWORD row = (width * 3 + 3) / 4 * 4;
    unsigned char header[54];
    memset(header, 0, sizeof(header));
    header[0] = 'B';
    header[1] = 'M';
    PutLittle(header + 2, 54 + row * height, 4);
    PutLittle(header + 10, 54, 4);
    PutLittle(header + 14, 40, 4);
    PutLittle(header + 18, width, 4);
    PutLittle(header + 22, height, 4);
    PutLittle(header + 26, 1, 2);
    PutLittle(header + 28, 24, 2);
    PutLittle(header + 34, row * height, 4);
    FILE *file = fopen(path, "wb");
    if (file == NULL)
        return 0;
    bool ok = fwrite(header, 1, sizeof(header), file) == sizeof(header);
    std::vector<unsigned char> line(row, 0);
    for (DWORD y = height; ok && y-- > 0;) {
        for (DWORD x = 0; x < width; x++) {
            DWORD pixel = found->pixels[(size_t)y * width + x];
            line[3 * x] = (unsigned char)pixel;
            line[3 * x + 1] = (unsigned char)(pixel >> 8);
            line[3 * x + 2] = (unsigned char)(pixel >> 16);
        }
        ok = fwrite(line.data(), 1, row, file) == row;
    }
    return fclose(file) == 0 && ok;
}

static void PostPress(CompatWindow *window, int button, int x, int y, DWORD time)
{
    HWND handle = CompatHandleOf(window);
    bool doubleClick = lastPress.valid && lastPress.window == handle &&
                       lastPress.button == button && time - lastPress.time <= DOUBLE_CLICK_TIME &&
                       abs(lastPress.x - x) <= DOUBLE_CLICK_DISTANCE &&
                       abs(lastPress.y - y) <= DOUBLE_CLICK_DISTANCE &&
                       window->windowClass != NULL && (window->windowClass->wc.style & CS_DBLCLKS);
    UINT down = button == DRIVER_LEFT ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    UINT up = button == DRIVER_LEFT ? WM_LBUTTONUP : WM_RBUTTONUP;
    WPARAM keys = button == DRIVER_LEFT ? MK_LBUTTON : MK_RBUTTON;
    LPARAM where = MAKELPARAM(x, y);

    /* A third press after a double click starts over. */
    if (doubleClick) {
        lastPress.valid = false;
    } else {
        lastPress.valid = true;
        lastPress.window = handle;
        lastPress.button = button;
        lastPress.x = x;
        lastPress.y = y;
        lastPress.time = time;
    }
    CompatPost(handle, doubleClick ? down + 2 : down, keys, where, time);
    CompatPost(handle, up, 0, where, time + 50);
}

int DriverClick(HWND window, int button, int x, int y)
{
    CompatWindow *found = InputWindow(window);

    if (found == NULL || (button != DRIVER_LEFT && button != DRIVER_RIGHT))
        return 0;
    PostPress(found, button, x, y, driverClock);
    driverClock += 100;
    return 1;
}

int DriverDoubleClick(HWND window, int button, int x, int y)
{
    return DriverClick(window, button, x, y) && DriverClick(window, button, x, y);
}

int DriverKey(HWND window, UINT virtualKey, int repeat)
{
    CompatWindow *found = InputWindow(window);

    if (found == NULL || repeat < 1)
        return 0;
    for (int i = 0; i < repeat; i++) {
        LPARAM flags = 1 | (i > 0 ? (LPARAM)1 << 30 : 0);
        CompatPost(window, WM_KEYDOWN, virtualKey, flags, driverClock);
        driverClock += 30;
    }
    CompatPost(window, WM_KEYUP, virtualKey, (LPARAM)(1 | (1u << 30) | (1u << 31)), driverClock);
    driverClock += 30;
    return 1;
}

int DriverDropFiles(HWND window, const char *const *paths, int count, int x, int y)
{
    CompatWindow *found = InputWindow(window);

    if (found == NULL || !found->acceptFiles || count < 0 || (count > 0 && paths == NULL))
        return 0;
    POINT point = {x, y};
    HDROP drop = CompatNewDrop(paths, count, point);
    CompatPost(window, WM_DROPFILES, (WPARAM)drop, 0, driverClock);
    driverClock += 100;
    return 1;
}

int DriverLiveDrops(void)
{
    return CompatLiveDrops();
}

int DriverChooseMenu(HWND window, UINT command)
{
    CompatWindow *found = InputWindow(window);
    CompatMenuItem *item =
        found != NULL && found->menu != NULL ? CompatFindCommand(found->menu, command) : NULL;

    if (item == NULL)
        return 0;
    CompatPost(window, WM_COMMAND, MAKEWPARAM(command, 0), 0, driverClock);
    driverClock += 100;
    return 1;
}

int DriverCloseWindow(HWND window)
{
    return SystemCommand(window, SC_CLOSE);
}

int DriverMinimizeWindow(HWND window)
{
    return SystemCommand(window, SC_MINIMIZE);
}

int DriverRestoreWindow(HWND window)
{
    return SystemCommand(window, SC_RESTORE);
}

int DriverRunPending(void)
{
    return CompatRunPending();
}

void DriverSetIdleHook(DriverIdleHook hook, void *context)
{
    idleHook = hook;
    idleContext = context;
    idleStep = 0;
    scriptDone = false;
    CompatInputRestart();
}

void DriverQueueFileAnswer(const char *path)
{
    fileCancels.push_back(path == NULL);
    fileAnswers.push_back(path != NULL ? path : "");
}

void DriverQueueOverwriteAnswer(int yes)
{
    overwriteAnswers.push_back(yes);
}

void DriverQueueDialogAction(int action, int id)
{
    DialogAnswer answer = {action, id};
    dialogAnswers.push_back(answer);
}

int DriverFileDialogCount(void)
{
    return (int)fileDialogs.size();
}

const DriverFileDialog *DriverFileDialogAt(int index)
{
    return index >= 0 && index < (int)fileDialogs.size() ? &fileDialogs[(size_t)index] : NULL;
}

int DriverDialogCount(void)
{
    return (int)dialogs.size();
}

const DriverDialog *DriverDialogAt(int index)
{
    return index >= 0 && index < (int)dialogs.size() ? &dialogs[(size_t)index] : NULL;
}

} /* extern "C" */
