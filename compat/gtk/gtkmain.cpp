/* The start-up of the GTK build: connects to the display, installs the GTK
 * backend and calls WinMain, whose result is the exit code. */
#include <gtk/gtk.h>
#include <stdio.h>

#include <string>

#include "gtkbackend.h"


int main(int argc, char **argv)
{
    if (!GtkBackendStart(&argc, &argv)) {
        fprintf(stderr, "%s: cannot open the display\n", argc > 0 ? argv[0] : "oru-load");
        return 1;
    }
    /* The command line as the platform's run time holds it: the arguments
     * after the program's name, separated by blanks. */
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return WinMain(GetModuleHandleA(NULL), NULL, (LPSTR)line.c_str(), SW_SHOWDEFAULT);
}
