#!/usr/bin/env bash
# Builds Oru-load and runs every test:
#   1. the native build (converter, GTK viewer) and its whole suite, the
#      GTK end-to-end tests under Xvfb included;
#   2. the same suite under AddressSanitizer, LeakSanitizer and UBSan;
#   3. a bounded fuzzing run of the reader and the writer;
#   4. the 32-bit Windows programs, their unit tests under Wine and the
#      end-to-end tests of oru-load.exe under Wine in Xvfb.
# On a fresh Debian 12 machine it first installs what all of this needs.
#
#   scripts/test.sh            everything
#   ORU_SKIP="windows fuzz"    leaves out the named stages (native, sanitize,
#                              fuzz, windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

skip=" ${ORU_SKIP:-} "
wanted() { [[ "$skip" != *" $1 "* ]]; }

. scripts/packages.sh
need=()
add_missing cmake g++ make pkg-config libgtest-dev libbenchmark-dev libgtk-3-dev libx11-dev \
  xvfb xdotool clang libclang-rt-14-dev python3 \
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info xdg-utils libfile-mimeinfo-perl \
  libglib2.0-bin python3-gi gir1.2-gdkpixbuf-2.0
install_needed

jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Every ctest run's closing line is kept for the summary at the end.
run_ctest() {
  ctest "$@" --output-on-failure | tee -a "$log"
}

stage() { printf '\n==== %s ====\n' "$1"; }

if wanted native; then
  stage "native build and tests"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_E2E_GTK=ON
  cmake --build build -j "$jobs"
  run_ctest --test-dir build -j "$jobs" -LE e2e-gtk
  # Each end-to-end test starts its own X server; one at a time, so that a
  # busy machine does not stretch their timeouts.
  run_ctest --test-dir build -L e2e-gtk
fi

if wanted sanitize; then
  stage "sanitizers"
  scripts/test-sanitize.sh | tee -a "$log"
fi

if wanted fuzz; then
  stage "fuzzing"
  scripts/fuzz.sh "${FUZZ_SECONDS:-120}"
fi

if wanted windows; then
  stage "Windows build under Wine"
  scripts/test-windows.sh -j "$jobs" 2>&1 | tee -a "$log"
fi

passed=0
failed=0
while read -r line; do
  # ctest: "100% tests passed, 0 tests failed out of 291"
  if [[ "$line" =~ tests\ passed,\ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  # Python's unittest (the Windows end-to-end tests): "Ran 12 tests in 40s";
  # a failure there has already stopped this script.
  elif [[ "$line" =~ ^Ran\ ([0-9]+)\ tests?\ in ]]; then
    passed=$((passed + BASH_REMATCH[1]))
  fi
done <"$log"
printf '\nall: %d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
