#!/usr/bin/env bash
# Builds the Debian package build-deb/oru-load_VERSION_ARCH.deb: the viewer,
# the converter, the gdk-pixbuf loader, the file type, the thumbnailer, the
# desktop entry, the icons and the man pages (and beside it the Qt 5 and
# Qt 6 image plugins' packages, qt5- and qt6-image-formats-plugin-oru-bin), compiled with Debian's own
# flags (dpkg-buildflags, hardening included), and checks it with lintian.
# On a fresh Debian 12 machine it first installs what the build needs.
#   scripts/package.sh
#   sudo apt-get install ./build-deb/oru-load_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
need=()
add_missing cmake g++ make pkg-config libgtk-3-dev libgdk-pixbuf-2.0-dev libspng-dev \
  shared-mime-info dpkg-dev lintian
# The Qt image plugins' packages.
add_missing qtbase5-dev qt6-base-dev qt6-base-dev-tools
install_needed

# Debian's flags for a package: CPPFLAGS has no place of its own in CMake.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS CFLAGS LDFLAGS
rm -f build-deb/CMakeCache.txt
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_TESTS=OFF
rm -f build-deb/*.deb
cmake --build build-deb -j "$(nproc)" --target package
deb=$(ls build-deb/oru-load_*.deb)
lintian --fail-on error,warning "$deb"
echo "package.sh: $deb"
# The Qt image plugins' packages of the same build.
for plugin in build-deb/qt[56]-image-formats-plugin-oru-bin_*.deb; do
  [ -e "$plugin" ] || continue
  lintian --fail-on error,warning "$plugin"
  echo "package.sh: $plugin"
done
