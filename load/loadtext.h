/* The reader's texts, the titles of a refused file and the detail of a file
 * that cannot be opened, which the converter gives too: apart from the rest
 * of the reader so that they come without the image buffer. */
#ifndef ORU_LOADTEXT_H
#define ORU_LOADTEXT_H

#include <stddef.h>

#include "codec/bin.h"

/* The reader's titles and box details are cut to this size. */
#define LOAD_TEXT_SIZE 256

/* The title the reader sets when BinParse gave verdict for the file at
 * path, whose fields BinParse filled in as far as it read them. */
void LoadRefusalText(char *dest, size_t size, int verdict, const BinPicture *picture,
                     const char *path);

/* The detail of the reader's box when path cannot be opened. */
void LoadOpenDetail(char *dest, size_t size, const char *path);

#endif
