/* A plain GTK drop target that proves the drag source helper: it accepts
 * text/uri-list the way the viewer does and prints one line per dropped
 * local path ("path P"), then "done". Usage: droptarget X Y */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static void OnReceived(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *data, guint,
                       guint, gpointer)
{
    gchar **uris = gtk_selection_data_get_uris(data);
    for (int i = 0; uris && uris[i]; i++) {
        gchar *path = g_filename_from_uri(uris[i], NULL, NULL);
        printf("path %s\n", path ? path : "?");
        g_free(path);
    }
    g_strfreev(uris);
    printf("done\n");
    fflush(stdout);
}

static gboolean OnMapped(GtkWidget *, GdkEvent *, gpointer)
{
    printf("ready\n");
    fflush(stdout);
    return FALSE;
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc != 3) {
        fprintf(stderr, "usage: droptarget X Y\n");
        return 2;
    }
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "droptarget");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    /* Marked as asked for, so that a window manager, if one runs, leaves
     * the window where the test expects it. */
    GdkGeometry none = {};
    gtk_window_set_geometry_hints(GTK_WINDOW(window), NULL, &none, GDK_HINT_USER_POS);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    GtkWidget *area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    static GtkTargetEntry uriList = {(gchar *)"text/uri-list", 0, 0};
    gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(OnReceived), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
