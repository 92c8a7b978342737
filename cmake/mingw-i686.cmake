# Cross build of the 32-bit Windows program with Debian's MinGW-w64.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORU_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

# Test executables run under Wine (ctest and gtest_discover_tests).
find_program(ORU_WINE wine)
if(ORU_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORU_WINE})
endif()
