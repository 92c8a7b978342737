/* USER: window classes, windows, the message queue, painting, window
 * rectangles, titles and message boxes.
 *
 * Frame model. A window's client area lies inside its outer rectangle,
 * inset on each side by its border (4 pixels for a sizing frame, 3 for a
 * dialog frame, which WS_CAPTION implies, 1 for a thin border), and at the
 * top also by the caption (18 pixels with WS_CAPTION) and the menu bar
 * (19 pixels when the window has a menu). AdjustWindowRect uses the same
 * model, so a window of another style than the one asked for gets another
 * client size, as on the platform.
 *
 * The update region of a window is kept as its bounding rectangle. */
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <deque>

#include "internal.h"

/* Never destroyed: windows still open when the process exits stay
 * reachable, so the leak checker at exit does not count them. */
static std::vector<CompatClass *> &classes = *new std::vector<CompatClass *>;
static std::vector<CompatWindow *> &windows = *new std::vector<CompatWindow *>;
static std::deque<MSG> queue;
static bool quitPosted;
static int quitCode;
static DWORD messageTime;
static int pumping;

CompatWindow *CompatWindowOf(HWND window)
{
    return (CompatWindow *)CompatLookup(window, KIND_WINDOW);
}

HWND CompatHandleOf(CompatWindow *window)
{
    return window != NULL ? (HWND)window->object.handle : NULL;
}

const std::vector<CompatWindow *> &CompatWindows(void)
{
    return windows;
}

void CompatAddWindow(CompatWindow *window)
{
    windows.push_back(window);
}

void CompatFrame(DWORD style, BOOL menu, RECT *frame)
{
    int border = 0;

    if (compatBackend->frame != NULL) {
        compatBackend->frame(style, menu, frame);
        return;
    }

    if (style & WS_THICKFRAME)
        border = 4;
    else if (style & WS_DLGFRAME)
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    frame->left = border;
    frame->right = border;
    frame->bottom = border;
    frame->top = border + ((style & WS_CAPTION) == WS_CAPTION ? 18 : 0) + (menu ? 19 : 0);
}

static void FrameOf(const CompatWindow *window, RECT *frame)
{
    if (compatBackend->windowFrame != NULL) {
        compatBackend->windowFrame(window, frame);
        return;
    }
    CompatFrame(window->style, window->menu != NULL, frame);
}

void CompatClientScreenRect(const CompatWindow *window, RECT *rect)
{
    RECT frame;

    FrameOf(window, &frame);
    rect->left = window->outer.left + frame.left;
    rect->top = window->outer.top + frame.top;
    rect->right = rect->left + window->clientWidth;
    rect->bottom = rect->top + window->clientHeight;
}

/* Sets the outer rectangle and brings the client surface to the new client
 * size, keeping what lies in both. Returns whether the client size changed. */
static bool Place(CompatWindow *window, const RECT *outer)
{
    RECT frame;

    window->outer = *outer;
    FrameOf(window, &frame);
    long width = (long)outer->right - outer->left - frame.left - frame.right;
    long height = (long)outer->bottom - outer->top - frame.top - frame.bottom;
    int newWidth = width > 0 && !window->minimized ? (int)width : 0;
    int newHeight = height > 0 && !window->minimized ? (int)height : 0;
    if (newWidth == window->clientWidth && newHeight == window->clientHeight &&
        window->pixels.size() == (size_t)newWidth * newHeight)
        return false;
    std::vector<DWORD> pixels((size_t)newWidth * newHeight, 0);
    for (int y = 0; y < newHeight && y < window->clientHeight; y++)
        for (int x = 0; x < newWidth && x < window->clientWidth; x++)
            pixels[(size_t)y * newWidth + x] = window->pixels[(size_t)y * window->clientWidth + x];
    int oldWidth = window->clientWidth, oldHeight = window->clientHeight;
    window->pixels.swap(pixels);
    window->clientWidth = newWidth;
    window->clientHeight = newHeight;
    /* A class that redraws on size changes repaints the whole client area;
     * otherwise only what the change uncovered needs painting. */
    UINT classStyle = window->windowClass != NULL ? window->windowClass->wc.style : 0;
    bool whole = ((classStyle & CS_HREDRAW) && newWidth != oldWidth) ||
                 ((classStyle & CS_VREDRAW) && newHeight != oldHeight);
    if (whole) {
        CompatInvalidate(window, NULL, true);
    } else {
        if (newWidth > oldWidth) {
            RECT strip = {oldWidth, 0, newWidth, newHeight};
            CompatInvalidate(window, &strip, true);
        }
        if (newHeight > oldHeight) {
            RECT strip = {0, oldHeight, newWidth, newHeight};
            CompatInvalidate(window, &strip, true);
        }
    }
    return true;
}

