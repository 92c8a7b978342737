/* The GTK 3 backend: windows, the menu bar, input, the file drop, painting
 * and the wait for input of the message loop. */
#include <gtk/gtk.h>

#include <stdlib.h>

#include "gtkbackend.h"

int gtkModalDepth = 0;

#define ASKED 4

/* What the backend keeps for each window it shows. */
struct GtkWin {
    CompatWindow *window;
    GtkWidget *top;
    GtkWidget *menuBar;
    GtkWidget *area;
    /* The sizes last asked of GTK, newest first, so that its answers are
     * not taken for resizes by the person. */
    struct {
        int width, height;
    } asked[ASKED];
    /* The last button press, for the platform's double-click rule. */
    guint32 pressTime;
    guint pressButton;
    double pressX;
    double pressY;
    bool pressWasDouble;
    bool iconified;
    bool destroyed;
};

/* The program's first top-level window, which gets the files named at
 * start. */
static HWND startWindow;

static GtkWin *WinOf(CompatWindow *window)
{
    return window ? (GtkWin *)window->backendData : NULL;
}

GtkWidget *GtkTopLevelOf(HWND window)
{
    GtkWin *win = WinOf(CompatWindowOf(window));
    return win ? win->top : NULL;
}

/* ---- Texts ---- */

char *GtkMnemonicLabel(const char *text)
{
    /* "&S" marks the mnemonic and "&&" is a plain "&"; GTK writes the
     * mnemonic with "_", so a literal "_" is doubled. */
    GString *label = g_string_new(NULL);
    for (const char *p = text; *p; p++) {
        if (*p == '&') {
            if (p[1] == '&') {
                g_string_append_c(label, '&');
                p++;
            } else if (p[1] != '\0') {
                g_string_append_c(label, '_');
            }
        } else if (*p == '_') {
            g_string_append(label, "__");
        } else {
            g_string_append_c(label, *p);
        }
    }
    return g_string_free(label, FALSE);
}

/* GTK takes only UTF-8; a title holding a path in another encoding is
 * shown with its stray bytes replaced rather than not at all. */
static char *ValidText(const char *text)
{
    return g_utf8_make_valid(text ? text : "", -1);
}

/* ---- Geometry ---- */

/* The window's place as gtk_window_move takes it: with a window manager
 * the corner of its frame, without one the window's own corner. */
static void CurrentPlace(GtkWin *win, int *x, int *y, int *width, int *height)
{
    gtk_window_get_position(GTK_WINDOW(win->top), x, y);
    gtk_window_get_size(GTK_WINDOW(win->top), width, height);
}

static void AskGeometry(GtkWin *win)
{
    CompatWindow *w = win->window;
    int width = w->outer.right - w->outer.left;
    int height = w->outer.bottom - w->outer.top;
    /* GTK has no window without pixels; a minimised window is GTK's to
     * show as minimised. */
    if (w->minimized) {
        gtk_window_iconify(GTK_WINDOW(win->top));
        win->iconified = true;
        return;
    }
    if (win->iconified) {
        gtk_window_deiconify(GTK_WINDOW(win->top));
        win->iconified = false;
    }
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
    int x, y, nowWidth, nowHeight;
    CurrentPlace(win, &x, &y, &nowWidth, &nowHeight);
    if (x != w->outer.left || y != w->outer.top)
        gtk_window_move(GTK_WINDOW(win->top), w->outer.left, w->outer.top);
    if (width != nowWidth || height != nowHeight || !gtk_widget_get_realized(win->top)) {
        for (int i = ASKED - 1; i > 0; i--)
            win->asked[i] = win->asked[i - 1];
        win->asked[0].width = width;
        win->asked[0].height = height;
        gtk_window_resize(GTK_WINDOW(win->top), width, height);
    }
}

/* The display server reports the window's real size and place. When they
 * are not what the program set, the person or the window manager moved or
 * resized the window, and the program learns it as on the platform: new
 * rectangles, WM_SIZE, and with this class the whole client area to paint.
 * An answer to an older request of the program's own, overtaken by a newer
 * one, is no such change.
 *
 * The size is GTK's, as gtk_window_resize takes it, not the event's: where
 * GTK draws the title bar itself (always under a Wayland compositor that
 * does not draw it) the event's size holds that bar and the shadow around
 * the window, and taking it for the person's size made each answer ask for
 * a larger window, without end and without a frame ever drawn. */
