#!/usr/bin/env bash
# A soak test run by hand: oru-convert -j 8 over 200 files (half of the
# targets there already, half new) stopped by a signal at a moment spread
# over the conversion, ROUNDS times (default 100) for each of SIGINT,
# SIGTERM and SIGKILL, with unnamed files (O_TMPFILE) and with temporary
# names (/proc hidden in a mount namespace of its own, where the converter
# cannot name an unnamed file). Prints, for each, the rounds that left
# ~oru*.tmp files and how many were complete (the size of their BMP file)
# or partial.
#
#     tests/scripts/soak-signals.sh ORU_CONVERT [ROUNDS]
#
# The named runs need root, or user namespaces (unshare -r) for others.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: tests/scripts/soak-signals.sh ORU_CONVERT [ROUNDS]" >&2; exit 2; }
convert=$(realpath "$1")
rounds=${2:-100}
[ -n "${EPOCHREALTIME:-}" ] || { echo "needs bash 5 or later" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"

# 200 pictures of 256 x 256 at 8 bits, literal bytes only.
python3 - "$work" <<'EOF'
import struct, sys
width = height = 256
row = (width * 8 + 31) // 32 * 4
header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, row * height, 0, 0, 256, 256)
colors = b"".join(bytes((i, i, i, 0)) for i in range(256))
for n in range(200):
    pixels = bytes(1 + (i * 7 + n) % 250 for i in range(row * height)) + b"\xff\xff"
    open("%s/p%03d.BIN" % (sys.argv[1], n), "wb").write(header + colors + pixels)
EOF
files=("$work"/p*.BIN)
args=(-q -j 8 -o "$work/out" "${files[@]}")

if [ "$(id -u)" -eq 0 ]; then
  hide=(unshare --mount --propagation private)
else
  hide=(unshare --user --map-root-user --mount --propagation private)
fi
# The command of hidden runs in the same process as unshare and the shell.
# shellcheck disable=SC2016
mountproc='mount -t tmpfs none /proc && exec "$@"'
if ! "${hide[@]}" sh -c "$mountproc" sh true 2>/dev/null; then
  echo "cannot hide /proc (no mount namespace): the named runs are left out" >&2
  hide=()
fi

old=() new=()
for ((i = 0; i < ${#files[@]}; i++)); do
  name=${files[i]##*/}
  if ((i % 2 == 0)); then old+=("$work/out/${name%.BIN}.BMP"); else new+=("$work/out/${name%.BIN}.BMP"); fi
done
prepare() {
  local target
  for target in "${old[@]}"; do printf 'old' >"$target"; done
  rm -f "${new[@]}"
}

# One run: the converter (hidden or not) in the background, stopped after
# delay microseconds.
run() {
  local mode=$1 signal=$2 delay=$3 pid
  if [ "$mode" = named ]; then
    "${hide[@]}" sh -c "$mountproc" sh "$convert" "${args[@]}" >/dev/null 2>&1 &
  else
    "$convert" "${args[@]}" >/dev/null 2>&1 &
  fi
  pid=$!
  if [ "$delay" -ge 0 ]; then
    sleep "$(awk -v us="$delay" 'BEGIN { printf "%.6f", us / 1e6 }')"
    kill -s "$signal" "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

prepare
start=${EPOCHREALTIME/[.,]/}
run unnamed KILL -1
took=$((${EPOCHREALTIME/[.,]/} - start))
size=$(stat -c %s "$work/out/p001.BMP")
echo "one run: $((took / 1000)) ms; a BMP file: $size bytes; $rounds rounds each"

modes=(unnamed)
[ ${#hide[@]} -eq 0 ] || modes+=(named)
for mode in "${modes[@]}"; do
  for signal in INT TERM KILL; do
    dirty=0 complete=0 partial=0
    for ((r = 0; r < rounds; r++)); do
      prepare
      run "$mode" "$signal" $((took * (2 * r + 1) / (2 * rounds)))
      left=0
      for f in "$work"/out/~oru*.tmp; do
        [ -e "$f" ] || continue
        left=1
        if [ "$(stat -c %s "$f")" -eq "$size" ]; then complete=$((complete + 1)); else partial=$((partial + 1)); fi
        rm -f "$f"
      done
      dirty=$((dirty + left))
    done
    printf '%-8s SIG%-4s rounds leaving ~oru*.tmp: %3d of %d (complete files %d, partial %d)\n' \
      "$mode" "$signal" "$dirty" "$rounds" "$complete" "$partial"
  done
done
