/* Kernel: the program's own path, the ANSI code page, moving files,
 * sections of the paging file, and the handle table that every other area
 * of the layer shares. */
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "compat/sysfile.h"
#include "internal.h"

UINT compatCodePage = 65001;

std::string compatModulePath;
bool compatModulePathSet;

static DWORD lastError;

/* Handle table ------------------------------------------------------------ */

/* Handles step by 16 from a value above the null page, so that they look
 * like the platform's and never collide with small integers. */
static uintptr_t nextHandle = 0x10000;
/* Never destroyed, so that objects still alive at exit stay reachable for
 * the leak checker. */
static std::unordered_map<uintptr_t, CompatObject *> &objects =
    *new std::unordered_map<uintptr_t, CompatObject *>;

uintptr_t CompatRegister(CompatObject *object, int kind)
{
    object->kind = kind;
    object->handle = nextHandle;
    nextHandle += 16;
    objects[object->handle] = object;
    return object->handle;
}

void CompatUnregister(CompatObject *object)
{
    objects.erase(object->handle);
    object->kind = 0;
}

CompatObject *CompatLookup(const void *handle, int kind)
{
    auto found = objects.find((uintptr_t)handle);
    if (found == objects.end() || (kind != 0 && found->second->kind != kind))
        return NULL;
    return found->second;
}

void CompatEachObject(void (*visit)(CompatObject *object, void *context), void *context)
{
    /* By handle, since a visit may free other objects (a menu its popups). */
    std::vector<uintptr_t> all;
    for (auto &entry : objects)
        all.push_back(entry.first);
    for (uintptr_t handle : all) {
        auto found = objects.find(handle);
        if (found != objects.end())
            visit(found->second, context);
    }
}

void CompatComplain(const char *format, ...)
{
    char text[1024];
    va_list args;

    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    fprintf(stderr, "compat: %s\n", text);
    if (compatBackend->complained != NULL)
        compatBackend->complained(text);
}

/* Code page --------------------------------------------------------------- */

static bool Continuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

/* Length of a well-formed UTF-8 sequence at p, or 1 for a stray byte. */
static int Utf8Length(const unsigned char *p)
{
    unsigned char c = p[0];

    if (c >= 0xC2 && c <= 0xDF)
        return Continuation(p[1]) ? 2 : 1;
    if (c >= 0xE0 && c <= 0xEF) {
        /* Overlong forms and surrogates are not characters. */
        unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && Continuation(p[2]) ? 3 : 1;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && Continuation(p[2]) && Continuation(p[3]) ? 4 : 1;
    }
    return 1;
}

int CompatCharLength(const char *p)
{
    const unsigned char *u = (const unsigned char *)p;

    if (u[0] == 0)
        return 0;
    if (compatCodePage == 932)
        return IsDBCSLeadByte(u[0]) && u[1] != 0 ? 2 : 1;
    if (compatCodePage == 65001)
        return Utf8Length(u);
    return 1;
}

extern "C" {

/* GetModuleHandleA: the program is the only module. */
HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    if (name != NULL) {
        lastError = 126; /* ERROR_MOD_NOT_FOUND */
        return NULL;
    }
    return (HMODULE)(uintptr_t)0x400000;
}

/* GetModuleFileNameA: the executable's path, cut to the buffer as the
 * platform does (NUL-terminated, result = the buffer size when cut). */
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size)
{
    std::string own;

    (void)module;
    if (compatModulePathSet) {
        own = compatModulePath;
    } else {
        char buffer[4096];
        ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (length > 0)
            own.assign(buffer, (size_t)length);
    }
    if (own.empty() || size == 0) {
        lastError =
            own.empty() ? 2 /* ERROR_FILE_NOT_FOUND */ : 122 /* ERROR_INSUFFICIENT_BUFFER */;
        return 0;
    }
    if (own.size() >= size) {
        memcpy(path, own.data(), size - 1);
        path[size - 1] = 0;
        lastError = 122;
        return size;
    }
    memcpy(path, own.c_str(), own.size() + 1);
    return (DWORD)own.size();
}

/* GetACP: the layer's code page, UTF-8 (65001) unless the test driver sets another. */
UINT WINAPI GetACP(void)
{
    return compatCodePage;
}

/* IsDBCSLeadByte: the lead bytes of code page 932, or of UTF-8 sequences. */
BOOL WINAPI IsDBCSLeadByte(BYTE c)
{
    if (compatCodePage == 932)
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (compatCodePage == 65001)
        return c >= 0xC2 && c <= 0xF4;
    return FALSE;
}

static DWORD ErrorOf(int error)
{
    switch (error) {
    case ENOENT:
        return 2; /* ERROR_FILE_NOT_FOUND */
    case EACCES:
    case EPERM:
        return 5; /* ERROR_ACCESS_DENIED */
    case EEXIST:
        return 183; /* ERROR_ALREADY_EXISTS */
    case EXDEV:
        return 17; /* ERROR_NOT_SAME_DEVICE */
    default:
        return 31; /* ERROR_GEN_FAILURE */
    }
}