static gboolean OnConfigure(GtkWidget *, GdkEventConfigure *, gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    CompatWindow *w = win->window;
    if (win->destroyed || !w || w->minimized)
        return FALSE;
    int x, y, width, height;
    CurrentPlace(win, &x, &y, &width, &height);
    if (win->asked[0].width == width && win->asked[0].height == height) {
        /* The newest request is answered; the server answers in order, so
         * no older answer can follow. */
        for (int i = 1; i < ASKED; i++)
            win->asked[i].width = win->asked[i].height = -1;
    } else {
        for (int i = 1; i < ASKED; i++)
            if (win->asked[i].width == width && win->asked[i].height == height)
                return FALSE;
    }
    bool moved = x != w->outer.left || y != w->outer.top;
    bool sized =
        width != w->outer.right - w->outer.left || height != w->outer.bottom - w->outer.top;
    if (!moved && !sized)
        return FALSE;
    UINT flags = SWP_NOZORDER | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    SetWindowPos(CompatHandleOf(w), NULL, x, y, width, height, flags);
    if (gtkModalDepth > 0)
        CompatPumpPaints();
    return FALSE;
}

/* ---- Painting ---- */

static gboolean OnDraw(GtkWidget *area, cairo_t *cr, gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    CompatWindow *w = win->window;
    int width = gtk_widget_get_allocated_width(area);
    int height = gtk_widget_get_allocated_height(area);
    bool shown =
        !win->destroyed && w && w->clientWidth >= 1 && w->clientHeight >= 1 && !w->pixels.empty();
    int surfaceWidth = shown ? w->clientWidth : 0, surfaceHeight = shown ? w->clientHeight : 0;

    /* Whatever the surface does not cover is black, the class brush's
     * colour, until the program's next paint covers it. Only that part is
     * filled, so each pixel is written once. */
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (surfaceWidth < width)
        cairo_rectangle(cr, surfaceWidth, 0, width - surfaceWidth, height);
    if (surfaceHeight < height)
        cairo_rectangle(cr, 0, surfaceHeight, surfaceWidth < width ? surfaceWidth : width,
                        height - surfaceHeight);
    cairo_fill(cr);
    if (!shown)
        return TRUE;
    /* The surface holds 0x00RRGGBB words, which is cairo's RGB24 layout;
     * it is wrapped, not copied, and only the part GTK asks to be redrawn
     * (the rectangle Present queued) goes out. */
    GdkRectangle clip;
    if (!gdk_cairo_get_clip_rectangle(cr, &clip))
        return TRUE;
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data((unsigned char *)w->pixels.data(), CAIRO_FORMAT_RGB24,
                                            w->clientWidth, w->clientHeight, w->clientWidth * 4);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_fill(cr);
    cairo_surface_destroy(surface);
    return TRUE;
}

static void Present(CompatWindow *window, const RECT *rect)
{
    GtkWin *win = WinOf(window);
    if (!win || win->destroyed || !win->area)
        return;
    if (rect)
        gtk_widget_queue_draw_area(win->area, rect->left, rect->top, rect->right - rect->left,
                                   rect->bottom - rect->top);
    else
        gtk_widget_queue_draw(win->area);
}

/* ---- Input ---- */

static HWND HandleOf(GtkWin *win)
{
    return CompatHandleOf(win->window);
}

/* Input reaches a window only while it is enabled, as on the platform: the
 * owner of a modal dialog takes none. */
static bool TakesInput(GtkWin *win)
{
    return !win->destroyed && win->window && win->window->enabled && gtkModalDepth == 0;
}

static WPARAM MouseKeys(guint state)
{
    WPARAM keys = 0;
    if (state & GDK_BUTTON1_MASK)
        keys |= 0x0001; /* MK_LBUTTON */
    if (state & GDK_BUTTON3_MASK)
        keys |= 0x0002; /* MK_RBUTTON */
    if (state & GDK_SHIFT_MASK)
        keys |= 0x0004; /* MK_SHIFT */
    if (state & GDK_CONTROL_MASK)
        keys |= 0x0008; /* MK_CONTROL */
    return keys;
}

static LPARAM PointParam(double x, double y)
{
    return (LPARAM)(((DWORD)(WORD)(int)y << 16) | (DWORD)(WORD)(int)x);
}

