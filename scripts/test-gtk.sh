#!/usr/bin/env bash
# Builds the GTK build of Oru-load and runs its end-to-end tests under a
# private X server (Xvfb, started by the tests themselves on a free display),
# driven with xdotool. On a fresh Debian 12 machine it first installs what
# the build and the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
need=()
add_missing cmake g++ make pkg-config libgtest-dev libgtk-3-dev libx11-dev libspng-dev xvfb xdotool
install_needed

jobs=$(nproc)
cmake -S . -B build-e2e -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_E2E_GTK=ON
cmake --build build-e2e -j "$jobs" --target oru-load test_e2e_viewer test_e2e_dnd
# Each test starts its own X server; one at a time all the same, so that a
# busy machine does not stretch the tests' timeouts.
ctest --test-dir build-e2e --output-on-failure -L e2e-gtk
scripts/ctest-skips.sh build-e2e
