/* Command numbers and control identifiers, shared by the code and the
 * resource script. */
#ifndef ORU_RESOURCE_H
#define ORU_RESOURCE_H

#define IDM_QUIT 101
#define IDM_ABOUT 103
#define IDM_LOAD 104
#define IDM_SYNC 200
#define IDM_SHRINK 205
#define IDM_SCALE 206
#define IDM_NOSCALE 207
#define IDM_SAVE 300
#define IDM_QUICKSAVE 400

#endif