static gboolean OnButtonPress(GtkWidget *, GdkEventButton *event, gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    /* GDK reports a double click as a second press followed by an extra
     * GDK_2BUTTON_PRESS; the platform reports it as the second press
     * itself. So the platform's rule is applied to the plain presses and
     * GDK's extra events are dropped. */
    if (event->type != GDK_BUTTON_PRESS)
        return TRUE;
    if (!TakesInput(win))
        return TRUE;
    UINT down, dbl;
    WPARAM keys = MouseKeys(event->state);
    if (event->button == 1) {
        down = WM_LBUTTONDOWN;
        dbl = WM_LBUTTONDBLCLK;
        keys |= 0x0001;
    } else if (event->button == 3) {
        down = WM_RBUTTONDOWN;
        dbl = WM_RBUTTONDBLCLK;
        keys |= 0x0002;
    } else {
        return TRUE;
    }
    gint doubleTime = 400, doubleDistance = 5;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleTime,
                 "gtk-double-click-distance", &doubleDistance, NULL);
    bool isDouble = !win->pressWasDouble && win->pressButton == event->button &&
                    event->time - win->pressTime <= (guint32)doubleTime &&
                    abs((int)(event->x - win->pressX)) <= doubleDistance &&
                    abs((int)(event->y - win->pressY)) <= doubleDistance &&
                    (win->window->windowClass->wc.style & CS_DBLCLKS);
    win->pressTime = event->time;
    win->pressButton = event->button;
    win->pressX = event->x;
    win->pressY = event->y;
    win->pressWasDouble = isDouble;
    CompatPost(HandleOf(win), isDouble ? dbl : down, keys, PointParam(event->x, event->y),
               event->time);
    return TRUE;
}

static gboolean OnButtonRelease(GtkWidget *, GdkEventButton *event, gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    if (!TakesInput(win))
        return TRUE;
    UINT up;
    if (event->button == 1)
        up = WM_LBUTTONUP;
    else if (event->button == 3)
        up = WM_RBUTTONUP;
    else
        return TRUE;
    CompatPost(HandleOf(win), up, MouseKeys(event->state), PointParam(event->x, event->y),
               event->time);
    return TRUE;
}

/* The virtual-key code of a symbol, or 0 for a key the layer does not
 * name. */
static UINT CodeOf(guint keyval)
{
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return (UINT)(keyval - GDK_KEY_a + 0x41);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return (UINT)(keyval - GDK_KEY_A + 0x41);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return (UINT)(keyval - GDK_KEY_0 + 0x30);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return (UINT)(keyval - GDK_KEY_F1 + 0x70);
    switch (keyval) {
    case GDK_KEY_space:
        return 0x20;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return 0x0D;
    case GDK_KEY_Escape:
        return 0x1B;
    case GDK_KEY_Tab:
        return 0x09;
    case GDK_KEY_BackSpace:
        return 0x08;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return 0x10;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return 0x11;
    case GDK_KEY_Prior:
        return 0x21;
    case GDK_KEY_Next:
        return 0x22;
    case GDK_KEY_End:
        return 0x23;
    case GDK_KEY_Home:
        return 0x24;
    case GDK_KEY_Left:
        return 0x25;
    case GDK_KEY_Up:
        return 0x26;
    case GDK_KEY_Right:
        return 0x27;
    case GDK_KEY_Down:
        return 0x28;
    case GDK_KEY_Insert:
        return 0x2D;
    case GDK_KEY_Delete:
        return 0x2E;
    default:
        return 0;
    }
}

/* The virtual-key code of a key: the key's own symbol without Shift, Caps
 * Lock or any other modifier, so that S is 0x53 whatever they say. On a
 * layout without Latin letters the key is named by the first layout, as
 * the platform names the letter keys of such layouts. */
static UINT VirtualKey(GdkEventKey *event)
{
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    guint keyval = 0;
    UINT code = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, (GdkModifierType)0,
                                            event->group, &keyval, NULL, NULL, NULL))
        code = CodeOf(keyval);
    if (code == 0 && event->group != 0 &&
        gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, (GdkModifierType)0, 0,
                                            &keyval, NULL, NULL, NULL))
        code = CodeOf(keyval);
    if (code == 0)
        code = CodeOf(event->keyval);
    return code;
}

static LPARAM KeyParam(GdkEventKey *event, bool repeated, bool up)
{
    /* Repeat count 1, the key's scan code, the previous-state bit for a
     * repeat and the transition bits of a release. */
    DWORD param = 1 | ((DWORD)(event->hardware_keycode & 0xFF) << 16);
    if (repeated || up)
        param |= 1u << 30;
    if (up)
        param |= 1u << 31;
    return (LPARAM)param;
}

/* Keys held down, by hardware code, to tell a repeat from a new press. */
static bool keyHeld[256];

