#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ (clang++, ASan and UBSan) and
# fuzzes LoadBin and ZBsave, the WIC decoder's core, then the gdk-pixbuf
# loader and the Qt plugins' handler, for a bounded time in all (an equal
# share each). Fails when anything is found; each finding is
# kept under fuzz/crashers/, where the normal tests replay it: rename it after
# what it broke (loadbin-..., pixbuf-..., qt-..., wic-...) and commit it with its mend.
#
#   scripts/fuzz.sh [SECONDS]      (default 120; FUZZ_JOBS=2 parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-${FUZZ_SECONDS:-120}}
jobs=${FUZZ_JOBS:-2}
build=build-fuzz

cxx=${FUZZ_CXX:-}
if [ -z "$cxx" ]; then
  for c in clang++ clang++-14; do
    if command -v "$c" >/dev/null 2>&1; then cxx=$c; break; fi
  done
fi
if [ -z "$cxx" ]; then
  echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2
  exit 1
fi

cmake -S . -B "$build" -DORU_FUZZ=ON -DORU_TESTS=OFF \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets="fuzz_loadbin fuzz_wic"
if pkg-config --exists gdk-pixbuf-2.0; then targets="$targets fuzz_pixbuf"; fi
if pkg-config --exists Qt5Gui; then targets="$targets fuzz_qt"; fi
cmake --build "$build" -j "$(nproc)" --target $targets make-seeds

mkdir -p "$build/seeds" fuzz/crashers
"$build/fuzz/make-seeds" "$build/seeds"

before=$(ls fuzz/crashers | sort)
status=0
set -- $targets
first=$(( seconds / $# ))
for target in $targets; do
  # The first target gets the rounding's second, so the total stays.
  time=$first
  [ "$target" != "$1" ] || time=$(( seconds - first * ($# - 1) ))
  mkdir -p "$build/corpus-$target"
  (
    cd "$build"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ./fuzz/"$target" "corpus-$target" seeds "$root/fuzz/crashers" \
      -dict="$root/fuzz/bin.dict" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
      -max_total_time="$time" -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="$root/fuzz/crashers/$target-" -print_final_stats=1
  ) || status=$?

  for log in "$build"/fuzz-*.log; do
    [ -e "$log" ] || continue
    grep -E "^(==|SUMMARY|fuzz_[a-z]+:|stat::number_of_executed_units)" "$log" || true
    rm -f "$log"
  done
done

after=$(ls fuzz/crashers | sort)
new=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed '/^$/d')
if [ -n "$new" ]; then
  echo "fuzz.sh: new findings in fuzz/crashers/:" >&2
  printf '  %s\n' $new >&2
  echo "fuzz.sh: name each after what it broke (git mv) and commit it with its mend" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: the fuzzer failed with status $status" >&2
  exit 1
fi
echo "fuzz.sh: nothing found in ${seconds}s"
