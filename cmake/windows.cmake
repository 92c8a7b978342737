# The Windows parts of the build, included from the top-level CMakeLists.txt
# when the target is Windows (see cmake/mingw-i686.cmake).

# PNG files through the Windows Imaging Component (out/png-wic.cpp); uuid
# holds its class and format identifiers.
target_link_libraries(oru_parts PUBLIC gdi32 user32 comdlg32 shell32 kernel32 windowscodecs ole32 uuid)

# Who makes the program, and where its users find it: the version
# information, the manifest and the setup's uninstall entry say so
# (ORU_HOMEPAGE is set in CMakeLists.txt).
set(ORU_PUBLISHER "Oru-load project" CACHE STRING "Publisher in the version information and the uninstall entry")

# The project's version for the resource scripts: four numbers, the missing
# ones 0.
foreach(part MINOR PATCH TWEAK)
  set(ORU_VERSION_${part} ${PROJECT_VERSION_${part}})
  if("${ORU_VERSION_${part}}" STREQUAL "")
    set(ORU_VERSION_${part} 0)
  endif()
endforeach()
set(ORU_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${ORU_VERSION_MINOR}.${ORU_VERSION_PATCH}.${ORU_VERSION_TWEAK})
set(ORU_RES_DIR ${CMAKE_BINARY_DIR}/res)
configure_file(res/version.h.in ${ORU_RES_DIR}/version.h @ONLY)
configure_file(res/oru.manifest.in ${ORU_RES_DIR}/oru.manifest @ONLY)

# The shipped programs are stripped but in Debug builds; with the options
# in CMakeLists.txt two builds of one commit give the same bytes.
set(ORU_SHIP_LINK $<$<NOT:$<CONFIG:Debug>>:-s>)

# The viewer: a GUI program (-mwindows) whose entry point is WinMain,
# beneath which app/winstart.cpp hands it the command line's files. Its
# real minimum is Windows XP (5.1), what the MinGW-w64 run time needs; it
# calls nothing newer.
enable_language(RC)
add_executable(oru-load WIN32 app/main.cpp app/winstart.cpp res/oru-load.rc res/oru-load-windows.rc)
target_link_libraries(oru-load PRIVATE oru_parts)
target_link_options(oru-load PRIVATE ${ORU_SHIP_LINK}
  -Wl,--major-subsystem-version,5,--minor-subsystem-version,1
  -Wl,--major-os-version,5,--minor-os-version,1)
# The script is UTF-8; windres has to be told, or the Japanese menu texts
# come out as mojibake in the UTF-16 resources.
set_source_files_properties(res/oru-load.rc PROPERTIES
  COMPILE_OPTIONS "--codepage=65001"
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/resource.h")
set_source_files_properties(res/oru-load-windows.rc res/oru-convert.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/res/version.rc;${ORU_RES_DIR}/version.h;${ORU_RES_DIR}/oru.manifest;${CMAKE_SOURCE_DIR}/res/oru-load.ico")
target_include_directories(oru-load PRIVATE ${CMAKE_SOURCE_DIR}/res ${ORU_RES_DIR})

# The converter's icon, version and manifest; it needs Windows Vista (6.0) for
# GetTickCount64 and the Windows Imaging Component.
target_sources(oru-convert PRIVATE res/oru-convert.rc)
target_include_directories(oru-convert PRIVATE ${CMAKE_SOURCE_DIR}/res ${ORU_RES_DIR})
target_link_options(oru-convert PRIVATE ${ORU_SHIP_LINK}
  -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
  -Wl,--major-os-version,6,--minor-os-version,0)

# ctest runs the Windows programs under Wine, in the build's own prefix.
set(ORU_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the Windows tests")
set(ORU_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/wine/run.sh ${ORU_WINEPREFIX})

# The WIC decoder for 64-bit programs (Explorer, Photos): wic/ built again
# with the x86-64 compilers, when they are there, into wic64/.
find_program(ORU_MINGW64_CXX x86_64-w64-mingw32-g++-posix)
if(ORU_MINGW64_CXX)
  include(ExternalProject)
  set(ORU_WIC64 ${CMAKE_BINARY_DIR}/wic64/oru-bin-wic.dll)
  ExternalProject_Add(wic64
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/wic
    BINARY_DIR ${CMAKE_BINARY_DIR}/wic64
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DORU_TESTS=${ORU_TESTS}
      -DORU_GOOGLETEST_DIR=${ORU_GOOGLETEST_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ORU_WIC64})
  set(ORU_NSIS_WIC64 -DWIC64=${ORU_WIC64})
  set(ORU_WIC64_DEPENDS wic64 ${ORU_WIC64})
else()
  message(STATUS "x86_64-w64-mingw32-g++-posix not found: no 64-bit WIC decoder "
    "(apt-get install g++-mingw-w64-x86-64)")
  set(ORU_NSIS_WIC64 "")
  set(ORU_WIC64_DEPENDS "")
endif()

# What a Windows user downloads: a setup program made with NSIS (when
# makensis is there) and a zip of the two programs, both in the build folder.
set(ORU_SETUP ${CMAKE_BINARY_DIR}/oru-load-${PROJECT_VERSION}-setup.exe)
set(ORU_ZIP ${CMAKE_BINARY_DIR}/oru-load-${PROJECT_VERSION}-win32.zip)
find_program(ORU_MAKENSIS makensis)
if(ORU_MAKENSIS)
  add_custom_command(OUTPUT ${ORU_SETUP}
    COMMAND ${ORU_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DVERSION_QUAD=${ORU_VERSION_QUAD}
      -DPUBLISHER=${ORU_PUBLISHER} -DHOMEPAGE=${ORU_HOMEPAGE}
      -DPROGRAMS=${CMAKE_BINARY_DIR} -DICON=${CMAKE_SOURCE_DIR}/res/oru-load.ico
      -DOUTFILE=${ORU_SETUP} -DWIC32=$<TARGET_FILE:oru-bin-wic> ${ORU_NSIS_WIC64}
      ${CMAKE_SOURCE_DIR}/install/windows/oru-load.nsi
    DEPENDS oru-load oru-convert oru-bin-wic ${ORU_WIC64_DEPENDS}
      ${CMAKE_SOURCE_DIR}/install/windows/oru-load.nsi
      ${CMAKE_SOURCE_DIR}/install/windows/wic.nsh
      ${CMAKE_SOURCE_DIR}/res/oru-load.ico
    VERBATIM)
  add_custom_target(setup ALL DEPENDS ${ORU_SETUP})
else()
  message(STATUS "makensis not found: no setup program (apt-get install nsis)")
endif()
# The zip holds one folder, so that unpacking it makes one.
add_custom_command(OUTPUT ${ORU_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf zip
  COMMAND ${CMAKE_COMMAND} -E make_directory zip/Oru-load
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:oru-load> $<TARGET_FILE:oru-convert> zip/Oru-load
  COMMAND ${CMAKE_COMMAND} -E chdir zip ${CMAKE_COMMAND} -E tar cf ${ORU_ZIP} --format=zip Oru-load
  DEPENDS oru-load oru-convert
  VERBATIM)
add_custom_target(zip ALL DEPENDS ${ORU_ZIP})

# The converter's wide command line (compat/sysfile.cpp, SysStart).
target_link_libraries(oru_sys PUBLIC shell32)
