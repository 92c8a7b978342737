/* The start-up of the GTK build: connects to the display, installs the GTK
 * backend and calls WinMain, whose result is the exit code. */
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "codec/bin.h"
#include "compat/sysfile.h"
#include "gtkargs.h"
#include "gtkbackend.h"

/* Without a session bus (a bare X server, a login over ssh) GSettings'
 * dconf backend cannot reach its service and warns again and again, on
 * every file dialog; the memory backend keeps the terminal readable. The
 * settings GTK reads are only its defaults then anyway. */
static void QuietSettingsWithoutABus(void)
{
    if (getenv("GSETTINGS_BACKEND") != NULL)
        return;
    const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != NULL && address[0] != '\0')
        return;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != NULL && runtime[0] != '\0') {
        std::string bus = std::string(runtime) + "/bus";
        struct stat st;
        if (stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return;
    }
    setenv("GSETTINGS_BACKEND", "memory", 0);
}

/* The memory of the surface of the picture at path, made ready while GTK
 * starts: its size is in the file's header. */
static void PrepareTheFirstSurface(const char *path)
{
    int fd = SysOpenRead(path);
    if (fd < 0)
        return;
    static uint8_t head[BIN_HEAD_MAX];
    uint64_t fileSize = 0;
    long long got = SysFdSize(fd, &fileSize) ? SysRead(fd, head, sizeof head) : -1;
    SysClose(fd);
    BinPicture picture;
    if (got > 0 && BinParse(head, (size_t)got, fileSize, &picture) == BIN_OK)
        CompatPrepareSection(picture.imageSize);
}

/* The picture shown first is the last file named; GTK takes tens of
 * milliseconds to start, in which that file is read ahead (the reader takes
 * it only if it is the file it opens, unchanged) and the memory of its
 * surface is made ready. GTK's own options are not taken out yet, so the
 * guess may be wrong: it then costs a read. */
static void ReadAheadTheFirstPicture(int argc, char **argv)
{
    for (int i = argc - 1; i >= 1; i--) {
        if (argv[i][0] == '-' && strcmp(argv[i - 1], "--") != 0)
            continue;
        SysReadAhead(argv[i]);
        PrepareTheFirstSurface(argv[i]);
        return;
    }
}

/* Fontconfig reads its configuration and font caches when the menu bar is
 * first measured, about 10 ms after GTK's start; begun on a thread of its
 * own at once, most of that is done by then. Fontconfig's start is safe to
 * run beside its use. */
static void *StartFonts(void *)
{
    FcInit();
    return NULL;
}

int main(int argc, char **argv)
{
    GtkTakeOptions(&argc, &argv);
    pthread_t fonts;
    if (pthread_create(&fonts, NULL, StartFonts, NULL) == 0)
        pthread_detach(fonts);
    QuietSettingsWithoutABus();
    ReadAheadTheFirstPicture(argc, argv);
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
        if (path)
            files.push_back(path);
        g_free(path);
        g_object_unref(file);
    }
    std::vector<const char *> items;
    for (const std::string &path : files)
        items.push_back(path.c_str());
    GtkBackendOpenAtStart(items.data(), (int)items.size());

    /* The command line as the platform's run time holds it: the arguments
     * after the program's name, separated by blanks. */
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return WinMain(GetModuleHandleA(NULL), NULL, (LPSTR)line.c_str(), SW_SHOWDEFAULT);
}
