#!/usr/bin/env bash
# Checks the set-up on a fresh machine: a minimal Debian 12 root (no i386
# architecture, no sudo, no git), the source put in as a tarball, and in it:
#   1. as an ordinary user, each script (test.sh, run.sh, test-gtk.sh,
#      test-windows.sh, package.sh) stops, naming the missing packages and
#      the commands to run as root;
#   2. the commands scripts/test.sh printed, run as root in their order
#      (as pasted into a root shell), all succeed;
#   3. then every script's set-up finds nothing missing, for the user and
#      for root (ORU_SETUP_ONLY=1): what scripts/test.sh installs is what
#      every stage needs;
#   4. as root, scripts/run.sh under xvfb-run builds the viewer and maps
#      its window;
#   5. cmake --install of that tree into /usr and its uninstall target
#      leave nothing behind: no file of the manifest, no format, no type;
#      the Debian package built from that tree installs with apt-get, brings
#      a Japanese font that has the viewer's texts, gives gdk-pixbuf the
#      format, the desktop the type, the thumbnail and the viewer for
#      xdg-open, AppStream the viewer by its type, and apt-get remove leaves
#      none of it behind; the Qt 5 and Qt 6 image plugins' packages
#      install, give Qt programs BIN pictures, and go, and oru-load's
#      pulls in no Qt;
#   6. as root, the Windows stage's release test passes without git;
#   7. the user's native stage passes (scripts/test.sh, stage native, less
#      the viewer's end-to-end tests).
# The packages come from scripts/packages.sh through the scripts
# themselves. Needs root: a chroot, in a mount and PID namespace of its own,
# so its mounts and processes end with it whatever happens.
#
# Kept between runs, outside the tree, in ORU_FRESH_CACHE (default
# /var/cache/oru-load): the base root (base-bookworm.tar, made with
# mmdebstrap or debootstrap from this machine's Debian mirror; remove it to
# make it anew), apt's downloaded packages (archives/, bound into the root),
# and each check's output (logs/). The root itself is a tmpfs of the
# namespace (at most 16 GiB; it takes about 5), gone when the run ends.
#   scripts/test-fresh.sh
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
cache=${ORU_FRESH_CACHE:-/var/cache/oru-load}
R=$cache/root
logs=$cache/logs
user=oru

passed=0 failed=0 skipped=0
report() { printf 'fresh: %d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"; }

# ---- Inside the namespace: the checks ----

# in_root CMD...: CMD as root in the fresh root, with a clean environment.
in_root() {
  chroot "$R" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb "$@"
}

# as_user CMD...: CMD as the ordinary user, who has no sudo.
as_user() {
  chroot "$R" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/$user USER=$user LOGNAME=$user \
    LANG=C.UTF-8 TERM=dumb "$@"
}

# check NAME FUNCTION: runs FUNCTION with its output in logs/NAME.log and
# reports it; the first failure ends the checks, since the later ones stand
# on it.
check() {
  local name=$1 start status
  start=$(date +%s)
  set +e
  (set -e; "$2") >"$logs/$name.log" 2>&1 </dev/null
  status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    printf 'fresh: %s: ok (%d s)\n' "$name" $(($(date +%s) - start))
    return 0
  fi
  failed=$((failed + 1))
  printf 'fresh: %s: FAILED (status %d, %d s); the end of %s:\n' \
    "$name" "$status" $(($(date +%s) - start)) "$logs/$name.log"
  tail -n 40 "$logs/$name.log" | sed 's/^/  | /'
  report
  exit 1
}

scripts="test.sh run.sh test-gtk.sh test-windows.sh package.sh"

user_is_told_what_to_run_as_root() {
  local script status
  for script in $scripts; do
    status=0
    as_user bash -c "cd ~/oru-load && scripts/$script" >"$R/tmp/out" 2>&1 || status=$?
    sed "s|^|$script: |" "$R/tmp/out"
    [ "$status" -eq 1 ] || { echo "$script ended with status $status, not 1"; return 1; }
    grep -q "^scripts/$script: missing Debian packages: " "$R/tmp/out"
    grep -q "^scripts/$script: setting up needs root, and there is no sudo here.$" "$R/tmp/out"
    grep -q "^  apt-get install -y -q" "$R/tmp/out"
    if grep -q "not found" "$R/tmp/out"; then echo "$script ran a missing command"; return 1; fi
    [ "$script" != test.sh ] || sed -n 's/^  //p' "$R/tmp/out" >"$R/root/steps"
  done
}

commands_pasted_as_root_succeed() {
  cat "$R/root/steps"
  # One root shell, the lines in their order; any failing line fails.
  in_root bash -e -x /root/steps
}

set_up_is_complete_for_every_stage() {
  local script
  for script in $scripts; do
    echo "== $script as $user"
    as_user env ORU_SETUP_ONLY=1 bash -c "cd ~/oru-load && scripts/$script"
    echo "== $script as root"
    in_root env ORU_SETUP_ONLY=1 bash -c "cd ~/oru-load && scripts/$script"
  done
}

# The viewer's window mapped on a private X server, from scripts/run.sh.
run_sh_maps_the_window() {
  in_root xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    cd ~/oru-load
    scripts/run.sh >/tmp/run.log 2>&1 &
    viewer=$!
    for _ in $(seq 1200); do
      window=$(xdotool search --onlyvisible --pid "$viewer" 2>/dev/null | head -n 1) || true
      [ -z "$window" ] || break
      kill -0 "$viewer" 2>/dev/null || break
      sleep 0.5
    done
    cat /tmp/run.log
    [ -n "$window" ] || { echo "no window mapped"; exit 1; }
    xwininfo -id "$window" | grep -E "Map State|Width|Height"
    echo "title: $(xdotool getwindowname "$window")"
    kill "$viewer"
    wait "$viewer" || true'
}

# Run in the root: a BIN picture (24 bits, 2 x 2, stored plainly), random
# bytes named .bin, and a PNG file for gdk-pixbuf's other loaders.
make_files() {
  mkdir -p /tmp/pictures
  cd /tmp/pictures
  python3 - <<'EOF'
import os, struct
header = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0)
rows = bytes([0, 0, 255, 0, 255, 0, 0, 0]) + bytes([255, 0, 0, 255, 255, 255, 0, 0])
open("x.BIN", "wb").write(header + rows)
open("random.bin", "wb").write(bytes([7, 200, 13, 99]) + os.urandom(4092))
EOF
  convert -size 4x4 xc:red other.png
}

