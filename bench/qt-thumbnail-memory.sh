#!/usr/bin/env bash
# Peak memory and time of 256-pixel thumbnails of BIN pictures read through
# the Qt image plugins (Qt 5 and Qt 6, the tree's qtread with a scaled size,
# as thumbnailers ask) against gdk-pixbuf-thumbnailer through the loader of
# the same build, taking turns:
#   huge  a 4 KB file that declares 18900 x 18900 pixels at 8 bits
#   big   a 6000 x 4000 24-bit picture (69 MiB of pixels)
#   tiny  a 2 x 2 24-bit picture: what each process takes for itself
#
#     bench/qt-thumbnail-memory.sh [BUILD] [RUNS]     (default build, 7)
#
# Peak RSS is the maximum resident set size from /usr/bin/time of the
# whole process; each figure is the median of RUNS runs, and each ratio is
# the Qt program's over the thumbnailer's (below 1: less).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/timing.sh
build=$(cd "${1:-build}" && pwd)
runs=${2:-7}
need_runs "$runs"
thumbnailer=/usr/bin/gdk-pixbuf-thumbnailer
[ -x "$thumbnailer" ] && [ -x /usr/bin/time ] ||
  { echo "needs $thumbnailer and /usr/bin/time" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target qtread5 qtread6 oru-bin-qt5 oru-bin-qt6 \
  pixbufloader-oru-bin oru-bin-mime >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-qt-thumbs-XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null 2>&1
cache=$(find "$work/prefix/lib" -name loaders.cache | head -1)
[ -n "$cache" ] || { echo "no loader cache in the install of $build" >&2; exit 1; }

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def header(width, height, bits, colors):
    row = (width * bits + 31) // 32 * 4
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, row * height, 0, 0, colors, colors)
# Colour table, 3000 literal bytes and the end code: every row above the
# first few is colour 0.
colors = b"".join(bytes((i, i, i, 0)) for i in range(256))
pixels = bytes(1 + i % 200 for i in range(3000)) + b"\xff\xff"
open(work + "/huge.BIN", "wb").write(header(18900, 18900, 8, 256) + colors + pixels)
# Bands of colour, plain 24-bit rows.
width, height = 6000, 4000
rows = [bytes((y % 256, (3 * y) % 256, 255 - y % 256)) * width for y in range(0, height, 40)]
with open(work + "/big.BIN", "wb") as out:
    out.write(header(width, height, 24, 0))
    for band in rows:
        out.write(band * 40)
open(work + "/tiny.BIN", "wb").write(header(2, 2, 24, 0) + bytes(16))
PY
chmod 700 "$work"
ls -l "$work/huge.BIN" "$work/big.BIN" "$work/tiny.BIN" | awk '{ print $5, $NF }'

# One thumbnail: "seconds kilobytes".
measure() {
  local what=$1 picture=$2
  rm -f "$work/out.png"
  case $what in
  qt5 | qt6)
    env QT_PLUGIN_PATH="$build/qt/$what" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
      /usr/bin/time -f "%e %M" -o "$work/time.txt" \
      "$build/tests/qt/qtread${what#qt}" "$picture" 256x256 "$work/out.png" >/dev/null ;;
  gdk)
    env GDK_PIXBUF_MODULE_FILE="$cache" XDG_DATA_DIRS="$work/prefix/share:/usr/share" \
      /usr/bin/time -f "%e %M" -o "$work/time.txt" "$thumbnailer" -s 256 "$picture" "$work/out.png" ;;
  esac
  [ -s "$work/out.png" ] || { echo "no thumbnail of $picture by $what" >&2; exit 1; }
  cat "$work/time.txt"
}

for picture in huge big tiny; do
  declare -A secs=() kb=()
  for ((i = 0; i < runs; i++)); do
    for what in gdk qt5 qt6; do
      read -r s k < <(measure "$what" "$work/$picture.BIN")
      secs[$what]+=" $s"
      kb[$what]+=" $k"
    done
  done
  for what in gdk qt5 qt6; do
    # shellcheck disable=SC2086
    printf -v "t_$what" '%s' "$(median ${secs[$what]})"
    # shellcheck disable=SC2086
    printf -v "m_$what" '%s' "$(median ${kb[$what]})"
  done
  awk -v p="$picture" -v tg="$t_gdk" -v t5="$t_qt5" -v t6="$t_qt6" \
    -v mg="$m_gdk" -v m5="$m_qt5" -v m6="$m_qt6" -v n="$runs" 'BEGIN {
    printf "%-4s peak RSS: thumbnailer %6.1f MiB, Qt 5 %6.1f MiB (%.2f), Qt 6 %6.1f MiB (%.2f)\n",
      p, mg / 1024, m5 / 1024, m5 / mg, m6 / 1024, m6 / mg
    r5 = tg > 0 ? sprintf("%.2f", t5 / tg) : "-"
    r6 = tg > 0 ? sprintf("%.2f", t6 / tg) : "-"
    printf "%-4s time:     thumbnailer %6.2f s,   Qt 5 %6.2f s   (%s), Qt 6 %6.2f s   (%s)   medians of %d\n",
      p, tg, t5, r5, t6, r6, n }'
  unset secs kb
done
