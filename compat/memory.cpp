/* The in-memory backend: nothing is shown and no one is there to answer.
 * The programs that run without a desktop (the converter, a viewer built
 * without GTK) have it; the tests' driver (driver.cpp) puts a backend of
 * its own in its place, one that records what the program shows and
 * answers from what the test queued, with these entries where the test
 * queued nothing. */
#include "internal.h"

static bool closeSent;

/* The end of the input: every main window is asked once to close, as a
 * session that ends does, so that a program waiting for input ends. */
int CompatCloseWindowsOnce(DWORD time)
{
    if (closeSent)
        return 0;
    closeSent = true;
    int posted = 0;
    for (CompatWindow *window : CompatWindows())
        if (window->dialog == NULL && !window->destroying) {
            CompatPost(CompatHandleOf(window), WM_SYSCOMMAND, SC_CLOSE, 0, time);
            posted++;
        }
    return posted > 0;
}

void CompatInputRestart(void)
{
    closeSent = false;
}

void CompatEndDialogUnanswered(CompatWindow *dialog)
{
    if (dialog->dialog->ended)
        return;
    CompatComplain("dialog \"%s\" opened with no queued answer; its close box is pressed",
                   dialog->dialog->templateName.c_str());
    CompatDialogAct(dialog, DIALOG_CLOSE, 0);
    if (dialog->dialog->ended)
        return;
    CompatPumpPaints();
    CompatComplain("dialog \"%s\" does not end; it is ended with -1",
                   dialog->dialog->templateName.c_str());
    dialog->dialog->ended = true;
    dialog->dialog->forced = true;
    dialog->dialog->result = -1;
}

int CompatDefaultBoxAnswer(HWND owner, const char *text, const char *caption, UINT type)
{
    (void)owner;
    (void)text;
    (void)caption;
    switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

static int MemoryWaitInput(void)
{
    return CompatCloseWindowsOnce(0);
}

static void MemoryRunDialog(CompatWindow *dialog)
{
    CompatPumpPaints();
    CompatEndDialogUnanswered(dialog);
}

static BOOL MemoryChooseFile(LPOPENFILENAMEA ofn, bool save)
{
    (void)ofn;
    (void)save;
    CompatComplain("a file dialog opened with no queued answer; it is cancelled");
    return FALSE;
}

const CompatBackend compatMemoryBackend = {
    NULL, /* createWindow */
    NULL, /* showWindow */
    NULL, /* destroyWindow */
    NULL, /* moveWindow */
    NULL, /* setTitle */
    NULL, /* present */
    MemoryWaitInput,
    MemoryRunDialog,
    CompatDefaultBoxAnswer,
    MemoryChooseFile,
    NULL, /* frame: the layer's own model */
    NULL, /* messageSent */
    NULL, /* titleSet */
    NULL, /* boxShown */
    NULL, /* dialogShown */
    NULL, /* dialogActed */
    NULL, /* dialogDone */
    NULL, /* complained */
    NULL, /* windowFrame: the style's */
};

const CompatBackend *compatBackend = &compatMemoryBackend;