static gboolean OnKeyPress(GtkWidget *, GdkEventKey *event, gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    if (!TakesInput(win))
        return FALSE;
    if (event->state & GDK_MOD1_MASK) {
        /* Alt with a key belongs to the menu (its mnemonics); Alt+F4 closes
         * the window, as the platform's system menu does. */
        if (event->keyval == GDK_KEY_F4) {
            CompatPost(HandleOf(win), WM_CLOSE, 0, 0, event->time);
            return TRUE;
        }
        return FALSE;
    }
    if (event->keyval == GDK_KEY_F10)
        return FALSE; /* the menu bar's own key */
    UINT vk = VirtualKey(event);
    if (vk == 0)
        return FALSE;
    guint code = event->hardware_keycode & 0xFF;
    bool repeated = keyHeld[code];
    keyHeld[code] = true;
    CompatPost(HandleOf(win), WM_KEYDOWN, vk, KeyParam(event, repeated, false), event->time);
    return TRUE;
}

static gboolean OnKeyRelease(GtkWidget *, GdkEventKey *event, gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    keyHeld[event->hardware_keycode & 0xFF] = false;
    if (!TakesInput(win))
        return FALSE;
    if (event->state & GDK_MOD1_MASK)
        return FALSE;
    UINT vk = VirtualKey(event);
    if (vk == 0)
        return FALSE;
    CompatPost(HandleOf(win), WM_KEYUP, vk, KeyParam(event, false, true), event->time);
    return TRUE;
}

static gboolean OnDelete(GtkWidget *, GdkEvent *event, gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    /* The close box asks; the program's default handling destroys. */
    if (TakesInput(win))
        CompatPost(HandleOf(win), WM_CLOSE, 0, 0, gdk_event_get_time(event));
    return TRUE;
}

/* ---- Dropped files ---- */

/* Files come as text/uri-list, which is what file managers offer. */
static GtkTargetEntry uriTarget = {(gchar *)"text/uri-list", 0, 0};

/* Copy or link only: a move would let the source delete the files that
 * were only meant to be shown. */
static GdkDragAction DropAction(GdkDragContext *context)
{
    GdkDragAction offered = gdk_drag_context_get_actions(context);
    if (offered & GDK_ACTION_COPY)
        return GDK_ACTION_COPY;
    if (offered & GDK_ACTION_LINK)
        return GDK_ACTION_LINK;
    return (GdkDragAction)0;
}

static gboolean OnDragMotion(GtkWidget *widget, GdkDragContext *context, gint, gint, guint time,
                             gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    GdkDragAction action = (GdkDragAction)0;
    if (TakesInput(win) && win->window->acceptFiles &&
        gtk_drag_dest_find_target(widget, context, NULL) != GDK_NONE)
        action = DropAction(context);
    gdk_drag_status(context, action, time);
    return TRUE;
}

static gboolean OnDragDrop(GtkWidget *widget, GdkDragContext *context, gint, gint, guint time,
                           gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    GdkAtom target = gtk_drag_dest_find_target(widget, context, NULL);
    if (!TakesInput(win) || !win->window->acceptFiles || target == GDK_NONE ||
        DropAction(context) == 0) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

static void OnDragData(GtkWidget *, GdkDragContext *context, gint x, gint y, GtkSelectionData *data,
                       guint, guint time, gpointer user)
{
    GtkWin *win = (GtkWin *)user;
    gchar **uris = gtk_selection_data_get_uris(data);
    std::vector<std::string> paths;
    for (int i = 0; uris && uris[i]; i++) {
        /* Only local files have a path the program can open. */
        gchar *path = g_filename_from_uri(uris[i], NULL, NULL);
        if (path)
            paths.push_back(path);
        g_free(path);
    }
    g_strfreev(uris);
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty() || !TakesInput(win))
        return;
    std::vector<const char *> items;
    for (const std::string &path : paths)
        items.push_back(path.c_str());
    /* The drop point in client coordinates: below the menu bar. */
    POINT point = {x, y - (win->menuBar ? gtk_widget_get_allocated_height(win->menuBar) : 0)};
    HDROP drop = CompatNewDrop(items.data(), (int)items.size(), point);
    if (drop)
        CompatPost(HandleOf(win), WM_DROPFILES, (WPARAM)drop, 0, time);
}

/* ---- Files named at start ---- */

/* The platform's shell starts a program with the files to open on its
 * command line; this program takes files only as drops, so they come as
 * the drop a file manager would make. */
static std::vector<std::string> startFiles;

void GtkBackendOpenAtStart(const char *const *paths, int count)
{
    for (int i = 0; i < count; i++)
        startFiles.push_back(paths[i]);
}

/* 1 when the drop was posted. A window that never takes drops never gets
 * the files, as it would get none from a file manager. */
