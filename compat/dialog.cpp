/* USER: modal dialog boxes from the resource script. */
#include "internal.h"

void CompatDialogAct(CompatWindow *dialog, int action, int id)
{
    (void)dialog;
    (void)action;
    (void)id;
}

extern "C" {

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                               LPARAM param)
{
    (void)instance;
    (void)templateName;
    (void)owner;
    (void)proc;
    (void)param;
    return -1;
}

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
