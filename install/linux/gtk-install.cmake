# Installation of the GTK build: the program, a desktop entry and the icon
# in hicolor's sizes, so that desktop menus list the viewer, and its
# AppStream metainfo, so that software centres do.
include(GNUInstallDirs)
install(TARGETS oru-load RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
oru_install_dirs(${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/metainfo)
oru_install_needs(oru-load $<TARGET_FILE:oru-load>)
install(CODE "
set(ORU_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(ORU_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
set(ORU_DESKTOP_IN \"${CMAKE_CURRENT_SOURCE_DIR}/oru-load.desktop.in\")
")
install(SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/desktop-entry.cmake)
foreach(size ${ORU_ICON_SIZES})
  set(png ${CMAKE_BINARY_DIR}/compat/gtk/icons/${size}/oru-load.png)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  oru_install_dirs(${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  oru_install_needs(oru-load-icon ${png})
endforeach()
# The icons are made along with the program, so that an install after
# building only oru-load finds them.
add_dependencies(oru-load oru-load-icon)

# The AppStream ID is the reverse of the homepage's host and the program's
# name (org.example.oruload for https://example.org/oru-load/).
string(REGEX REPLACE "^[a-z]+://([^/:]+).*$" "\\1" host "${ORU_HOMEPAGE}")
string(REPLACE "." ";" parts "${host}")
list(REVERSE parts)
list(JOIN parts "." ORU_APPSTREAM_ID)
string(APPEND ORU_APPSTREAM_ID ".oruload")
set(ORU_METAINFO ${CMAKE_BINARY_DIR}/${ORU_APPSTREAM_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/metainfo.xml.in ${ORU_METAINFO} @ONLY)
install(FILES ${ORU_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
