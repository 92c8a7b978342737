/* The Save and Quick save commands.
 *
 * Both name the file from the folder of the last save and the base name of
 * the picture's source file, with ".BMP". Save lets the user confirm or
 * change the name in the save dialog; Quick save writes at once. */
#include <windows.h>
#include <commdlg.h>

#include <string.h>

#include "app/app.h"
#include "compat/sysfile.h"
#include "load/load.h"
#include "out/file.h"
#include "zb/zb.h"

char savePath[PATH_BUFFER];

/* Only gives the program's folder the shape of a file path: MakeSaveName
 * replaces the name at once. */
static const char fallbackName[] = "dummy.bmp";

static const char saveExtension[] = ".BMP";

static const char saveFilter[] = "BMP file\0*.BMP\0すべてのファイル\0*.*\0";

/* ---- The open and save dialogs ---- */

#ifdef _WIN32

/* The length of a filter: pairs of texts, ended by an empty one. */
static int FilterLength(const char *filter)
{
    const char *end = filter;

    while (*end != '\0')
        end += strlen(end) + 1;
    return (int)(end - filter) + 1;
}

/* The wide dialog: a name the system's code page cannot write is chosen
 * as it is. */
int AskFileName(HWND window, int save, const char *filter, char *path, const char *title,
                DWORD flags, const char *defaultExtension)
{
    OPENFILENAMEW dialog;
    wchar_t wideFilter[128];
    wchar_t widePath[PATH_BUFFER];
    wchar_t wideTitle[64];
    wchar_t wideExtension[8];
    int chosen;

    if (MultiByteToWideChar(TEXT_OWN, 0, filter, FilterLength(filter), wideFilter, 128) <= 0 ||
        MultiByteToWideChar(TEXT_OWN, 0, title, -1, wideTitle, 64) <= 0 ||
        MultiByteToWideChar(TEXT_OWN, 0, defaultExtension, -1, wideExtension, 8) <= 0)
        return 0;
    /* A proposal that is no name of a file proposes nothing. */
    SysWide(path, widePath, PATH_BUFFER);

    memset(&dialog, 0, sizeof(dialog));
    /* The size of the record before Windows 2000, which every version takes. */
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = wideFilter;
    dialog.lpstrFile = widePath;
    dialog.nMaxFile = PATH_BUFFER;
    dialog.lpstrTitle = wideTitle;
    dialog.Flags = flags;
    dialog.lpstrDefExt = wideExtension;
    chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    /* A name too long for the path buffer is no choice. */
    return chosen && SysUtf8(widePath, path, PATH_BUFFER);
}

#else

int AskFileName(HWND window, int save, const char *filter, char *path, const char *title,
                DWORD flags, const char *defaultExtension)
{
    OPENFILENAMEA dialog;

    memset(&dialog, 0, sizeof(dialog));
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = PATH_BUFFER;
    dialog.lpstrTitle = title;
    dialog.Flags = flags;
    dialog.lpstrDefExt = defaultExtension;
    return save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
}

#endif

/* ---- The name proposed for the picture shown ---- */

static void ProposeName(void)
{
    MakeSaveName(savePath, ZBimage.sourcePath, saveExtension, ZBimage.imageCount,
                 ZBimage.imageIndex);
}

/* ---- Writing and reporting ---- */

static void SaveAndReport(HWND window)
{
    if (ZBsave(window, savePath, &ZBimage) != 1)
        return; /* the writer has shown its box; the title stays */
    /* The title names the file the picture came from, not the one written. */
    FormatText(titleText, sizeof(titleText), "%s is saved.", ZBimage.sourcePath);
    ShowTitle(window, titleText);
}

/* ---- Save (command 300, the S key) ---- */

void SaveCommand(HWND window)
{
    if (ZBimage.bitCount == 0)
        return;

    /* The first proposal starts from the last opened file, or else from
     * the program's own folder. */
    if (savePath[0] == '\0') {
        if (openPath[0] != '\0') {
            memcpy(savePath, openPath, PATH_BUFFER - 1);
            savePath[PATH_BUFFER - 1] = '\0';
        } else {
            size_t length;
            GetModuleDir(savePath);
            length = strlen(savePath);
            if (length + sizeof(fallbackName) <= PATH_BUFFER)
                memcpy(savePath + length, fallbackName, sizeof(fallbackName));
        }
    }

    ProposeName();

    /* A cancel leaves the proposal in savePath, so a later Quick save
     * writes into the proposal's folder. */
    if (!AskFileName(window, 1, saveFilter, savePath, "ファイルにセーブ",
                     OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, "BMP"))
        return;

    SaveAndReport(window);
}

/* ---- Quick save (command 400, the E key) ---- */

void QuickSaveCommand(HWND window)
{
    if (savePath[0] == '\0') {
        SaveCommand(window);
        return;
    }

    /* No picture test of its own: the writer refuses an empty record
     * without a box, and the name is made anew all the same. */
    ProposeName();
    SaveAndReport(window);
}
