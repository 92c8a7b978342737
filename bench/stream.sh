#!/usr/bin/env bash
# Measures the streaming converter against its targets, every figure a
# ratio of times taken in one run with the commands taking turns, so that
# the machine's load falls on all of them alike:
#
#   1. the 6000 x 4000 8-bit picture (runs and literals mixed) to a new
#      file: oru-convert / cp of the BMP file it wrote (target: at most
#      1.25), ImageMagick's /usr/bin/convert turning the same picture stored
#      as an RLE8 BMP file into a plain BMP file, on one thread
#      (MAGICK_THREAD_LIMIT=1; target: at least 12 times oru-convert's
#      time) and on its default threads (target: at least 8 times);
#   2. peak memory (maximum resident set, /usr/bin/time -v) of oru-convert
#      on 8-bit and 24-bit pictures of 6000 x 4000 and 8000 x 8000, and
#      with -f png of 6000 x 4000 and 12000 x 8000 (target: at most 16 MiB);
#   3. milliseconds per megapixel from 1 to 64 MP, 8-bit and 24-bit
#      (target: at 64 MP within 1.2 times that at 4 MP);
#   4. 1000 files of 1 MP: -j 8 and -j with its default against -j 1
#      (target for the default: at least 0.6 times the processor count, up
#      to 16, times faster).
#
#     bench/stream.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default build-bench) is configured with -DORU_BENCH=ON when it
# has no benchmarks. RUNS (default 9, at least 7) is the number of turns;
# every figure is the median of its RUNS times, after one turn that warms
# the caches. The pictures go into a folder under TMPDIR (about 1.6 GB).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/timing.sh

build=${1:-build-bench}
runs=${2:-9}
need_runs "$runs"
bench_build "$build" oru-convert oru-bench-pictures
oru=$(readlink -f "$build/oru-convert")
im=$IM

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-stream-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
"$build/bench/oru-bench-pictures" "$work"
no_shared_blocks "$work"

# anew ARRAY FILE COMMAND...: times COMMAND into ARRAY, with the file it
# writes removed first and its messages left out.
anew() {
  local into=$1
  rm -f "$2"
  shift 2
  timed "$into" "$@" 2>/dev/null
}
verdict() { awk -v v="$1" -v t="$2" -v op="$3" 'BEGIN { ok = op == "<=" ? v <= t : v >= t; print ok ? "met" : "NOT met" }'; }

# ---- 1. The 8-bit picture against cp and ImageMagick ----
have_im=0
[ -x "$im" ] && have_im=1
bin=$work/pic8.BIN
bmp=$work/out/pic8.BMP
"$oru" -o "$work/out" "$bin" >/dev/null
declare -a t_oru=() t_cp=() t_im1=() t_im=()
picture_round() {
  anew t_oru "$bmp" "$oru" -o "$work/out" "$bin"
  anew t_cp "$work/copy.BMP" cp "$bmp" "$work/copy.BMP"
  if [ "$have_im" = 1 ]; then
    anew t_im1 "$work/im.BMP" env MAGICK_THREAD_LIMIT=1 "$im" "$work/pic8-rle8.BMP" -compress None "BMP3:$work/im.BMP"
    anew t_im "$work/im.BMP" "$im" "$work/pic8-rle8.BMP" -compress None "BMP3:$work/im.BMP"
  fi
}
rounds "$runs" picture_round
[ -f "$bmp" ] || "$oru" -o "$work/out" "$bin" >/dev/null
m_oru=$(median "${t_oru[@]}") m_cp=$(median "${t_cp[@]}")
echo "6000 x 4000, 8 bits per pixel, new file; medians of $runs turns"
printf '  %-40s %s\n' "oru-convert" "$(ms "$m_oru")" "cp of its BMP file" "$(ms "$m_cp")"
r=$(ratio "$m_oru" "$m_cp")
printf '  %-40s %s (target: at most 1.25, %s)\n' "oru-convert / cp" "$r" "$(verdict "$r" 1.25 "<=")"
if [ "$have_im" = 1 ]; then
  m_im1=$(median "${t_im1[@]}") m_im=$(median "${t_im[@]}")
  printf '  %-40s %s\n' "convert, one thread" "$(ms "$m_im1")" "convert, default threads" "$(ms "$m_im")"
  r=$(ratio "$m_im1" "$m_oru")
  printf '  %-40s %s (target: at least 12, %s)\n' "convert one thread / oru-convert" "$r" "$(verdict "$r" 12 ">=")"
  r=$(ratio "$m_im" "$m_oru")
  printf '  %-40s %s (target: at least 8, %s)\n' "convert default / oru-convert" "$r" "$(verdict "$r" 8 ">=")"
