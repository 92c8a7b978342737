/* The window of the small GTK helper programs the end-to-end tests start
 * (the drag source and the plain drop target). Each helper is one source
 * file, so the functions are static here. */
#ifndef ORU_E2E_HELPERWINDOW_H
#define ORU_E2E_HELPERWINDOW_H

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gboolean HelperMapped(GtkWidget *, GdkEvent *, gpointer)
{
    printf("ready\n");
    fflush(stdout);
    return FALSE;
}

/* A top-level window of that title and size at x, y (decimal texts, the
 * helper's first two arguments). It says "ready" on standard output once it
 * is on the screen, and its going ends the main loop. */
static GtkWidget *HelperWindow(const char *title, int width, int height, const char *x,
                               const char *y)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    /* Marked as asked for, so that a window manager, if one runs, leaves
     * the window where the test expects it. */
    GdkGeometry none = {};
    gtk_window_set_geometry_hints(GTK_WINDOW(window), NULL, &none, GDK_HINT_USER_POS);
    gtk_window_move(GTK_WINDOW(window), atoi(x), atoi(y));
    g_signal_connect(window, "map-event", G_CALLBACK(HelperMapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    return window;
}

#endif
