#!/usr/bin/env bash
# Holds the converter's PNG files at the default level against the three
# common writers at their defaults, on four kinds of picture at three
# sizes, size and time:
#
#   oru-convert -f png FILE.BIN
#   ImageMagick: /usr/bin/convert FILE.BMP out.png
#   vips copy FILE.BMP out.png            (libvips-tools)
#   Pillow: Image.open(FILE.BMP).save(out.png)   (python3-pil)
#
# The pictures (bench/make_pictures.cpp, "photo WIDTH HEIGHT"): the 8-bit
# picture of runs and literals, 24-bit gradients with noise, smooth 24-bit
# gradients, and 24-bit runs of random colours with noise. The peers read
# the BMP file oru-convert writes of the picture. The four commands take
# turns in every round, one round first to warm the caches; each time is
# the median of RUNS rounds (default 7, at least 7). Printed per picture:
# the ratios of our size to the smallest peer's and of our time to the
# fastest peer's (at most 1 is the aim), then every command's figures. The
# files of a picture are checked to hold the same pixels first.
#
#     bench/png-peers.sh [BUILD_DIR] [RUNS] [SIZES]
#
# SIZES are WIDTHxHEIGHT, default "2000x1500 6000x4000 12000x8000" (3, 24
# and 96 megapixels). Installs what it needs on Debian when it is missing
# (as root, or through sudo): imagemagick, libvips-tools, python3-pil.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/timing.sh
need_png_peers

build=${1:-build-bench}
runs=${2:-7}
sizes=${3:-2000x1500 6000x4000 12000x8000}
need_runs "$runs"
bench_build "$build" oru-convert oru-bench-pictures
oru=$(readlink -f "$build/oru-convert")
IM=/usr/bin/convert

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-png-peers-XXXXXX")
trap 'rm -rf "$work"' EXIT

png_round() {
  rm -f "$work/oru/$name.PNG" "$work/im.png" "$work/vips.png" "$work/pil.png"
  timed t_oru "$oru" -q -f png -o "$work/oru" "$bin"
  timed t_im "$IM" "$bmp" "$work/im.png"
  timed t_vips vips copy "$bmp" "$work/vips.png"
  timed t_pil pillow "$bmp" "$work/pil.png"
}

smallest() { printf '%s\n' "$@" | sort -n | head -n 1; }

measure() {
  local label=$1 name=$2
  local bin=$work/$name.BIN bmp=$work/$name.BMP
  local -a t_oru=() t_im=() t_vips=() t_pil=()
  "$oru" -q -o "$work" "$bin" >/dev/null
  mkdir -p "$work/oru"
  rounds "$runs" png_round
  same_pixels "$work/oru/$name.PNG" "$work/im.png"
  same_pixels "$work/oru/$name.PNG" "$work/vips.png"
  same_pixels "$work/oru/$name.PNG" "$work/pil.png"
  local m_oru m_im m_vips m_pil s_oru s_im s_vips s_pil
  m_oru=$(median "${t_oru[@]}") m_im=$(median "${t_im[@]}")
  m_vips=$(median "${t_vips[@]}") m_pil=$(median "${t_pil[@]}")
  s_oru=$(wc -c <"$work/oru/$name.PNG") s_im=$(wc -c <"$work/im.png")
  s_vips=$(wc -c <"$work/vips.png") s_pil=$(wc -c <"$work/pil.png")
  printf '%-28s size %s  time %s   | oru %s %s | ImageMagick %s %s | vips %s %s | Pillow %s %s\n' \
    "$label" "$(awk -v a="$s_oru" -v b="$(smallest "$s_im" "$s_vips" "$s_pil")" 'BEGIN { printf "%.4f", a / b }')" \
    "$(ratio "$m_oru" "$(smallest "$m_im" "$m_vips" "$m_pil")")" \
    "$(ms "$m_oru")" "$(mib "$s_oru")" "$(ms "$m_im")" "$(mib "$s_im")" \
    "$(ms "$m_vips")" "$(mib "$s_vips")" "$(ms "$m_pil")" "$(mib "$s_pil")"
  rm -f "$bmp"
}

echo "medians of $runs rounds taking turns; size / the smallest peer's, time / the fastest peer's"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for size in $sizes; do
  rm -f "$work"/*.BIN
  "$build/bench/oru-bench-pictures" "$work" photo "${size%x*}" "${size#*x}"
  measure "$size 8-bit runs" pic8
  measure "$size 24-bit noisy" pic24-noisy
  measure "$size 24-bit smooth" pic24-smooth
  measure "$size 24-bit runs, noise" pic24-runs
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
