#!/usr/bin/env bash
# Peak memory and time of gdk-pixbuf-thumbnailer making 256-pixel thumbnails
# of BIN pictures through the loader of two builds, taking turns:
#   huge  a 4 KB file that declares 18900 x 18900 pixels at 8 bits
#   64mp  an 8000 x 8000 8-bit picture of mixed runs and literals (the
#         benchmark's own picture maker, oru-bench-pictures)
#
#     bench/thumbnail-memory.sh BEFORE_BUILD AFTER_BUILD [RUNS]
#
# Each build is installed into a prefix of its own (its loader and a loader
# cache beside it, as a user's install has). Peak RSS comes from
# /usr/bin/time (maximum resident set size of the thumbnailer); each
# figure is the median of RUNS runs (default 7), and the ratio is after /
# before (below 1: less).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: bench/thumbnail-memory.sh BEFORE_BUILD AFTER_BUILD [RUNS]" >&2; exit 2; }
before=$(cd "$1" && pwd)
after=$(cd "$2" && pwd)
runs=${3:-7}
thumbnailer=/usr/bin/gdk-pixbuf-thumbnailer
[ -x "$thumbnailer" ] && [ -x /usr/bin/time ] ||
  { echo "needs $thumbnailer and /usr/bin/time" >&2; exit 1; }
maker=""
for build in "$after" "$before"; do
  [ -x "$build/bench/oru-bench-pictures" ] && { maker=$build/bench/oru-bench-pictures; break; }
done
[ -n "$maker" ] || { echo "neither build has bench/oru-bench-pictures (-DORU_BENCH=ON)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-thumbs-XXXXXX")
trap 'rm -rf "$work"' EXIT

for side in before after; do
  cmake --install "${!side}" --prefix "$work/$side" >/dev/null 2>&1
  cache=$(find "$work/$side/lib" -name loaders.cache | head -1)
  [ -n "$cache" ] || { echo "no loader cache in the install of ${!side}" >&2; exit 1; }
  printf -v "cache_$side" '%s' "$cache"
done

# The declared-huge file: header, gray colour table, 3000 literal bytes and
# the end code; every row above the first few is colour 0.
python3 - "$work/huge.BIN" <<'EOF'
import struct, sys
width = height = 18900
row = (width * 8 + 31) // 32 * 4
header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, row * height, 0, 0, 256, 256)
colors = b"".join(bytes((i, i, i, 0)) for i in range(256))
pixels = bytes(1 + i % 200 for i in range(3000)) + b"\xff\xff"
open(sys.argv[1], "wb").write(header + colors + pixels)
EOF
"$maker" "$work" 8000 8000
mv "$work/pic8-8000x8000.BIN" "$work/64mp.BIN"
rm -f "$work"/pic24-8000x8000.BIN
ls -l "$work/huge.BIN" "$work/64mp.BIN" | awk '{ print $5, $NF }'

# One thumbnail: "seconds kilobytes".
thumb() {
  local cache=$1 picture=$2 out=$3
  rm -f "$out"
  env GDK_PIXBUF_MODULE_FILE="$cache" XDG_DATA_DIRS="$work/$4/share:/usr/share" \
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$thumbnailer" -s 256 "$picture" "$out"
  [ -s "$out" ] || { echo "no thumbnail of $picture" >&2; exit 1; }
  cat "$work/time.txt"
}

. bench/timing.sh

for picture in huge 64mp; do
  declare -A secs=() kb=()
  for ((i = 0; i < runs; i++)); do
    for side in before after; do
      cache_var=cache_$side
      read -r s k < <(thumb "${!cache_var}" "$work/$picture.BIN" "$work/$side.png" "$side")
      secs[$side]+=" $s"
      kb[$side]+=" $k"
    done
  done
  for side in before after; do
    # shellcheck disable=SC2086
    printf -v "t_$side" '%s' "$(median ${secs[$side]})"
    # shellcheck disable=SC2086
    printf -v "m_$side" '%s' "$(median ${kb[$side]})"
  done
  awk -v p="$picture" -v tb="$t_before" -v ta="$t_after" -v mb="$m_before" -v ma="$m_after" -v n="$runs" 'BEGIN {
    printf "%-5s peak RSS %8.1f MiB -> %8.1f MiB (%.3f)   time %6.2f s -> %6.2f s (%.2f)   medians of %d\n",
      p, mb / 1024, ma / 1024, ma / mb, tb, ta, (tb > 0 ? ta / tb : 0), n }'
  unset secs kb
done
