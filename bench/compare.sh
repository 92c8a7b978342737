#!/usr/bin/env bash
# Measures oru-convert on the benchmark's 8-bit picture (6000 x 4000, runs
# and literals mixed) against two references, in the same run:
#   - cp copying the BMP file oru-convert wrote (target: at most 1.5 times
#     the time of cp);
#   - ImageMagick's convert turning the same picture, stored as an RLE8 BMP
#     file, into a plain BMP file (target: oru-convert at least 10 times
#     faster); skipped when convert is not installed;
# and the peak memory of oru-convert against the BIN file's size plus the
# surface's size plus 8 MiB.
#
#     bench/compare.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build-bench) is configured with -DORU_BENCH=ON and
# built when it lacks the programs. Each command runs RUNS times (default
# 11) and is reported as the median and the best of its times.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
runs=${2:-11}

if [ ! -x "$build/oru-convert" ] || [ ! -x "$build/bench/oru-bench-pictures" ]; then
  cmake -S . -B "$build" -DORU_BENCH=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target oru-convert oru-bench-pictures >/dev/null
fi
convert_tool=$(readlink -f "$build/oru-convert")

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
"$build/bench/oru-bench-pictures" "$work"

now() { date +%s%N; }

# Nanoseconds that "$@" takes.
time_ns() {
  local start end
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  echo $((end - start))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

bin="$work/pic8.BIN"
bmp="$work/out/pic8.BMP"
have_im=0
command -v convert >/dev/null 2>&1 && have_im=1

# Each command runs RUNS times in a block of its own, after one run that
# warms the caches and is not counted. (Taking turns would be fairer to a
# busy machine, but on a virtual machine memory that another process has
# just freed can be slow to take again, and oru-convert, which takes 39 MiB
# of fresh memory where cp takes almost none, would then pay for the
# reference's memory.) No output file exists before its run.
oru=() cps=() ims=()
for ((i = 0; i <= runs; i++)); do
  rm -f "$bmp"
  t=$(time_ns "$convert_tool" -o "$work/out" "$bin")
  [ -f "$bmp" ] || { echo "oru-convert wrote no file" >&2; exit 1; }
  [ "$i" = 0 ] || oru+=("$t")
done
for ((i = 0; i <= runs; i++)); do
  rm -f "$work/copy.BMP"
  t=$(time_ns cp "$bmp" "$work/copy.BMP")
  [ "$i" = 0 ] || cps+=("$t")
done
if [ "$have_im" = 1 ]; then
  for ((i = 0; i <= runs; i++)); do
    rm -f "$work/plain.BMP"
    t=$(time_ns convert "$work/pic8-rle8.BMP" -compress None "BMP3:$work/plain.BMP")
    [ "$i" = 0 ] || ims+=("$t")
  done
fi
t_oru=$(median "${oru[@]}") b_oru=$(best "${oru[@]}")
t_cp=$(median "${cps[@]}") b_cp=$(best "${cps[@]}")
if [ "$have_im" = 1 ]; then
  t_im=$(median "${ims[@]}") b_im=$(best "${ims[@]}")
fi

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

if [ -x /usr/bin/time ]; then
  rm -f "$bmp"
  /usr/bin/time -v "$convert_tool" -o "$work/out" "$bin" >/dev/null 2>"$work/time.txt"
  peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  limit=$(($(wc -c <"$bin") + 6000 * 4000 + 8 * 1048576))
  echo "peak memory"
  printf '  %-34s %s (limit: BIN file + surface + 8 MiB = %s)\n' "oru-convert" \
    "$(mib $((peak_kib * 1024)))" "$(mib "$limit")"
else
  echo "peak memory: skipped, /usr/bin/time is not installed"
fi
