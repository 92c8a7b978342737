/* The Win32 calls of compat/ under a backend of the test's own, linked
 * without the in-memory backend and its test driver: if a call still
 * reached the driver other than through the backend table, this would not
 * link. A backend that shows real windows leaves the entries that keep test
 * records empty, and the calls must then answer just the same. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "internal.h"

const CompatBackend *compatBackend;

namespace {

std::vector<std::string> events;

int WaitInput(void)
{
    return 0;
}

void RunDialog(CompatWindow *dialog)
{
    events.push_back("run");
    CompatDialogAct(dialog, DIALOG_ENTER, 0);
}

int ShowBox(HWND, const char *text, const char *, UINT)
{
    events.push_back(std::string("show ") + text);
    return IDCANCEL;
}

BOOL ChooseFile(LPOPENFILENAMEA ofn, bool save)
{
    events.push_back(save ? "save" : "open");
    return CompatStoreFileName(ofn, "/pictures/cat.BIN");
}

void TitleSet(HWND, const char *title)
{
    events.push_back(std::string("title ") + title);
}

void BoxShown(HWND, const char *text, const char *, UINT)
{
    events.push_back(std::string("box ") + text);
}

void DialogShown(CompatWindow *dialog, LPARAM param)
{
    CompatWindow *owner = CompatWindowOf(dialog->owner);
    events.push_back("dialog " + dialog->dialog->templateName + " " + std::to_string(param) +
                     (owner != NULL && !owner->enabled ? " over its disabled owner" : ""));
}

void DialogActed(CompatWindow *)
{
    events.push_back("acted");
}

void DialogDone(CompatWindow *dialog)
{
    events.push_back("done " + std::to_string(dialog->dialog->result));
}

void Complained(const char *text)
{
    events.push_back(std::string("complaint ") + text);
}

/* The entries that show and ask are the same in both; messageSent stays
 * empty in both, since the messages sent are too many to list (the
 * in-memory backend's tests follow them). */
const CompatBackend bare = {
    NULL,      NULL,      NULL,    NULL,       NULL, NULL, /* no windows shown */
    WaitInput, RunDialog, ShowBox, ChooseFile, NULL, NULL,
    NULL,      NULL,      NULL,    NULL,       NULL, NULL, /* no records */
    NULL,                                                  /* the style's frame */
};
const CompatBackend recording = {
    NULL,        NULL,        NULL,       NULL,       NULL, NULL,     WaitInput,
    RunDialog,   ShowBox,     ChooseFile, NULL,       NULL, TitleSet, BoxShown,
    DialogShown, DialogActed, DialogDone, Complained, NULL,
};

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(dialog, 5);
        return TRUE;
    }
    return FALSE;
}

TEST(CompatBackendTable, ModalCallsAnswerFromTheBackendWithOrWithoutItsRecords)
{
    const struct {
        const char *name;
        const CompatBackend *backend;
        std::vector<std::string> events;
    } cases[] = {
        {"bare", &bare, {"show File Not Found", "run", "open"}},
        {"recording",
         &recording,
         {"box File Not Found", "show File Not Found", "title No Data",
          "dialog ABOUTBOX 7 over its disabled owner", "run", "acted", "done 5", "open",
          "complaint child windows are not part of this layer"}},
    };
    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "backend-test";
    ASSERT_NE(RegisterClassA(&wc), 0);

    for (const auto &c : cases) {
        compatBackend = c.backend;
        events.clear();
        HWND window = CreateWindowExA(0, "backend-test", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                      NULL, NULL, NULL, NULL);
        ASSERT_NE(window, nullptr) << c.name;

        EXPECT_EQ(MessageBoxA(window, "File Not Found", "oru-load", MB_OK), IDCANCEL) << c.name;
        EXPECT_TRUE(SetWindowTextA(window, "No Data")) << c.name;
        char title[16];
        EXPECT_EQ(GetWindowTextA(window, title, sizeof(title)), 7) << c.name;
        EXPECT_EQ(DialogBoxParamA(NULL, "ABOUTBOX", window, AboutProc, 7), 5) << c.name;
        EXPECT_TRUE(CompatWindowOf(window)->enabled) << c.name;
        char path[64] = "";
        OPENFILENAMEA ofn;
        memset(&ofn, 0, sizeof(ofn));
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = window;
        ofn.lpstrFile = path;
        ofn.nMaxFile = sizeof(path);
        EXPECT_TRUE(GetOpenFileNameA(&ofn)) << c.name;
        EXPECT_STREQ(path, "/pictures/cat.BIN") << c.name;
        EXPECT_EQ(CreateWindowExA(0, "backend-test", "", WS_CHILD, 0, 0, 10, 10, window, NULL, NULL,
                                  NULL),
                  nullptr)
            << c.name;
        EXPECT_TRUE(DestroyWindow(window)) << c.name;

        EXPECT_EQ(events, c.events) << c.name;
    }
    compatBackend = NULL;
}

} // namespace
