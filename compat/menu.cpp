/* USER: menus from the resource script, check marks, icons and cursors. */
#include "internal.h"

CompatMenu *CompatLoadMenu(const char *name)
{
    (void)name;
    return NULL;
}

CompatMenu *CompatMenuOf(HMENU menu)
{
    return (CompatMenu *)CompatLookup(menu, KIND_MENU);
}

CompatMenuItem *CompatFindCommand(CompatMenu *menu, UINT id)
{
    (void)menu;
    (void)id;
    return NULL;
}

void CompatDestroyMenu(CompatMenu *menu)
{
    CompatUnregister(&menu->object);
    delete menu;
}

extern "C" {

HMENU WINAPI GetMenu(HWND window)
{
    CompatWindow *found = CompatWindowOf(window);
    return found != NULL && found->menu != NULL ? (HMENU)found->menu->object.handle : NULL;
}

HMENU WINAPI GetSubMenu(HMENU menu, int position)
{
    (void)menu;
    (void)position;
    return NULL;
}

DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    (void)menu;
    (void)item;
    (void)flags;
    return (DWORD)-1;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name)
{
    (void)instance;
    (void)name;
    return NULL;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    (void)instance;
    (void)name;
    return NULL;
}

} /* extern "C" */
