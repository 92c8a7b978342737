# The Debian packages of the Qt image plugins, made by the same cpack run as
# oru-load's, with its version, each of its own as Debian ships image
# plugins (qt5-image-formats-plugin-pdf, ...): a GNOME user's oru-load
# pulls in no Qt, and a KDE user takes the plugin of the Qt the desktop
# runs on. Included by linux-install.cmake, after oru-load's own settings,
# before CPack: oru-load is the components without a name.
set(ORU_QT_COMPONENTS)
foreach(version 5 6)
  if(TARGET oru-bin-qt${version})
    list(APPEND ORU_QT_COMPONENTS qt${version})
  endif()
endforeach()
if(NOT ORU_QT_COMPONENTS)
  return()
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified ${ORU_QT_COMPONENTS})
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
# Each package's description starts with its own summary: component
# packages take none from the summary of the whole.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

foreach(component ${ORU_QT_COMPONENTS})
  string(TOUPPER ${component} upper)
  string(SUBSTRING ${component} 2 1 version)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${component}-image-formats-plugin-oru-bin)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
  # The libraries (dpkg-shlibdeps) and nothing of oru-load's own; the file
  # type, by which KDE's programs choose a picture's reader, comes with
  # oru-load.
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_${upper}_PACKAGE_RECOMMENDS "oru-load (= ${CPACK_PACKAGE_VERSION})")
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "Qt ${version} image plugin for BIN pictures
This plugin lets every program built on Qt ${version} that reads pictures
through QImageReader open BIN pictures (bitmaps without their file header,
run-length coded up to 8 bits per pixel) and make their thumbnails, as the
Oru-load viewer shows them.")
endforeach()
