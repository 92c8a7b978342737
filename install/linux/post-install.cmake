# Run by cmake --install after the files are in place (its variables are
# set just before). gdk-pixbuf reads loaders only through a cache file, and
# the desktop reads file types and desktop entries through databases built
# from the installed files; this brings them up to date.
#
# Into gdk-pixbuf's own prefix (a system install): the system's loader cache
# is rebuilt. Elsewhere (a home folder, a test's prefix): a cache of the
# system's loaders and this one is written beside the loader, and the
# thumbnailer entry names it, since gdk-pixbuf has no loader folder of a
# user's own. Under DESTDIR (a package being made) no cache is touched:
# the package's own install steps do that on the target system.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}")
set(system OFF)
if(prefix STREQUAL ORU_PIXBUF_PREFIX)
  set(system ON)
endif()
set(loaderdir "${prefix}/${ORU_PIXBUF_MODULEDIR_REL}")
get_filename_component(cache "${loaderdir}" DIRECTORY)
set(cache "${cache}/loaders.cache")

set(exec "${ORU_PIXBUF_THUMBNAILER} -s %s %u %o")
if(NOT system)
  set(exec "env GDK_PIXBUF_MODULE_FILE=${cache} ${exec}")
endif()
set(entry "${root}${prefix}/${ORU_DATADIR}/thumbnailers/oru-bin.thumbnailer")
message(STATUS "Installing: ${entry}")
file(WRITE "${entry}" "[Thumbnailer Entry]
TryExec=${ORU_PIXBUF_THUMBNAILER}
Exec=${exec}
MimeType=image/x-oru-bin;
")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

if(NOT root STREQUAL "")
  return()
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(result)
    message(WARNING "${what} failed: ${result}")
  endif()
endfunction()

if(system)
  message(STATUS "Updating gdk-pixbuf's loader cache")
  run("gdk-pixbuf-query-loaders" "${ORU_PIXBUF_QUERY_LOADERS}" --update-cache)
else()
  file(GLOB loaders "${ORU_PIXBUF_MODULEDIR}/*.so")
  message(STATUS "Writing the loader cache: ${cache}")
  execute_process(COMMAND "${ORU_PIXBUF_QUERY_LOADERS}" ${loaders} "${loaderdir}/${ORU_LOADER_NAME}"
    OUTPUT_FILE "${cache}" RESULT_VARIABLE result)
  if(result)
    message(WARNING "gdk-pixbuf-query-loaders failed: ${result}")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${cache}")
endif()

find_program(update_mime update-mime-database)
if(update_mime)
  message(STATUS "Updating the file type database in ${prefix}/${ORU_DATADIR}/mime")
  run("update-mime-database" "${update_mime}" "${prefix}/${ORU_DATADIR}/mime")
endif()
find_program(update_desktop update-desktop-database)
if(update_desktop AND EXISTS "${prefix}/${ORU_DATADIR}/applications")
  run("update-desktop-database" "${update_desktop}" -q "${prefix}/${ORU_DATADIR}/applications")
endif()
# Only a theme that has a cache needs it brought up to date (GTK ignores a
# cache older than its folders, but looks no further into them).
find_program(update_icons gtk-update-icon-cache)
set(theme "${prefix}/${ORU_DATADIR}/icons/hicolor")
if(update_icons AND EXISTS "${theme}/icon-theme.cache")
  run("gtk-update-icon-cache" "${update_icons}" -q -t -f "${theme}")
endif()
