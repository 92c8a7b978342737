/* USER: menus made from the resource script, check marks, icons and
 * cursors. */
#include <string.h>

#include "internal.h"
#include "resources.h"

static CompatMenu *MakeMenu(const std::vector<RcMenuItem> &items)
{
    CompatMenu *menu = new CompatMenu();
    CompatRegister(&menu->object, KIND_MENU);
    for (const RcMenuItem &source : items) {
        CompatMenuItem item;
        item.text = source.text;
        item.id = source.id;
        item.separator = source.separator;
        item.state = MF_UNCHECKED;
        item.popup = source.popup ? MakeMenu(source.items) : NULL;
        if (item.popup != NULL)
            item.popup->owned = true;
        menu->items.push_back(item);
    }
    return menu;
}

/* A new menu each time, as the platform's loading gives. */
CompatMenu *CompatLoadMenu(const char *name)
{
    const RcMenu *menu = RcFindMenu(name);
    return menu != NULL ? MakeMenu(menu->items) : NULL;
}

CompatMenu *CompatMenuOf(HMENU menu)
{
    return (CompatMenu *)CompatLookup(menu, KIND_MENU);
}

CompatMenuItem *CompatFindCommand(CompatMenu *menu, UINT id)
{
    for (CompatMenuItem &item : menu->items) {
        if (item.popup != NULL) {
            CompatMenuItem *inner = CompatFindCommand(item.popup, id);
            if (inner != NULL)
                return inner;
        } else if (!item.separator && item.id == id) {
            return &item;
        }
    }
    return NULL;
}

void CompatDestroyMenu(CompatMenu *menu)
{
    for (CompatMenuItem &item : menu->items)
        if (item.popup != NULL)
            CompatDestroyMenu(item.popup);
    CompatUnregister(&menu->object);
    delete menu;
}

extern "C" {

/* GetMenu: the window's menu bar, or NULL. */
HMENU WINAPI GetMenu(HWND window)
{
    CompatWindow *found = CompatWindowOf(window);
    return found != NULL && found->menu != NULL ? (HMENU)found->menu->object.handle : NULL;
}

/* GetSubMenu: the popup at a position of the menu, or NULL. */
HMENU WINAPI GetSubMenu(HMENU menu, int position)
{
    CompatMenu *found = CompatMenuOf(menu);

    if (found == NULL || position < 0 || (size_t)position >= found->items.size())
        return NULL;
    CompatMenu *popup = found->items[(size_t)position].popup;
    return popup != NULL ? (HMENU)popup->object.handle : NULL;
}

/* CheckMenuItem: by command number (searching the popups too) or by
 * position in this menu; the result is the previous state, or -1 when
 * there is no such item. */
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    CompatMenu *found = CompatMenuOf(menu);
    CompatMenuItem *target = NULL;

    if (found == NULL)
        return (DWORD)-1;
    if (flags & MF_BYPOSITION) {
        if (item < found->items.size())
            target = &found->items[item];
    } else {
        target = CompatFindCommand(found, item);
    }
    if (target == NULL)
        return (DWORD)-1;
    DWORD previous = target->state & MF_CHECKED;
    target->state = flags & MF_CHECKED;
    return previous;
}

/* Icons and cursors: a handle per name that the script (or the platform,
 * for the standard ones) has; NULL for any other. */
struct CompatIcon {
    CompatObject object;
    std::string name;
};

/* Never destroyed, like the handle table. */
static std::vector<CompatIcon *> &icons = *new std::vector<CompatIcon *>;

static HICON IconNamed(const char *name)
{
    for (CompatIcon *icon : icons)
        if (icon->name == name)
            return (HICON)icon->object.handle;
    CompatIcon *icon = new CompatIcon();
    CompatRegister(&icon->object, KIND_ICON);
    icon->object.stock = true;
    icon->name = name;
    icons.push_back(icon);
    return (HICON)icon->object.handle;
}

/* LoadIconA: the resource script's icons, and IDI_APPLICATION without a module. */
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name)
{
    if (instance == NULL)
        return name == IDI_APPLICATION ? IconNamed("#32512") : NULL;
    if ((uintptr_t)name < 0x10000)
        return NULL;
    const RcIcon *icon = RcFindIcon(name);
    return icon != NULL ? IconNamed(icon->name.c_str()) : NULL;
}

/* LoadCursorA: IDC_ARROW of the system only. */
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (instance != NULL || name != IDC_ARROW)
        return NULL;
    return (HCURSOR)IconNamed("cursor #32512");
}

} /* extern "C" */
