/* USER: modal dialog boxes made from the resource script's templates.
 *
 * Dialog units become pixels through the system font's base units (8 x 16
 * pixels), so one horizontal unit is 2 pixels and one vertical unit is 2
 * pixels. The template's rectangle is the client area, placed relative to
 * the owner's client area; the frame is added around it. */

#include "internal.h"
#include "resources.h"

/* The button of that identifier, as a press of it, Enter or Escape
 * reports it: WM_COMMAND with the identifier and BN_CLICKED. */
static void Command(CompatWindow *dialog, int id)
{
    CompatSend(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

static bool HasControl(const CompatWindow *dialog, int id)
{
    for (const CompatControl &control : dialog->dialog->controls)
        if (control.id == id)
            return true;
    return false;
}

void CompatDialogAct(CompatWindow *dialog, int action, int id)
{
    if (compatBackend->dialogActed != NULL)
        compatBackend->dialogActed(dialog);
    switch (action) {
    case DIALOG_BUTTON:
        if (!HasControl(dialog, id)) {
            CompatComplain("dialog \"%s\" has no button %d", dialog->dialog->templateName.c_str(),
                           id);
            return;
        }
        Command(dialog, id);
        break;
    case DIALOG_ENTER:
        Command(dialog, dialog->dialog->defaultId);
        break;
    case DIALOG_ESCAPE:
        Command(dialog, IDCANCEL);
        break;
    case DIALOG_CLOSE:
        CompatSend(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    default:
        CompatComplain("unknown dialog action %d", action);
        return;
    }
}

extern "C" {

/* DialogBoxParamA: -1 when there is no such template. The owner is
 * disabled while the box is up, and the box's procedure gets
 * WM_INITDIALOG with param before it is shown. */
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                               LPARAM param)
{
    (void)instance;
    if (templateName == NULL || (uintptr_t)templateName < 0x10000)
        return -1;
    const RcDialog *source = RcFindDialog(templateName);
    CompatWindow *ownerWindow = CompatWindowOf(owner);
    if (source == NULL || (owner != NULL && ownerWindow == NULL))
        return -1;

    CompatWindow *window = new CompatWindow();
    CompatRegister(&window->object, KIND_WINDOW);
    window->dialog = new CompatDialog();
    window->dialog->templateName = source->name;
    window->dialog->proc = proc;
    window->dialog->defaultId = IDOK;
    window->dialog->ended = false;
    window->dialog->forced = false;
    window->dialog->result = 0;
    window->dialog->templateStyle = source->style;
    window->dialog->record = -1;
    for (const RcControl &c : source->controls) {
        CompatControl control;
        control.kind = c.kind;
        control.text = c.text;
        control.id = c.id;
        control.rect = {2 * c.x, 2 * c.y, 2 * (c.x + c.width), 2 * (c.y + c.height)};
        control.style = c.style;
        if (control.style & BS_DEFPUSHBUTTON)
            window->dialog->defaultId = c.id;
        window->dialog->controls.push_back(control);
    }
    window->title = source->caption;
    window->style = source->style & ~WS_VISIBLE;
    window->owner = owner;
    window->enabled = true;

    RECT origin = {0, 0, 0, 0};
    if (ownerWindow != NULL)
        CompatClientScreenRect(ownerWindow, &origin);
    RECT frame;
    /* The dialog manager gives a modal frame the dialog border. */
    CompatFrame(window->style | ((window->style & DS_MODALFRAME) ? WS_DLGFRAME : 0), FALSE, &frame);
    window->style |= (window->style & DS_MODALFRAME) ? WS_DLGFRAME : 0;
    RECT outer = {origin.left + 2 * source->x - frame.left, origin.top + 2 * source->y - frame.top,
                  origin.left + 2 * (source->x + source->width) + frame.right,
                  origin.top + 2 * (source->y + source->height) + frame.bottom};
    window->outer = outer;
    window->clientWidth = 2 * source->width;
    window->clientHeight = 2 * source->height;
    window->pixels.assign((size_t)window->clientWidth * window->clientHeight, 0);
    CompatAddWindow(window);

    bool ownerWasEnabled = ownerWindow != NULL && ownerWindow->enabled;
    if (ownerWindow != NULL)
        ownerWindow->enabled = false;
    if (compatBackend->dialogShown != NULL)
        compatBackend->dialogShown(window, param);
    if (compatBackend->createWindow != NULL)
        compatBackend->createWindow(window);
    HWND handle = CompatHandleOf(window);
    CompatSend(window, WM_INITDIALOG, 0, param);
    INT_PTR result = -1;
    if (CompatWindowOf(handle) != NULL) {
        if (!window->dialog->ended) {
            ShowWindow(handle, SW_SHOW);
            compatBackend->runDialog(window);
        }
        result = window->dialog->result;
        if (compatBackend->dialogDone != NULL)
            compatBackend->dialogDone(window);
        DestroyWindow(handle);
    }
    if (CompatWindowOf(owner) != NULL)
        ownerWindow->enabled = ownerWasEnabled;
    return result;
}

/* EndDialog: marks the dialog ended with its result; DialogBoxParamA returns it. */
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result)
{
    CompatWindow *found = CompatWindowOf(dialog);

    if (found == NULL || found->dialog == NULL)
        return FALSE;
    found->dialog->ended = true;
    found->dialog->result = result;
    return TRUE;
}

} /* extern "C" */
