#!/usr/bin/env bash
# Reads the output of the test runs of scripts/test.sh on standard input and
# ends it with the tests skipped, each with its reason, and the one closing
# line:
#   all: N passed, N failed, N skipped
# The status is 0 when nothing failed.
set -euo pipefail
passed=0
failed=0
skipped=0
reasons=()
failures=()
while IFS= read -r line; do
  # ctest: "100% tests passed, 0 tests failed out of 291"; the skipped
  # tests are among the 291, and listed as "  36 - Name (Skipped)".
  if [[ "$line" =~ tests\ passed,\ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  elif [[ "$line" =~ ^[[:space:]]*[0-9]+\ -\ .*\ \(Skipped\)$ ]]; then
    skipped=$((skipped + 1))
    passed=$((passed - 1))
  # scripts/ctest-skips.sh: "skipped: NAME: WHY".
  elif [[ "$line" == skipped:\ * ]]; then
    reasons+=("${line#skipped: }")
  # scripts/test.sh: "failed: STAGE: WHY", a stage that failed before any
  # of its tests did (its build, say); it counts as one failure.
  elif [[ "$line" == failed:\ * ]]; then
    failed=$((failed + 1))
    failures+=("${line#failed: }")
  # scripts/test-fresh.sh, whose checks are no ctest tests:
  # "fresh: N passed, N failed, N skipped".
  elif [[ "$line" =~ ^fresh:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed,\ ([0-9]+)\ skipped$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
    skipped=$((skipped + BASH_REMATCH[3]))
  # Python's unittest (the Windows end-to-end tests): "Ran 12 tests in 40s",
  # then "OK" or "OK (skipped=1)"; a failure there has already stopped
  # scripts/test.sh. Its -v lines give each skip's reason:
  # "test_name (module.Class.test_name) ... skipped 'why'".
  elif [[ "$line" =~ ^Ran\ ([0-9]+)\ tests?\ in ]]; then
    passed=$((passed + BASH_REMATCH[1]))
  elif [[ "$line" =~ ^(OK|FAILED)\ \(.*skipped=([0-9]+) ]]; then
    skipped=$((skipped + BASH_REMATCH[2]))
    passed=$((passed - BASH_REMATCH[2]))
  elif [[ "$line" =~ ^([A-Za-z_0-9]+)\ \((.*)\)\ \.\.\.\ skipped\ \'(.*)\'$ ]]; then
    reasons+=("${BASH_REMATCH[2]#__main__.}: ${BASH_REMATCH[3]}")
  fi
done
if [ "$skipped" -gt 0 ]; then
  printf '\nskipped:\n'
  [ ${#reasons[@]} -eq 0 ] || printf '  %s\n' "${reasons[@]}"
  if [ ${#reasons[@]} -lt "$skipped" ]; then
    printf '  (%d without a reason in the output)\n' $((skipped - ${#reasons[@]}))
  fi
fi
if [ ${#failures[@]} -gt 0 ]; then
  printf '\nfailed:\n'
  printf '  %s\n' "${failures[@]}"
fi
printf '\nall: %d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
[ "$failed" -eq 0 ]
