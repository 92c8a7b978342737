#!/usr/bin/env bash
# Checks the shipped programs' bytes, runs the end-to-end tests of
# oru-load.exe under Wine in a private X server, then those of its setup
# program.
#   tests/e2e-windows/run.sh BUILD_WIN [NATIVE_CONVERT]
# BUILD_WIN is the Windows build (with its prefix wineprefix-e2e, made by
# scripts/test-windows.sh). The saved files are compared with what the
# native oru-convert writes; without NATIVE_CONVERT it is built here, in
# BUILD_WIN/native.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
convert=${2:-}
if [ -z "$convert" ]; then
  cmake -S "$root" -B "$build/native" -DORU_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build/native" --target oru-convert -j "$(nproc)" >/dev/null
  convert=$build/native/oru-convert
fi
# The drop test needs the XDND drag source of the GTK tests; without GTK 3
# it is skipped.
if [ -z "${ORU_DRAGSOURCE:-}" ] && pkg-config --exists gtk+-3.0 2>/dev/null; then
  mkdir -p "$build/native"
  g++ -O1 -o "$build/native/e2e-dragsource" "$root/tests/e2e-gtk/dragsource.cpp" \
    $(pkg-config --cflags --libs gtk+-3.0)
  export ORU_DRAGSOURCE=$build/native/e2e-dragsource
fi
# The shipped programs' bytes: stripped, no build folder, the same from a
# second build in other folders.
timeout 1500 python3 "$here/test_release.py" "$build"
# Each test has its own limit; these bound the whole runs.
timeout 900 python3 "$here/test_viewer.py" "$build" "$convert"
# The setup program and the zip, in a prefix of their own.
timeout 600 python3 "$here/test_installer.py" "$build"
