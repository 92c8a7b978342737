#!/usr/bin/env bash
# The Linux viewer's command line where no display can be opened: what it
# answers, on which stream, with which status.
#   tests/scripts/test_viewer_options.sh ORU_LOAD VERSION
set -uo pipefail
viewer=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME STATUS STDOUT STDERR DISPLAY-SETTING ARG...: STDOUT and STDERR
# are the whole expected output, or "~TEXT" for output holding TEXT as a
# line; DISPLAY-SETTING is "unset", "empty" or a value.
expect() {
  local name=$1 status=$2 out=$3 err=$4 display=$5 got
  shift 5
  local env=(env -u WAYLAND_DISPLAY -u DISPLAY)
  case $display in
    unset) ;;
    empty) env+=(DISPLAY=) ;;
    *) env+=("DISPLAY=$display") ;;
  esac
  got=0
  "${env[@]}" "$viewer" "$@" >"$work/out" 2>"$work/err" </dev/null || got=$?
  local problems=()
  [ "$got" -eq "$status" ] || problems+=("status $got, not $status")
  local stream text
  for stream in out err; do
    if [ "$stream" = out ]; then text=$out; else text=$err; fi
    if [[ "$text" == "~"* ]]; then
      grep -qxF -- "${text#\~}" "$work/$stream" || problems+=("std$stream lacks '${text#\~}'")
    elif [ "$(cat "$work/$stream")" != "$text" ]; then
      problems+=("std$stream is not '$text'")
    fi
  done
  if [ ${#problems[@]} -eq 0 ]; then
    printf '[       OK ] %s\n' "$name"
    return
  fi
  failures=$((failures + 1))
  printf '[  FAILED  ] %s: %s\n' "$name" "${problems[*]}"
  sed 's/^/  stdout: /' "$work/out"
  sed 's/^/  stderr: /' "$work/err"
}

try="Try 'oru-load --help' for more information."
usage="~usage: oru-load [--display DISPLAY] [--] [FILE]..."
expect HelpWithoutADisplay 0 "$usage" "" unset --help
expect HelpAfterAFile 0 "$usage" "" empty a.BIN --help
expect Version 0 "oru-load $version" "" unset --version
expect UnknownLongOption 2 "" "oru-load: unknown option '--bogus'
$try" unset --bogus
expect UnknownShortOption 2 "" "oru-load: unknown option '-x.BIN'
$try" unset -x.BIN a.BIN
expect GtksOptionWithoutItsValue 2 "" "oru-load: Missing argument for --display
$try" unset --display
# After "--" an option's name is a file: the viewer goes on to the display.
expect HelpAfterTheEndOfTheOptions 1 "" "~$viewer: cannot open the display: DISPLAY is not set, and WAYLAND_DISPLAY is not set" unset -- --help
expect EmptyDisplay 1 "" "~$viewer: cannot open the display: DISPLAY is set but empty, and WAYLAND_DISPLAY is not set" empty
# A display number no X server has (the socket folder holds at most a few).
expect UnreachableDisplay 1 "" "~$viewer: cannot open the display: DISPLAY is :7391, and WAYLAND_DISPLAY is not set" :7391
[ "$failures" -eq 0 ]