/* MoveFileExA: rename(), refusing to replace a file without MOVEFILE_REPLACE_EXISTING. */
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (from == NULL || to == NULL) {
        lastError = 87; /* ERROR_INVALID_PARAMETER */
        return FALSE;
    }
    /* Without the flag the platform refuses to replace a file; rename()
     * always replaces, so look first. */
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && access(to, F_OK) == 0) {
        lastError = 183;
        return FALSE;
    }
    if (rename(from, to) != 0) {
        lastError = ErrorOf(errno);
        return FALSE;
    }
    return TRUE;
}

/* DeleteFileA: unlink(), its errno as the platform's error code. */
BOOL WINAPI DeleteFileA(LPCSTR path)
{
    if (path == NULL || unlink(path) != 0) {
        lastError = path == NULL ? 87 : ErrorOf(errno);
        return FALSE;
    }
    return TRUE;
}

/* GetLastError: the code the layer's last failing call set (one for all threads). */
DWORD WINAPI GetLastError(void)
{
    return lastError;
}

/* Sections ---------------------------------------------------------------- */

} /* extern "C" */

/* The memory CompatPrepareSection makes ready. */
static struct {
    pthread_t thread;
    bool started;
    size_t size;
    BYTE *memory;
} spare;

static void *PrepareSection(void *)
{
    BYTE *memory = (BYTE *)calloc(1, spare.size);
    if (memory != NULL) {
        SysHugePages(memory, spare.size);
        /* Fresh pages are found and cleared as they are first written. */
        for (size_t at = 0; at < spare.size; at += 4096)
            memory[at] = 0;
    }
    spare.memory = memory;
    return NULL;
}

void CompatPrepareSection(size_t size)
{
    if (spare.started || size == 0)
        return;
    spare.size = size;
    spare.started = pthread_create(&spare.thread, NULL, PrepareSection, NULL) == 0;
}

/* The prepared memory for a section of size bytes, or NULL. */
static BYTE *TakeSpare(size_t size)
{
    if (!spare.started)
        return NULL;
    pthread_join(spare.thread, NULL);
    spare.started = false;
    BYTE *memory = spare.memory;
    spare.memory = NULL;
    if (memory != NULL && size <= spare.size && spare.size - size <= size / 4)
        return memory;
    free(memory);
    return NULL;
}

extern "C" {

/* CreateFileMappingA: unnamed read-write memory only, zeroed, for CreateDIBSection. */
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                 DWORD sizeHigh, DWORD sizeLow, LPCSTR name)
{
    (void)attributes;
    uint64_t size = ((uint64_t)sizeHigh << 32) | sizeLow;
    /* Only what the program asks for: unnamed memory of the paging file. */
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || name != NULL || size == 0 ||
        size > SIZE_MAX) {
        lastError = 87; /* ERROR_INVALID_PARAMETER */
        return NULL;
    }
    BYTE *memory = TakeSpare((size_t)size);
    if (memory == NULL) {
        memory = (BYTE *)calloc(1, (size_t)size);
        if (memory == NULL) {
            lastError = 8; /* ERROR_NOT_ENOUGH_MEMORY */
            return NULL;
        }
        /* A large section is filled page by page. */
        SysHugePages(memory, (size_t)size);
    }
    CompatSection *section = new CompatSection();
    section->memory = memory;
    section->size = (size_t)size;
    CompatMarkSection(section, 0, section->size, false);
    return (HANDLE)CompatRegister(&section->object, KIND_SECTION);
}

} /* extern "C" */

CompatSection *CompatSectionOf(HANDLE handle)
{
    CompatSection *section = (CompatSection *)CompatLookup(handle, KIND_SECTION);
    return section != NULL && !section->closed ? section : NULL;
}

void CompatMarkSection(CompatSection *section, size_t offset, size_t size, bool usable)
{
#ifdef COMPAT_ASAN
    if (usable)
        ASAN_UNPOISON_MEMORY_REGION(section->memory + offset, size);
    else
        ASAN_POISON_MEMORY_REGION(section->memory + offset, size);
#else
    (void)section;
    (void)offset;
    (void)size;
    (void)usable;
#endif
}

static void FreeSection(CompatSection *section)
{
    CompatMarkSection(section, 0, section->size, true);
    free(section->memory);
    CompatUnregister(&section->object);
    delete section;
}

void CompatReleaseSection(CompatSection *section)
{
    section->bitmaps--;
    if (section->bitmaps == 0)
        CompatMarkSection(section, 0, section->size, false);
    if (section->bitmaps == 0 && section->closed)
        FreeSection(section);
}

extern "C" {

/* CloseHandle: sections only, the one kind of kernel object here. */
BOOL WINAPI CloseHandle(HANDLE object)
{
    CompatSection *section = CompatSectionOf(object);
    if (section == NULL) {
        lastError = 6; /* ERROR_INVALID_HANDLE */
        return FALSE;
    }
    section->closed = true;
    if (section->bitmaps == 0)
        FreeSection(section);
    return TRUE;
}

} /* extern "C" */
