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
need_native
queue_install
if wanted windows; then
  need_windows
  queue_install --no-install-recommends
fi
install_queued

jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Every ctest run's closing lines, and the reasons of its skipped tests,
# are kept for the summary at the end.
run_ctest() {
  ctest --test-dir "$1" "${@:2}" --output-on-failure | tee -a "$log"
  scripts/ctest-skips.sh "$1" | tee -a "$log"
}

stage() { printf '\n==== %s ====\n' "$1"; }

if wanted native; then
  stage "native build and tests"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_E2E_GTK=ON
  cmake --build build -j "$jobs"
  run_ctest build -j "$jobs" -LE e2e-gtk
  # Each end-to-end test starts its own X server; one at a time, so that a
  # busy machine does not stretch their timeouts.
  run_ctest build -L e2e-gtk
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

scripts/summary.sh <"$log"
