#!/usr/bin/env bash
# Measures two builds of the program against each other in one run, taking
# turns, so that the machine's load falls on both alike: LoadBin of the
# benchmark's 8-bit and 24-bit pictures (oru-bench), and oru-convert on the
# same pictures written as files.
#
#     bench/compare-builds.sh BEFORE_BUILD AFTER_BUILD [RUNS]
#
# Both folders are builds configured with -DORU_BENCH=ON (for instance one
# of the previous commit in a second work tree). Each figure is the median
# of RUNS runs (default 9 for oru-bench, and 3 x RUNS for oru-convert); the
# ratio is after / before, so below 1 is faster.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/timing.sh
[ $# -ge 2 ] || { echo "usage: bench/compare-builds.sh BEFORE_BUILD AFTER_BUILD [RUNS]" >&2; exit 2; }
before=$1
after=$2
runs=${3:-9}
for build in "$before" "$after"; do
  [ -x "$build/bench/oru-bench" ] && [ -x "$build/oru-convert" ] ||
    { echo "$build has no bench/oru-bench or oru-convert (configure it with -DORU_BENCH=ON)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-builds-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/before" "$work/after"
"$after/bench/oru-bench-pictures" "$work"

# The real time in ms of one benchmark in oru-bench's CSV output.
bench_ms() { awk -F, -v name="\"$1\"" '$1 == name { print $3 }' "$2"; }

declare -A samples
for ((i = 0; i < runs; i++)); do
  for side in before after; do
    build=${!side}
    "$build/bench/oru-bench" --benchmark_filter='BM_LoadBin(8|24)$' --benchmark_format=csv \
      >"$work/$side.csv" 2>/dev/null
    samples[$side.load8]+=" $(bench_ms BM_LoadBin8 "$work/$side.csv")"
    samples[$side.load24]+=" $(bench_ms BM_LoadBin24 "$work/$side.csv")"
  done
done

# One round of both builds' converters on pic$picture.BIN, taking turns;
# the times go to the arrays convert_before and convert_after.
convert_round() {
  local side
  for side in before after; do
    rm -f "$work/$side/pic$picture.BMP"
    timed "convert_$side" "${!side}/oru-convert" -o "$work/$side" "$work/pic$picture.BIN"
  done
}

for picture in 8 24; do
  # shellcheck disable=SC2034  # filled by timed
  convert_before=() convert_after=()
  rounds $((3 * runs)) convert_round
  for side in before after; do
    times="convert_${side}[@]"
    samples[$side.convert$picture]=$(awk -v ns="$(median "${!times}")" 'BEGIN { printf "%.3f", ns / 1e6 }')
  done
  cmp -s "$work/before/pic$picture.BMP" "$work/after/pic$picture.BMP" ||
    { echo "the two builds write different files for pic$picture.BIN" >&2; exit 1; }
done

echo "6000 x 4000 pictures; median of $runs runs (oru-bench) and $((3 * runs)) runs (oru-convert), taking turns"
printf '  %-28s %10s %10s %8s\n' "" "before" "after" "ratio"
for what in load8 load24 convert8 convert24; do
  case $what in
    load8) label="LoadBin, 8-bit" ;;
    load24) label="LoadBin, 24-bit" ;;
    convert8) label="oru-convert, 8-bit" ;;
    convert24) label="oru-convert, 24-bit" ;;
  esac
  # shellcheck disable=SC2086
  b=$(median ${samples[before.$what]})
  # shellcheck disable=SC2086
  a=$(median ${samples[after.$what]})
  printf '  %-28s %7.2f ms %7.2f ms %8s\n' "$label" "$b" "$a" "$(ratio "$a" "$b")"
done
echo "  (the converted files of both builds are the same bytes)"