formats() {
  python3 -c 'import gi; gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
print(" ".join(f.get_name() for f in GdkPixbuf.Pixbuf.get_formats()))'
}

# Run in the root, after apt-get install of the package.
package_works() {
  set -x
  cd /tmp/pictures
  formats | tr ' ' '\n' | grep -qx oru-bin
  [ "$(xdg-mime query filetype x.BIN)" = image/x-oru-bin ]
  [ "$(xdg-mime query filetype random.bin)" = application/octet-stream ]
  rm -f thumb.png
  gdk-pixbuf-thumbnailer -s 128 x.BIN thumb.png
  [ -s thumb.png ]
  [ "$(oru-convert --version)" = "oru-convert $(dpkg-query -W -f '${Version}' oru-load)" ]
  [ -s /usr/share/man/man1/oru-convert.1.gz ] && [ -s /usr/share/man/man1/oru-load.1.gz ]
  # The package brought the first of its Japanese fonts, and it has every
  # glyph of the viewer's texts; software centres find the viewer by type.
  dpkg-query -W -f '${Status}\n' fonts-ipafont-gothic | grep -qx 'install ok installed'
  python3 ~/oru-load/tests/desktop/test_menu_font.py ~/oru-load
  appstreamcli validate --no-net /usr/share/metainfo/org.example.oruload.metainfo.xml
  appstreamcli what-provides mediatype image/x-oru-bin | tee /tmp/provides
  grep -q 'org.example.oruload' /tmp/provides
  # xdg-open finds the viewer through the desktop entry and starts it with
  # the file: its title is "(1)|PATH".
  xvfb-run -a bash -c '
    xdg-open /tmp/pictures/x.BIN &
    for _ in $(seq 100); do
      window=$(xdotool search --onlyvisible --name "/tmp/pictures/x.BIN" 2>/dev/null | head -n 1) || true
      [ -z "$window" ] || break
      sleep 0.2
    done
    [ -n "$window" ] || { echo "xdg-open started no viewer for x.BIN"; exit 1; }
    echo "title: $(xdotool getwindowname "$window")"
    kill "$(xdotool getwindowpid "$window")"
    wait'
}

# Run in the root, after apt-get remove of the package.
package_left_nothing() {
  set -x
  nothing_left
  [ -z "$(dpkg -l oru-load 2>/dev/null | grep '^[ir]i')" ]
}

