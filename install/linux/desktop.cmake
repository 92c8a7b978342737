# BIN pictures on the Linux desktop: the gdk-pixbuf loader (built in
# gdkpixbuf/), the file type, the thumbnailer entry, and what an install
# into the system must tell the desktop's caches. The desktop entry and the
# icon come with the GTK viewer (gtk-install.cmake).
if(NOT TARGET pixbufloader-oru-bin)
  return()
endif()
include(GNUInstallDirs)

# Where gdk-pixbuf looks for loaders, taken under the install prefix when
# that is not gdk-pixbuf's own.
pkg_get_variable(PIXBUF_MODULEDIR gdk-pixbuf-2.0 gdk_pixbuf_moduledir)
pkg_get_variable(PIXBUF_PREFIX gdk-pixbuf-2.0 prefix)
pkg_get_variable(PIXBUF_QUERY_LOADERS gdk-pixbuf-2.0 gdk_pixbuf_query_loaders)
file(RELATIVE_PATH ORU_PIXBUF_MODULEDIR_REL ${PIXBUF_PREFIX} ${PIXBUF_MODULEDIR})
set(ORU_PIXBUF_MODULEDIR ${PIXBUF_MODULEDIR})
set(ORU_PIXBUF_PREFIX ${PIXBUF_PREFIX})
set(ORU_PIXBUF_QUERY_LOADERS ${PIXBUF_QUERY_LOADERS})
install(TARGETS pixbufloader-oru-bin LIBRARY DESTINATION ${ORU_PIXBUF_MODULEDIR_REL})
oru_install_dirs(${ORU_PIXBUF_MODULEDIR_REL} ${CMAKE_INSTALL_DATADIR}/mime/packages
  ${CMAKE_INSTALL_DATADIR}/thumbnailers)
oru_install_needs(pixbufloader-oru-bin $<TARGET_FILE:pixbufloader-oru-bin>)

add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/oru-bin.xml
  COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_CURRENT_BINARY_DIR}/oru-bin.xml
          -P ${CMAKE_CURRENT_SOURCE_DIR}/mime-package.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/mime-package.cmake
  COMMENT "Writing the file type of BIN pictures")
add_custom_target(oru-bin-mime ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/oru-bin.xml)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/oru-bin.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
oru_install_needs(oru-bin-mime ${CMAKE_CURRENT_BINARY_DIR}/oru-bin.xml)

find_program(ORU_PIXBUF_THUMBNAILER gdk-pixbuf-thumbnailer)
if(NOT ORU_PIXBUF_THUMBNAILER)
  set(ORU_PIXBUF_THUMBNAILER /usr/bin/gdk-pixbuf-thumbnailer)
endif()

# The rest is decided when installing, since the prefix is known only then
# (cmake --install --prefix DIR): the thumbnailer entry, and the caches.
install(CODE "
set(ORU_PIXBUF_PREFIX \"${ORU_PIXBUF_PREFIX}\")
set(ORU_PIXBUF_MODULEDIR \"${ORU_PIXBUF_MODULEDIR}\")
set(ORU_PIXBUF_MODULEDIR_REL \"${ORU_PIXBUF_MODULEDIR_REL}\")
set(ORU_PIXBUF_QUERY_LOADERS \"${ORU_PIXBUF_QUERY_LOADERS}\")
set(ORU_PIXBUF_THUMBNAILER \"${ORU_PIXBUF_THUMBNAILER}\")
set(ORU_LOADER_NAME \"$<TARGET_FILE_NAME:pixbufloader-oru-bin>\")
set(ORU_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
")
install(SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/post-install.cmake)