else
  echo "  ImageMagick: skipped, $im is not installed"
fi

# ---- 3. Time per megapixel, and the pictures for 2. ----
sides="1000x1000 2000x2000 4000x4000 8000x8000"
for side in $sides; do
  "$build/bench/oru-bench-pictures" "$work" "${side%x*}" "${side#*x}"
done
echo "milliseconds per megapixel, medians of $runs turns"
# The times of pic$depth-WIDTHxHEIGHT in the array t_WIDTHxHEIGHT.
size_round() {
  local side
  for side in $sides; do
    anew "t_$side" "$work/out/pic$depth-$side.BMP" "$oru" -o "$work/out" "$work/pic$depth-$side.BIN"
  done
}
for depth in 8 24; do
  for side in $sides; do
    declare -a "t_$side=()"
  done
  rounds "$runs" size_round
  line="  $depth bits:"
  for side in $sides; do
    mp=$(( ${side%x*} * ${side#*x} / 1000000 ))
    times="t_${side}[@]"
    per=$(awk -v ns="$(median "${!times}")" -v mp="$mp" 'BEGIN { printf "%.2f", ns / 1e6 / mp }')
    line+=" $mp MP $per;"
    [ "$mp" = 4 ] && at4=$per
    [ "$mp" = 64 ] && at64=$per
  done
  r=$(ratio "$at64" "$at4")
  echo "$line 64 MP / 4 MP $r (target: at most 1.2, $(verdict "$r" 1.2 "<="))"
done

# ---- 2. Peak memory ----
if [ -x /usr/bin/time ]; then
  echo "peak memory (maximum resident set; target: at most 16 MiB)"
  "$build/bench/oru-bench-pictures" "$work" 12000 8000
  for run in "pic8.BIN" "pic24.BIN" "pic8-8000x8000.BIN" "pic24-8000x8000.BIN" \
    "-f png pic8.BIN" "-f png pic24.BIN" "-f png pic8-12000x8000.BIN" "-f png pic24-12000x8000.BIN"; do
    input=${run##* }
    options=${run%"$input"}
    # shellcheck disable=SC2086
    /usr/bin/time -v "$oru" $options -o "$work/out" "$work/$input" 2>"$work/time.txt" >/dev/null
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '  %-40s %s MiB (%s)\n' "$run" "$mib" "$(verdict "$mib" 16 "<=")"
  done
  rm -f "$work"/pic*-12000x8000.BIN "$work"/out/*
else
  echo "peak memory: skipped, /usr/bin/time is not installed"
fi

# ---- 4. Many files at once ----
mkdir "$work/many" "$work/many-out"
for ((i = 0; i < 1000; i++)); do
  cp "$work/pic8-1000x1000.BIN" "$work/many/f$i.BIN"
done
rm -f "$work"/out/*
cpus=$(nproc)
declare -a t_one=() t_eight=() t_all=()
# Into an empty folder each time: replacing a file waits for the disk.
many_round() {
  rm -rf "$work/many-out" && mkdir "$work/many-out"
  anew t_one "$work/none" "$oru" -j 1 -o "$work/many-out" "$work"/many/*.BIN
  rm -rf "$work/many-out" && mkdir "$work/many-out"
  anew t_eight "$work/none" "$oru" -j 8 -o "$work/many-out" "$work"/many/*.BIN
  rm -rf "$work/many-out" && mkdir "$work/many-out"
  anew t_all "$work/none" "$oru" -o "$work/many-out" "$work"/many/*.BIN
}
rounds "$runs" many_round
m_one=$(median "${t_one[@]}") m_eight=$(median "${t_eight[@]}") m_all=$(median "${t_all[@]}")
aim=$(awk -v c="$cpus" 'BEGIN { printf "%.1f", 0.6 * (c < 16 ? c : 16) }')
r=$(ratio "$m_one" "$m_all")
echo "1000 files of 1 MP, 8 bits, $cpus processors, load average $(cut -d' ' -f1 /proc/loadavg); medians of $runs turns"
printf '  %-40s %s\n' "-j 1" "$(ms "$m_one")" "-j 8" "$(ms "$m_eight")" "-j $cpus (the default)" "$(ms "$m_all")"
printf '  %-40s %s\n' "-j 1 / -j 8" "$(ratio "$m_one" "$m_eight")"
printf '  %-40s %s (target: at least %s, %s)\n' "-j 1 / default" "$r" "$aim" "$(verdict "$r" "$aim" ">=")"
