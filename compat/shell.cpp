/* Shell: files dropped onto a window. */
#include <string.h>

#include "internal.h"

struct CompatDrop {
    CompatObject object;
    std::vector<std::string> paths;
    POINT point;
};

static int liveDrops;

HDROP CompatNewDrop(const char *const *paths, int count, POINT point)
{
    CompatDrop *drop = new CompatDrop();
    CompatRegister(&drop->object, KIND_DROP);
    for (int i = 0; i < count; i++)
        drop->paths.push_back(paths[i] != NULL ? paths[i] : "");
    drop->point = point;
    liveDrops++;
    return (HDROP)drop->object.handle;
}

void CompatFreeDrop(CompatObject *object)
{
    CompatUnregister(object);
    delete (CompatDrop *)object;
    liveDrops--;
}

int CompatLiveDrops(void)
{
    return liveDrops;
}

extern "C" {

/* DragAcceptFiles: whether the backend hands the window drops as WM_DROPFILES. */
void WINAPI DragAcceptFiles(HWND window, BOOL accept)
{
    CompatWindow *found = CompatWindowOf(window);

    if (found != NULL)
        found->acceptFiles = accept != FALSE;
}

/* DragQueryFileA: with index 0xFFFFFFFF the number of items; with no
 * buffer the length of the item's path; otherwise at most size - 1 bytes
 * copied and NUL-terminated, and the number of bytes copied. */
UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR path, UINT size)
{
    CompatDrop *found = (CompatDrop *)CompatLookup(drop, KIND_DROP);

    if (found == NULL)
        return 0;
    if (index == 0xFFFFFFFF)
        return (UINT)found->paths.size();
    if (index >= found->paths.size())
        return 0;
    const std::string &item = found->paths[index];
    if (path == NULL)
        return (UINT)item.size();
    if (size == 0)
        return 0;
    size_t length = item.size() < (size_t)size - 1 ? item.size() : (size_t)size - 1;
    memcpy(path, item.data(), length);
    path[length] = 0;
    return (UINT)length;
}

/* DragFinish: frees a drop's record. */
void WINAPI DragFinish(HDROP drop)
{
    CompatObject *found = CompatLookup(drop, KIND_DROP);

    if (found != NULL)
        CompatFreeDrop(found);
}

} /* extern "C" */
