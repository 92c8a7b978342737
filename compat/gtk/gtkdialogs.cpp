/* The GTK 3 backend's modal calls: message boxes, the open and save
 * dialogs and the dialog boxes of the resource script. Each runs its own
 * loop over GTK's, during which the program's windows take no input but
 * keep painting. */
#include <gtk/gtk.h>

#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtkbackend.h"

/* GTK's own translations of the usual button texts. */
static const char *GtkText(const char *text)
{
    return g_dgettext("gtk30", text);
}

struct Modal {
    bool done;
    int response;
};

static void OnResponse(GtkDialog *, gint response, gpointer data)
{
    Modal *modal = (Modal *)data;
    modal->done = true;
    modal->response = response;
}

/* GTK's dialogs answer Escape and the close box with a response and then
 * destroy themselves unless told otherwise; the caller destroys them. */
static gboolean KeepOnDelete(GtkWidget *, GdkEvent *, gpointer)
{
    return TRUE;
}

/* Shows a GTK dialog and runs until it answers; the answer is GTK's
 * response number. */
static int RunModal(GtkWidget *dialog)
{
    Modal modal = {false, GTK_RESPONSE_NONE};
    gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &modal);
    gulong keep = g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOnDelete), NULL);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    gtkModalDepth++;
    while (!modal.done)
        GtkModalIteration();
    gtkModalDepth--;
    g_signal_handler_disconnect(dialog, handler);
    g_signal_handler_disconnect(dialog, keep);
    gtk_widget_hide(dialog);
    return modal.response;
}

static GtkWindow *ParentOf(HWND owner)
{
    GtkWidget *top = owner ? GtkTopLevelOf(owner) : NULL;
    return top ? GTK_WINDOW(top) : NULL;
}

/* ---- Message boxes ---- */

int GtkMessageBox(HWND owner, const char *text, const char *caption, UINT type)
{
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    const char *icon = NULL;
    switch (type & 0xF0) {
    case MB_ICONERROR:
        kind = GTK_MESSAGE_ERROR;
        icon = "dialog-error";
        break;
    case MB_ICONQUESTION:
        kind = GTK_MESSAGE_QUESTION;
        icon = "dialog-question";
        break;
    case MB_ICONWARNING:
        kind = GTK_MESSAGE_WARNING;
        icon = "dialog-warning";
        break;
    case 0x40: /* MB_ICONINFORMATION */
        kind = GTK_MESSAGE_INFO;
        icon = "dialog-information";
        break;
    default:
        break;
    }
    char *body = g_utf8_make_valid(text ? text : "", -1);
    /* The platform's caption when none is given. */
    char *title = g_utf8_make_valid(caption ? caption : "Error", -1);
    GtkWidget *box = gtk_message_dialog_new(ParentOf(owner), GTK_DIALOG_DESTROY_WITH_PARENT, kind,
                                            GTK_BUTTONS_NONE, "%s", body);
    gtk_window_set_title(GTK_WINDOW(box), title);
    if (icon) {
        /* GTK stopped drawing the kind's icon by itself; the platform's
         * boxes show it, so it is set here. */
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
        gtk_widget_show(image);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    g_free(body);
    g_free(title);

    /* The answer to Escape and the close box: Cancel where there is one;
     * a box with OK only answers OK; a Yes/No box has no such answer. */
    int escape;
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        gtk_dialog_add_button(GTK_DIALOG(box), GtkText("_Cancel"), IDCANCEL);
        gtk_dialog_add_button(GTK_DIALOG(box), GtkText("_OK"), IDOK);
        gtk_dialog_set_default_response(GTK_DIALOG(box), IDOK);
        escape = IDCANCEL;
        break;
    case MB_YESNO:
        gtk_dialog_add_button(GTK_DIALOG(box), GtkText("_No"), IDNO);
        gtk_dialog_add_button(GTK_DIALOG(box), GtkText("_Yes"), IDYES);
        gtk_dialog_set_default_response(GTK_DIALOG(box), IDYES);
        escape = 0;
        break;
    default:
        gtk_dialog_add_button(GTK_DIALOG(box), GtkText("_OK"), IDOK);
        gtk_dialog_set_default_response(GTK_DIALOG(box), IDOK);
        escape = IDOK;
        break;
    }
    int answer;
    for (;;) {
        answer = RunModal(box);
        if (answer > 0)
            break;
        if (escape) {
            answer = escape;
            break;
        }
    }
    gtk_widget_destroy(box);
    return answer;
}

/* ---- The open and save dialogs ---- */

static bool Exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

