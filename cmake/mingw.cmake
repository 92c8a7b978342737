# What the two MinGW-w64 toolchain files share: Debian's compilers of the
# target named by ORU_MINGW_PREFIX, and the libraries and headers of that
# target only. The -posix compilers are used because GoogleTest needs their
# threads.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ORU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORU_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORU_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
