# Writes the shared-mime-info package of BIN pictures to OUT:
#   cmake -DOUT=oru-bin.xml -P mime-package.cmake
#
# A BIN file's header starts at offset 0 when its first four bytes are 40,
# else at the offset its byte 12 holds (a prefix of 13 to 255 bytes). Magic
# cannot follow an offset read from the file, so the prefix form is one
# rule for each prefix length; it is known by content when its header is a
# 40-byte one, as the header of every file the viewer writes or reads
# without a prefix is. A header is taken for a picture's when its planes and
# compression are 1 at most, its width and height are not negative and its
# depth is one the viewer shows (a 40-byte header of 4 bits it refuses).
#
# The name alone does not decide: *.bin is also given to plain binary data,
# with more weight, so a .bin file is a picture only where the magic says so.

function(header_rules out indent at)
  math(EXPR planes "${at} + 12")
  math(EXPR depth "${at} + 14")
  math(EXPR compression "${at} + 16")
  math(EXPR width "${at} + 4")
  math(EXPR height "${at} + 8")
  set(i "${indent}")
  set(text "${i}<match type=\"little32\" value=\"40\" offset=\"${at}\">\n")
  string(APPEND text "${i}  <match type=\"little16\" value=\"0\" mask=\"0xfffe\" offset=\"${planes}\">\n")
  string(APPEND text "${i}    <match type=\"little32\" value=\"0\" mask=\"0xfffffffe\" offset=\"${compression}\">\n")
  string(APPEND text "${i}      <match type=\"little32\" value=\"0\" mask=\"0x80000000\" offset=\"${width}\">\n")
  string(APPEND text "${i}        <match type=\"little32\" value=\"0\" mask=\"0x80000000\" offset=\"${height}\">\n")
  foreach(bits 1 8 16 24 32)
    string(APPEND text "${i}          <match type=\"little16\" value=\"${bits}\" offset=\"${depth}\"/>\n")
  endforeach()
  string(APPEND text "${i}        </match>\n${i}      </match>\n${i}    </match>\n${i}  </match>\n${i}</match>\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

header_rules(rules "      " 0)
foreach(length RANGE 13 255)
  header_rules(inner "        " ${length})
  string(APPEND rules "      <match type=\"byte\" value=\"${length}\" offset=\"12\">\n${inner}      </match>\n")
endforeach()

file(WRITE ${OUT} "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">
  <mime-type type=\"image/x-oru-bin\">
    <comment>BIN picture</comment>
    <generic-icon name=\"image-x-generic\"/>
    <glob pattern=\"*.BIN\" weight=\"40\"/>
    <glob pattern=\"*.bin\" weight=\"40\"/>
    <magic priority=\"80\">
${rules}    </magic>
  </mime-type>
  <mime-type type=\"application/octet-stream\">
    <glob pattern=\"*.bin\" weight=\"50\"/>
  </mime-type>
</mime-info>
")
