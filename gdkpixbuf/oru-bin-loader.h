/* The gdk-pixbuf loader's entries, for programs that link its code instead
 * of loading it as a module (the fuzz target). */
#ifndef ORU_BIN_LOADER_H
#define ORU_BIN_LOADER_H

#define ORU_BIN_MIME_TYPE "image/x-oru-bin"

#ifdef GDK_PIXBUF_ENABLE_BACKEND
extern "C" {
void fill_vtable(GdkPixbufModule *module);
void fill_info(GdkPixbufFormat *info);
}
#endif

#endif
