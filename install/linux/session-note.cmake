# Run last by cmake --install: says what the session still needs before it
# can use the install, where that is anything. The desktop entry names the
# viewer in full, so "Open with" works at once; the rest is the
# environment, which an install cannot change for a running session.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(lines)

set(bindir "${prefix}/${ORU_BINDIR}")
string(REPLACE ":" ";" path "$ENV{PATH}")
list(FIND path "${bindir}" found)
if(found LESS 0)
  list(APPEND lines "${bindir} is not on PATH: to start oru-load and oru-convert by name,"
    "  export PATH=\"${bindir}:\$PATH\"")
endif()

# The desktop reads types and entries from XDG_DATA_HOME (~/.local/share)
# and XDG_DATA_DIRS (/usr/local/share:/usr/share).
set(datadir "${prefix}/${ORU_DATADIR}")
set(home "$ENV{XDG_DATA_HOME}")
if(home STREQUAL "")
  set(home "$ENV{HOME}/.local/share")
endif()
set(dirs "$ENV{XDG_DATA_DIRS}")
if(dirs STREQUAL "")
  set(dirs "/usr/local/share:/usr/share")
endif()
string(REPLACE ":" ";" dirs "${dirs}")
list(TRANSFORM dirs REPLACE "/$" "")
list(FIND dirs "${datadir}" found)
if(NOT datadir STREQUAL home AND found LESS 0)
  list(APPEND lines "${datadir} is not among the desktop's data folders: for the file type and the entry,"
    "  export XDG_DATA_DIRS=\"${datadir}:\${XDG_DATA_DIRS:-/usr/local/share:/usr/share}\"")
endif()

# gdk-pixbuf reads loaders from its own cache only, unless told another.
if(NOT prefix STREQUAL ORU_PIXBUF_PREFIX)
  set(loaderdir "${prefix}/${ORU_PIXBUF_MODULEDIR_REL}")
  get_filename_component(cache "${loaderdir}" DIRECTORY)
  list(APPEND lines "for eog, gpicview and the other programs that open pictures through gdk-pixbuf,"
    "  export GDK_PIXBUF_MODULE_FILE=\"${cache}/loaders.cache\"")
endif()

if(lines)
  message(STATUS "Installed into ${prefix}. This session still needs:")
  foreach(line ${lines})
    message(STATUS "  ${line}")
  endforeach()
  message(STATUS "(the same lines in ~/.profile keep them for later sessions)")
endif()
