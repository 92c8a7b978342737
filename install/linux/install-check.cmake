# An install that cannot be done whole is not begun: cmake --install first
# checks that every file it would copy out of the build tree is there, and
# otherwise names the target to build and installs nothing. Each install
# rule of a built file says so with oru_install_needs(TARGET FILE); the list
# is written at the end of the configuration (oru_install_check_write).
# Included before any install rule (CMakeLists.txt here), since install
# rules run in their order.
define_property(GLOBAL PROPERTY ORU_INSTALL_NEEDS
  BRIEF_DOCS "target|file of each built file the install copies"
  FULL_DOCS "Checked by the first install rule.")

function(oru_install_needs target file)
  set_property(GLOBAL APPEND PROPERTY ORU_INSTALL_NEEDS "${target}|${file}")
endfunction()

install(CODE "include(\"${CMAKE_BINARY_DIR}/install-check.cmake\")")

# The folders the install copies into (relative to the prefix), named by
# each rule with oru_install_dirs(DIR...). Before copying, the install adds
# those of them and of their parents that are not there yet to
# BUILD/install_created_dirs.txt, so that the uninstall removes the folders
# it made, and only those, once they are empty again.
define_property(GLOBAL PROPERTY ORU_INSTALL_DIRS
  BRIEF_DOCS "folders, relative to the prefix, that the install copies into"
  FULL_DOCS "Read by the install's first rules.")

function(oru_install_dirs)
  set_property(GLOBAL APPEND PROPERTY ORU_INSTALL_DIRS ${ARGN})
endfunction()

install(CODE "include(\"${CMAKE_BINARY_DIR}/install-dirs.cmake\")")

function(oru_install_check_write)
  get_property(needs GLOBAL PROPERTY ORU_INSTALL_NEEDS)
  set(text "# Written by install/linux/install-check.cmake: run first by cmake --install.
set(files)
set(targets)
")
  foreach(need ${needs})
    string(REPLACE "|" ";" pair "${need}")
    list(GET pair 0 target)
    list(GET pair 1 file)
    string(APPEND text "if(NOT EXISTS \"${file}\")
  string(APPEND files \"\\n  ${file} (target ${target})\")
  list(APPEND targets ${target})
endif()
")
  endforeach()
  string(APPEND text "if(targets)
  list(REMOVE_DUPLICATES targets)
  list(JOIN targets \" \" targets)
  message(FATAL_ERROR \"Nothing was installed: this build tree lacks\${files}\\n\"
    \"Build them first (or the whole tree, without --target):\\n\"
    \"  cmake --build ${CMAKE_BINARY_DIR} --target \${targets}\")
endif()
")
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/install-check.cmake" CONTENT "${text}")

  get_property(dirs GLOBAL PROPERTY ORU_INSTALL_DIRS)
  list(REMOVE_DUPLICATES dirs)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/install-dirs.cmake" CONTENT "# Written by install/linux/install-check.cmake: run by cmake --install
# before it copies anything. Under DESTDIR (a package being made) nothing
# is recorded: the package manager owns the folders.
if(NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
  return()
endif()
set(record \"${CMAKE_BINARY_DIR}/install_created_dirs.txt\")
# What an install into the same prefix made before, and is not yet
# uninstalled, stays recorded.
set(created)
if(EXISTS \"\${record}\")
  file(STRINGS \"\${record}\" before)
  foreach(path \${before})
    string(FIND \"\${path}/\" \"\${CMAKE_INSTALL_PREFIX}/\" at)
    if(at EQUAL 0)
      list(APPEND created \"\${path}\")
    endif()
  endforeach()
endif()
foreach(dir ${dirs})
  set(path \"\${CMAKE_INSTALL_PREFIX}/\${dir}\")
  while(NOT EXISTS \"\${path}\")
    list(APPEND created \"\${path}\")
    get_filename_component(path \"\${path}\" DIRECTORY)
  endwhile()
endforeach()
file(REMOVE \"\${record}\")
if(created)
  list(REMOVE_DUPLICATES created)
  list(JOIN created \"\\n\" text)
  file(WRITE \"\${record}\" \"\${text}\\n\")
endif()
")
endfunction()
