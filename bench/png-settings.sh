#!/usr/bin/env bash
# Measures the converter's PNG output against vips and Pillow on the same
# 24-bit pictures like a photograph's (6000 x 4000, smooth gradients, and
# the same with sensor-like noise), and on the benchmark's 8-bit picture:
#
#   oru-convert -f png FILE.BIN            the default level
#   oru-convert -f png --png-level 9       the level for archives
#   vips copy FILE.BMP out.png             (libvips-tools)
#   Pillow: Image.open(FILE.BMP).save(out.png)   (python3-pil)
#
# vips and Pillow read the BMP file oru-convert writes of the picture. The
# commands take turns in every round, one round first to warm the caches;
# each figure is the median of RUNS rounds (default 7, at least 7), with
# the file's size, and the ratios to vips of the same round's medians. The
# PNG files of a picture are checked to hold the same pixels first.
#
#     bench/png-settings.sh [BUILD_DIR] [RUNS]
#
# Installs what it needs on Debian when it is missing (as root, or through
# sudo): libvips-tools, python3-pil.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/timing.sh
need_png_peers

build=${1:-build-bench}
runs=${2:-7}
need_runs "$runs"
bench_build "$build" oru-convert oru-bench-pictures
oru=$(readlink -f "$build/oru-convert")

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-png-settings-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/oru-bench-pictures" "$work"
"$build/bench/oru-bench-pictures" "$work" photo

# One round of measure: the four commands taking turns.
png_round() {
  rm -f "$work"/fast/* "$work"/small/* "$work/vips.png" "$work/pillow.png"
  timed fast "$oru" -q -f png -o "$work/fast" "$bin"
  timed small "$oru" -q -f png --png-level 9 -o "$work/small" "$bin"
  timed vips_t vips copy "$bmp" "$work/vips.png"
  timed pil pillow "$bmp" "$work/pillow.png"
}

measure() {
  local name=$1
  local bin=$work/$name.BIN bmp=$work/$name.BMP
  local -a fast=() small=() vips_t=() pil=()
  "$oru" -q "$bin" >/dev/null
  mkdir -p "$work/fast" "$work/small"
  rounds "$runs" png_round
  same_pixels "$work/fast/$name.PNG" "$work/vips.png"
  same_pixels "$work/small/$name.PNG" "$work/pillow.png"
  local m_fast m_small m_vips m_pil s_fast s_small s_vips s_pil
  m_fast=$(median "${fast[@]}") m_small=$(median "${small[@]}")
  m_vips=$(median "${vips_t[@]}") m_pil=$(median "${pil[@]}")
  s_fast=$(wc -c <"$work/fast/$name.PNG") s_small=$(wc -c <"$work/small/$name.PNG")
  s_vips=$(wc -c <"$work/vips.png") s_pil=$(wc -c <"$work/pillow.png")
  echo "$name: medians of $runs rounds taking turns; time and size / vips's"
  printf '  %-34s %10s %12s   %s %s\n' "oru-convert -f png" "$(ms "$m_fast")" "$(mib "$s_fast")" "$(ratio "$m_fast" "$m_vips")" "$(ratio "$s_fast" "$s_vips")"
  printf '  %-34s %10s %12s   %s %s\n' "oru-convert -f png --png-level 9" "$(ms "$m_small")" "$(mib "$s_small")" "$(ratio "$m_small" "$m_vips")" "$(ratio "$s_small" "$s_vips")"
  printf '  %-34s %10s %12s\n' "vips copy x.BMP x.png" "$(ms "$m_vips")" "$(mib "$s_vips")"
  printf '  %-34s %10s %12s   %s %s\n' "Pillow" "$(ms "$m_pil")" "$(mib "$s_pil")" "$(ratio "$m_pil" "$m_vips")" "$(ratio "$s_pil" "$s_vips")"
  rm -f "$bmp"
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
measure pic24-noisy
measure pic24-smooth
measure pic8
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
