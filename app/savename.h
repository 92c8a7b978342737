/* The naming of saved files: a path's parts, the program's own folder and
 * the name a picture is saved under, the same for the viewer's Quick save
 * and the converter. */
#ifndef ORU_SAVENAME_H
#define ORU_SAVENAME_H

/* The longest folder and extension a path's parts hold, in bytes; a base
 * name may have one more. On Windows the names are UTF-8, up to three
 * bytes for each of the 259 characters a path may have there. */
#ifdef _WIN32
#define PART_LIMIT 777
#else
#define PART_LIMIT 259
#endif

/* A path split into its parts, each NUL-terminated and cut to its limit. */
typedef struct PATHPARTS {
    char drive[3];
    char folder[PART_LIMIT + 1];
    char baseName[PART_LIMIT + 2];
    char extension[PART_LIMIT + 1];
} PATHPARTS;

void SplitPath(const char *path, PATHPARTS *parts);
void GetModuleDir(char *dest);
void MakeSaveName(char *dest, const char *source, const char *extension, int count, int index);

#endif
