#!/usr/bin/env bash
# Prints one line for each test that the last ctest run in BUILD skipped,
# with the reason the test gave (GTEST_SKIP() << "why"):
#   skipped: NAME: WHY
# scripts/test.sh repeats these lines in its summary.
#   scripts/ctest-skips.sh BUILD
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  # "12/291 Test: Suite.Name  # GetParam() = ..." starts a test'"'"'s record.
  /^[0-9]+\/[0-9]+ Test: / {
    name = $0
    sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
    sub(/  # GetParam\(\) = .*$/, "", name)
    why = ""; inwhy = 0; skipped = 0
    next
  }
  # GoogleTest: "file.cpp:170: Skipped", the message, then "[  SKIPPED ]".
  /: Skipped$/ { inwhy = 1; next }
  /^\[  SKIPPED \]/ { inwhy = 0; next }
  inwhy && NF { why = why (why == "" ? "" : "; ") $0; next }
  /^Skip regular expression found in output|^Test Skipped/ { skipped = 1; next }
  /^"[^"]*" end time: / {
    if (skipped)
      printf "skipped: %s: %s\n", name, (why == "" ? "no reason given" : why)
    skipped = 0
  }
' "$log"
