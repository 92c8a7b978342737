/* The texts the user sees from more than one program (the viewer, the
 * converter, the gdk-pixbuf loader), byte for byte, each written once:
 * plain strings, free of any platform API, so that every layer may take
 * them from here. The texts of one program stay with it. */
#ifndef ORU_CODEC_TEXTS_H
#define ORU_CODEC_TEXTS_H

/* The error box's messages (load/error.h): the viewer shows them in a box,
 * the converter prints them; the loader gives the memory text too. */
#define TEXT_MEMORY "Memory allocation Error Not Enough Memory"
#define TEXT_OPEN "File Not Found"
#define TEXT_READ "File Read Error"
#define TEXT_WRITE "File Write Error"
#define TEXT_UNKNOWN "Unknown Type Error"

/* A picture of a depth no surface has (ZBmake's box; the converter's
 * failure). */
#define TEXT_SURFACE "内部エラーです（CreateDIBSection in ZBmake）"

/* The titles of a refusal (BinVerdictFormat), with the file's path; the one
 * for a 4-bit picture also names the depth. The loader gives them without
 * the path. */
#define TEXT_TOO_SHORT "Broken file (too short):%s"
#define TEXT_NOT_SUPPORTED "not support type: %s"
#define TEXT_DEPTH "Not support type:%d:%s"
#define TEXT_TOO_MANY_COLORS "Broken file (too many colors):%s"
#define TEXT_BAD_SIZE "Broken file (bad size):%s"
#define TEXT_TOO_LARGE "Broken file (too large):%s"

#endif
