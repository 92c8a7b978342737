# The Windows parts of the build, included from the top-level CMakeLists.txt
# when the target is Windows (see cmake/mingw-i686.cmake).

target_link_libraries(oru_parts PUBLIC gdi32 user32 comdlg32 shell32 kernel32)

# The viewer: a GUI program (-mwindows) whose entry point is WinMain.
enable_language(RC)
add_executable(oru-load WIN32 app/main.cpp)
target_link_libraries(oru-load PRIVATE oru_parts)
if(EXISTS ${CMAKE_SOURCE_DIR}/res/oru-load.rc)
  target_sources(oru-load PRIVATE res/oru-load.rc)
endif()
# The script is UTF-8; windres has to be told, or the Japanese menu texts
# come out as mojibake in the UTF-16 resources.
set_source_files_properties(res/oru-load.rc PROPERTIES
  COMPILE_OPTIONS "--codepage=65001"
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/resource.h")
target_include_directories(oru-load PRIVATE ${CMAKE_SOURCE_DIR}/res)

# The converter prints the boxes and titles it catches (compat/driver-win32.cpp).
target_sources(oru-convert PRIVATE compat/driver-win32.cpp)
target_include_directories(oru-convert PRIVATE ${CMAKE_SOURCE_DIR}/compat)

# ctest runs the Windows programs under Wine, in the build's own prefix.
set(ORU_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the Windows tests")
set(ORU_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/wine/run.sh ${ORU_WINEPREFIX})