void CompatInvalidate(CompatWindow *window, const RECT *rect, bool erase)
{
    RECT area = {0, 0, window->clientWidth, window->clientHeight};

    if (!window->visible)
        return;
    if (rect != NULL) {
        area.left = rect->left > 0 ? rect->left : 0;
        area.top = rect->top > 0 ? rect->top : 0;
        area.right = rect->right < window->clientWidth ? rect->right : window->clientWidth;
        area.bottom = rect->bottom < window->clientHeight ? rect->bottom : window->clientHeight;
    }
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    if (!window->invalid) {
        window->update = area;
    } else {
        window->update.left = area.left < window->update.left ? area.left : window->update.left;
        window->update.top = area.top < window->update.top ? area.top : window->update.top;
        window->update.right =
            area.right > window->update.right ? area.right : window->update.right;
        window->update.bottom =
            area.bottom > window->update.bottom ? area.bottom : window->update.bottom;
    }
    window->invalid = true;
    window->erase = window->erase || erase;
}

LRESULT CompatSend(CompatWindow *window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND handle = CompatHandleOf(window);

    if (compatBackend->messageSent != NULL)
        compatBackend->messageSent(handle, message, wParam, lParam);
    if (window->dialog != NULL) {
        INT_PTR handled = window->dialog->proc != NULL
                              ? window->dialog->proc(handle, message, wParam, lParam)
                              : 0;
        if (handled || CompatWindowOf(handle) == NULL)
            return handled;
        /* What the platform's dialog manager does when the procedure leaves
         * a message alone: the close box becomes the Cancel command. */
        if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)
            return CompatSend(window, WM_CLOSE, 0, 0);
        if (message == WM_CLOSE)
            return CompatSend(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        if (message == WM_PAINT || message == WM_SETTEXT)
            return DefWindowProcA(handle, message, wParam, lParam);
        return 0;
    }
    return window->proc(handle, message, wParam, lParam);
}

void CompatPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time)
{
    MSG msg;

    memset(&msg, 0, sizeof(msg));
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = time != 0 ? time : messageTime;
    if (time > messageTime)
        messageTime = time;
    queue.push_back(msg);
}

/* A window procedure that never validates its paint request would get
 * WM_PAINT forever; after this many in a row the layer validates it. */
#define UNVALIDATED_PAINT_LIMIT 100

static void PaintGuard(CompatWindow *window)
{
    if (!window->invalid) {
        window->unvalidatedPaints = 0;
        return;
    }
    if (++window->unvalidatedPaints >= UNVALIDATED_PAINT_LIMIT) {
        CompatComplain("window \"%s\" never validates its paint requests", window->title.c_str());
        window->invalid = false;
        window->erase = false;
        window->unvalidatedPaints = 0;
    }
}

static CompatWindow *DuePaint(HWND filter)
{
    for (CompatWindow *window : windows)
        if (window->visible && window->invalid && !window->destroying &&
            (filter == NULL || CompatHandleOf(window) == filter))
            return window;
    return NULL;
}

void CompatPumpPaints(void)
{
    if (pumping)
        return;
    pumping++;
    for (int i = 0; i < 10000; i++) {
        CompatWindow *window = DuePaint(NULL);
        if (window == NULL)
            break;
        CompatSend(window, WM_PAINT, 0, 0);
        if (CompatWindowOf(CompatHandleOf(window)) != NULL)
            PaintGuard(window);
    }
    pumping--;
}

