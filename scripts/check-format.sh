#!/usr/bin/env bash
# Fails when a C or C++ file of the tree is not laid out as .clang-format
# says, listing each such file with clang-format's first complaints.
# clang-format 14 is the one the check holds to (Debian 12's): another
# version lays some lines out differently, so a different one is refused
# rather than trusted.
#
#   scripts/check-format.sh           checks every file
#   scripts/check-format.sh --fix     rewrites the files that differ
#
# The files are those of the tree's folders of code (build*/ and hidden
# folders left out), so a source tarball without git is checked the same.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: scripts/check-format.sh [--fix]" >&2; exit 2 ;;
esac

format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null &&
     "$candidate" --version | grep -q 'version 14\.'; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "check-format.sh: clang-format 14 is needed (Debian 12: apt-get install clang-format-14)" >&2
  exit 2
fi

mapfile -t files < <(find . \( -path './build*' -o -path './.*' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sed 's|^\./||' | sort)
[ "${#files[@]}" -gt 0 ] || { echo "check-format.sh: no C or C++ file found" >&2; exit 2; }

if [ "$fix" = 1 ]; then
  "$format" -i "${files[@]}"
  exit 0
fi

# One run over every file; each complaint names its file:line:column.
status=0
report=$("$format" --dry-run --Werror "${files[@]}" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  mapfile -t bad < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' \
    <<<"$report" | uniq)
  if [ "${#bad[@]}" -eq 0 ]; then
    echo "$report" >&2
    echo "check-format.sh: $format failed (status $status)" >&2
    exit 2
  fi
  printf '%s: not laid out as .clang-format says\n' "${bad[@]}" >&2
  echo "check-format.sh: ${#bad[@]} file(s) to lay out (scripts/check-format.sh --fix)" >&2
  exit 1
fi
echo "check-format.sh: ${#files[@]} files laid out as .clang-format says"
