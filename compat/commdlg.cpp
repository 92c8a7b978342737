/* Common dialogs: the open and save file choosers. */
#include <string.h>

#include "internal.h"

/* The part of a path after its last folder separator. */
static size_t NameStart(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *backslash = strrchr(path, '\\');
    const char *last = slash > backslash ? slash : backslash;
    return last != NULL ? (size_t)(last - path + 1) : 0;
}

std::string CompatWithDefaultExtension(const char *path, const char *defaultExtension)
{
    std::string result = path;

    if (defaultExtension == NULL || defaultExtension[0] == 0)
        return result;
    if (strchr(path + NameStart(path), '.') == NULL)
        result += std::string(".") + defaultExtension;
    return result;
}

BOOL CompatStoreFileName(LPOPENFILENAMEA ofn, const char *path)
{
    size_t length = strlen(path);

    if (length + 1 > ofn->nMaxFile) {
        /* The platform leaves the size it needed in the first two bytes. */
        if (ofn->nMaxFile >= 2) {
            ofn->lpstrFile[0] = (char)((length + 1) & 0xFF);
            ofn->lpstrFile[1] = (char)(((length + 1) >> 8) & 0xFF);
        }
        return FALSE;
    }
    memcpy(ofn->lpstrFile, path, length + 1);
    size_t name = NameStart(path);
    const char *dot = strrchr(path + name, '.');
    ofn->nFileOffset = (WORD)name;
    ofn->nFileExtension = (WORD)(dot != NULL ? dot - path + 1 : (long)length);
    if (ofn->lpstrFileTitle != NULL && ofn->nMaxFileTitle > 0) {
        size_t title =
            length - name < ofn->nMaxFileTitle - 1 ? length - name : ofn->nMaxFileTitle - 1;
        memcpy(ofn->lpstrFileTitle, path + name, title);
        ofn->lpstrFileTitle[title] = 0;
    }
    return TRUE;
}

/* The record is accepted in the platform's two sizes: without the fields
 * that later versions added, and whole. */
static BOOL Choose(LPOPENFILENAMEA ofn, bool save)
{
    if (ofn == NULL || (ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A &&
                        ofn->lStructSize != sizeof(OPENFILENAMEA)))
        return FALSE;
    if (ofn->lpstrFile == NULL || ofn->nMaxFile == 0)
        return FALSE;
    CompatWindow *owner = CompatWindowOf(ofn->hwndOwner);
    bool wasEnabled = owner != NULL && owner->enabled;
    if (owner != NULL)
        owner->enabled = false;
    BOOL result = compatBackend->chooseFile(ofn, save);
    if (CompatWindowOf(ofn->hwndOwner) != NULL)
        owner->enabled = wasEnabled;
    return result;
}

extern "C" {

/* GetOpenFileNameA: the backend's open dialog over its disabled owner. */
BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn)
{
    return Choose(ofn, false);
}

/* GetSaveFileNameA: the backend's save dialog over its disabled owner. */
BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn)
{
    return Choose(ofn, true);
}

} /* extern "C" */
