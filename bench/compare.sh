#!/usr/bin/env bash
# Measures oru-convert on the benchmark's 8-bit picture (6000 x 4000, runs
# and literals mixed) against two references, in the same run:
#   - cp copying the BMP file oru-convert wrote (target: at most 1.5 times
#     the time of cp);
#   - ImageMagick's convert turning the same picture, stored as an RLE8 BMP
#     file, into a plain BMP file (target: oru-convert at least 10 times
#     faster); skipped when convert is not installed;
# and the peak memory of oru-convert against the BIN file's size plus the
# surface's size plus 8 MiB. The 24-bit picture of the same size (plain
# pixel data) is measured the same way against cp, for the record; it has
# no reference of its own.
#
# cp (GNU coreutils 9) copies with copy_file_range: the bytes go from the
# page cache to the page cache inside the kernel, with no buffer of its own
# to fill. On a file system that can share blocks (Btrfs, XFS) it would
# share them instead of copying, and its time would say nothing; the script
# refuses to compare there.
#
#     bench/compare.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build-bench) is configured with -DORU_BENCH=ON when it
# has no benchmarks, and its two programs are brought up to date. Each
# command runs RUNS times (default 21: on a virtual machine single runs of
# oru-convert can take twice as long, as its fresh memory is slow to come)
# and is reported as the median and the best of its times.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/timing.sh

build=${1:-build-bench}
runs=${2:-21}

bench_build "$build" oru-convert oru-bench-pictures
convert_tool=$(readlink -f "$build/oru-convert")

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
"$build/bench/oru-bench-pictures" "$work"

have_im=0
[ -x "$IM" ] && have_im=1
no_shared_blocks "$work"

# write ARRAY TARGET COMMAND...: one round of COMMAND, which must write the
# file TARGET, removed before.
write() {
  local into=$1 target=$2
  shift 2
  rm -f "$target"
  timed "$into" "$@"
  [ -f "$target" ] || { echo "$1 wrote no file $target" >&2; exit 1; }
}

# Peak memory of oru-convert on $1 in bytes; empty without /usr/bin/time.
peak() {
  [ -x /usr/bin/time ] || return 0
  rm -f "$2"
  /usr/bin/time -v "$convert_tool" -o "$work/out" "$1" >/dev/null 2>"$work/time.txt"
  awk -F': ' '/Maximum resident set size/ { print $2 * 1024 }' "$work/time.txt"
}

# Each command runs in a block of its own. (Taking turns would be fairer to
# a busy machine, but on a virtual machine memory that another process has
# just freed can be slow to take again, and oru-convert, which takes 39 MiB
# of fresh memory where cp takes almost none, would then pay for the
# reference's memory.) Every input has just been written or read, so all
# of them are in the page cache.
bin="$work/pic8.BIN"
bmp="$work/out/pic8.BMP"
bin24="$work/pic24.BIN"
bmp24="$work/out/pic24.BMP"
oru=() cps=() ims=() oru24=() cps24=()
rounds "$runs" write oru "$bmp" "$convert_tool" -o "$work/out" "$bin"
rounds "$runs" write cps "$work/copy.BMP" cp "$bmp" "$work/copy.BMP"
if [ "$have_im" = 1 ]; then
  rounds "$runs" write ims "$work/plain.BMP" "$IM" "$work/pic8-rle8.BMP" -compress None "BMP3:$work/plain.BMP"
fi
rounds "$runs" write oru24 "$bmp24" "$convert_tool" -o "$work/out" "$bin24"
rounds "$runs" write cps24 "$work/copy24.BMP" cp "$bmp24" "$work/copy24.BMP"

t_oru=$(median "${oru[@]}") b_oru=$(best "${oru[@]}")
t_cp=$(median "${cps[@]}") b_cp=$(best "${cps[@]}")
if [ "$have_im" = 1 ]; then
  t_im=$(median "${ims[@]}") b_im=$(best "${ims[@]}")
fi
t_oru24=$(median "${oru24[@]}") b_oru24=$(best "${oru24[@]}")
t_cp24=$(median "${cps24[@]}") b_cp24=$(best "${cps24[@]}")

echo "picture: 6000 x 4000, 8 bits per pixel; $runs runs each, median (best)"
echo "  BIN file $(mib "$(wc -c <"$bin")"), BMP file $(mib "$(wc -c <"$bmp")"), RLE8 BMP file $(mib "$(wc -c <"$work/pic8-rle8.BMP")")"
printf '  %-34s %s (%s)\n' "oru-convert" "$(ms "$t_oru")" "$(ms "$b_oru")"
printf '  %-34s %s (%s)\n' "cp of its BMP file" "$(ms "$t_cp")" "$(ms "$b_cp")"
if [ -n "${t_im:-}" ]; then
  printf '  %-34s %s (%s)\n' "convert, RLE8 BMP to plain BMP" "$(ms "$t_im")" "$(ms "$b_im")"
fi

echo "ratios of the medians (of the best times)"
printf '  %-34s %s (%s), target: at most 1.5\n' "oru-convert / cp" \
  "$(ratio "$t_oru" "$t_cp")" "$(ratio "$b_oru" "$b_cp")"
if [ -n "${t_im:-}" ]; then
  printf '  %-34s %s (%s), target: at least 10\n' "convert / oru-convert" \
    "$(ratio "$t_im" "$t_oru")" "$(ratio "$b_im" "$b_oru")"
else
  echo "  convert / oru-convert: skipped, ImageMagick's convert is not installed"
fi

echo "picture: 6000 x 4000, 24 bits per pixel, plain; $runs runs each, median (best)"
echo "  BIN file $(mib "$(wc -c <"$bin24")"), BMP file $(mib "$(wc -c <"$bmp24")")"
printf '  %-34s %s (%s)\n' "oru-convert" "$(ms "$t_oru24")" "$(ms "$b_oru24")"
printf '  %-34s %s (%s)\n' "cp of its BMP file" "$(ms "$t_cp24")" "$(ms "$b_cp24")"
printf '  %-34s %s (%s)\n' "oru-convert / cp" "$(ratio "$t_oru24" "$t_cp24")" "$(ratio "$b_oru24" "$b_cp24")"

peak8=$(peak "$bin" "$bmp")
if [ -n "$peak8" ]; then
  peak24=$(peak "$bin24" "$bmp24")
  limit8=$(($(wc -c <"$bin") + 6000 * 4000 + 8 * 1048576))
  limit24=$(($(wc -c <"$bin24") + 18000 * 4000 + 8 * 1048576))
  echo "peak memory (limit: BIN file + surface + 8 MiB)"
  printf '  %-34s %s (limit %s)\n' "oru-convert, 8 bits" "$(mib "$peak8")" "$(mib "$limit8")"
  printf '  %-34s %s (limit %s)\n' "oru-convert, 24 bits" "$(mib "$peak24")" "$(mib "$limit24")"
else
  echo "peak memory: skipped, /usr/bin/time is not installed"
fi
