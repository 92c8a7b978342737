#!/usr/bin/env bash
# The converter carries none of the image buffer (zb/: the surface, the
# drawing, the BMP save of the picture held) nor the viewer's reader: each
# of their entries below is defined in the viewer, which shows that the
# check sees it, and in no converter given, by their symbol tables.
#
#   tests/scripts/test_converter_parts.sh VIEWER CONVERTER...
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 VIEWER CONVERTER..." >&2; exit 2; }
names=(ZBmake ZBfree ZBpalette ZBdraw ZBfit ZBpaint ZBmeasure ZBsave ZBsave16 ZBimage LoadBin)

# defined FILE: the names above that FILE defines, one a line; fails when
# FILE has no symbol table to read.
defined() {
  local symbols name
  symbols=$(nm -C --defined-only "$1" 2>&1) && [ -n "$symbols" ] ||
    { echo "no symbols read from $1: $symbols" >&2; return 2; }
  for name in "${names[@]}"; do
    grep -Eq " $name(\(|\$)" <<<"$symbols" && echo "$name"
  done
  return 0
}

viewer=$(defined "$1") || exit 2
if [ "$(echo "$viewer" | grep -c .)" -ne "${#names[@]}" ]; then
  echo "FAIL: the viewer $1 defines only: $(echo $viewer)" >&2
  exit 1
fi
shift
status=0
for file in "$@"; do
  found=$(defined "$file") || exit 2
  if [ -n "$found" ]; then
    echo "FAIL: $file carries the image buffer: $(echo $found)" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "none of ${names[*]} in: $*"
exit "$status"