static void FreeWindow(CompatWindow *window)
{
    for (size_t i = 0; i < windows.size(); i++)
        if (windows[i] == window) {
            windows.erase(windows.begin() + (long)i);
            break;
        }
    if (window->menu != NULL)
        CompatDestroyMenu(window->menu);
    delete window->dialog;
    CompatUnregister(&window->object);
    delete window;
}

/* Device contexts that still point at a window when it goes. */
static void ReleaseWindowDCs(CompatObject *object, void *context)
{
    if (object->kind == KIND_DC && ((CompatDC *)object)->window == context) {
        CompatComplain("a device context of a destroyed window was never given back");
        CompatDeleteWindowDC((CompatDC *)object);
    }
}

void CompatResetWindows(void)
{
    while (!windows.empty()) {
        CompatWindow *window = windows.back();
        CompatEachObject(ReleaseWindowDCs, window);
        FreeWindow(window);
    }
    for (CompatClass *c : classes)
        delete c;
    classes.clear();
    queue.clear();
    quitPosted = false;
    quitCode = 0;
    messageTime = 0;
    pumping = 0;
}

static CompatClass *FindClass(LPCSTR name)
{
    if ((uintptr_t)name < 0x10000) {
        size_t index = (uintptr_t)name - 0xC000;
        return index < classes.size() ? classes[index] : NULL;
    }
    for (CompatClass *c : classes)
        if (strcasecmp(c->name.c_str(), name) == 0)
            return c;
    return NULL;
}

/* Dispatches what is queued and the paints that are due, as the program's
 * loop would, until it would have to wait; the quit message stays. */
int CompatRunPending(void)
{
    int count = 0;

    for (;;) {
        if (!queue.empty() && queue.front().message != WM_QUIT) {
            MSG msg = queue.front();
            queue.pop_front();
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            count++;
            continue;
        }
        CompatWindow *window = DuePaint(NULL);
        if (window == NULL || count > 100000)
            return count;
        MSG msg;
        memset(&msg, 0, sizeof(msg));
        msg.hwnd = CompatHandleOf(window);
        msg.message = WM_PAINT;
        DispatchMessageA(&msg);
        count++;
    }
}

