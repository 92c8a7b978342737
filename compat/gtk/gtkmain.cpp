/* The start-up of the GTK build: connects to the display, installs the GTK
 * backend and calls WinMain, whose result is the exit code. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtkargs.h"
#include "gtkbackend.h"


/* Without a session bus (a bare X server, a login over ssh) GSettings'
 * dconf backend cannot reach its service and warns again and again, on
 * every file dialog; the memory backend keeps the terminal readable. The
 * settings GTK reads are only its defaults then anyway. */
static void QuietSettingsWithoutABus(void)
{
    if (getenv("GSETTINGS_BACKEND") != NULL) return;
    const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != NULL && address[0] != '\0') return;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != NULL && runtime[0] != '\0') {
        std::string bus = std::string(runtime) + "/bus";
        struct stat st;
        if (stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
    }
    setenv("GSETTINGS_BACKEND", "memory", 0);
}

int main(int argc, char **argv)
{
    GtkTakeOptions(&argc, &argv);
    QuietSettingsWithoutABus();
    if (!GtkBackendStart(&argc, &argv)) {
        GtkSayNoDisplay(argc > 0 ? argv[0] : "oru-load");
        return 1;
    }
    /* The arguments left after the options are files to open (a desktop
     * entry passes them so), taken as full paths, as a drop gives them. */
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