static int DropStartFiles(void)
{
    if (startFiles.empty())
        return 0;
    CompatWindow *window = CompatWindowOf(startWindow);
    if (window == NULL || !window->acceptFiles)
        return 0;
    std::vector<const char *> items;
    for (const std::string &path : startFiles)
        items.push_back(path.c_str());
    POINT point = {0, 0};
    HDROP drop = CompatNewDrop(items.data(), (int)items.size(), point);
    startFiles.clear();
    if (!drop)
        return 0;
    CompatPost(startWindow, WM_DROPFILES, (WPARAM)drop, 0, (DWORD)(g_get_monotonic_time() / 1000));
    return 1;
}

/* ---- The menu bar ---- */

/* A menu bar that breaks onto more lines when the window is narrower than
 * its titles, as the platform's does: a title goes to a new line when it
 * would reach past the right edge and is not the first of its line, and
 * each line is as high as its highest title. Its height for a width is
 * what the window's frame holds at that width (WindowFrame), so that a
 * window fitted to a narrow picture keeps every title within reach. */
struct WrapBar {
    GtkMenuBar parent;
};
struct WrapBarClass {
    GtkMenuBarClass parentClass;
};
G_DEFINE_TYPE(WrapBar, wrap_bar, GTK_TYPE_MENU_BAR)

/* The lines of the titles at a width; the height of all lines. With a
 * place (left, top) it allocates them there too. */
static int WrapLayout(GtkWidget *bar, int width, int left0 = -1, int top0 = -1)
{
    bool allocate = left0 >= 0;
    GList *children = gtk_container_get_children(GTK_CONTAINER(bar));
    int x = 0, y = 0, lineHeight = 0;
    GList *lineStart = children;
    for (GList *c = children;; c = c->next) {
        GtkWidget *item = c ? (GtkWidget *)c->data : NULL;
        if (item && !gtk_widget_get_visible(item))
            continue;
        int itemWidth = 0, itemHeight = 0, minimum = 0;
        if (item) {
            gtk_widget_get_preferred_width(item, &minimum, &itemWidth);
            gtk_widget_get_preferred_height_for_width(item, itemWidth, &minimum, &itemHeight);
        }
        /* The line ends before this title, or with the last one. */
        if (!item || (x > 0 && x + itemWidth > width)) {
            if (allocate) {
                int left = left0;
                for (GList *d = lineStart; d != c; d = d->next) {
                    GtkWidget *placed = (GtkWidget *)d->data;
                    if (!gtk_widget_get_visible(placed))
                        continue;
                    int placedWidth = 0;
                    gtk_widget_get_preferred_width(placed, &minimum, &placedWidth);
                    GtkAllocation box = {left, top0 + y, placedWidth, lineHeight};
                    gtk_widget_size_allocate(placed, &box);
                    left += placedWidth;
                }
            }
            y += lineHeight;
            if (!item)
                break;
            x = 0;
            lineHeight = 0;
            lineStart = c;
        }
        x += itemWidth;
        if (itemHeight > lineHeight)
            lineHeight = itemHeight;
    }
    g_list_free(children);
    return y;
}

