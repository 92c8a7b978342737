# shellcheck shell=bash
# Sourced by the benchmark scripts: the build to measure, the clock, the
# rounds of a measurement, medians and ratios, and ImageMagick by its own
# path (/usr/local/bin/convert may be a stand-in).
IM=/usr/bin/convert

# The clock below is bash 5's.
[ -n "${EPOCHREALTIME:-}" ] || { echo "${0##*/} needs bash 5 or later" >&2; exit 1; }

# bench_build BUILD TARGET...: BUILD configured with -DORU_BENCH=ON when it
# has no benchmarks, and the TARGETs brought up to date (nothing to do when
# they are), so that what is measured is the code as it stands.
bench_build() {
  local build=$1
  shift
  if [ ! -f "$build/CMakeCache.txt" ] || [ ! -d "$build/bench" ]; then
    cmake -S . -B "$build" -DORU_BENCH=ON >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
}

# need_runs RUNS: stops the script unless RUNS is 7 or more, as a median of
# fewer times says little.
need_runs() {
  [ "$1" -ge 7 ] || { echo "${0##*/}: RUNS must be 7 or more" >&2; exit 2; }
}

# no_shared_blocks DIR: stops the script where DIR is on a file system that
# shares blocks between copies (Btrfs, XFS), since cp would clone a file
# there rather than copy it, and its time would not be a copy's.
no_shared_blocks() {
  head -c 65536 /dev/zero >"$1/probe"
  if cp --reflink=always "$1/probe" "$1/probe2" 2>/dev/null; then
    echo "$1 is on a file system that shares blocks between copies:" >&2
    echo "cp's time would not be a copy's; set TMPDIR to another file system" >&2
    exit 1
  fi
  rm -f "$1/probe" "$1/probe2"
}

# Nanoseconds that "$@" takes. The clock is read from the shell, without
# starting a process: taking the time with date(1) added about 2 ms to
# every command measured.
time_ns() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  end=${EPOCHREALTIME/[.,]/}
  echo $(((end - start) * 1000))
}

# rounds RUNS COMMAND...: runs COMMAND RUNS + 1 times, with $round from 0
# to RUNS. Round 0 warms the caches and is not counted: in it, timed
# measures but keeps nothing. A COMMAND that times several commands makes
# them take turns, so that a change in the machine's load falls on all of
# them alike.
round=
rounds() {
  local rounds_last=$1
  shift
  for ((round = 0; round <= rounds_last; round++)); do
    "$@"
  done
  round=
}

# timed ARRAY COMMAND...: adds the nanoseconds that COMMAND takes to the
# array named ARRAY, except in round 0.
timed() {
  local -n timed_into=$1
  shift
  local t
  t=$(time_ns "$@")
  [ "$round" = 0 ] || timed_into+=("$t")
}

median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# same_pixels A B: stops the script unless the pictures A and B hold the
# same pixels, without which comparing their writers means nothing (its
# scratch files go into $work).
same_pixels() {
  "$IM" "$1" -depth 8 "rgb:$work/a.rgb"
  "$IM" "$2" -depth 8 "rgb:$work/b.rgb"
  cmp -s "$work/a.rgb" "$work/b.rgb" || { echo "$1 and $2 differ in their pixels" >&2; exit 1; }
  rm -f "$work/a.rgb" "$work/b.rgb"
}

# The PNG writers the PNG benchmarks hold ours against, installed on Debian
# when missing (as root, or through sudo): ImageMagick, vips, Pillow.
need_png_peers() {
  . scripts/packages.sh
  add_missing libvips-tools python3-pil imagemagick
  install_needed --no-install-recommends
}

# pillow IN OUT.png: Pillow's PNG file of IN, at its defaults.
pillow() { /usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' "$@"; }