# Run in the root: no format, no type, no entry, and gdk-pixbuf loads
# another picture without a word.
nothing_left() {
  cd /tmp/pictures
  ! formats | tr ' ' '\n' | grep -qx oru-bin
  [ "$(xdg-mime query filetype x.BIN)" != image/x-oru-bin ]
  [ ! -e /usr/share/applications/oru-load.desktop ]
  ! grep -rl "oru-bin\|oru-load" /usr/share/mime /usr/share/applications /usr/share/metainfo \
    /usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0 /usr/share/icons/hicolor/icon-theme.cache 2>/dev/null
  rm -f thumb2.png
  gdk-pixbuf-thumbnailer -s 64 other.png thumb2.png 2>errors
  [ -s thumb2.png ] && [ ! -s errors ]
}

# Run in the root: cmake --install into /usr, then the uninstall target.
install_and_uninstall() {
  set -x
  cd ~/oru-load
  cmake --install build-run --prefix /usr
  cp build-run/install_manifest.txt /tmp/manifest
  formats | tr ' ' '\n' | grep -qx oru-bin
  [ "$(xdg-mime query filetype /tmp/pictures/x.BIN)" = image/x-oru-bin ]
  cmake --build build-run --target uninstall
  while IFS= read -r file; do [ ! -e "$file" ]; done </tmp/manifest
  nothing_left
}

prefix_install_and_uninstall_leave_nothing() {
  in_root bash -c "$(declare -f make_files); make_files"
  in_root bash -c "$(declare -f formats nothing_left install_and_uninstall); install_and_uninstall"
}

debian_package_installs_works_and_goes() {
  in_root bash -c 'cd ~/oru-load && cmake --build build-run --target package'
  local deb
  deb=$(cd "$R/root/oru-load/build-run" && ls oru-load_*.deb)
  dpkg-deb -I "$R/root/oru-load/build-run/$deb"
  [ -z "$(dpkg-deb --ctrl-tarfile "$R/root/oru-load/build-run/$deb" | tar -t | grep -E 'inst$|rm$')" ]
  # None of the package's Japanese fonts before it: the set-up's go (purged,
  # so that dpkg forgets them), and the package must bring one. (Other
  # packages may bring fonts that fontconfig takes for Japanese too.)
  local fonts
  fonts=$(tr '|' ' ' <"$R/root/oru-load/install/linux/japanese-fonts")
  # shellcheck disable=SC2086
  in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $fonts
  # shellcheck disable=SC2086
  ! in_root dpkg-query -W -f '${Status}\n' $fonts 2>/dev/null | grep -q 'ok installed'
  echo "Japanese fonts left: $(in_root fc-list :lang=ja family | tr '\n' ';')"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/root/oru-load/build-run/$deb"
  in_root bash -c "$(declare -f formats package_works); package_works"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q oru-load
  in_root bash -c "$(declare -f formats nothing_left package_left_nothing); package_left_nothing"
}

# Run in the root, $1 yes when the Qt image plugins' packages are in:
# a Qt 5 and a Qt 6 program (the tree's tests/qt/qtread.cpp, built here by
# make_qtread) read x.BIN from the system's plugin folders alone, or
# neither reads it.
qt_reads() {
  set -x
  cd /tmp/pictures
  local version out
  for version in 5 6; do
    out=$(QT_QPA_PLATFORM=offscreen /tmp/qtread$version x.BIN || true)
    echo "$out"
    if [ "$1" = yes ]; then
      grep -qx 'read 2x2, format 13' <<<"$out"
    else
      ! grep -q '^read ' <<<"$out"
    fi
  done
}

make_qtread() {
  local version
  for version in 5 6; do
    # pkg-config's words are the compiler's arguments.
    # shellcheck disable=SC2046
    g++ -std=c++17 -fPIC ~/oru-load/tests/qt/qtread.cpp \
      $(pkg-config --cflags --libs Qt${version}Gui) -o /tmp/qtread$version
  done
}