static bool IsFolder(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* The platform matches patterns without regard to case, so "*.BIN" is
 * given to GTK as "*.[bB][iI][nN]". */
static std::string CaselessPattern(const std::string &pattern)
{
    std::string out;
    for (char c : pattern) {
        if (g_ascii_isalpha(c)) {
            out += '[';
            out += g_ascii_tolower(c);
            out += g_ascii_toupper(c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

GtkFileFilter *GtkFilterFrom(const char *name, const char *patterns)
{
    GtkFileFilter *filter = gtk_file_filter_new();
    char *valid = g_utf8_make_valid(name, -1);
    gtk_file_filter_set_name(filter, valid);
    g_free(valid);
    gchar **parts = g_strsplit(patterns, ";", -1);
    for (int i = 0; parts[i]; i++) {
        std::string pattern = parts[i];
        /* "*.*" matches every name on the platform, those without a dot
         * too. */
        if (pattern == "*.*" || pattern == "*")
            gtk_file_filter_add_pattern(filter, "*");
        else if (!pattern.empty())
            gtk_file_filter_add_pattern(filter, CaselessPattern(pattern).c_str());
    }
    g_strfreev(parts);
    return filter;
}

/* lpstrFilter: pairs of a description and patterns separated by ";", each
 * text ending with a NUL, an empty text ending the list. */
static int AddFilters(GtkFileChooser *chooser, const char *filter,
                      std::vector<GtkFileFilter *> *filters)
{
    const char *p = filter;
    while (p && *p) {
        const char *name = p;
        p += strlen(p) + 1;
        if (!*p)
            break;
        const char *patterns = p;
        p += strlen(p) + 1;
        GtkFileFilter *one = GtkFilterFrom(name, patterns);
        gtk_file_chooser_add_filter(chooser, one);
        filters->push_back(one);
    }
    return (int)filters->size();
}

/* What the record proposes: a folder to start in and, for Save, a name. */
static void Propose(GtkFileChooser *chooser, LPOPENFILENAMEA ofn, bool save)
{
    const char *proposed = ofn->lpstrFile && ofn->lpstrFile[0] ? ofn->lpstrFile : NULL;
    bool folderSet = false;
    if (proposed) {
        char *folder = g_path_get_dirname(proposed);
        char *name = g_path_get_basename(proposed);
        bool hasFolder = strchr(proposed, '/') != NULL;
        if (!save && !IsFolder(proposed) && Exists(proposed)) {
            gtk_file_chooser_set_filename(chooser, proposed);
            folderSet = true;
        } else if (hasFolder && IsFolder(folder)) {
            gtk_file_chooser_set_current_folder(chooser, folder);
            folderSet = true;
        }
        if (save && strcmp(name, "/") != 0 && !IsFolder(proposed)) {
            char *valid = g_filename_to_utf8(name, -1, NULL, NULL, NULL);
            if (!valid)
                valid = g_utf8_make_valid(name, -1);
            gtk_file_chooser_set_current_name(chooser, valid);
            g_free(valid);
        }
        g_free(folder);
        g_free(name);
    }
    if (!folderSet && ofn->lpstrInitialDir && IsFolder(ofn->lpstrInitialDir)) {
        gtk_file_chooser_set_current_folder(chooser, ofn->lpstrInitialDir);
        folderSet = true;
    }
    /* With nothing proposed the platform's dialogs start in the current
     * folder, not in GTK's list of recent files. */
    if (!folderSet) {
        char *current = g_get_current_dir();
        gtk_file_chooser_set_current_folder(chooser, current);
        g_free(current);
    }
}

BOOL GtkChooseFile(LPOPENFILENAMEA ofn, bool save)
{
    const char *title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
    char *validTitle = g_utf8_make_valid(title, -1);
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        validTitle, ParentOf(ofn->hwndOwner),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, GtkText("_Cancel"),
        GTK_RESPONSE_CANCEL, save ? GtkText("_Save") : GtkText("_Open"), GTK_RESPONSE_ACCEPT, NULL);
    g_free(validTitle);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);

    std::vector<GtkFileFilter *> filters;
    int count = AddFilters(chooser, ofn->lpstrFilter, &filters);
    /* Index 0 means the custom filter, which the program never gives, and
     * then the platform starts with the first pair. */
    DWORD index = ofn->nFilterIndex;
    if (index < 1 || index > (DWORD)count)
        index = 1;
    if (count > 0)
        gtk_file_chooser_set_filter(chooser, filters[index - 1]);

    bool askOverwrite = save && (ofn->Flags & OFN_OVERWRITEPROMPT);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, askOverwrite);
    Propose(chooser, ofn, save);

    BOOL chosen = FALSE;
    while (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
        char *picked = gtk_file_chooser_get_filename(chooser);
        if (!picked)
            continue;
        std::string path = ofn->lpstrDefExt ? CompatWithDefaultExtension(picked, ofn->lpstrDefExt)
                                            : std::string(picked);
        /* A file of the very name picked is opened as it is, unless there
         * is one with the default extension too; with neither, the program
         * gets the extended name, as on the platform, and says it cannot
         * open it. */
        if (!save && path != picked && !Exists(path.c_str()) && Exists(picked))
            path = picked;
        bool extended = path != picked;
        g_free(picked);
        char *folder = g_path_get_dirname(path.c_str());
        bool folderOk = IsFolder(folder);
        g_free(folder);
        if ((ofn->Flags & OFN_PATHMUSTEXIST) && !folderOk) {
            GtkMessageBox(ofn->hwndOwner, "The folder does not exist.", title, MB_ICONWARNING);
            continue;
        }
        if ((ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(path.c_str())) {
            GtkMessageBox(ofn->hwndOwner, "The file does not exist.", title, MB_ICONWARNING);
            continue;
        }
        /* GTK asked about the name as typed; a name that got the default
         * extension only now is asked about here. */
        if (askOverwrite && extended && Exists(path.c_str())) {
            std::string question = path + " already exists.\nDo you want to replace it?";
            if (GtkMessageBox(ofn->hwndOwner, question.c_str(), title, MB_YESNO | MB_ICONWARNING) !=
                IDYES)
                continue;
        }
        GtkFileFilter *current = gtk_file_chooser_get_filter(chooser);
        for (int i = 0; i < count; i++)
            if (filters[i] == current)
                ofn->nFilterIndex = (DWORD)(i + 1);
        chosen = CompatStoreFileName(ofn, path.c_str());
        break;
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

/* ---- Dialog boxes of the resource script ---- */

struct DialogRun {
    CompatWindow *dialog;
};

static void OnControlClicked(GtkButton *button, gpointer data)
{
    DialogRun *run = (DialogRun *)data;
    int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "compat-id"));
    CompatDialogAct(run->dialog, DIALOG_BUTTON, id);
}

static gboolean OnDialogKey(GtkWidget *, GdkEventKey *event, gpointer data)
{
    DialogRun *run = (DialogRun *)data;
    switch (event->keyval) {
    case GDK_KEY_Escape:
        CompatDialogAct(run->dialog, DIALOG_ESCAPE, 0);
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        CompatDialogAct(run->dialog, DIALOG_ENTER, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

static gboolean OnDialogDelete(GtkWidget *, GdkEvent *, gpointer data)
{
    DialogRun *run = (DialogRun *)data;
    CompatDialogAct(run->dialog, DIALOG_CLOSE, 0);
    return TRUE;
}

static bool IsButton(const std::string &kind)
{
    return g_ascii_strcasecmp(kind.c_str(), "PUSHBUTTON") == 0 ||
           g_ascii_strcasecmp(kind.c_str(), "DEFPUSHBUTTON") == 0 ||
           g_ascii_strcasecmp(kind.c_str(), "BUTTON") == 0;
}

void GtkRunDialog(CompatWindow *dialog)
{
    CompatDialog *box = dialog->dialog;
    DialogRun run = {dialog};
    GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    char *title = g_utf8_make_valid(dialog->title.c_str(), -1);
    gtk_window_set_title(GTK_WINDOW(top), title);
    g_free(title);
    GtkWindow *parent = ParentOf(dialog->owner);
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(top), parent);
    gtk_window_set_type_hint(GTK_WINDOW(top), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(top), FALSE);
    gtk_window_set_modal(GTK_WINDOW(top), TRUE);

    /* Controls stand where the template puts them, in the pixels that the
     * layer computed from its dialog units. */
    GtkWidget *fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, dialog->clientWidth, dialog->clientHeight);
    gtk_container_add(GTK_CONTAINER(top), fixed);
    GtkWidget *defaultButton = NULL;
    for (const CompatControl &control : box->controls) {
        GtkWidget *widget;
        char *label = GtkMnemonicLabel(control.text.c_str());
        char *valid = g_utf8_make_valid(label, -1);
        g_free(label);
        if (IsButton(control.kind)) {
            widget = gtk_button_new_with_mnemonic(valid);
            g_object_set_data(G_OBJECT(widget), "compat-id", GINT_TO_POINTER(control.id));
            g_signal_connect(widget, "clicked", G_CALLBACK(OnControlClicked), &run);
            if (control.id == box->defaultId)
                defaultButton = widget;
        } else {
            widget = gtk_label_new_with_mnemonic(valid);
            gtk_label_set_xalign(GTK_LABEL(widget), 0);
        }
        g_free(valid);
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), "compat-control");
        gtk_widget_set_size_request(widget, control.rect.right - control.rect.left,
                                    control.rect.bottom - control.rect.top);
        gtk_fixed_put(GTK_FIXED(fixed), widget, control.rect.left, control.rect.top);
    }
    g_signal_connect(top, "key-press-event", G_CALLBACK(OnDialogKey), &run);
    g_signal_connect(top, "delete-event", G_CALLBACK(OnDialogDelete), &run);
    /* Where the template puts it, relative to the owner, as asked for (a
     * window manager would otherwise place it of its own accord). */
    GdkGeometry none = {};
    gtk_window_set_geometry_hints(GTK_WINDOW(top), NULL, &none, GDK_HINT_USER_POS);
    gtk_window_move(GTK_WINDOW(top), dialog->outer.left, dialog->outer.top);
    gtk_widget_show_all(top);
    if (defaultButton) {
        gtk_widget_set_can_default(defaultButton, TRUE);
        gtk_widget_grab_default(defaultButton);
        gtk_widget_grab_focus(defaultButton);
    }
    gtk_window_present(GTK_WINDOW(top));

    gtkModalDepth++;
    while (!box->ended)
        GtkModalIteration();
    gtkModalDepth--;
    gtk_widget_destroy(top);
}
