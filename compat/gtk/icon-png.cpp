/* Build tool: writes one image of the program's icon (a Windows .ico file
 * holding several sizes) as the PNG file that desktop icon themes take.
 * Usage: icon-png IN.ico SIZE OUT.png
 * The image of that size is taken as it is, not scaled from another one. */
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

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: icon-png IN.ico SIZE OUT.png\n");
        return 2;
    }
    int size = atoi(argv[2]);
    gchar *contents = NULL;
    gsize length = 0;
    GError *error = NULL;
    if (!g_file_get_contents(argv[1], &contents, &length, &error)) {
        fprintf(stderr, "icon-png: %s\n", error->message);
        return 1;
    }
    std::string icon(contents, length);
    g_free(contents);

    /* An icon file of one image: the directory with that image's entry. */
    std::string one;
    unsigned count = icon.size() >= 6 ? Word(icon, 4) : 0;
    for (unsigned i = 0; i < count && 6 + 16 * (i + 1) <= icon.size(); i++) {
        size_t entry = 6 + 16 * i;
        int side = (unsigned char)icon[entry] == 0 ? 256 : (unsigned char)icon[entry];
        unsigned long bytes = Dword(icon, entry + 8), offset = Dword(icon, entry + 12);
        if (side != size || offset > icon.size() || bytes > icon.size() - offset)
            continue;
        one = icon.substr(0, 4) + std::string("\1\0", 2) + icon.substr(entry, 12);
        one += std::string("\x16\0\0\0", 4) + icon.substr(offset, bytes);
        break;
    }
    if (one.empty()) {
        fprintf(stderr, "icon-png: %s has no %d-pixel image\n", argv[1], size);
        return 1;
    }
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    GdkPixbuf *image = NULL;
    if (gdk_pixbuf_loader_write(loader, (const guchar *)one.data(), one.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error))
        image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!image || !gdk_pixbuf_save(image, argv[3], "png", &error, NULL)) {
        fprintf(stderr, "icon-png: %s\n", error ? error->message : "cannot convert");
        return 1;
    }
    g_object_unref(loader);
    return 0;
}
