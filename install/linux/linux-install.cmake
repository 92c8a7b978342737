# What the Linux build installs besides the viewer and the desktop's parts
# (gtk-install.cmake, desktop.cmake): the converter, the man pages and the
# package's documents; then the uninstall target and the Debian package
# (cpack, or cmake --build BUILD --target package).
include(GNUInstallDirs)

install(TARGETS oru-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
oru_install_dirs(${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DATAROOTDIR}/doc/oru-load)
oru_install_needs(oru-convert $<TARGET_FILE:oru-convert>)

set(ORU_MAINTAINER "Oru-load developers <oru-load@example.org>")

# Man pages and the changelog, compressed as Debian keeps them (gzip -n: no
# name or time inside, so the same source gives the same bytes).
find_program(ORU_GZIP gzip REQUIRED)
set(ORU_DOCS)
foreach(page oru-convert.1 oru-load.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND ORU_DOCS man/${page})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/install/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
list(APPEND ORU_DOCS doc/changelog)
set(gzipped)
foreach(doc ${ORU_DOCS})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${doc}.gz
    COMMAND ${ORU_GZIP} -9n -c ${CMAKE_BINARY_DIR}/${doc} > ${CMAKE_BINARY_DIR}/${doc}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/${doc})
  list(APPEND gzipped ${CMAKE_BINARY_DIR}/${doc}.gz)
  oru_install_needs(oru-docs ${CMAKE_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(oru-docs ALL DEPENDS ${gzipped})
if(TARGET oru-load)
  add_dependencies(oru-load oru-docs)
endif()
install(FILES ${CMAKE_BINARY_DIR}/man/oru-convert.1.gz ${CMAKE_BINARY_DIR}/man/oru-load.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/install/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/oru-load)
if(TARGET pixbufloader-oru-bin)
  # The last lines of the install: what the session needs besides.
  install(CODE "set(ORU_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
  install(SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/session-note.cmake)
endif()

oru_install_check_write()

# cmake --build BUILD --target uninstall: removes the files of the last
# install's manifest and brings the caches that install refreshed up to
# date again.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/uninstall.cmake
  COMMENT "Removing the files of ${CMAKE_BINARY_DIR}/install_manifest.txt")

# The Debian package: oru-load_VERSION_ARCH.deb. Its dependencies are the
# libraries' packages (dpkg-shlibdeps), the type database, which gdk-pixbuf
# needs to choose the loader by a file's type, and a Japanese font for the
# menus (any one of install/linux/japanese-fonts). The desktop's caches are
# refreshed by the triggers of the packages that own them, so
# the package has no scripts of its own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME oru-load)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Oru-load developers")
set(CPACK_PACKAGE_CONTACT "${ORU_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and converter of BIN pictures")
set(CPACK_PACKAGE_DESCRIPTION "Oru-load shows BIN pictures (bitmaps without their file header, run-length
coded up to 8 bits per pixel) and saves them as Windows BMP files. The
converter oru-convert writes BMP or PNG files of many pictures at once.

The package also holds a gdk-pixbuf loader and the file type
image/x-oru-bin, so that image viewers, file choosers and the thumbnailer
show BIN pictures.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/japanese-fonts ORU_JAPANESE_FONTS LIMIT_COUNT 1)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info, ${ORU_JAPANESE_FONTS}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, gtk-update-icon-cache, libgdk-pixbuf2.0-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(${CMAKE_CURRENT_LIST_DIR}/qt-package.cmake)
include(CPack)
