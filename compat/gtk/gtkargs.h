/* The viewer's command line on Linux, read before GTK opens the display. */
#ifndef COMPAT_GTK_ARGS_H
#define COMPAT_GTK_ARGS_H

/* Takes the options out of argv: --help and --version print on standard
 * output and end the program with status 0, an unknown option ends it as
 * a usage error (status 2), and GTK's own options (--display and the
 * rest) are handed to GTK, which opens the display with them. "--" ends
 * the options. Leaves argv[0] and the files, in their order. */
void GtkTakeOptions(int *argc, char ***argv);

/* Says on standard error why no display could be opened, naming DISPLAY
 * and WAYLAND_DISPLAY as they are, and how to start the viewer without a
 * desktop session. */
void GtkSayNoDisplay(const char *name);

#endif
