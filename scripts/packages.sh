# Sourced by the build scripts (from the top of the tree) to install, on a
# Debian machine, the packages a build needs that are not there yet:
#   add_missing cmake g++ ...     # adds each one dpkg does not know to need
#   root_before+=("dpkg ...")     # a command for root to run before apt-get
#   root_after+=("localedef ...") # and one for after it
#   install_needed [apt options]  # installs what need holds, if anything
# or, to name everything at once when it cannot be installed from here,
#   queue_install [apt options] for each group, then install_queued.
# As root it runs the commands itself, through sudo when there is sudo.
# Without either it prints what to run as root and ends the script: a
# minimal system has no sudo, and "sudo: command not found" says nothing
# of what is missing.

need=() root_before=() root_after=() root_steps=() root_missing=()
# Whether the steps queued so far leave apt's lists up to date: a change of
# the architecture list needs a new apt-get update before the next install.
lists_fresh=0

add_missing() {
  local pkg
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
}

# A Japanese font for the viewer's menus and boxes: the first of the fonts
# the package depends on (install/linux/japanese-fonts, alternatives), unless
# one of them is there or fontconfig knows another Japanese font.
add_japanese_font() {
  local fonts pkg
  read -r -a fonts <<<"$(tr '|' ' ' <install/linux/japanese-fonts)"
  for pkg in "${fonts[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 && return 0
  done
  if command -v fc-list >/dev/null 2>&1 && [ -n "$(fc-list :lang=ja 2>/dev/null)" ]; then
    return 0
  fi
  need+=("${fonts[0]}")
}

# What every stage of scripts/test.sh needs, so that it can install (or
# name) everything at once; the stage's own script asks again for its part.
need_native() {
  add_missing cmake g++ make pkg-config libgtest-dev libbenchmark-dev libgtk-3-dev libx11-dev \
    xvfb xdotool clang libclang-rt-14-dev python3 \
    libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info xdg-utils libfile-mimeinfo-perl \
    libglib2.0-bin python3-gi gir1.2-gdkpixbuf-2.0 libspng-dev zlib1g-dev imagemagick \
    parallel rsync openssh-client openssh-server acl attr xauth dpkg-dev lintian fontconfig appstream
  add_japanese_font
  # The Qt image plugins, for Qt 5 and Qt 6 (qmake6 from the tools).
  add_missing qtbase5-dev qt6-base-dev qt6-base-dev-tools
  # The viewer under a headless Wayland compositor, and the module that
  # gives it a seat.
  add_missing weston libweston-10-dev
  # The layout of the code is held to clang-format 14's.
  add_missing clang-format-14
}

# The stage fresh makes a minimal Debian root of its own.
need_fresh() {
  add_missing mmdebstrap
}

need_windows() {
  add_missing cmake make g++ pkg-config libspng-dev zlib1g-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest \
    wine wine32:i386 wine64 xvfb xdotool x11-utils imagemagick fonts-noto-cjk python3 nsis
  # wine32 is a package of the i386 architecture.
  if [ ${#need[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    root_before+=("dpkg --add-architecture i386")
  fi
  # The Japanese locale gives Wine the ANSI code page 932, the German and
  # the American ones code page 1252, for the tests of names and texts on
  # each; localedef needs the character maps of the locales package.
  add_missing locales
  local place
  for place in ja_JP de_DE en_US; do
    if ! locale -a 2>/dev/null | grep -qi "^$place\.utf-\?8\$"; then
      root_after+=("localedef -i $place -f UTF-8 $place.UTF-8")
    fi
  done
}

# queue_install [apt options]: turns what need, root_before and root_after
# hold into commands for root, to be run by install_queued.
queue_install() {
  local step
  for step in ${root_before[@]+"${root_before[@]}"}; do
    root_steps+=("$step")
    [[ "$step" != "dpkg --add-architecture "* ]] || lists_fresh=0
  done
  # Each package once: several stages may ask for the same one.
  local pkg kept=()
  for pkg in ${need[@]+"${need[@]}"}; do
    [[ " ${root_missing[*]} ${kept[*]} " == *" $pkg "* ]] || kept+=("$pkg")
  done
  if [ ${#kept[@]} -gt 0 ]; then
    [ "$lists_fresh" -eq 1 ] || root_steps+=("apt-get update -q")
    lists_fresh=1
    root_steps+=("apt-get install -y -q${*:+ $*} ${kept[*]}")
    root_missing+=("${kept[@]}")
  fi
  [ ${#root_after[@]} -eq 0 ] || root_steps+=("${root_after[@]}")
  need=() root_before=() root_after=()
}

# Runs the queued steps as root. With ORU_SETUP_ONLY=1 the script ends
# here, after its set-up (scripts/test-fresh.sh checks each one so).
install_queued() {
  install_steps
  [ "${ORU_SETUP_ONLY:-}" != 1 ] || exit 0
}

install_steps() {
  [ ${#root_steps[@]} -gt 0 ] || return 0
  local sudo="" step
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      {
        [ ${#root_missing[@]} -eq 0 ] ||
          printf '%s: missing Debian packages: %s\n' "$0" "${root_missing[*]}"
        printf '%s: setting up needs root, and there is no sudo here.\n' "$0"
        printf 'Run this as root (for example after su -), then %s again:\n' "$0"
        # Pasted into a root shell: no question from a package's set-up.
        printf '  export DEBIAN_FRONTEND=noninteractive\n'
        for step in "${root_steps[@]}"; do
          printf '  %s\n' "$step"
        done
      } >&2
      exit 1
    fi
    sudo="sudo"
  fi
  for step in "${root_steps[@]}"; do
    # The steps are plain words: word splitting gives their arguments.
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive $step
  done
  root_steps=() root_missing=()
}

install_needed() {
  queue_install "$@"
  install_queued
}
