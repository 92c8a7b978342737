/* XDND drag source for the end-to-end tests: a small window at a given
 * place that offers the given paths as text/uri-list, as a file manager
 * does. The test drives it with the pointer (press on it, move onto the
 * target, release) and follows its progress on standard output:
 *   ready        the window is on the screen
 *   begin        the drag has started
 *   accepted A   the target under the pointer accepts action A
 *   sent         the target has asked for the data and got the paths
 *   end          the drag is over
 * Usage: dragsource X Y PATH... */
#include <gtk/gtk.h>
#include <stdio.h>

#include "helperwindow.h"

static char **offered;
static int offeredCount;
static guint watch;
static GdkDragAction lastAction;

static void Say(const char *line)
{
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

/* The action changes when the target answers a position message; polling
 * it reports the answer whatever signals this GDK version emits. */
static gboolean WatchAction(gpointer data)
{
    GdkDragContext *context = (GdkDragContext *)data;
    GdkDragAction action = gdk_drag_context_get_selected_action(context);
    if (action != lastAction) {
        lastAction = action;
        if (action != 0) {
            char line[32];
            snprintf(line, sizeof line, "accepted %d", (int)action);
            Say(line);
        }
    }
    return G_SOURCE_CONTINUE;
}

static void OnBegin(GtkWidget *, GdkDragContext *context, gpointer)
{
    lastAction = (GdkDragAction)0;
    Say("begin");
    watch = g_timeout_add(5, WatchAction, context);
}

static void OnDataGet(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer)
{
    gchar **uris = g_new0(gchar *, offeredCount + 1);
    for (int i = 0; i < offeredCount; i++) {
        uris[i] = g_filename_to_uri(offered[i], NULL, NULL);
        if (!uris[i])
            uris[i] = g_strdup("");
    }
    gtk_selection_data_set_uris(data, uris);
    g_strfreev(uris);
    Say("sent");
}

static void OnEnd(GtkWidget *, GdkDragContext *, gpointer)
{
    if (watch)
        g_source_remove(watch);
    watch = 0;
    Say("end");
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc < 4) {
        fprintf(stderr, "usage: dragsource X Y PATH...\n");
        return 2;
    }
    offered = argv + 3;
    offeredCount = argc - 3;

    GtkWidget *window = HelperWindow("dragsource", 120, 80, argv[1], argv[2]);
    GtkWidget *box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), box);

    static GtkTargetEntry uriList = {(gchar *)"text/uri-list", 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-begin", G_CALLBACK(OnBegin), NULL);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(OnDataGet), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(OnEnd), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
