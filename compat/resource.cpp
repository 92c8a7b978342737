/* The resource script parser (see resources.h). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <map>

#include "internal.h"
#include "resources.h"

/* rcdata.cpp, generated from res/oru-load.rc and res/resource.h */
extern const unsigned char compatScriptText[];
extern const unsigned char compatScriptHeader[];

namespace {

/* Names that <windows.h> gives a script. */
/* clang-format off */
const struct {
    const char *name;
    long value;
} platformNames[] = {
    {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", (long)WS_POPUP}, {"WS_CHILD", WS_CHILD},
    {"WS_VISIBLE", WS_VISIBLE},       {"WS_CAPTION", WS_CAPTION},   {"WS_BORDER", WS_BORDER},
    {"WS_DLGFRAME", WS_DLGFRAME},     {"WS_SYSMENU", WS_SYSMENU},   {"WS_THICKFRAME", WS_THICKFRAME},
    {"WS_GROUP", WS_GROUP},           {"WS_TABSTOP", WS_TABSTOP},   {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
    {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX}, {"DS_MODALFRAME", DS_MODALFRAME},
    {"BS_PUSHBUTTON", 0},             {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
    {"IDOK", IDOK},                   {"IDCANCEL", IDCANCEL},
};
/* clang-format on */

enum TokenKind { TOKEN_END, TOKEN_NAME, TOKEN_NUMBER, TOKEN_STRING, TOKEN_PUNCT };

struct Token {
    TokenKind kind;
    std::string text; /* name, string contents or punctuation */
    long number;
    int line;
};

struct Parser {
    std::vector<Token> tokens;
    size_t at;
    std::map<std::string, long> defines;
    WORD language;
    std::string error;
    RcScript *script;
};

bool Fail(Parser *p, int line, const char *what, const std::string &detail = "")
{
    if (p->error.empty()) {
        char text[256];
        snprintf(text, sizeof(text), "line %d: %s%s", line, what, detail.c_str());
        p->error = text;
    }
    return false;
}

bool ParseNumber(const char *text, long *value)
{
    char *end;
    long v = strtol(text, &end, 0);
    if (end == text)
        return false;
    if (*end == 'L' || *end == 'l')
        end++;
    while (*end == ' ' || *end == '\t' || *end == '\r')
        end++;
    if (*end != 0)
        return false;
    *value = v;
    return true;
}

/* The #define lines of an included header; everything else in it (guards,
 * comments) is left alone. */
void ReadDefines(Parser *p, const char *text)
{
    const char *line = text;
    while (*line != 0) {
        const char *end = strchr(line, '\n');
        std::string one = end != NULL ? std::string(line, (size_t)(end - line)) : std::string(line);
        char name[128], value[128];
        long number;
        if (sscanf(one.c_str(), " #define %127s %127[^\n]", name, value) == 2 &&
            ParseNumber(value, &number))
            p->defines[name] = number;
        line = end != NULL ? end + 1 : line + one.size();
    }
}

bool Directive(Parser *p, const std::string &line, int number, RcInclude include)
{
    char word[64], argument[256];
    if (sscanf(line.c_str(), " #%63s %255[^\n]", word, argument) < 1)
        return Fail(p, number, "a directive without a name");
    if (strcmp(word, "include") == 0) {
        std::string name = argument;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
            name.pop_back();
        if (name.size() > 2 && name[0] == '<' && name.back() == '>')
            return true; /* the platform's header: its names are known here */
        if (name.size() < 3 || name[0] != '"' || name.back() != '"')
            return Fail(p, number, "a bad #include: ", name);
        name = name.substr(1, name.size() - 2);
        const char *text = include != NULL ? include(name.c_str()) : NULL;
        if (text == NULL)
            return Fail(p, number, "no such header: ", name);
        ReadDefines(p, text);
        return true;
    }
    if (strcmp(word, "pragma") == 0) {
        if (strstr(argument, "code_page(65001)") == NULL)
            return Fail(p, number, "only code page 65001 is read: ", argument);
        return true;
    }
    if (strcmp(word, "define") == 0) {
        char name[128], value[128];
        long v;
        if (sscanf(argument, "%127s %127[^\n]", name, value) != 2 || !ParseNumber(value, &v))
            return Fail(p, number, "a #define without a number: ", argument);
        p->defines[name] = v;
        return true;
    }
    return Fail(p, number, "unsupported directive #", word);
}

bool Tokenize(Parser *p, const char *text, RcInclude include)
{
    const char *s = text;
    int line = 1;
    bool lineStart = true;

    while (*s != 0) {
        if (*s == '\n') {
            line++;
            lineStart = true;
            s++;
            continue;
        }
        if (*s == ' ' || *s == '\t' || *s == '\r') {
            s++;
            continue;
        }
        if (lineStart && *s == '#') {
            const char *end = strchr(s, '\n');
            std::string directive =
                end != NULL ? std::string(s, (size_t)(end - s)) : std::string(s);
            if (!Directive(p, directive, line, include))
                return false;
            s += directive.size();
            continue;
        }
        lineStart = false;
        if (s[0] == '/' && s[1] == '/') {
            while (*s != 0 && *s != '\n')
                s++;
            continue;
        }
        if (s[0] == '/' && s[1] == '*') {
            const char *end = strstr(s + 2, "*/");
            if (end == NULL)
                return Fail(p, line, "an unclosed comment");
            for (; s < end; s++)
                line += *s == '\n';
            s = end + 2;
            continue;
        }
        Token token;
        token.line = line;
        token.number = 0;
        if (*s == '"') {
            token.kind = TOKEN_STRING;
            s++;
            for (;;) {
                if (*s == 0 || *s == '\n')
                    return Fail(p, line, "an unclosed string");
                if (s[0] == '"' && s[1] == '"') {
                    token.text += '"';
                    s += 2;
                } else if (*s == '"') {
                    s++;
                    break;
                } else if (s[0] == '\\' && (s[1] == '\\' || s[1] == '"')) {
                    token.text += s[1];
                    s += 2;
                } else if (s[0] == '\\' && s[1] == 't') {
                    token.text += '\t';
                    s += 2;
                } else {
                    token.text += *s++;
                }
            }
        } else if (*s >= '0' && *s <= '9') {
            token.kind = TOKEN_NUMBER;
            char *end;
            token.number = strtol(s, &end, 0);
            s = end;
            if (*s == 'L' || *s == 'l')
                s++;
        } else if ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z') || *s == '_') {
            token.kind = TOKEN_NAME;
            while ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z') ||
                   (*s >= '0' && *s <= '9') || *s == '_')
                token.text += *s++;
        } else if (strchr(",|(){}", *s) != NULL) {
            token.kind = TOKEN_PUNCT;
            token.text = std::string(1, *s++);
        } else {
            return Fail(p, line, "an unexpected character: ", std::string(1, *s));
        }
        p->tokens.push_back(token);
    }
    Token end;
    end.kind = TOKEN_END;
    end.number = 0;
    end.line = line;
    p->tokens.push_back(end);
    return true;
}

const Token &Peek(Parser *p)
{
    return p->tokens[p->at];
}

const Token &Next(Parser *p)
{
    const Token &token = p->tokens[p->at];
    if (token.kind != TOKEN_END)
        p->at++;
    return token;
}

bool IsWord(const Token &token, const char *word)
{
    return token.kind == TOKEN_NAME && strcmp(token.text.c_str(), word) == 0;
}

bool IsPunct(const Token &token, const char *punct)
{
    return token.kind == TOKEN_PUNCT && token.text == punct;
}

bool Expect(Parser *p, const char *punct)
{
    const Token &token = Next(p);
    if (!IsPunct(token, punct))
        return Fail(p, token.line, "expected ", std::string("'") + punct + "'");
    return true;
}

bool Value(Parser *p, long *value);

bool Term(Parser *p, long *value)
{
    const Token &token = Next(p);
    if (token.kind == TOKEN_NUMBER) {
        *value = token.number;
        return true;
    }
    if (IsPunct(token, "(")) {
        return Value(p, value) && Expect(p, ")");
    }
    if (token.kind == TOKEN_NAME) {
        auto found = p->defines.find(token.text);
        if (found != p->defines.end()) {
            *value = found->second;
            return true;
        }
        for (const auto &known : platformNames)
            if (token.text == known.name) {
                *value = known.value;
                return true;
            }
        return Fail(p, token.line, "an unknown name: ", token.text);
    }
    return Fail(p, token.line, "expected a number");
}

/* A number, a known name, or several of them joined with '|'. */
bool Value(Parser *p, long *value)
{
    if (!Term(p, value))
        return false;
    while (IsPunct(Peek(p), "|")) {
        Next(p);
        long more;
        if (!Term(p, &more))
            return false;
        *value |= more;
    }
    return true;
}

bool String(Parser *p, std::string *text)
{
    const Token &token = Next(p);
    if (token.kind != TOKEN_STRING)
        return Fail(p, token.line, "expected a string");
    *text = token.text;
    return true;
}

bool Begin(Parser *p)
{
    const Token &token = Next(p);
    if (!IsWord(token, "BEGIN") && !IsPunct(token, "{"))
        return Fail(p, token.line, "expected BEGIN");
    return true;
}

bool AtEnd(Parser *p)
{
    const Token &token = Peek(p);
    if (IsWord(token, "END") || IsPunct(token, "}")) {
        Next(p);
        return true;
    }
    return false;
}

bool MenuItems(Parser *p, std::vector<RcMenuItem> *items)
{
    if (!Begin(p))
        return false;
    while (!AtEnd(p)) {
        const Token &token = Next(p);
        RcMenuItem item;
        item.id = 0;
        item.separator = false;
        item.popup = false;
        if (IsWord(token, "MENUITEM")) {
            if (IsWord(Peek(p), "SEPARATOR")) {
                Next(p);
                item.separator = true;
            } else {
                long id;
                if (!String(p, &item.text) || !Expect(p, ",") || !Value(p, &id))
                    return false;
                item.id = (UINT)id;
            }
        } else if (IsWord(token, "POPUP")) {
            item.popup = true;
            if (!String(p, &item.text) || !MenuItems(p, &item.items))
                return false;
        } else {
            return Fail(p, token.line, "expected MENUITEM, POPUP or END");
        }
        if (IsPunct(Peek(p), ","))
            return Fail(p, Peek(p).line, "menu item options are not read");
        items->push_back(item);
    }
    return true;
}

bool Controls(Parser *p, RcDialog *dialog)
{
    if (!Begin(p))
        return false;
    while (!AtEnd(p)) {
        const Token &token = Next(p);
        RcControl control;
        bool isDefault = IsWord(token, "DEFPUSHBUTTON");
        if (!isDefault && !IsWord(token, "PUSHBUTTON"))
            return Fail(p, token.line, "expected DEFPUSHBUTTON, PUSHBUTTON or END");
        control.kind = token.text;
        long id, x, y, width, height;
        if (!String(p, &control.text) || !Expect(p, ",") || !Value(p, &id) || !Expect(p, ",") ||
            !Value(p, &x) || !Expect(p, ",") || !Value(p, &y) || !Expect(p, ",") ||
            !Value(p, &width) || !Expect(p, ",") || !Value(p, &height))
            return false;
        /* A button is always a visible child; without a style it also takes
         * a tab stop. */
        DWORD kindStyle = isDefault ? BS_DEFPUSHBUTTON : 0;
        control.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | kindStyle;
        if (IsPunct(Peek(p), ",")) {
            Next(p);
            long style;
            if (!Value(p, &style))
                return false;
            control.style = (DWORD)style | WS_CHILD | WS_VISIBLE | kindStyle;
        }
        control.id = (int)id;
        control.x = (int)x;
        control.y = (int)y;
        control.width = (int)width;
        control.height = (int)height;
        dialog->controls.push_back(control);
    }
    return true;
}

bool Dialog(Parser *p, const std::string &name)
{
    RcDialog dialog;
    long x, y, width, height;
    if (!Value(p, &x) || !Expect(p, ",") || !Value(p, &y) || !Expect(p, ",") || !Value(p, &width) ||
        !Expect(p, ",") || !Value(p, &height))
        return false;
    dialog.name = name;
    dialog.language = p->language;
    dialog.x = (int)x;
    dialog.y = (int)y;
    dialog.width = (int)width;
    dialog.height = (int)height;
    dialog.style = (DWORD)(WS_POPUP | WS_BORDER | WS_SYSMENU);
    for (;;) {
        const Token &token = Peek(p);
        if (IsWord(token, "STYLE")) {
            Next(p);
            long style;
            if (!Value(p, &style))
                return false;
            dialog.style = (DWORD)style;
        } else if (IsWord(token, "CAPTION")) {
            Next(p);
            if (!String(p, &dialog.caption))
                return false;
        } else {
            break;
        }
    }
    /* A caption brings its title bar with it. */
    if (!dialog.caption.empty())
        dialog.style |= WS_CAPTION;
    if (!Controls(p, &dialog))
        return false;
    p->script->dialogs.push_back(dialog);
    return true;
}

bool Statement(Parser *p)
{
    const Token &first = Next(p);
    if (IsWord(first, "LANGUAGE")) {
        long primary, sub;
        if (!Value(p, &primary) || !Expect(p, ",") || !Value(p, &sub))
            return false;
        p->language = (WORD)((sub << 10) | primary);
        return true;
    }
    if (first.kind != TOKEN_NAME)
        return Fail(p, first.line, "expected a resource name");
    const Token &type = Next(p);
    if (IsWord(type, "MENU")) {
        RcMenu menu;
        menu.name = first.text;
        menu.language = p->language;
        if (!MenuItems(p, &menu.items))
            return false;
        p->script->menus.push_back(menu);
        return true;
    }
    if (IsWord(type, "DIALOG"))
        return Dialog(p, first.text);
    if (IsWord(type, "ICON")) {
        RcIcon icon;
        icon.name = first.text;
        icon.language = p->language;
        if (!String(p, &icon.file))
            return false;
        p->script->icons.push_back(icon);
        return true;
    }
    return Fail(p, type.line, "unsupported resource type: ", type.text);
}

const char *OwnInclude(const char *name)
{
    return strcmp(name, "resource.h") == 0 ? (const char *)compatScriptHeader : NULL;
}

} // namespace

int RcParse(const char *text, RcInclude include, RcScript *script, std::string *error)
{
    Parser p;
    p.at = 0;
    p.language = 0;
    p.script = script;
    *script = RcScript();
    bool ok = Tokenize(&p, text, include);
    while (ok && Peek(&p).kind != TOKEN_END)
        ok = Statement(&p);
    if (!ok) {
        *script = RcScript();
        if (error != NULL)
            *error = p.error;
        return 0;
    }
    return 1;
}

const RcScript *RcResources(void)
{
    static RcScript script;
    static bool parsed;

    if (!parsed) {
        std::string error;
        parsed = true;
        if (!RcParse((const char *)compatScriptText, OwnInclude, &script, &error))
            CompatComplain("res/oru-load.rc: %s", error.c_str());
    }
    return &script;
}

const RcMenu *RcFindMenu(const char *name)
{
    for (const RcMenu &menu : RcResources()->menus)
        if (strcasecmp(menu.name.c_str(), name) == 0)
            return &menu;
    return NULL;
}

const RcDialog *RcFindDialog(const char *name)
{
    for (const RcDialog &dialog : RcResources()->dialogs)
        if (strcasecmp(dialog.name.c_str(), name) == 0)
            return &dialog;
    return NULL;
}

const RcIcon *RcFindIcon(const char *name)
{
    for (const RcIcon &icon : RcResources()->icons)
        if (strcasecmp(icon.name.c_str(), name) == 0)
            return &icon;
    return NULL;
}