extern "C" {

/* RegisterClassA: a second class of the same name fails, as on the platform. */
ATOM WINAPI RegisterClassA(const WNDCLASSA *wc)
{
    if (wc == NULL || wc->lpfnWndProc == NULL || wc->lpszClassName == NULL ||
        (uintptr_t)wc->lpszClassName < 0x10000 || FindClass(wc->lpszClassName) != NULL)
        return 0;
    CompatClass *c = new CompatClass();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    c->menuIsName = wc->lpszMenuName != NULL && (uintptr_t)wc->lpszMenuName >= 0x10000;
    if (c->menuIsName)
        c->menuName = wc->lpszMenuName;
    else if (wc->lpszMenuName != NULL)
        CompatComplain("menus are looked up by name only");
    c->wc.lpszClassName = NULL;
    c->wc.lpszMenuName = NULL;
    classes.push_back(c);
    return (ATOM)(0xC000 + classes.size() - 1);
}

/* CreateWindowExA: top-level windows only. The class menu is loaded when no
 * menu is passed. WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE are sent
 * before the call returns. */
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param)
{
    CompatClass *windowClass = className != NULL ? FindClass(className) : NULL;

    if (windowClass == NULL)
        return NULL;
    if (style & WS_CHILD) {
        CompatComplain("child windows are not part of this layer");
        return NULL;
    }
    CompatWindow *window = new CompatWindow();
    CompatRegister(&window->object, KIND_WINDOW);
    window->windowClass = windowClass;
    window->proc = windowClass->wc.lpfnWndProc;
    window->title = title != NULL ? title : "";
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->owner = parent;
    window->enabled = true;
    if (menu != NULL) {
        window->menu = CompatMenuOf(menu);
    } else if (windowClass->menuIsName) {
        window->menu = CompatLoadMenu(windowClass->menuName.c_str());
        if (window->menu == NULL)
            CompatComplain("no menu \"%s\" in the resources", windowClass->menuName.c_str());
    }
    if (x == CW_USEDEFAULT) {
        x = 26;
        y = 26;
    }
    if (width == CW_USEDEFAULT) {
        width = 800;
        height = 600;
    }
    RECT outer = {x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
    Place(window, &outer);
    windows.push_back(window);
    if (compatBackend->createWindow != NULL)
        compatBackend->createWindow(window);

    HWND handle = CompatHandleOf(window);
    CREATESTRUCTA create;
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = window->menu != NULL ? (HMENU)window->menu->object.handle : NULL;
    create.hwndParent = parent;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = (LONG)style;
    create.lpszName = title;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    if (!CompatSend(window, WM_NCCREATE, 0, (LPARAM)&create)) {
        if (CompatWindowOf(handle) != NULL) {
            CompatSend(window, WM_NCDESTROY, 0, 0);
            FreeWindow(window);
        }
        return NULL;
    }
    if (CompatWindowOf(handle) == NULL || CompatSend(window, WM_CREATE, 0, (LPARAM)&create) == -1) {
        DestroyWindow(handle);
        return NULL;
    }
    if (CompatWindowOf(handle) == NULL)
        return NULL;
    RECT client;
    CompatClientScreenRect(window, &client);
    CompatSend(window, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(window->clientWidth, window->clientHeight));
    CompatSend(window, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    if ((style & WS_VISIBLE) && CompatWindowOf(handle) != NULL)
        ShowWindow(handle, SW_SHOW);
    return CompatWindowOf(handle) != NULL ? handle : NULL;
}

/* DestroyWindow: owned windows first, then WM_DESTROY and WM_NCDESTROY. */
BOOL WINAPI DestroyWindow(HWND handle)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (window == NULL)
        return FALSE;
    if (window->destroying)
        return TRUE;
    window->destroying = true;
    /* Owned windows go first, as on the platform. */
    for (size_t i = windows.size(); i-- > 0;)
        if (i < windows.size() && windows[i]->owner == handle)
            DestroyWindow(CompatHandleOf(windows[i]));
    if (window->visible) {
        window->visible = false;
        if (compatBackend->showWindow != NULL)
            compatBackend->showWindow(window, false);
    }
    CompatSend(window, WM_DESTROY, 0, 0);
    CompatSend(window, WM_NCDESTROY, 0, 0);
    for (size_t i = queue.size(); i-- > 0;)
        if (queue[i].hwnd == handle)
            queue.erase(queue.begin() + (long)i);
    CompatEachObject(ReleaseWindowDCs, window);
    if (compatBackend->destroyWindow != NULL)
        compatBackend->destroyWindow(window);
    FreeWindow(window);
    return TRUE;
}

/* ShowWindow: the result is whether the window was visible before. A
 * minimised window has no client area and keeps its place for SW_RESTORE,
 * at the far-off position the platform parks it at. */
BOOL WINAPI ShowWindow(HWND handle, int show)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (window == NULL)
        return FALSE;
    BOOL wasVisible = window->visible;
    if (show == SW_HIDE) {
        if (window->visible) {
            window->visible = false;
            window->invalid = false;
            CompatSend(window, WM_SHOWWINDOW, FALSE, 0);
            if (compatBackend->showWindow != NULL)
                compatBackend->showWindow(window, false);
        }
        return wasVisible;
    }
    bool minimize = show == SW_MINIMIZE || show == SW_SHOWMINIMIZED;
    if (minimize != window->minimized) {
        RECT outer;
        if (minimize) {
            window->restore = window->outer;
            window->minimized = true;
            outer = {-32000, -32000, -32000 + 160, -32000 + 28};
        } else {
            window->minimized = false;
            outer = window->restore;
        }
        Place(window, &outer);
        if (compatBackend->moveWindow != NULL)
            compatBackend->moveWindow(window);
        CompatSend(window, WM_SIZE, minimize ? SIZE_MINIMIZED : SIZE_RESTORED,
                   MAKELPARAM(window->clientWidth, window->clientHeight));
        if (CompatWindowOf(handle) == NULL)
            return wasVisible;
    }
    if (!window->visible) {
        window->visible = true;
        CompatSend(window, WM_SHOWWINDOW, TRUE, 0);
        if (CompatWindowOf(handle) == NULL)
            return wasVisible;
        CompatInvalidate(window, NULL, true);
        if (compatBackend->showWindow != NULL)
            compatBackend->showWindow(window, true);
    }
    return wasVisible;
}

