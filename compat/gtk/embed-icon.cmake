# Writes OUT, a C++ source holding the bytes of ICON, so that the GTK build
# shows the program's icon on its windows without any file installed.
# Run as: cmake -DOUT=... -DICON=... -P embed-icon.cmake
file(READ ${ICON} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE ${OUT} "// Generated from ${ICON}; do not edit.\n"
  "extern const unsigned char gtkIconBytes[] = {${hex}};\n"
  "extern const unsigned long gtkIconSize = ${size};\n")
