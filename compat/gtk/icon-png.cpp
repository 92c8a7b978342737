/* Build tool: writes the program's icon (a Windows .ico file) as the PNG
 * file that desktop icon themes take, at SIZE x SIZE pixels (default: the
 * icon's own size). Usage: icon-png IN.ico OUT.png [SIZE] */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: icon-png IN.ico OUT.png [SIZE]\n");
        return 2;
    }
    GError *error = NULL;
    GdkPixbuf *icon = gdk_pixbuf_new_from_file(argv[1], &error);
    if (icon && argc == 4) {
        int size = atoi(argv[3]);
        int own = gdk_pixbuf_get_width(icon);
        if (size < 1 || size > 1024) {
            fprintf(stderr, "icon-png: no size %s\n", argv[3]);
            return 2;
        }
        /* The icon is pixel art: whole multiples keep its pixels sharp;
         * other sizes are averaged. */
        GdkInterpType how = size % own == 0 ? GDK_INTERP_NEAREST : GDK_INTERP_HYPER;
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(icon, size, size, how);
        g_object_unref(icon);
        icon = scaled;
    }
    if (!icon || !gdk_pixbuf_save(icon, argv[2], "png", &error, NULL)) {
        fprintf(stderr, "icon-png: %s\n", error ? error->message : "cannot convert");
        return 1;
    }
    g_object_unref(icon);
    return 0;
}