/* UpdateWindow: WM_PAINT at once when a visible window has a request. */
BOOL WINAPI UpdateWindow(HWND handle)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (window == NULL)
        return FALSE;
    if (window->visible && window->invalid) {
        CompatSend(window, WM_PAINT, 0, 0);
        if (CompatWindowOf(handle) != NULL)
            PaintGuard(window);
    }
    return TRUE;
}

/* InvalidateRect: adds to the paint request, of every window for NULL. */
BOOL WINAPI InvalidateRect(HWND handle, const RECT *rect, BOOL erase)
{
    if (handle == NULL) {
        for (CompatWindow *window : windows)
            CompatInvalidate(window, NULL, erase != FALSE);
        return TRUE;
    }
    CompatWindow *window = CompatWindowOf(handle);
    if (window == NULL)
        return FALSE;
    CompatInvalidate(window, rect, erase != FALSE);
    return TRUE;
}

/* DefWindowProcA: closing destroys, painting validates and erasing uses
 * the class brush; everything else gives 0. */
LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (window == NULL)
        return 0;
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            CompatSend(window, WM_CLOSE, 0, 0);
        else if ((wParam & 0xFFF0) == SC_MINIMIZE)
            ShowWindow(handle, SW_MINIMIZE);
        else if ((wParam & 0xFFF0) == SC_RESTORE)
            ShowWindow(handle, SW_RESTORE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(handle, &paint);
        EndPaint(handle, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = window->windowClass != NULL ? window->windowClass->wc.hbrBackground : NULL;
        CompatDC *dc = (CompatDC *)CompatLookup((HDC)wParam, KIND_DC);
        if (brush == NULL || dc == NULL)
            return 0;
        CompatBrush *b = (CompatBrush *)CompatLookup(brush, KIND_BRUSH);
        DWORD rgb;
        if (b != NULL)
            rgb = ((b->color & 0xFF) << 16) | (b->color & 0xFF00) | ((b->color >> 16) & 0xFF);
        else if ((uintptr_t)brush <= 31)
            rgb = 0xFFFFFF; /* a system colour index: the window colour */
        else
            return 0;
        RECT all = {0, 0, window->clientWidth, window->clientHeight};
        CompatFill(dc, &all, rgb);
        return 1;
    }
    case WM_SETTEXT:
        window->title = lParam != 0 ? (const char *)lParam : "";
        if (compatBackend->setTitle != NULL)
            compatBackend->setTitle(window, window->title.c_str());
        return TRUE;
    default:
        return 0;
    }
}

/* GetMessageA: posted messages first, then the quit message, then paint
 * requests; when nothing is left the backend waits for the person. */
BOOL WINAPI GetMessageA(LPMSG msg, HWND handle, UINT first, UINT last)
{
    for (;;) {
        for (size_t i = 0; i < queue.size(); i++) {
            const MSG &m = queue[i];
            if (handle != NULL && m.hwnd != handle)
                continue;
            if ((first != 0 || last != 0) && (m.message < first || m.message > last))
                continue;
            *msg = m;
            queue.erase(queue.begin() + (long)i);
            return msg->message != WM_QUIT;
        }
        if (quitPosted) {
            quitPosted = false;
            memset(msg, 0, sizeof(*msg));
            msg->message = WM_QUIT;
            msg->wParam = (WPARAM)quitCode;
            msg->time = messageTime;
            return FALSE;
        }
        if (first == 0 && last == 0 ? true : (WM_PAINT >= first && WM_PAINT <= last)) {
            CompatWindow *window = DuePaint(handle);
            if (window != NULL) {
                memset(msg, 0, sizeof(*msg));
                msg->hwnd = CompatHandleOf(window);
                msg->message = WM_PAINT;
                msg->time = messageTime;
                return TRUE;
            }
        }
        if (compatBackend->waitInput == NULL || !compatBackend->waitInput()) {
            CompatComplain(
                "the program waits for a message that will never come; it is told to quit");
            memset(msg, 0, sizeof(*msg));
            msg->message = WM_QUIT;
            return FALSE;
        }
    }
}

