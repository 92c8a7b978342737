# Installation of the GTK build: the program, a desktop entry and the icon
# in hicolor's sizes, so that desktop menus list the viewer.
include(GNUInstallDirs)
install(TARGETS oru-load RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
oru_install_needs(oru-load $<TARGET_FILE:oru-load>)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/oru-load.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${ORU_ICON_SIZES})
  set(png ${CMAKE_BINARY_DIR}/compat/gtk/icons/${size}/oru-load.png)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  oru_install_needs(oru-load-icon ${png})
endforeach()
# The icons are made along with the program, so that an install after
# building only oru-load finds them.
add_dependencies(oru-load oru-load-icon)