static GtkSizeRequestMode WrapBarRequestMode(GtkWidget *)
{
    return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

/* All on one line at its natural width. It may be narrower than a title,
 * which is then cut off at the window's edge but still within reach, so
 * that the window can take the width of a picture narrower than that. */
static void WrapBarWidth(GtkWidget *bar, int *minimum, int *natural)
{
    GTK_WIDGET_CLASS(wrap_bar_parent_class)->get_preferred_width(bar, minimum, natural);
    *minimum = 1;
}

static void WrapBarHeightForWidth(GtkWidget *bar, int width, int *minimum, int *natural)
{
    *minimum = *natural = WrapLayout(bar, width);
}

static void WrapBarHeight(GtkWidget *bar, int *minimum, int *natural)
{
    int least = 0, width = 0;
    WrapBarWidth(bar, &least, &width);
    WrapBarHeightForWidth(bar, width, minimum, natural);
}

static void WrapBarAllocate(GtkWidget *bar, GtkAllocation *allocation)
{
    /* GTK's bar lays its titles out on one line, at least as wide as they
     * are (narrower, they would be given less than they need); then the bar
     * takes its own size and the titles their lines. */
    GtkAllocation line = *allocation;
    int least = 0, natural = 0;
    GTK_WIDGET_CLASS(wrap_bar_parent_class)->get_preferred_width(bar, &least, &natural);
    if (line.width < natural)
        line.width = natural;
    GTK_WIDGET_CLASS(wrap_bar_parent_class)->size_allocate(bar, &line);
    gtk_widget_set_allocation(bar, allocation);
    bool own = gtk_widget_get_has_window(bar);
    if (own && gtk_widget_get_realized(bar))
        gdk_window_move_resize(gtk_widget_get_window(bar), allocation->x, allocation->y,
                               allocation->width, allocation->height);
    WrapLayout(bar, allocation->width, own ? 0 : allocation->x, own ? 0 : allocation->y);
    gtk_widget_set_clip(bar, allocation);
}

static void wrap_bar_class_init(WrapBarClass *type)
{
    GtkWidgetClass *widget = GTK_WIDGET_CLASS(type);
    widget->get_request_mode = WrapBarRequestMode;
    widget->get_preferred_width = WrapBarWidth;
    widget->get_preferred_height = WrapBarHeight;
    widget->get_preferred_height_for_width = WrapBarHeightForWidth;
    widget->size_allocate = WrapBarAllocate;
}

static void wrap_bar_init(WrapBar *) {}

static GtkWidget *WrapBarNew(void)
{
    return (GtkWidget *)g_object_new(wrap_bar_get_type(), NULL);
}

struct MenuLink {
    GtkWin *win;
    UINT id;
};

static void FreeLink(gpointer data, GClosure *)
{
    g_free(data);
}

static void PostCommand(GtkWin *win, UINT id)
{
    if (!TakesInput(win))
        return;
    CompatPost(HandleOf(win), WM_COMMAND, id, 0, gtk_get_current_event_time());
}

/* Set while the backend itself sets a mark: GTK sets a mark by activating
 * the item, and that is no command of the person's. */
static bool settingMark;

static void SetMark(GtkCheckMenuItem *item, bool checked)
{
    if ((gtk_check_menu_item_get_active(item) != FALSE) == checked)
        return;
    settingMark = true;
    gtk_check_menu_item_set_active(item, checked);
    settingMark = false;
}

static bool ModelChecked(GtkWin *win, UINT id)
{
    CompatMenuItem *model = win->window ? CompatFindCommand(win->window->menu, id) : NULL;
    return model && (model->state & MF_CHECKED);
}

static void OnItemActivate(GtkMenuItem *item, gpointer data)
{
    MenuLink *link = (MenuLink *)data;
    if (settingMark)
        return;
    /* The mark is the program's: GTK's own toggle is undone, and the
     * program sets the mark with CheckMenuItem when it wants one. */
    if (GTK_IS_CHECK_MENU_ITEM(item))
        SetMark(GTK_CHECK_MENU_ITEM(item), ModelChecked(link->win, link->id));
    PostCommand(link->win, link->id);
}

/* A click on a command item on the bar: GTK takes a quick click on a bar
 * item for the opening of its menu and waits for a second one; the
 * platform sends the command when the button comes up on the item. */
static gboolean OnBarItemPress(GtkWidget *, GdkEventButton *event, gpointer)
{
    return event->button == 1;
}

static gboolean OnBarItemRelease(GtkWidget *item, GdkEventButton *event, gpointer data)
{
    MenuLink *link = (MenuLink *)data;
    if (event->button != 1)
        return FALSE;
    GtkAllocation size;
    gtk_widget_get_allocation(item, &size);
    GtkWidget *bar = gtk_widget_get_parent(item);
    if (GTK_IS_MENU_SHELL(bar))
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
    if (event->x >= 0 && event->y >= 0 && event->x < size.width && event->y < size.height)
        PostCommand(link->win, link->id);
    return TRUE;
}

/* The marks are read from the program's menu each time a popup opens. */
static void SyncMarks(GtkWidget *menu, gpointer data)
{
    GtkWin *win = (GtkWin *)data;
    GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *c = children; c; c = c->next) {
        if (!GTK_IS_CHECK_MENU_ITEM(c->data))
            continue;
        UINT id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(c->data), "compat-id"));
        SetMark(GTK_CHECK_MENU_ITEM(c->data), ModelChecked(win, id));
    }
    g_list_free(children);
}