/* TranslateMessage: a key-down of a character key puts its WM_CHAR next. */
BOOL WINAPI TranslateMessage(const MSG *msg)
{
    if (msg == NULL || msg->message != WM_KEYDOWN)
        return FALSE;
    WPARAM vk = msg->wParam;
    char c;
    if (vk >= 'A' && vk <= 'Z')
        c = (char)(vk - 'A' + 'a');
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE)
        c = (char)vk;
    else
        return FALSE;
    MSG character = *msg;
    character.message = WM_CHAR;
    character.wParam = (WPARAM)(unsigned char)c;
    queue.push_front(character);
    return TRUE;
}

/* DispatchMessageA: sends the message to its window's procedure. */
LRESULT WINAPI DispatchMessageA(const MSG *msg)
{
    CompatWindow *window = msg != NULL ? CompatWindowOf(msg->hwnd) : NULL;

    if (window == NULL)
        return 0;
    LRESULT result = CompatSend(window, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT && CompatWindowOf(msg->hwnd) != NULL)
        PaintGuard(window);
    return result;
}

/* PostQuitMessage: GetMessageA gives WM_QUIT once the queue is empty. */
void WINAPI PostQuitMessage(int exitCode)
{
    quitPosted = true;
    quitCode = exitCode;
}

/* PostMessageA: queues the message, for a window or the thread (NULL). */
BOOL WINAPI PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (handle != NULL && CompatWindowOf(handle) == NULL)
        return FALSE;
    CompatPost(handle, message, wParam, lParam, 0);
    return TRUE;
}

/* SendMessageA: the window procedure's answer, at once. */
LRESULT WINAPI SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    CompatWindow *window = CompatWindowOf(handle);

    return window != NULL ? CompatSend(window, message, wParam, lParam) : 0;
}

/* SetWindowTextA: WM_SETTEXT, then the backend shows the title. */
BOOL WINAPI SetWindowTextA(HWND handle, LPCSTR text)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (window == NULL)
        return FALSE;
    if (text == NULL)
        text = "";
    CompatSend(window, WM_SETTEXT, 0, (LPARAM)text);
    if (compatBackend->titleSet != NULL && CompatWindowOf(handle) != NULL)
        compatBackend->titleSet(handle, window->title.c_str());
    return TRUE;
}

/* GetWindowTextA: the title cut to size - 1 bytes; its length. */
int WINAPI GetWindowTextA(HWND handle, LPSTR text, int size)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (text == NULL || size <= 0)
        return 0;
    if (window == NULL) {
        text[0] = 0;
        return 0;
    }
    size_t length =
        window->title.size() < (size_t)size - 1 ? window->title.size() : (size_t)size - 1;
    memcpy(text, window->title.data(), length);
    text[length] = 0;
    return (int)length;
}

/* GetDC: a window's DC; a screen DC (of no window) only serves as a model
 * for memory DCs. */
HDC WINAPI GetDC(HWND handle)
{
    RECT all = {0, 0, 0x7FFFFFFF, 0x7FFFFFFF};

    if (handle == NULL)
        return (HDC)CompatNewWindowDC(NULL, false, &all)->object.handle;
    CompatWindow *window = CompatWindowOf(handle);
    if (window == NULL)
        return NULL;
    return (HDC)CompatNewWindowDC(window, false, &all)->object.handle;
}

/* ReleaseDC: frees a DC of GetDC, of the window it was got for. */
int WINAPI ReleaseDC(HWND handle, HDC dc)
{
    CompatDC *found = (CompatDC *)CompatLookup(dc, KIND_DC);

    if (found == NULL || found->paint || found->bitmap != NULL ||
        found->window != CompatWindowOf(handle) || (handle != NULL && found->window == NULL))
        return 0;
    CompatDeleteWindowDC(found);
    return 1;
}

/* BeginPaint: a DC clipped to the update region; the background is erased
 * through WM_ERASEBKGND when the request asked for it. */
