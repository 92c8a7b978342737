# Cross build of the 64-bit parts (the WIC decoder DLL and its test) with Debian's MinGW-w64.
#   cmake -S wic -B build-win/wic64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
# (cmake/windows.cmake does this as part of the 32-bit build.)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORU_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
