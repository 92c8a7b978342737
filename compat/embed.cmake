# Writes OUT, a C++ source holding the bytes of SCRIPT and HEADER as
# NUL-terminated arrays, so that the layer carries the resource script it
# was built with. Run as: cmake -DOUT=... -DSCRIPT=... -DHEADER=... -P embed.cmake
function(embed name file)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  file(APPEND ${OUT} "extern const unsigned char ${name}[] = {${hex}0};\n")
endfunction()

file(WRITE ${OUT} "// Generated from ${SCRIPT} and ${HEADER}; do not edit.\n")
embed(compatScriptText ${SCRIPT})
embed(compatScriptHeader ${HEADER})
