#!/usr/bin/env bash
# Builds the 32-bit Windows programs with MinGW-w64 (build-win/) and tests
# them under Wine: the unit tests with ctest, then the end-to-end tests of
# oru-load.exe in a private X server, then the WIC decoder (32- and 64-bit)
# after a silent setup. On a fresh Debian 12 machine it first
# installs what it needs.
#   scripts/test-windows.sh [-j N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
if [ "${1:-}" = "-j" ] && [ -n "${2:-}" ]; then
  jobs=$2
fi
export ORU_JOBS=$jobs  # for the second build of tests/e2e-windows/test_release.py

# ---- What the build and the tests need ----
. scripts/packages.sh
need_windows
install_needed --no-install-recommends

# ---- Build ----
build=$root/build-win
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"

# ---- Wine ----
export WINEARCH=win32 WINEDEBUG=-all
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

# make_prefix DIR REGFILE: a prefix of the build's own, made once.
make_prefix() {
  local prefix=$1 regfile=$2
  if [ -f "$prefix/.oru-ready" ] && [ "$regfile" -ot "$prefix/.oru-ready" ]; then
    return
  fi
  # A server still running for an old prefix would outlive it.
  [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
  # No display and no Mono or Gecko: nothing asks to be installed.
  env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$prefix" \
    wineboot -i >"$build/wineboot.log" 2>&1
  WINEPREFIX=$prefix wine regedit /S "$(WINEPREFIX=$prefix winepath -w "$regfile")" \
    >>"$build/wineboot.log" 2>&1
  WINEPREFIX=$prefix wineserver -w
  touch "$prefix/.oru-ready"
}

# start_wine DIR: a persistent server with the services already up, whose
# output goes nowhere; a first start inside ctest can hang it on its pipes.
start_wine() {
  WINEPREFIX=$1 wineserver -p >/dev/null 2>&1 </dev/null
  WINEPREFIX=$1 wine cmd /c exit >/dev/null 2>&1 </dev/null
}

stop_wine() {
  WINEPREFIX=$build/wineprefix wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX=$build/wineprefix-e2e wineserver -k >/dev/null 2>&1 || true
}
trap stop_wine EXIT

# The unit tests draw into memory only: no display is needed.
make_prefix "$build/wineprefix" "$root/tests/wine/unit.reg"
start_wine "$build/wineprefix"
# A tree configured without its tests (ORU_TESTS=OFF) has none: that fails.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
scripts/ctest-skips.sh "$build"
stop_wine

# ---- End-to-end ----
# oru-load.exe in a private X server, driven with xdotool; its saved files
# are compared with the native converter's.
make_prefix "$build/wineprefix-e2e" "$root/tests/e2e-windows/e2e.reg"
"$root/tests/e2e-windows/run.sh" "$build"

# ---- The WIC decoder ----
# Installed by the setup into a 32-bit and a 64-bit prefix of their own; the
# test programs of both bitnesses decode through the installed decoder.
timeout 1200 python3 "$root/tests/wic/test_wic_setup.py" "$build"
