/* The program's resource script (res/oru-load.rc), built into the layer at
 * build time and parsed when first needed: the menus, dialog templates and
 * icons it holds, with texts in UTF-8 as the script has them.
 *
 * The parser reads only what such a script uses: LANGUAGE; MENU with POPUP,
 * MENUITEM and MENUITEM SEPARATOR; DIALOG with STYLE, CAPTION and
 * DEFPUSHBUTTON or PUSHBUTTON controls; ICON; #include of the resource
 * header (its #define lines) and of <windows.h> (whose style and identifier
 * names it knows itself); #pragma code_page(65001). Anything else is an
 * error. */
#ifndef COMPAT_RESOURCES_H
#define COMPAT_RESOURCES_H

#include <windows.h>

#include <string>
#include <vector>

struct RcMenuItem {
    std::string text;
    UINT id; /* 0 for separators and popups */
    bool separator;
    bool popup;
    std::vector<RcMenuItem> items; /* of a popup */
};

struct RcMenu {
    std::string name;
    WORD language;
    std::vector<RcMenuItem> items;
};

struct RcControl {
    std::string kind; /* the statement: DEFPUSHBUTTON, PUSHBUTTON */
    std::string text;
    int id;
    int x, y, width, height; /* dialog units */
    DWORD style;
};

struct RcDialog {
    std::string name;
    WORD language;
    int x, y, width, height; /* dialog units */
    DWORD style;
    std::string caption;
    std::vector<RcControl> controls;
};

struct RcIcon {
    std::string name;
    WORD language;
    std::string file;
};

struct RcScript {
    std::vector<RcMenu> menus;
    std::vector<RcDialog> dialogs;
    std::vector<RcIcon> icons;
};

/* Text of a header named in #include "...", or NULL when there is none. */
typedef const char *(*RcInclude)(const char *name);

/* Parses a script. 1 on success; 0 with "line N: what" in error. */
int RcParse(const char *text, RcInclude include, RcScript *script, std::string *error);

/* The program's own script, parsed once; empty (with a complaint) if it
 * does not parse. */
const RcScript *RcResources(void);

/* Looked up by name, ignoring case, as the platform does. */
const RcMenu *RcFindMenu(const char *name);
const RcDialog *RcFindDialog(const char *name);
const RcIcon *RcFindIcon(const char *name);

#endif
