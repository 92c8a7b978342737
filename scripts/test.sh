#!/usr/bin/env bash
# Builds Oru-load and runs every test:
#   1. the includes against the table of layers in ARCHITECTURE.md (scripts/check-layers.sh),
#      the documents against the tree, the layout of the code (scripts/check-format.sh),
#      the native build (converter, GTK viewer) and its whole suite, the
#      GTK end-to-end tests under Xvfb and under a headless weston included;
#   2. the same suite under AddressSanitizer, LeakSanitizer and UBSan;
#   3. a bounded fuzzing run of the reader and the writer;
#   4. the 32-bit Windows programs, their unit tests under Wine and the
#      end-to-end tests of oru-load.exe under Wine in Xvfb;
#   5. the set-up, the viewer and the Debian package on a fresh Debian 12
#      root (scripts/test-fresh.sh).
# On a fresh Debian 12 machine it first installs what all of this needs.
#
#   scripts/test.sh            everything
#   ORU_SKIP="windows fuzz"    leaves out the named stages (native, sanitize,
#                              fuzz, windows, fresh; e2e-gtk: the viewer's
#                              end-to-end tests in the stage native, and
#                              e2e-wayland: its tests under a headless weston
#                              there)
#   ORU_SETUP_ONLY=1           installs what the stages need, and stops
# A failing stage stops the run; the summary and its closing line
# "all: N passed, N failed, N skipped" end the output all the same.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

skip=" ${ORU_SKIP:-} "
wanted() { [[ "$skip" != *" $1 "* ]]; }

. scripts/packages.sh
need_native
# The stage fresh runs as root only (an ordinary user's run skips it).
if wanted fresh && [ "$(id -u)" -eq 0 ]; then need_fresh; fi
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

stage_native() {
  # The table of layers, the documents and the layout first: they need no
  # build.
  scripts/check-layers.sh
  scripts/check-docs.sh
  scripts/check-format.sh
  local e2e=OFF wayland=OFF
  ! wanted e2e-gtk || e2e=ON
  ! wanted e2e-wayland || wayland=ON
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_E2E_GTK=$e2e \
    -DORU_E2E_WAYLAND=$wayland
  cmake --build build -j "$jobs"
  run_ctest build -j "$jobs" -LE 'e2e-gtk|e2e-wayland'
  # Each end-to-end test starts its own X server or compositor; one at a
  # time, so that a busy machine does not stretch their timeouts.
  [ "$e2e" = OFF ] || run_ctest build -L e2e-gtk
  [ "$wayland" = OFF ] || run_ctest build -L e2e-wayland
}

stage_sanitize() { scripts/test-sanitize.sh | tee -a "$log"; }
stage_fuzz() { scripts/fuzz.sh "${FUZZ_SECONDS:-120}"; }
stage_windows() { scripts/test-windows.sh -j "$jobs" 2>&1 | tee -a "$log"; }
stage_fresh() { scripts/test-fresh.sh 2>&1 | tee -a "$log"; }

# run_stage NAME TITLE: runs stage_NAME unless it is left out or a stage
# before it failed. A stage that fails before any of its tests counted a
# failure (a build error) is counted as one failure itself.
failed_stage=""
run_stage() {
  wanted "$1" || return 0
  if [ -n "$failed_stage" ]; then
    printf '\n==== %s: not run, %s failed ====\n' "$2" "$failed_stage"
    return 0
  fi
  printf '\n==== %s ====\n' "$2"
  local start status
  start=$(wc -l <"$log")
  # Not in a condition, where bash would ignore set -e inside the stage.
  set +e
  (set -e; "stage_$1")
  status=$?
  set -e
  [ "$status" -ne 0 ] || return 0
  failed_stage=$1
  if tail -n +"$((start + 1))" "$log" | scripts/summary.sh >/dev/null; then
    echo "failed: $1: the stage ended with status $status" | tee -a "$log"
  fi
}

run_stage native "native build and tests"
run_stage sanitize "sanitizers"
run_stage fuzz "fuzzing"
run_stage windows "Windows build under Wine"
run_stage fresh "a fresh Debian 12 machine"

scripts/summary.sh <"$log"
