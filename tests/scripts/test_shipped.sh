#!/usr/bin/env bash
# No shipped program carries the tests' driver of the in-memory backend
# (compat/driver.cpp): its symbols (Driver...) are in none of the programs
# and loaders given, by their symbol tables. A test program, which links
# the driver, shows first that the check sees them.
#
#   tests/scripts/test_shipped.sh TEST_PROGRAM SHIPPED...
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 TEST_PROGRAM SHIPPED..." >&2; exit 2; }

# driver FILE: the driver's symbols in FILE, one a line; fails when FILE
# has no symbol table to read.
driver() {
  local symbols
  symbols=$(nm -C "$1" 2>&1) && [ -n "$symbols" ] || { echo "no symbols read from $1: $symbols" >&2; return 2; }
  grep -E ' (Driver[A-Z][A-Za-z]*)\b' <<<"$symbols" || true
}

status=0
found=$(driver "$1") || exit 2
[ -n "$found" ] || { echo "FAIL: no driver symbol seen in the test program $1" >&2; exit 1; }
shift
for file in "$@"; do
  found=$(driver "$file") || exit 2
  if [ -n "$found" ]; then
    echo "FAIL: $file carries the tests' driver:" >&2
    echo "$found" | head -5 >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no driver symbol in: $*"
exit "$status"
