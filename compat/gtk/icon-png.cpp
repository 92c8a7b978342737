/* Build tool: writes the program's icon (a Windows .ico file) as the PNG
 * file that desktop icon themes take. Usage: icon-png IN.ico OUT.png */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: icon-png IN.ico OUT.png\n");
        return 2;
    }
    GError *error = NULL;
    GdkPixbuf *icon = gdk_pixbuf_new_from_file(argv[1], &error);
    if (!icon || !gdk_pixbuf_save(icon, argv[2], "png", &error, NULL)) {
        fprintf(stderr, "icon-png: %s\n", error ? error->message : "cannot convert");
        return 1;
    }
    g_object_unref(icon);
    return 0;
}
