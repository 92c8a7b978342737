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
endfunction()
