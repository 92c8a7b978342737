#!/usr/bin/env bash
# Builds the viewer with its GTK 3 front end and starts it. On a fresh
# Debian 12 machine it first installs what the build needs, and a Japanese
# font when the machine has none (the menus and boxes are partly Japanese):
# the first of those the package depends on.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
need=()
add_missing cmake g++ make pkg-config libgtk-3-dev libspng-dev
add_japanese_font
install_needed

cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_TESTS=OFF
# The whole tree, so that cmake --install build-run finds every part (the
# converter, the gdk-pixbuf loader, the file type, the man pages).
cmake --build build-run -j "$(nproc)"
exec build-run/oru-load
