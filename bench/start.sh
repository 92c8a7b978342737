#!/usr/bin/env bash
# Measures the GTK viewer's start: the time from the exec of oru-load with
# one of the benchmark's 6000 x 4000 pictures (8 bits run-length coded, 24
# bits plain) to that picture on the screen, shrunk into its 640 x 480
# window, against two plain viewers on the same picture as a BMP file:
#   - feh -g 640x480 --scale-down (Imlib2);
#   - gpicview (GTK 3, gdk-pixbuf's BMP loader).
# Target: oru-load at most 0.7 times the faster of the two, at both depths.
#
# All run on one private X server (Xvfb, no window manager); the picture is
# on the screen when a window of the program shows the one colour of the
# picture's top-left quarter (bench/first-picture.cpp, XDamage). The files
# are in the page cache after round 0, for every program alike.
#
#     bench/start.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build-bench) is configured with -DORU_BENCH=ON when it
# has no benchmarks, and its programs are brought up to date. The six
# commands take turns, RUNS rounds (default 11, at least 7); each is
# reported as its median with the lowest and highest time, and the ratio
# of the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/timing.sh

build=${1:-build-bench}
runs=${2:-11}
need_runs "$runs"
for tool in feh gpicview Xvfb; do
  command -v "$tool" >/dev/null || {
    echo "${0##*/} needs $tool (apt-get install feh gpicview xvfb)" >&2
    exit 1
  }
done

bench_build "$build" oru-load oru-convert oru-first-picture
first=$build/bench/oru-first-picture

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-start-XXXXXX")
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$first" pictures "$work"
"$build/oru-convert" -o "$work" "$work/start8.BIN" "$work/start24.BIN" >/dev/null
# The viewers' settings and caches stay in the work folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
read -r -t 30 number <&"$fd" || { echo "${0##*/}: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number

# shown ARRAY COMMAND...: the command's time to its first picture, added to
# ARRAY except in round 0.
shown() {
  local -n shown_into=$1
  shift
  local t
  t=$("$first" "$@")
  [ "$round" = 0 ] || shown_into+=("$t")
}

oru8=() feh8=() gpic8=() oru24=() feh24=() gpic24=()
one_round() {
  local depth
  for depth in 8 24; do
    shown "oru$depth" "$build/oru-load" "$work/start$depth.BIN"
    shown "feh$depth" feh -g 640x480 --scale-down "$work/start$depth.BMP"
    shown "gpic$depth" gpicview "$work/start$depth.BMP"
  done
}
rounds "$runs" one_round

spread() {
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -n)
  printf '%s (%s to %s)' "$(ms "$(median "$@")")" "$(ms "$(head -n 1 <<<"$sorted")")" \
    "$(ms "$(tail -n 1 <<<"$sorted")")"
}

echo "exec to the first picture on the screen, 6000 x 4000 into 640 x 480, $runs rounds:"
for depth in 8 24; do
  local_oru=oru$depth[@] local_feh=feh$depth[@] local_gpic=gpic$depth[@]
  o=("${!local_oru}") f=("${!local_feh}") g=("${!local_gpic}")
  mo=$(median "${o[@]}") mf=$(median "${f[@]}") mg=$(median "${g[@]}")
  faster=$mf
  [ "$mg" -ge "$mf" ] || faster=$mg
  echo "  $depth bits:"
  echo "    oru-load  $(spread "${o[@]}")"
  echo "    feh       $(spread "${f[@]}")"
  echo "    gpicview  $(spread "${g[@]}")"
  echo "    ratio     $(ratio "$mo" "$mf") of feh, $(ratio "$mo" "$mg") of gpicview," \
    "$(ratio "$mo" "$faster") of the faster (target: at most 0.70)"
done