HDC WINAPI BeginPaint(HWND handle, LPPAINTSTRUCT paint)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (window == NULL || paint == NULL)
        return NULL;
    RECT area = {0, 0, 0, 0};
    if (window->invalid)
        area = window->update;
    CompatDC *dc = CompatNewWindowDC(window, true, &area);
    HDC hdc = (HDC)dc->object.handle;
    memset(paint, 0, sizeof(*paint));
    paint->hdc = hdc;
    paint->rcPaint = area;
    bool erase = window->invalid && window->erase;
    window->invalid = false;
    window->erase = false;
    if (erase)
        paint->fErase = CompatSend(window, WM_ERASEBKGND, (WPARAM)hdc, 0) == 0;
    return hdc;
}

/* EndPaint: frees BeginPaint's DC. */
BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT *paint)
{
    CompatDC *dc = paint != NULL ? (CompatDC *)CompatLookup(paint->hdc, KIND_DC) : NULL;

    if (dc == NULL || !dc->paint || dc->window != CompatWindowOf(handle))
        return FALSE;
    CompatDeleteWindowDC(dc);
    return TRUE;
}

/* FillRect: a brush's colour into the DC, clipped. */
int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush)
{
    CompatDC *target = (CompatDC *)CompatLookup(dc, KIND_DC);
    CompatBrush *b = (CompatBrush *)CompatLookup(brush, KIND_BRUSH);

    if (target == NULL || b == NULL || rect == NULL)
        return 0;
    DWORD rgb = ((b->color & 0xFF) << 16) | (b->color & 0xFF00) | ((b->color >> 16) & 0xFF);
    return CompatFill(target, rect, rgb);
}

/* GetClientRect: the client area's size, from 0, 0. */
BOOL WINAPI GetClientRect(HWND handle, LPRECT rect)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (window == NULL || rect == NULL)
        return FALSE;
    rect->left = 0;
    rect->top = 0;
    rect->right = window->clientWidth;
    rect->bottom = window->clientHeight;
    return TRUE;
}

/* GetWindowRect: the outer rectangle on the screen. */
BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect)
{
    CompatWindow *window = CompatWindowOf(handle);

    if (window == NULL || rect == NULL)
        return FALSE;
    *rect = window->outer;
    return TRUE;
}

/* AdjustWindowRect: the client rectangle grown by the style's frame and menu bar. */
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu)
{
    RECT frame;

    if (rect == NULL)
        return FALSE;
    CompatFrame(style, menu, &frame);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

/* SetWindowPos: WM_MOVE and WM_SIZE are sent before it returns; a size
 * change queues the paint request that the class style asks for. */
BOOL WINAPI SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height,
                         UINT flags)
{
    CompatWindow *window = CompatWindowOf(handle);

    (void)insertAfter;
    if (window == NULL)
        return FALSE;
    RECT outer = window->outer;
    if (!(flags & SWP_NOMOVE)) {
        outer.right += x - outer.left;
        outer.bottom += y - outer.top;
        outer.left = x;
        outer.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        outer.right = outer.left + (width > 0 ? width : 0);
        outer.bottom = outer.top + (height > 0 ? height : 0);
    }
    bool moved = outer.left != window->outer.left || outer.top != window->outer.top;
    bool sized = Place(window, &outer);
    if (compatBackend->moveWindow != NULL)
        compatBackend->moveWindow(window);
    if (moved) {
        RECT client;
        CompatClientScreenRect(window, &client);
        CompatSend(window, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    }
    if (sized && CompatWindowOf(handle) != NULL)
        CompatSend(window, WM_SIZE, SIZE_RESTORED,
                   MAKELPARAM(window->clientWidth, window->clientHeight));
    return TRUE;
}

/* MessageBoxA: shown by the backend; paint requests of other windows are
 * served meanwhile, as a modal loop does. */
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    if (text == NULL)
        text = "";
    if (caption == NULL)
        caption = "Error";
    if (compatBackend->boxShown != NULL)
        compatBackend->boxShown(owner, text, caption, type);
    CompatPumpPaints();
    return compatBackend->messageBox(owner, text, caption, type);
}

} /* extern "C" */
