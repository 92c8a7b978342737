# Run by cmake --install (its variables are set just before): writes the
# desktop entry with the viewer's full path in Exec, so that "Open with"
# starts it from a prefix that is not on PATH yet (a home-folder install is
# on PATH from the next login at the earliest).
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(ORU_EXEC "${prefix}/${ORU_BINDIR}/oru-load")
# A path with a blank or a character the entry's Exec reserves is quoted,
# its quote, backquote, dollar and backslash escaped within.
if(ORU_EXEC MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" ORU_EXEC "${ORU_EXEC}")
  # The entry's value is itself read with escapes: a backslash doubled.
  string(REPLACE "\\" "\\\\" ORU_EXEC "${ORU_EXEC}")
  set(ORU_EXEC "\"${ORU_EXEC}\"")
endif()
set(entry "$ENV{DESTDIR}${prefix}/${ORU_DATADIR}/applications/oru-load.desktop")
message(STATUS "Installing: ${entry}")
# Not the source's mode, which a tarball's unpacking gives as it likes.
configure_file("${ORU_DESKTOP_IN}" "${entry}" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
