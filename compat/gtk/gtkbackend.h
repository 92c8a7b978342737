/* The GTK 3 backend of the Win32 subset: real windows on the desktop over
 * the same GDI as the in-memory backend.
 *
 * The program draws into each window's client surface exactly as under the
 * in-memory backend; GTK only shows that surface, turns the person's input
 * into the program's messages and runs the modal dialogs.
 *
 * Geometry model. A window's outer rectangle is the GTK top-level window:
 * the menu bar and the drawing area below it. Its client area is the drawing
 * area. So the frame of every style is the menu bar's height at the top and
 * nothing on the other sides; a window manager's decorations lie outside the
 * outer rectangle and are not counted, because the program cannot control
 * them. AdjustWindowRect, SetWindowPos, GetWindowRect and GetClientRect all
 * follow this model, so a window sized by AdjustWindowRect has exactly the
 * client area asked for. */
#ifndef COMPAT_GTK_BACKEND_H
#define COMPAT_GTK_BACKEND_H

#include "internal.h"

/* Connects to the display and installs the backend; 1 on success. Called by
 * the start-up before WinMain. */
int GtkBackendStart(int *argc, char ***argv);

/* Files the desktop asked the program to open (its command line): they
 * reach the first top-level window as one drop, in this order, as soon as
 * that window takes dropped files and its queue is empty. */
void GtkBackendOpenAtStart(const char *const *paths, int count);

/* gtkdialogs.cpp: the modal calls. Each runs a nested GTK loop and keeps
 * the program's paints going while it is open. */
void GtkRunDialog(CompatWindow *dialog);
int GtkMessageBox(HWND owner, const char *text, const char *caption, UINT type);
BOOL GtkChooseFile(LPOPENFILENAMEA ofn, bool save);

/* A filter of the open and save dialogs: one description of lpstrFilter
 * with its patterns ("*.BIN" or "*.BMP;*.DIB"), matched regardless of case
 * as on the platform. */
struct _GtkFileFilter *GtkFilterFrom(const char *name, const char *patterns);

/* gtkbackend.cpp, for the dialogs. */
/* The GTK window that shows a program's window, or NULL. */
struct _GtkWidget *GtkTopLevelOf(HWND window);
/* Nesting depth of modal loops; input to the program's windows waits while
 * it is above 0, paints do not. */
extern int gtkModalDepth;
/* One pass of GTK's loop inside a modal loop, with the paints that fell due. */
void GtkModalIteration(void);
/* A Win32 text with "&" mnemonics as a GTK mnemonic label. */
char *GtkMnemonicLabel(const char *text);

#endif
