# Cross build of the 32-bit Windows program with Debian's MinGW-w64.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The -posix compilers are used because GoogleTest needs their threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ORU_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ORU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORU_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORU_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under Wine (ctest and gtest_discover_tests).
find_program(ORU_WINE wine)
if(ORU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORU_WINE})
endif()
