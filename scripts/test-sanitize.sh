#!/usr/bin/env bash
# Builds the whole native test suite with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs it. Any report of
# theirs fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-sanitize
jobs=$(nproc)

cmake -S . -B "$build" -DORU_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# allocator_may_return_null: a huge allocation fails as malloc does on the
# platform, and the program's own answer to that is what is tested.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
scripts/ctest-skips.sh "$build"