static GtkWidget *BuildMenu(GtkWin *win, CompatMenu *menu, bool bar)
{
    GtkWidget *shell = bar ? WrapBarNew() : gtk_menu_new();
    for (const CompatMenuItem &item : menu->items) {
        GtkWidget *widget;
        if (item.separator) {
            widget = gtk_separator_menu_item_new();
        } else {
            char *label = GtkMnemonicLabel(item.text.c_str());
            char *valid = ValidText(label);
            g_free(label);
            if (item.popup || bar)
                widget = gtk_menu_item_new_with_mnemonic(valid);
            else
                widget = gtk_check_menu_item_new_with_mnemonic(valid);
            g_free(valid);
            if (item.popup) {
                GtkWidget *sub = BuildMenu(win, item.popup, false);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
            } else {
                MenuLink *link = g_new0(MenuLink, 1);
                link->win = win;
                link->id = item.id;
                g_object_set_data(G_OBJECT(widget), "compat-id", GUINT_TO_POINTER(item.id));
                g_signal_connect_data(widget, "activate", G_CALLBACK(OnItemActivate), link,
                                      FreeLink, (GConnectFlags)G_CONNECT_AFTER);
                /* A bar item's mnemonic needs nothing more: GTK answers it by
                 * closing the bar and activating the item, which sends the
                 * command above; a second sender would run it twice. */
                if (bar) {
                    g_signal_connect(widget, "button-press-event", G_CALLBACK(OnBarItemPress),
                                     link);
                    g_signal_connect(widget, "button-release-event", G_CALLBACK(OnBarItemRelease),
                                     link);
                }
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    }
    if (!bar) {
        g_signal_connect(shell, "show", G_CALLBACK(SyncMarks), win);
        SyncMarks(shell, win);
    }
    return shell;
}

static int NaturalHeight(GtkWidget *widget)
{
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(widget, &minimum, &natural);
    return natural;
}

/* The height of one line of the bar of the newest window that has one;
 * until such a window exists, that of a bar made like it (see Frame). */
static int menuBarHeight = -1;

/* ---- Windows ---- */

static void FreeWin(gpointer data)
{
    delete (GtkWin *)data;
}

static void CreateWin(CompatWindow *window)
{
    if (window->dialog)
        return; /* dialogs are built when they run */
    GtkWin *win = new GtkWin();
    win->window = window;
    window->backendData = win;
    if (startWindow == NULL)
        startWindow = CompatHandleOf(window);

    win->top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    /* The record lives as long as the GTK window, whose handlers use it. */
    g_object_set_data_full(G_OBJECT(win->top), "compat-win", win, FreeWin);
    char *title = ValidText(window->title.c_str());
    gtk_window_set_title(GTK_WINDOW(win->top), title);
    g_free(title);
    gtk_window_set_resizable(GTK_WINDOW(win->top), (window->style & WS_THICKFRAME) != 0);
    /* The program's position is meant: window managers place windows of
     * their own accord unless the position is marked as asked for. */
    GdkGeometry none = {};
    gtk_window_set_geometry_hints(GTK_WINDOW(win->top), NULL, &none, GDK_HINT_USER_POS);

    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(win->top), column);
    if (window->menu) {
        win->menuBar = BuildMenu(win, window->menu, true);
        gtk_widget_show_all(win->menuBar);
        gtk_box_pack_start(GTK_BOX(column), win->menuBar, FALSE, FALSE, 0);
        menuBarHeight = NaturalHeight(win->menuBar);
    }
    win->area = gtk_drawing_area_new();
    gtk_widget_set_size_request(win->area, 0, 0);
    gtk_widget_set_hexpand(win->area, TRUE);
    gtk_widget_set_vexpand(win->area, TRUE);
    gtk_widget_add_events(win->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    gtk_box_pack_start(GTK_BOX(column), win->area, TRUE, TRUE, 0);
    gtk_widget_set_can_focus(win->top, TRUE);

    g_signal_connect(win->area, "draw", G_CALLBACK(OnDraw), win);
    g_signal_connect(win->area, "button-press-event", G_CALLBACK(OnButtonPress), win);
    g_signal_connect(win->area, "button-release-event", G_CALLBACK(OnButtonRelease), win);
    g_signal_connect(win->top, "key-press-event", G_CALLBACK(OnKeyPress), win);
    g_signal_connect(win->top, "key-release-event", G_CALLBACK(OnKeyRelease), win);
    g_signal_connect(win->top, "delete-event", G_CALLBACK(OnDelete), win);
    g_signal_connect(win->top, "configure-event", G_CALLBACK(OnConfigure), win);

    gtk_drag_dest_set(win->top, (GtkDestDefaults)0, &uriTarget, 1,
                      (GdkDragAction)(GDK_ACTION_COPY | GDK_ACTION_LINK));
    g_signal_connect(win->top, "drag-motion", G_CALLBACK(OnDragMotion), win);
    g_signal_connect(win->top, "drag-drop", G_CALLBACK(OnDragDrop), win);
    g_signal_connect(win->top, "drag-data-received", G_CALLBACK(OnDragData), win);

    gtk_widget_show_all(column);
    AskGeometry(win);
}

static void ShowWin(CompatWindow *window, bool visible)
{
    GtkWin *win = WinOf(window);
    if (!win)
        return;
    if (visible)
        gtk_window_present(GTK_WINDOW(win->top));
    else
        gtk_widget_hide(win->top);
}

static void DestroyWin(CompatWindow *window)
{
    GtkWin *win = WinOf(window);
    if (!win)
        return;
    win->destroyed = true;
    win->window = NULL;
    window->backendData = NULL;
    gtk_widget_destroy(win->top);
}

static void MoveWin(CompatWindow *window)
{
    GtkWin *win = WinOf(window);
    if (win)
        AskGeometry(win);
}

static void SetTitle(CompatWindow *window, const char *text)
{
    GtkWin *win = WinOf(window);
    if (!win)
        return;
    char *title = ValidText(text);
    gtk_window_set_title(GTK_WINDOW(win->top), title);
    g_free(title);
}

/* The frame of the model above: the menu bar's height on top, for
 * AdjustWindowRect one line of it, as on the platform. */
static void Frame(DWORD style, BOOL menu, RECT *frame)
{
    (void)style;
    frame->left = frame->right = frame->bottom = 0;
    frame->top = 0;
    if (!menu)
        return;
    if (menuBarHeight < 0) {
        /* Japanese texts may be drawn in a taller fallback font than Latin
         * ones, so the sample holds both. */
        GtkWidget *bar = WrapBarNew();
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_mnemonic("_File"));
        gtk_menu_shell_append(GTK_MENU_SHELL(bar),
                              gtk_menu_item_new_with_mnemonic("\xe3\x82\xbb(_S)"));
        gtk_widget_show_all(bar);
        g_object_ref_sink(bar);
        menuBarHeight = NaturalHeight(bar);
        g_object_unref(bar);
    }
    frame->top = menuBarHeight;
}

/* The frame of a window as it stands: its menu bar on as many lines as its
 * width needs. */
static void WindowFrame(const CompatWindow *window, RECT *frame)
{
    Frame(window->style, window->menu != NULL, frame);
    GtkWin *win = (GtkWin *)window->backendData;
    if (!win || !win->menuBar || window->dialog)
        return;
    frame->top = WrapLayout(win->menuBar, window->outer.right - window->outer.left);
}

/* ---- The wait for input ---- */

static int WaitInput(void)
{
    if (DropStartFiles())
        return 1;
    gtk_main_iteration_do(TRUE);
    return 1;
}

void GtkModalIteration(void)
{
    gtk_main_iteration_do(TRUE);
    CompatPumpPaints();
}

/* A person sees what the program shows here; nothing is kept for tests. */
static const CompatBackend gtkBackend = {
    CreateWin,    ShowWin,       DestroyWin,    MoveWin, SetTitle,    Present, WaitInput,
    GtkRunDialog, GtkMessageBox, GtkChooseFile, Frame,   NULL,        NULL,    NULL,
    NULL,         NULL,          NULL,          NULL,    WindowFrame,
};

/* Every popup item can carry a mark, so each is a check item; the platform
 * draws nothing where an item has no mark, and neither does this. The
 * controls of a dialog template get the template's size exactly, which the
 * theme's paddings would otherwise exceed. */
static const char menuStyle[] =
    "menu menuitem check:not(:checked) { -gtk-icon-source: none; border-color: transparent;"
    " background-color: transparent; background-image: none; box-shadow: none; }"
    " .compat-control { padding-top: 0; padding-bottom: 0; min-height: 0; }";

/* gtkicon.cpp, made at build time from res/oru-load.ico */
extern const unsigned char gtkIconBytes[];
extern const unsigned long gtkIconSize;

/* The program has one icon, its class icon; it goes on every window. */
static void SetIcon(void)
{
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, gtkIconBytes, gtkIconSize, NULL) &&
        gdk_pixbuf_loader_close(loader, NULL)) {
        GdkPixbuf *icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon)
            gtk_window_set_default_icon(icon);
    } else {
        gdk_pixbuf_loader_close(loader, NULL);
    }
    g_object_unref(loader);
}

int GtkBackendStart(int *argc, char ***argv)
{
    if (!gtk_init_check(argc, argv))
        return 0;
    GtkCssProvider *css = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(css, menuStyle, -1, NULL))
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    SetIcon();
    compatBackend = &gtkBackend;
    return 1;
}
