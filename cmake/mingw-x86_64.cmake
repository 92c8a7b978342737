# Cross build of the 64-bit parts (the WIC decoder DLL and its test) with Debian's MinGW-w64.
#   cmake -S wic -B build-win/wic64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
# (cmake/windows.cmake does this as part of the 32-bit build.)
# The -posix compilers are used because GoogleTest needs their threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORU_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORU_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORU_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
