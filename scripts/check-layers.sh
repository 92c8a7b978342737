#!/usr/bin/env bash
# Fails when an #include runs against the order of the layers, lowest first:
#
#   codec/ < compat/ < zb/ < load/ < {app/, tools/, gdkpixbuf/, qt/, wic/}
#          < tests/oracle/ < {tests/, bench/, fuzz/}
#
# A file may include its own layer and the layers below it; the folders of
# one brace are beside each other and do not include one another. Each
# offending include is listed as FILE:LINE with what it includes; the exit
# status is 1 when there is any, 0 when there is none.
#
#   scripts/check-layers.sh [ROOT]     (default: this tree)
#
# "name" is looked up beside the file, then from ROOT, then in the include
# folders the build gives (compat/, compat/include/, tests/); <name> counts
# as compat/ when compat/include/ has it (the Win32 headers), else it is the
# system's and not checked. What none of them has (a header the build
# makes) is not checked either.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

# The arrows that run against the order, each with its reason.
allowed=(
  # The writers report through the program's error reporting.
  "zb/ load/error.h"
  # The converter names each target as the viewer's Quick save does, with
  # the one naming code (MakeSaveName).
  "tools/ app/app.h"
)

# layer PATH: the layer's number and its folder, or nothing outside them.
layer() {
  case $1 in
  codec/*) echo "0 codec" ;;
  compat/*) echo "1 compat" ;;
  zb/*) echo "2 zb" ;;
  load/*) echo "3 load" ;;
  app/* | tools/* | gdkpixbuf/* | qt/* | wic/*) echo "4 ${1%%/*}" ;;
  tests/oracle/*) echo "5 tests/oracle" ;;
  tests/* | bench/* | fuzz/*) echo "6 ${1%%/*}" ;;
  esac
}

# resolve FILE NAME QUOTED: the included file's path from ROOT, or nothing.
resolve() {
  local dir=${1%/*} name=$2
  if [ "$3" = angle ]; then
    [ -f "compat/include/$name" ] && echo "compat/include/$name"
    return 0
  fi
  local candidate
  for candidate in "$dir/$name" "$name" "compat/$name" "compat/include/$name" "tests/$name"; do
    if [ -f "$candidate" ]; then
      realpath -m --relative-to="$root" "$candidate"
      return 0
    fi
  done
}

is_allowed() {
  local entry
  for entry in "${allowed[@]}"; do
    local from=${entry% *} to=${entry#* }
    [[ "$1" == "$from"* && "$2" == "$to" ]] && return 0
  done
  return 1
}

found=0
while IFS= read -r file; do
  from=$(layer "$file")
  [ -n "$from" ] || continue
  while IFS=: read -r number text; do
    if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      kind=quoted
    elif [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      kind=angle
    else
      continue
    fi
    target=$(resolve "$file" "${BASH_REMATCH[1]}" "$kind")
    [ -n "$target" ] || continue
    to=$(layer "$target")
    [ -n "$to" ] || continue
    fromLevel=${from%% *} fromFolder=${from#* }
    toLevel=${to%% *} toFolder=${to#* }
    # Up, or sideways into another folder of the same layer.
    if ((toLevel > fromLevel)) ||
      { ((toLevel == fromLevel)) && [ "$toFolder" != "$fromFolder" ]; }; then
      is_allowed "$file" "$target" && continue
      echo "$file:$number: includes $target ($fromFolder/ may not include $toFolder/)"
      found=$((found + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find codec compat zb load app tools gdkpixbuf wic tests bench fuzz \
  -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) 2>/dev/null | LC_ALL=C sort)

if [ "$found" -gt 0 ]; then
  echo "check-layers.sh: $found include(s) against the order of the layers" >&2
  exit 1
fi
echo "check-layers.sh: every include follows the order of the layers"
