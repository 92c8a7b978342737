#!/usr/bin/env bash
# Holds two builds of oru-convert against each other, byte for byte: for
# every picture below, the BMP and PNG files each writes (into a folder and
# to standard output), what it prints on both outputs and its exit status
# must be the same. For a change that must not change what the converter
# makes, such as moving code between files.
#
#   scripts/compare-outputs.sh BEFORE_CONVERT AFTER_CONVERT [FILE_OR_DIR...]
#
# The pictures: the fuzzer's seeds (fuzz/make-seeds.cpp), the inputs the
# fuzzer once broke on (fuzz/crashers/), the benchmark's pictures
# (bench/make_pictures.cpp, at 1024 x 768 and at their own size) and any
# files given, a folder meaning every file in it (a fuzzing corpus, say).
# Prints one line per difference and a count; the status is 1 when there
# is any difference.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: scripts/compare-outputs.sh BEFORE_CONVERT AFTER_CONVERT [FILE_OR_DIR...]" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
for convert in "$before" "$after"; do
  [ -x "$convert" ] || { echo "compare-outputs.sh: $convert is no program" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/oru-outputs-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"

# The picture makers need only the codec.
c++ -std=c++17 -O1 -I. fuzz/make-seeds.cpp codec/*.cpp -o "$work/make-seeds"
c++ -std=c++17 -O1 -I. -Ibench bench/make_pictures.cpp codec/*.cpp -o "$work/make-pictures"
mkdir "$work/in/seeds" "$work/in/bench" "$work/in/crashers" "$work/in/given"
"$work/make-seeds" "$work/in/seeds" >/dev/null
"$work/make-pictures" "$work/in/bench" >/dev/null
"$work/make-pictures" "$work/in/bench" 1024 768 >/dev/null
find fuzz/crashers -type f ! -name '.*' -exec cp {} "$work/in/crashers/" \;
n=0
for given in "$@"; do
  while IFS= read -r file; do
    n=$((n + 1))
    cp "$file" "$work/in/given/$n-$(basename "$file")"
  done < <(find "$given" -type f | LC_ALL=C sort)
done
mapfile -t pictures < <(find "$work/in" -type f | LC_ALL=C sort)

differences=0
differ() {
  echo "differs: $*"
  differences=$((differences + 1))
}

# The modes: each format, PNG at the default level and at both ends.
modes=("-f bmp" "-f png" "-f png --png-level 0" "-f png --png-level 9")

# Every picture on its own to standard output.
for picture in "${pictures[@]}"; do
  for mode in "${modes[@]}"; do
    for side in before after; do
      set +e
      # shellcheck disable=SC2086
      "${!side}" -q $mode -o - "$picture" >"$work/$side.out" 2>"$work/$side.err"
      echo $? >"$work/$side.status"
      set -e
    done
    for part in out err status; do
      cmp -s "$work/before.$part" "$work/after.$part" ||
        differ "${picture#"$work/in/"} ($mode -o -): standard ${part/out/output}"
    done
  done
done

# All of them at once into a folder, which goes through the files'
# temporary names and renames; the folder's name is the same for both.
for mode in "-f bmp" "-f png"; do
  for side in before after; do
    rm -rf "$work/folder"
    mkdir "$work/folder"
    set +e
    # shellcheck disable=SC2086
    "${!side}" -q -j 2 $mode -o "$work/folder" "${pictures[@]}" >"$work/$side.out" 2>"$work/$side.err"
    echo $? >"$work/$side.status"
    set -e
    rm -rf "$work/$side.folder"
    mv "$work/folder" "$work/$side.folder"
  done
  for part in out err status; do
    cmp -s "$work/before.$part" "$work/after.$part" || differ "all ($mode -o DIR): ${part}"
  done
  diff -r "$work/before.folder" "$work/after.folder" >/dev/null || differ "all ($mode -o DIR): the files written"
  written=$(find "$work/after.folder" -type f | wc -l)
  echo "$mode -o DIR: ${#pictures[@]} pictures, $written files written"
done

echo "compare-outputs.sh: ${#pictures[@]} pictures, ${#modes[@]} modes to standard output and 2 into a folder: $differences difference(s)"
[ "$differences" -eq 0 ]