# The Qt image plugins' packages of the same build: oru-load's pulls in no
# Qt; each installs with apt-get, Qt programs read BIN pictures, and
# apt-get remove leaves no plugin behind.
qt_plugin_packages_install_and_go() {
  local dir=$R/root/oru-load/build-run debs deb
  in_root bash -c "$(declare -f make_qtread); make_qtread"
  deb=$(cd "$dir" && ls oru-load_*.deb)
  ! dpkg-deb -f "$dir/$deb" Depends | grep -qi qt
  debs=$(cd "$dir" && ls qt5-image-formats-plugin-oru-bin_*.deb qt6-image-formats-plugin-oru-bin_*.deb)
  for deb in $debs; do dpkg-deb -I "$dir/$deb"; done
  in_root bash -c "$(declare -f qt_reads); qt_reads no"
  # shellcheck disable=SC2046
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    $(for deb in $debs; do echo "/root/oru-load/build-run/$deb"; done)
  in_root bash -c "$(declare -f qt_reads); qt_reads yes"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q \
    qt5-image-formats-plugin-oru-bin qt6-image-formats-plugin-oru-bin
  in_root bash -c "$(declare -f qt_reads); qt_reads no"
  [ -z "$(find "$R/usr/lib/x86_64-linux-gnu" -name 'liboru-bin*')" ]
}

# The native stage of scripts/test.sh, as the user, without the viewer's
# end-to-end tests (under X11 and Wayland): they are the same for any user, and the native stage
# of the run this stage belongs to has them.
users_native_stage_passes() {
  as_user bash -c 'cd ~/oru-load && ORU_SKIP="e2e-gtk e2e-wayland sanitize fuzz windows fresh" scripts/test.sh'
}

# The Windows stage's release test, as root's scripts/test.sh runs it, from
# the tarball in a root without git: the second build copies the sources
# it finds on disk. Only the shipped programs are built, which is all the
# test reads; the rest of the stage is the same on any machine. The build
# folder is not the Windows stage's, whose tests it would leave out.
windows_release_test_passes_without_git() {
  in_root bash -c '
    set -e
    ! command -v git || { echo "the root has git: $(command -v git)"; exit 1; }
    cd ~/oru-load
    cmake -S . -B build-win-release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_TESTS=OFF >/dev/null
    cmake --build build-win-release -j "$(nproc)" --target oru-load oru-convert oru-bin-wic >/dev/null
    ORU_JOBS=$(nproc) python3 tests/e2e-windows/test_release.py build-win-release'
}

# The fresh root, on a file system in memory that ends with the namespace:
# nothing to remove afterwards, and unpacking needs no disk.
make_root() {
  local start tool
  start=$(date +%s)
  mkdir -p "$R"
  mount -t tmpfs -o size=16g,mode=0755 tmpfs "$R"
  tar -C "$R" -xf "$cache/base-bookworm.tar"
  cp /etc/resolv.conf "$R/etc/resolv.conf"
  # A throw-away root needs no syncing to the disk while dpkg unpacks.
  echo force-unsafe-io >"$R/etc/dpkg/dpkg.cfg.d/oru-fresh-unsafe-io"
  chroot "$R" useradd -m -s /bin/bash "$user"
  tar -C "$R/root" -xf "$cache/oru-load.tar"
  tar -C "$R/home/$user" -xf "$cache/oru-load.tar"
  chroot "$R" chown -R "$user:$user" "/home/$user/oru-load"
  for tool in sudo git; do
    if chroot "$R" sh -c "command -v $tool" >/dev/null; then
      echo "fresh: the base root has $tool; remove $cache/base-bookworm.tar" >&2
      exit 1
    fi
  done
  printf 'fresh: a fresh root (%d s)\n' $(($(date +%s) - start))
}

inside() {
  make_root
  mount -t proc proc "$R/proc"
  mount --rbind /sys "$R/sys"
  mount --rbind /dev "$R/dev"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$R/dev/shm"
  mount --bind "$cache/archives" "$R/var/cache/apt/archives"
  # The mounts end with the namespace; this is for a run that outlives a
  # check of its own.
  trap 'umount -R "$R" 2>/dev/null || true' EXIT

  check user-is-told-what-to-run-as-root user_is_told_what_to_run_as_root
  check commands-pasted-as-root-succeed commands_pasted_as_root_succeed
  check set-up-is-complete-for-every-stage set_up_is_complete_for_every_stage
  check run-sh-maps-the-window run_sh_maps_the_window
  check prefix-install-and-uninstall-leave-nothing prefix_install_and_uninstall_leave_nothing
  check debian-package-installs-works-and-goes debian_package_installs_works_and_goes
  check qt-plugin-packages-install-and-go qt_plugin_packages_install_and_go
  check windows-release-test-passes-without-git windows_release_test_passes_without_git
  check users-native-stage-passes users_native_stage_passes
  grep -E '^all: ' "$logs/users-native-stage-passes.log" | sed "s/^/fresh: the user's native stage: /"
  df -h --output=used "$R" | tail -n 1 | sed 's/^ */fresh: the root took /'
  report
}

