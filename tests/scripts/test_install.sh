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

# Into a home-folder-like prefix that is not there yet: the install's last
# lines tell what the session needs, the desktop entry names the viewer in
# full; the uninstall takes every file of the manifest away, and the folders
# and the type database the install made.
UninstallLeavesNothingOfTheManifest() {
  local prefix="$work/a prefix" file
  rm -f "$build/install_created_dirs.txt"
  DESTDIR= PATH=/usr/bin:/bin cmake --install "$build" --prefix "$prefix" >"$work/out" || fail "install"
  tail -n 6 "$work/out" >"$work/last"
  cat "$work/last"
  grep -qF "export PATH=\"$prefix/bin:\$PATH\"" "$work/last" || fail "no word of PATH"
  grep -qF "export GDK_PIXBUF_MODULE_FILE=\"$prefix/lib/" "$work/last" || fail "no word of the loader cache"
  grep -qxF "Exec=\"$prefix/bin/oru-load\" %F" "$prefix/share/applications/oru-load.desktop" ||
    fail "the entry does not name the viewer in full: $(grep Exec "$prefix/share/applications/oru-load.desktop")"
  cp "$build/install_manifest.txt" "$work/manifest"
  grep -q "/loaders.cache$" "$work/manifest" || fail "the loader cache is not in the manifest"
  grep -q "oru-bin" "$prefix/share/mime/mime.cache" || fail "the install did not update the type database"
  DESTDIR= cmake -P "$build/uninstall.cmake" >/dev/null || fail "uninstall"
  while IFS= read -r file; do
    [ ! -e "$file" ] || fail "left $file"
  done <"$work/manifest"
  [ ! -e "$build/install_manifest.txt" ] || fail "the manifest is left"
  [ ! -e "$prefix" ] || fail "left $(find "$prefix" | head -n 20)"
  return 0
}

# Into a prefix that has the user's own type and an empty entries folder:
# the uninstall keeps both folders and rebuilds the database with the
# user's type, and what is left names neither the module nor the type.
UninstallKeepsTheFoldersThatWereThere() {
  local prefix=$work/prefix
  mkdir -p "$prefix/share/mime/packages" "$prefix/share/applications"
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    '<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">' \
    '  <mime-type type="text/x-mine"><glob pattern="*.mine"/></mime-type>' \
    '</mime-info>' >"$prefix/share/mime/packages/mine.xml"
  rm -f "$build/install_created_dirs.txt"
  DESTDIR= cmake --install "$build" --prefix "$prefix" >/dev/null || fail "install"
  DESTDIR= cmake -P "$build/uninstall.cmake" >/dev/null || fail "uninstall"
  [ -d "$prefix/share/applications" ] || fail "the entries folder is gone"
  grep -qx "text/x-mine" "$prefix/share/mime/types" || fail "the user's type is gone"
  [ ! -e "$prefix/bin" ] && [ ! -e "$prefix/lib" ] || fail "left the folders it made"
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

# The man pages carry the changelog's date, or SOURCE_DATE_EPOCH's day when
# that is set: the same source gives the same pages.
ManPagesAreDatedByTheChangelog() {
  local stamp day page
  stamp=$(sed -n 's/^ -- .*  //p' "$source/install/debian/changelog.in" | head -n 1)
  day=$(date -u -d "$stamp" +%F) || fail "no date in the changelog: $stamp"
  for page in oru-load.1 oru-convert.1; do
    head -n 1 "$build/man/$page" | grep -q "^\.TH [A-Z-]* 1 \"$day\" " ||
      fail "$page: $(head -n 1 "$build/man/$page"), not dated $day"
  done
  printf 'include("%s/install/linux/release-date.cmake")\nmessage("${ORU_RELEASE_DATE} ${ORU_MAN_DATE}")\n' \
    "$source" >"$work/date.cmake"
  [ "$(SOURCE_DATE_EPOCH=86400 cmake -DPROJECT_SOURCE_DIR="$source" -P "$work/date.cmake" 2>&1)" = "$day 1970-01-02" ] ||
    fail "with SOURCE_DATE_EPOCH: $(SOURCE_DATE_EPOCH=86400 cmake -DPROJECT_SOURCE_DIR="$source" -P "$work/date.cmake" 2>&1)"
}

declare -F "$case" >/dev/null || fail "usage: $0 CASE SOURCE_DIR BUILD_DIR"
"$case"
