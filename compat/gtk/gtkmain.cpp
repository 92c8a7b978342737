/* The start-up of the GTK build: connects to the display, installs the GTK
 * backend and calls WinMain, whose result is the exit code. */
#include <gtk/gtk.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "gtkbackend.h"


int main(int argc, char **argv)
{
    if (!GtkBackendStart(&argc, &argv)) {
        fprintf(stderr, "%s: cannot open the display\n", argc > 0 ? argv[0] : "oru-load");
        return 1;
    }
    /* The arguments left after GTK's own are files to open (a desktop entry
     * passes them so), taken as full paths, as a drop gives them. */
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        GFile *file = g_file_new_for_commandline_arg(argv[i]);
        char *path = g_file_get_path(file);
        if (path) files.push_back(path);
        g_free(path);
        g_object_unref(file);
    }
    std::vector<const char *> items;
    for (const std::string &path : files) items.push_back(path.c_str());
    GtkBackendOpenAtStart(items.data(), (int)items.size());

    /* The command line as the platform's run time holds it: the arguments
     * after the program's name, separated by blanks. */
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return WinMain(GetModuleHandleA(NULL), NULL, (LPSTR)line.c_str(), SW_SHOWDEFAULT);
}