if [ "${1:-}" = --inside ]; then
  inside
  exit 0
fi

# ---- Outside: the base root, the fresh root, the tarball ----

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: fresh: making a Debian root and mounting into it needs root"
  skipped=1
  report
  exit 0
fi

mkdir -p "$cache/archives" "$logs"
# One run at a time: the root and apt's cache are shared.
exec 9>"$cache/lock"
flock -n 9 || { echo "fresh: waiting for another run of scripts/test-fresh.sh"; flock 9; }

# This machine's Debian sources (deb822 or one-line), else Debian's own.
mirrors() {
  if [ -n "${ORU_FRESH_MIRROR:-}" ]; then
    echo "$ORU_FRESH_MIRROR"
  elif [ -f /etc/apt/sources.list.d/debian.sources ]; then
    echo /etc/apt/sources.list.d/debian.sources
  elif [ -f /etc/apt/sources.list ] && grep -qE '^deb .* bookworm' /etc/apt/sources.list; then
    grep -E '^deb .* bookworm(-updates|-security)? ' /etc/apt/sources.list
  else
    echo http://deb.debian.org/debian
  fi
}

base_failed() {
  echo "fresh: making the base root failed; the end of $logs/base.log:"
  tail -n 20 "$logs/base.log" | sed 's/^/  | /'
  exit 1
}

make_base() {
  local base=$cache/base-bookworm.tar mirror
  [ ! -s "$base" ] || return 0
  echo "fresh: making the base root $base"
  if command -v mmdebstrap >/dev/null 2>&1; then
    local args=()
    while IFS= read -r mirror; do args+=("$mirror"); done < <(mirrors)
    # The format named: the name ending .new would make it a directory.
    mmdebstrap --variant=minbase --format=tar --skip=essential/unlink \
      --setup-hook='mkdir -p "$1"/var/cache/apt/archives' \
      --setup-hook="sync-in $cache/archives /var/cache/apt/archives" \
      --customize-hook="sync-out /var/cache/apt/archives $cache/archives" \
      --customize-hook='rm -f "$1"/var/cache/apt/archives/*.deb' \
      bookworm "$base.new" "${args[@]}" >"$logs/base.log" 2>&1 || base_failed
  else
    # debootstrap takes one mirror URI; the package cache is its own.
    local uri tmp=$cache/base.tmp
    uri=$(mirrors | while IFS= read -r mirror; do
      if [ -f "$mirror" ]; then cat "$mirror"; else echo "$mirror"; fi
    done | grep -o 'https\?://[^ ]*/debian/\?\( \|$\)' | head -n 1)
    rm -rf "$tmp"
    debootstrap --variant=minbase --cache-dir="$cache/archives" bookworm "$tmp" \
      ${uri:-http://deb.debian.org/debian} >"$logs/base.log" 2>&1 || base_failed
    rm -rf "$tmp"/var/lib/apt/lists/* "$tmp"/var/cache/apt/archives/*.deb
    tar -C "$tmp" -cf "$base.new" .
    rm -rf "$tmp"
  fi
  mv "$base.new" "$base"
}

# The source as a tarball: in a git checkout, git archive of the files a
# commit of the work tree would hold now (tracked or new, not ignored),
# through an index of its own; elsewhere the tree without its build folders.
source_tar() {
  if command -v git >/dev/null 2>&1 && git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    local index tree
    index=$(mktemp)
    cp "$(git -C "$src" rev-parse --path-format=absolute --git-path index)" "$index"
    GIT_INDEX_FILE=$index git -C "$src" add -A
    tree=$(GIT_INDEX_FILE=$index git -C "$src" write-tree)
    rm -f "$index"
    git -C "$src" archive --format=tar --prefix=oru-load/ "$tree"
  else
    tar -C "$src" --exclude='./build*' --exclude-vcs --transform 's,^\.,oru-load,' -cf - .
  fi
}

start=$(date +%s)
make_base
source_tar >"$cache/oru-load.tar"
status=0
ORU_FRESH_CACHE=$cache unshare --mount --pid --fork --propagation private \
  bash "$src/scripts/test-fresh.sh" --inside || status=$?
rm -f "$cache/oru-load.tar"
printf 'fresh: %d s in all\n' $(($(date +%s) - start))
exit "$status"
