/* The viewer's own options. A desktop entry passes only files; the options
 * are for a person at a terminal, who expects --help to answer without a
 * window, and a file whose name starts with "-" to open after "--". */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gtkargs.h"

#ifndef ORU_VERSION
#define ORU_VERSION "unknown"
#endif

#define EXIT_USAGE 2

static const char usageText[] =
    "usage: oru-load [--display DISPLAY] [--] [FILE]...\n"
    "Shows BIN pictures and saves them as BMP files. The FILEs reach the\n"
    "window as one drop, in their order: the last one is shown first.\n"
    "\n"
    "  --display DISPLAY  the X display to use (GTK's other options too)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          end the options: every argument after it is a FILE\n"
    "\n"
    "It needs a display (X11 or Wayland); without one, start it in a\n"
    "virtual X server: xvfb-run oru-load FILE...\n";

static void UsageError(const char *message, const char *argument, const char *quote)
{
    fprintf(stderr, "oru-load: %s%s%s%s\n", message, quote, argument, quote);
    fputs("Try 'oru-load --help' for more information.\n", stderr);
}

void GtkTakeOptions(int *argc, char ***argv)
{
    int count = *argc;
    char **args = *argv;
    int end = 1;

    /* Only the arguments before "--" are options. */
    while (end < count && strcmp(args[end], "--") != 0)
        end++;
    for (int i = 1; i < end; i++) {
        if (strcmp(args[i], "--help") == 0) {
            fputs(usageText, stdout);
            exit(0);
        }
        if (strcmp(args[i], "--version") == 0) {
            printf("oru-load %s\n", ORU_VERSION);
            exit(0);
        }
    }

    /* GTK takes its own options out of its copy; what it leaves that looks
     * like an option is none of the viewer's. Its group does not open the
     * display: gtk_init_check does, with the options read here. */
    char **options = g_new0(char *, end + 1);
    for (int i = 0; i < end; i++)
        options[i] = args[i];
    int left = end;
    char **leftArgs = options;
    GOptionContext *context = g_option_context_new(NULL);
    g_option_context_set_help_enabled(context, FALSE);
    g_option_context_set_ignore_unknown_options(context, TRUE);
    g_option_context_add_group(context, gtk_get_option_group(FALSE));
    GError *error = NULL;
    int parsed = g_option_context_parse(context, &left, &leftArgs, &error);
    g_option_context_free(context);
    if (!parsed) {
        UsageError(error->message, "", "");
        g_error_free(error);
        g_free(options);
        exit(EXIT_USAGE);
    }

    /* The new argv: the name, the files before "--", then those after it.
     * It lives as long as the program. */
    char **files = g_new0(char *, count + 1);
    int n = 0;
    const char *unknown = NULL;
    files[n++] = args[0];
    for (int i = 1; i < left && unknown == NULL; i++) {
        if (leftArgs[i][0] == '-' && leftArgs[i][1] != '\0')
            unknown = leftArgs[i];
        else
            files[n++] = leftArgs[i];
    }
    g_free(options);
    if (unknown != NULL) {
        UsageError("unknown option ", unknown, "'");
        g_free(files);
        exit(EXIT_USAGE);
    }
    for (int i = end + 1; i < count; i++)
        files[n++] = args[i];
    files[n] = NULL;
    *argc = n;
    *argv = files;
}

/* "DISPLAY is not set", "DISPLAY is empty" or "DISPLAY is :0". */
static void SayVariable(const char *variable)
{
    const char *value = getenv(variable);
    if (value == NULL)
        fprintf(stderr, "%s is not set", variable);
    else if (value[0] == '\0')
        fprintf(stderr, "%s is set but empty", variable);
    else
        fprintf(stderr, "%s is %s", variable, value);
}

void GtkSayNoDisplay(const char *name)
{
    fprintf(stderr, "%s: cannot open the display: ", name);
    SayVariable("DISPLAY");
    fputs(", and ", stderr);
    SayVariable("WAYLAND_DISPLAY");
    fputs("\n", stderr);
    fprintf(stderr,
            "%s: it needs a desktop session; on a machine without one, start it in\n"
            "a virtual X server: xvfb-run %s (apt-get install xvfb)\n",
            name, name);
}
