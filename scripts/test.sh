#!/usr/bin/env bash
# Builds Oru-load and runs every test. On a fresh Debian 12 machine it first
# installs what the build and the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pkg in cmake g++ make libgtest-dev libbenchmark-dev pkg-config libgtk-3-dev xvfb xdotool; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_E2E_GTK=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
