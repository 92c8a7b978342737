/* A plain GTK drop target that proves the drag source helper: it accepts
 * text/uri-list the way the viewer does and prints one line per dropped
 * local path ("path P"), then "done". Usage: droptarget X Y */
#include <gtk/gtk.h>
#include <stdio.h>

#include "helperwindow.h"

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

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc != 3) {
        fprintf(stderr, "usage: droptarget X Y\n");
        return 2;
    }
    GtkWidget *window = HelperWindow("droptarget", 300, 200, argv[1], argv[2]);
    GtkWidget *area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    static GtkTargetEntry uriList = {(gchar *)"text/uri-list", 0, 0};
    gtk_drag_dest_set(area, GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(OnReceived), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
