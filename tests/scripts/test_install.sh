#!/usr/bin/env bash
# The install, the uninstall and the Debian package of a build tree, one
# case a run:
#   tests/scripts/test_install.sh CASE SOURCE_DIR BUILD_DIR
# Installs go into temporary prefixes, so nothing of the machine's own
# desktop is read or changed.
set -uo pipefail
case=$1 source=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

# skip WHY: the test is skipped, with its reason as GoogleTest prints one
# (scripts/ctest-skips.sh reads it so).
skip() {
  printf '%s: Skipped\n%s\n\n[  SKIPPED ] %s\n' "$0" "$*" "$case"
  exit 0
}

# A tree with only the file type built: the install stops before copying
# anything and names the targets to build.
InstallOfAHalfBuiltTreeInstallsNothing() {
  cmake -S "$source" -B "$work/build" -DORU_TESTS=OFF >/dev/null || fail "configure"
  cmake --build "$work/build" --target oru-bin-mime >/dev/null || fail "build"
  if cmake --install "$work/build" --prefix "$work/prefix" >"$work/out" 2>&1; then
    fail "the install went on: $(cat "$work/out")"
  fi
  cat "$work/out"
  [ ! -e "$work/prefix" ] || fail "installed $(find "$work/prefix" -type f)"
  grep -q "Nothing was installed" "$work/out" || fail "no word of what is missing"
  local target
  for target in oru-load oru-convert pixbufloader-oru-bin oru-load-icon oru-docs; do
    grep -q -- "--target .*\b$target\b" "$work/out" || fail "$target not named"
  done
  grep -q -- "--target .*\boru-bin-mime\b" "$work/out" && fail "oru-bin-mime is built"
  return 0
}

# Into a home-folder-like prefix: the uninstall takes every file of the
# manifest away, and what is left of the caches there names neither the
# module nor the type.
UninstallLeavesNothingOfTheManifest() {
  local prefix=$work/prefix file
  DESTDIR= cmake --install "$build" --prefix "$prefix" >/dev/null || fail "install"
  cp "$build/install_manifest.txt" "$work/manifest"
  grep -q "/loaders.cache$" "$work/manifest" || fail "the loader cache is not in the manifest"
  grep -q "oru-bin" "$prefix/share/mime/mime.cache" || fail "the install did not update the type database"
  DESTDIR= cmake -P "$build/uninstall.cmake" >/dev/null || fail "uninstall"
  while IFS= read -r file; do
    [ ! -e "$file" ] || fail "left $file"
  done <"$work/manifest"
  [ ! -e "$build/install_manifest.txt" ] || fail "the manifest is left"
  if grep -rl "oru-bin\|oru-load" "$prefix"; then
    fail "a file of the prefix still names the module or the type"
  fi
  return 0
}

# The package as cpack makes it: lintian finds no error and no warning.
PackageHasNoLintianErrorOrWarning() {
  command -v lintian >/dev/null || skip "no lintian here (apt-get install lintian)"
  command -v dpkg-shlibdeps >/dev/null || skip "no dpkg-shlibdeps here (apt-get install dpkg-dev)"
  cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/out" 2>&1 ||
    fail "cpack: $(cat "$work/out")"
  local deb
  deb=$(ls "$work/package"/oru-load_*.deb) || fail "no package: $(ls "$work/package")"
  lintian --fail-on error,warning "$deb" || fail "lintian"
  # The version is the project's, everywhere.
  local version
  version=$("$build/oru-convert" --version | sed 's/^oru-convert //')
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is not the converter's"
  # The Qt image plugins' packages of a tree with Qt, each of its own: the
  # same version, no Qt in oru-load's, no oru-load in theirs.
  if dpkg-deb -f "$deb" Depends | grep -qi qt; then fail "oru-load depends on Qt"; fi
  local plugin
  for plugin in "$work/package"/qt[56]-image-formats-plugin-oru-bin_*.deb; do
    [ -e "$plugin" ] || continue
    lintian --fail-on error,warning "$plugin" || fail "lintian: $plugin"
    [ "$(dpkg-deb -f "$plugin" Version)" = "$version" ] || fail "$plugin: not the version $version"
    if dpkg-deb -f "$plugin" Depends | grep -q oru-load; then fail "$plugin depends on oru-load"; fi
    dpkg-deb -c "$plugin" | grep -q "/plugins/imageformats/liboru-bin.so$" ||
      fail "$plugin: no plugin in Qt's plugin folder"
  done
}

declare -F "$case" >/dev/null || fail "usage: $0 CASE SOURCE_DIR BUILD_DIR"
"$case"
