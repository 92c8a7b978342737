/* Build tool: writes one image of the program's icon (a Windows .ico file
 * holding several sizes) as the PNG file that desktop icon themes take.
 * Usage: icon-png IN.ico SIZE OUT.png
 * The icon's own image of that size is taken as it is; a size the icon
 * lacks (the theme's 22 and 128) is averaged down from its largest image. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static unsigned Word(const std::string &b, size_t at)
{
    return (unsigned char)b[at] | ((unsigned char)b[at + 1] << 8);
}

static unsigned long Dword(const std::string &b, size_t at)
{
    return Word(b, at) | ((unsigned long)Word(b, at + 2) << 16);
}

/* The image of SIZE pixels, or the largest image when SIZE is 0, as a file
 * gdk-pixbuf reads: an icon file of that one image, or the PNG file the
 * icon holds for it. Empty when there is none. */
static std::string OneImage(const std::string &icon, int size)
{
    std::string one;
    int best = 0;
    unsigned count = icon.size() >= 6 ? Word(icon, 4) : 0;
    for (unsigned i = 0; i < count && 6 + 16 * (i + 1) <= icon.size(); i++) {
        size_t entry = 6 + 16 * i;
        int side = (unsigned char)icon[entry] == 0 ? 256 : (unsigned char)icon[entry];
        unsigned long bytes = Dword(icon, entry + 8), offset = Dword(icon, entry + 12);
        if (offset > icon.size() || bytes > icon.size() - offset)
            continue;
        if (size ? side != size : side <= best)
            continue;
        best = side;
        /* The 256-pixel image is a PNG file of its own, which gdk-pixbuf's
         * icon reader refuses inside an icon file. */
        one = icon.substr(offset, bytes);
        if (one.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) {
            one = icon.substr(0, 4) + std::string("\1\0", 2) + icon.substr(entry, 12);
            one += std::string("\x16\0\0\0", 4) + icon.substr(offset, bytes);
        }
        if (size)
            break;
    }
    return one;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: icon-png IN.ico SIZE OUT.png\n");
        return 2;
    }
    int size = atoi(argv[2]);
    if (size < 1 || size > 1024) {
        fprintf(stderr, "icon-png: no size %s\n", argv[2]);
        return 2;
    }
    gchar *contents = NULL;
    gsize length = 0;
    GError *error = NULL;
    if (!g_file_get_contents(argv[1], &contents, &length, &error)) {
        fprintf(stderr, "icon-png: %s\n", error->message);
        return 1;
    }
    std::string icon(contents, length);
    g_free(contents);

    bool own = true;
    std::string one = OneImage(icon, size);
    if (one.empty()) {
        own = false;
        one = OneImage(icon, 0);
    }
    if (one.empty()) {
        fprintf(stderr, "icon-png: %s holds no image\n", argv[1]);
        return 1;
    }
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    GdkPixbuf *image = NULL;
    if (gdk_pixbuf_loader_write(loader, (const guchar *)one.data(), one.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error))
        image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image && !own)
        image = gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_HYPER);
    else if (image)
        g_object_ref(image);
    if (!image || !gdk_pixbuf_save(image, argv[3], "png", &error, NULL)) {
        fprintf(stderr, "icon-png: %s\n", error ? error->message : "cannot convert");
        return 1;
    }
    g_object_unref(image);
    g_object_unref(loader);
    return 0;
}
