#!/usr/bin/env bash
# Measures the PNG writer on the benchmark's pictures (6000 x 4000) against
# ImageMagick's PNG output of the same pictures, time and size:
#   - 8 bits: oru-bench-png on pic8.BIN against
#     `convert pic8-rle8.BMP out.png`;
#   - 24 bits: oru-bench-png on pic24.BIN against convert on the BMP file
#     oru-convert writes of it;
# and the buffered order (rows from the bottom up) against the streamed one.
# The commands take turns, run by run, so that a change in the machine's
# load falls on all of them alike; each is reported as the median and the
# best of RUNS runs (default 11), with the ratios of the medians. Both PNG
# files of a picture are checked to decode to the same pixels first.
#
#     bench/compare-png.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/timing.sh
[ -x /usr/bin/convert ] || { echo "compare-png.sh needs ImageMagick's convert" >&2; exit 1; }

build=${1:-build-bench}
runs=${2:-11}
need_runs "$runs"
bench_build "$build" oru-convert oru-bench-pictures oru-bench-png
png_tool=$(readlink -f "$build/bench/oru-bench-png")

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-compare-png-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/oru-bench-pictures" "$work"
"$build/oru-convert" "$work/pic24.BIN" >/dev/null

# One round of measure: streamed, buffered and convert, taking turns.
png_round() {
  rm -f "$work/oru.PNG" "$work/up.PNG" "$work/im.png"
  timed oru "$png_tool" "$bin" "$work/oru.PNG"
  timed up "$png_tool" "$bin" "$work/up.PNG" bottom-up
  timed im "$IM" "$bmp" "$work/im.png"
}

# measure NAME BIN SOURCE_BMP
measure() {
  local name=$1 bin=$2 bmp=$3
  local -a oru=() up=() im=()
  rounds "$runs" png_round
  same_pixels "$work/oru.PNG" "$work/im.png"
  cmp -s "$work/oru.PNG" "$work/up.PNG" || { echo "the two orders made different files" >&2; exit 1; }
  local t_oru t_up t_im s_oru s_im
  t_oru=$(median "${oru[@]}") t_up=$(median "${up[@]}") t_im=$(median "${im[@]}")
  s_oru=$(wc -c <"$work/oru.PNG") s_im=$(wc -c <"$work/im.png")
  echo "$name: $runs runs each, taking turns, median (best)"
  printf '  %-36s %s (%s), %s\n' "PNG writer, rows top-down" "$(ms "$t_oru")" "$(ms "$(best "${oru[@]}")")" "$(mib "$s_oru")"
  printf '  %-36s %s (%s)\n' "PNG writer, rows bottom-up" "$(ms "$t_up")" "$(ms "$(best "${up[@]}")")"
  printf '  %-36s %s (%s), %s\n' "convert $(basename "$bmp") out.png" "$(ms "$t_im")" "$(ms "$(best "${im[@]}")")" "$(mib "$s_im")"
  printf '  %-36s %s\n' "time: convert / PNG writer" "$(ratio "$t_im" "$t_oru")"
  printf '  %-36s %s\n' "time: bottom-up / top-down" "$(ratio "$t_up" "$t_oru")"
  printf '  %-36s %s\n' "size: PNG writer / convert" "$(ratio "$s_oru" "$s_im")"
}

measure "8 bits per pixel" "$work/pic8.BIN" "$work/pic8-rle8.BMP"
measure "24 bits per pixel" "$work/pic24.BIN" "$work/pic24.BMP"
