# Installation of the GTK build: the program, a desktop entry and the icon,
# so that desktop menus list the viewer.
include(GNUInstallDirs)
install(TARGETS oru-load RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/res/oru-load.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/compat/gtk/oru-load.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
# The icon is made along with the program, so that an install after
# building only oru-load finds it.
add_dependencies(oru-load oru-load-icon)
