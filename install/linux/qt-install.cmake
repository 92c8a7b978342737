# The Qt image plugins of BIN pictures (built in qt/), each into its Qt's
# plugin folder taken relative to Qt's prefix (qt/CMakeLists.txt), so that
# a prefix install puts it under its own prefix, where
# QT_PLUGIN_PATH=PREFIX/RELATIVE reaches it. Each is a component of its
# own: the Debian packages qt5- and qt6-image-formats-plugin-oru-bin.
include(GNUInstallDirs)
foreach(version 5 6)
  set(target oru-bin-qt${version})
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(relative ${target} ORU_PLUGIN_DIR)
  install(TARGETS ${target} LIBRARY DESTINATION ${relative} COMPONENT qt${version})
  oru_install_needs(${target} $<TARGET_FILE:${target}>)
  oru_install_dirs(${relative} ${CMAKE_INSTALL_DATAROOTDIR}/doc/qt${version}-image-formats-plugin-oru-bin)
  # Each Debian package carries its copyright and changelog.
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/install/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qt${version}-image-formats-plugin-oru-bin
          COMPONENT qt${version})
endforeach()
