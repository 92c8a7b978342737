#!/usr/bin/env bash
# Tests of the build scripts' own logic, one case a run:
#   tests/scripts/test_scripts.sh CASE
# The closing count is read from real ctest and unittest output; the
# package installation runs against fake id, sudo, dpkg and apt-get that
# write down what they were asked.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

# expect_line FILE LINE: FILE holds exactly that line.
expect_line() {
  grep -qxF -- "$2" "$1" || { cat "$1" >&2; fail "no line '$2'"; }
}

# ---- The closing count ----

# A ctest run of one passing, one skipped and one failing test, the skip
# printed as GoogleTest prints GTEST_SKIP() << "why".
real_ctest() {
  mkdir -p "$work/ctest"
  cat >"$work/ctest/CTestTestfile.cmake" <<'EOF'
add_test(Suite.Passes "/bin/sh" "-c" "echo '[       OK ] Suite.Passes (0 ms)'")
add_test(Suite.Skips "/bin/sh" "-c" "printf 'a.cpp:9: Skipped\\nthe disk cannot be filled here\\n\\n[  SKIPPED ] Suite.Skips (0 ms)\\n'")
set_tests_properties(Suite.Skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(Suite.Fails "/bin/sh" "-c" "echo '[  FAILED  ] Suite.Fails'; exit 1")
EOF
  ctest --test-dir "$work/ctest" >"$work/out" 2>&1
  "$scripts/ctest-skips.sh" "$work/ctest" >>"$work/out"
}

# A unittest run of two passing tests and one skipped, as the Windows
# end-to-end tests print it (-v).
real_unittest() {
  cat >"$work/test_some.py" <<'EOF'
import unittest
class Some(unittest.TestCase):
    def test_one(self): pass
    def test_two(self): pass
    @unittest.skipUnless(False, "no drag source here")
    def test_three(self): pass
unittest.main(argv=["test_some", "-v"])
EOF
  python3 "$work/test_some.py" >>"$work/out" 2>&1 || fail "unittest failed"
}

SummaryCountsSkipsOfCtestApartFromPassesWithTheirReasons() {
  real_ctest
  "$scripts/summary.sh" <"$work/out" >"$work/summary"
  [ $? -eq 1 ] || fail "a failed test must fail the summary"
  expect_line "$work/summary" "  Suite.Skips: the disk cannot be filled here"
  expect_line "$work/summary" "all: 1 passed, 1 failed, 1 skipped"
}

SummaryCountsSkipsOfUnittestWithTheirReasons() {
  real_unittest
  "$scripts/summary.sh" <"$work/out" >"$work/summary" || fail "nothing failed"
  expect_line "$work/summary" "  Some.test_three: no drag source here"
  expect_line "$work/summary" "all: 2 passed, 0 failed, 1 skipped"
}

# What a CI that knows only "N passed, N failed" reads from the closing
# line of both runs together.
SummaryClosingLineKeepsTheOldCountsFirst() {
  real_ctest
  real_unittest
  "$scripts/summary.sh" <"$work/out" >"$work/summary"
  line=$(tail -n 1 "$work/summary")
  [[ "$line" =~ ^all:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]] || fail "closing line '$line'"
  [ "${BASH_REMATCH[1]}/${BASH_REMATCH[2]}" = 3/1 ] || fail "closing line '$line'"
  [ "$line" = "all: 3 passed, 1 failed, 2 skipped" ] || fail "closing line '$line'"
}

# A stage that failed before its tests (test.sh writes "failed: ...") and
# the checks of the stage fresh, which are no ctest tests.
SummaryCountsAFailedStageAndTheFreshChecks() {
  real_ctest
  printf 'fresh: 5 passed, 1 failed, 2 skipped\nfailed: windows: the stage ended with status 2\n' \
    >>"$work/out"
  "$scripts/summary.sh" <"$work/out" >"$work/summary"
  [ $? -eq 1 ] || fail "failures must fail the summary"
  expect_line "$work/summary" "  windows: the stage ended with status 2"
  expect_line "$work/summary" "all: 6 passed, 3 failed, 3 skipped"
}

# ---- Installing packages ----

# fakes UID SUDO: a PATH of the few commands packages.sh runs; id says UID,
# there is a sudo only when SUDO is "sudo"; dpkg knows every package but
# those named missing-*; each call of sudo or apt-get is written to calls.
fakes() {
  local bin=$work/bin tool
  mkdir -p "$bin"
  for tool in awk env grep cat; do
    ln -sf "$(command -v "$tool")" "$bin/$tool"
  done
  printf '#!/bin/sh\necho %s\n' "$1" >"$bin/id"
  printf '#!/bin/sh\ncase "$1" in --add-architecture) echo "dpkg $*" >>%s; exit 0;; esac\ncase "$2" in missing-*) exit 1;; esac\nexit 0\n' "$work/calls" >"$bin/dpkg"
  printf '#!/bin/sh\necho "apt-get $* ($DEBIAN_FRONTEND)" >>%s\n' "$work/calls" >"$bin/apt-get"
  printf '#!/bin/sh\necho "localedef $*" >>%s\n' "$work/calls" >"$bin/localedef"
  if [ "$2" = sudo ]; then
    printf '#!/bin/sh\necho "sudo" >>%s\nexec "$@"\n' "$work/calls" >"$bin/sudo"
  fi
  chmod +x "$bin"/*
  : >"$work/calls"
}

# install UID SUDO: two groups, as scripts/test.sh queues them.
install() {
  fakes "$1" "$2"
  PATH=$work/bin /bin/bash -c '
    set -euo pipefail
    . "$1/packages.sh"
    add_missing cmake missing-a missing-b
    queue_install
    add_missing missing-b missing-c
    root_before+=("dpkg --add-architecture i386")
    root_after+=("localedef -i ja_JP -f UTF-8 ja_JP.UTF-8")
    queue_install --no-install-recommends
    install_queued
    echo finished
  ' install "$scripts" >"$work/out" 2>"$work/err"
}

InstallWithoutRootOrSudoNamesWhatToRunAsRoot() {
  install 1000 none
  [ $? -eq 1 ] || fail "the script must stop"
  grep -q "finished" "$work/out" && fail "the script went on"
  [ -s "$work/calls" ] && fail "ran $(cat "$work/calls")"
  grep -q "not found" "$work/err" && fail "$(cat "$work/err")"
  expect_line "$work/err" "install: missing Debian packages: missing-a missing-b missing-c"
  # The commands, in the order they have to run.
  sed -n '/^  /p' "$work/err" >"$work/steps"
  # apt's lists again after the new architecture, or the second install
  # finds no package of it.
  cat >"$work/want" <<'EOF'
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q missing-a missing-b
  dpkg --add-architecture i386
  apt-get update -q
  apt-get install -y -q --no-install-recommends missing-c
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
EOF
  diff "$work/want" "$work/steps" >&2 || fail "the commands to run as root"
}

InstallRunsTheStepsAsRootOrThroughSudo() {
  local uid sudo want
  while read -r uid sudo want; do
    install "$uid" "$sudo" || fail "uid $uid, $sudo: $(cat "$work/err")"
    expect_line "$work/out" finished
    [ "$(grep -c '^sudo$' "$work/calls")" = "$want" ] || fail "uid $uid: $want sudo calls wanted"
    grep -v '^sudo$' "$work/calls" >"$work/steps"
    cat >"$work/want" <<'EOF'
apt-get update -q (noninteractive)
apt-get install -y -q missing-a missing-b (noninteractive)
dpkg --add-architecture i386
apt-get update -q (noninteractive)
apt-get install -y -q --no-install-recommends missing-c (noninteractive)
localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
EOF
    diff "$work/want" "$work/steps" >&2 || fail "uid $uid, $sudo: the steps run"
  done <<'EOF'
0 none 0
0 sudo 0
1000 sudo 6
EOF
}

InstallWithNothingMissingRunsNothing() {
  fakes 1000 none
  PATH=$work/bin /bin/bash -c '
    set -euo pipefail
    . "$1/packages.sh"
    add_missing cmake g++
    install_needed
    echo finished
  ' install "$scripts" >"$work/out" 2>"$work/err" || fail "$(cat "$work/err")"
  expect_line "$work/out" finished
  [ -s "$work/err" ] && fail "said $(cat "$work/err")"
  [ -s "$work/calls" ] && fail "ran $(cat "$work/calls")"
  return 0
}

# ORU_SETUP_ONLY=1: the script ends after its set-up, with status 0.
InstallWithSetupOnlyEndsAfterTheSetUp() {
  fakes 0 none
  ORU_SETUP_ONLY=1 PATH=$work/bin /bin/bash -c '
    set -euo pipefail
    . "$1/packages.sh"
    add_missing missing-a
    install_needed
    echo finished
  ' install "$scripts" >"$work/out" 2>"$work/err" || fail "status $?: $(cat "$work/err")"
  grep -q finished "$work/out" && fail "the script went on"
  expect_line "$work/calls" "apt-get install -y -q missing-a (noninteractive)"
}

# ---- The table of layers ----

# The real tree, as CI checks it.
LayersHoldInTheTree() {
  "$scripts/check-layers.sh" >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "status $?"; }
}

# A tree of one include a file under the real ARCHITECTURE.md, each row
# "FILE INCLUDE LISTED", at least one planted against each row of its table:
# every file that is included exists, and exactly the rows marked yes are
# listed.
LayersListEachIncludeAgainstTheTable() {
  local rows=(
    'codec/a.cpp "codec/b.h" no'            # the same folder
    'codec/b.h <windows.h> yes'             # the Win32 headers are compat/
    'codec/c.cpp <stdio.h> no'              # the system's
    'compat/a.cpp "zb/zb.h" yes'            # up by two
    'compat/b.cpp "out/o.h" yes'            # up by one
    'compat/gtk/g.cpp "codec/b.h" no'       # a folder inside a layer's
    'out/a.cpp "zb/zb.h" yes'               # the writers know no image buffer
    'out/b.cpp "load/error.h" no'           # the writers' arrow up
    'out/c.cpp "load/load.h" yes'           # but only that header
    'out/d.cpp "app/app.h" yes'
    'out/e.cpp "compat/c.h" no'
    'zb/zb.h "load/error.h" no'             # the image buffer's arrow up
    'zb/a.cpp "load/load.h" yes'            # but only that header
    'zb/b.cpp "out/o.h" no'                 # the writers below it
    'load/a.cpp "codec/b.h" no'             # down by four
    'load/b.cpp "app/app.h" yes'
    'app/a.cpp "wic/w.h" yes'               # beside, on the top layer
    'app/b.cpp "load/load.h" no'
    'app/app.h "res/resource.h" no'         # outside the layers
    'tools/a.cpp "app/savename.h" no'       # the converter's naming
    'tools/b.cpp "app/app.h" yes'           # but nothing else of app/
    'tools/c.cpp "app/other.h" yes'
    'tools/d.cpp "zb/zb.h" yes'             # the converter has no image buffer
    'tools/e.cpp "out/o.h" no'              # but the writers
    'wic/w.h "tools/t.h" yes'
    'tools/t.h "internal.h" no'             # compat/'s own include folder
    'gdkpixbuf/g.cpp "zb/zb.h" yes'         # the loader is on the codec alone
    'gdkpixbuf/h.cpp "made-by-the-build.h" no'
    'qt/q.cpp <windows.h> yes'              # the Qt plugins too
    'qt/r.cpp "codec/b.h" no'
    'wic/wicbin.cpp "load/load.h" yes'      # and the WIC decoder
    'wic/decoder.cpp <windows.h> no'        # but for the real Win32 headers
    'tests/oracle/o.h "tests/kit.h" yes'    # the oracle is below the tests
    'tests/oracle/p.h "tools/t.h" no'
    'tests/kit.h "tests/oracle/o.h" no'
    'fuzz/f.cpp "bench/b.h" yes'            # beside, above everything
    'bench/c.cpp "wic/w.h" no'
    'tests/e2e-gtk/e.cpp "kit.h" no'        # tests/ as an include folder
  )
  local tree=$work/tree row file include listed count=0
  mkdir -p "$tree/compat/include" "$tree/res"
  cp "$scripts/../ARCHITECTURE.md" "$tree/"
  : >"$tree/compat/include/windows.h"
  : >"$tree/compat/internal.h"
  : >"$tree/res/resource.h"
  : >"$work/expected"
  for row in "${rows[@]}"; do
    read -r file include listed <<<"$row"
    mkdir -p "$tree/$(dirname "$file")"
    printf '/* a comment */\n#include %s\n' "$include" >>"$tree/$file"
    [ "$listed" = no ] || { echo "$file:" >>"$work/expected"; count=$((count + 1)); }
  done
  for header in codec/b.h compat/c.h out/o.h zb/zb.h load/error.h load/load.h wic/w.h \
      tools/t.h app/app.h app/savename.h app/other.h tests/kit.h tests/oracle/o.h bench/b.h; do
    mkdir -p "$tree/$(dirname "$header")"
    touch "$tree/$header"
  done
  "$scripts/check-layers.sh" "$tree" >"$work/out" 2>"$work/err"
  [ $? -eq 1 ] || fail "planted includes must fail the check"
  grep -q "$count include(s) against the table" "$work/err" || fail "count: $(cat "$work/err")"
  # Each listed with its file and line (the include is the second line).
  sed 's/:2: includes .*/:/' "$work/out" | sort >"$work/listed"
  sort "$work/expected" | diff - "$work/listed" >&2 || fail "other includes listed"
  [ "$(grep -c ':2: includes ' "$work/out")" -eq "$count" ] || fail "lines: $(cat "$work/out")"
  # Mended, the same tree passes.
  while IFS=: read -r file _; do
    : >"$tree/$file"
  done <"$work/expected"
  "$scripts/check-layers.sh" "$tree" >"$work/out" 2>&1 || fail "mended tree: $(cat "$work/out")"
}

# The check has no list of its own: a row changed in the document changes
# what passes, and a document without the table stops it.
LayersFollowTheDocumentsTable() {
  local tree=$work/tree
  mkdir -p "$tree/gdkpixbuf" "$tree/zb"
  : >"$tree/zb/zb.h"
  printf '#include "zb/zb.h"\n' >"$tree/gdkpixbuf/g.cpp"
  cp "$scripts/../ARCHITECTURE.md" "$tree/"
  "$scripts/check-layers.sh" "$tree" >"$work/out" 2>&1 && fail "the loader may not include zb/"
  grep -q '^gdkpixbuf/g.cpp:1: includes zb/zb.h' "$work/out" || fail "listed: $(cat "$work/out")"
  grep -q '^| `gdkpixbuf/` | .* | `codec/` alone |$' "$tree/ARCHITECTURE.md" || fail "the loader's row moved"
  sed -i 's/^\(| `gdkpixbuf\/` | .* | \)`codec\/` alone |$/\1`codec\/`, `zb\/` |/' "$tree/ARCHITECTURE.md"
  "$scripts/check-layers.sh" "$tree" >"$work/out" 2>&1 || fail "a row that lists zb/: $(cat "$work/out")"
  sed -i '/^| Layer |/d' "$tree/ARCHITECTURE.md"
  "$scripts/check-layers.sh" "$tree" >"$work/out" 2>&1
  [ $? -eq 2 ] || fail "no table must stop the check: $(cat "$work/out")"
  grep -q 'no table' "$work/out" || fail "said: $(cat "$work/out")"
}

# ---- The documents against the tree ----

# The stage native checks the documents in a git checkout and in a source
# tarball alike: where git has no list of it, the tree's own files stand for it,
# and a link or a name that is not there still fails.
DocsHoldInACheckoutAndInATarball() {
  local tree=$work/tree
  "$scripts/check-docs.sh" >"$work/out" 2>&1 || fail "this tree: $(cat "$work/out")"
  mkdir "$tree"
  tar -C "$scripts/.." --exclude=./.git --exclude='./build*' -cf - . | tar -xf - -C "$tree"
  [ ! -e "$tree/.git" ] || fail "the tarball has .git"
  # Unpacked in an ignored folder of another checkout, where git lists
  # nothing of it.
  if command -v git >/dev/null; then
    git init -q "$work" && echo tree/ >"$work/.gitignore"
  fi
  (cd "$tree" && scripts/check-docs.sh) >"$work/out" 2>&1 ||
    fail "tarball: $(cat "$work/out")"
  # A link to no file and a function of no file fail; a placeholder passes.
  local gone=BinRleDecode${RANDOM}Gone  # in no file, this one included
  printf '%s\n' 'See [the gone page](doc/gone.md).' "Call \`$gone\`." \
    'Write `test_win_NAME.cpp`.' >>"$tree/README.md"
  (cd "$tree" && scripts/check-docs.sh) >"$work/out" 2>&1 &&
    fail "a link to a missing file passed"
  grep -q 'README.md:.*doc/gone.md' "$work/out" || fail "said: $(cat "$work/out")"
  grep -q "README.md:.*$gone" "$work/out" || fail "said: $(cat "$work/out")"
  grep -q 'check-docs: 2 fault' "$work/out" || fail "said: $(cat "$work/out")"
}

# ---- The layout of the code ----

# The check names the file laid out otherwise and passes the one laid out
# as .clang-format says, whatever build folders hold; --fix lays it out.
FormatNamesAndMendsAFileLaidOutOtherwise() {
  local tree=$work/tree
  mkdir -p "$tree/scripts" "$tree/codec" "$tree/build-x"
  cp "$scripts/check-format.sh" "$tree/scripts/"
  cp "$scripts/../.clang-format" "$tree/"
  printf 'int Good(int a)\n{\n    if (a > 1)\n        return a;\n    return 0;\n}\n' >"$tree/codec/good.cpp"
  printf 'int Bad(int a) {\n  if (a > 1) return a;\n  return 0;\n}\n' >"$tree/codec/bad.h"
  cp "$tree/codec/bad.h" "$tree/build-x/made.cpp"
  "$tree/scripts/check-format.sh" >"$work/out" 2>&1
  [ $? -eq 1 ] || fail "a file laid out otherwise passed: $(cat "$work/out")"
  grep -qx 'codec/bad.h: not laid out as .clang-format says' "$work/out" || fail "said: $(cat "$work/out")"
  grep -q 'good.cpp\|made.cpp' "$work/out" && fail "named a file it should not: $(cat "$work/out")"
  "$tree/scripts/check-format.sh" --fix || fail "--fix: status $?"
  sed 's/Good/Bad/' "$tree/codec/good.cpp" | diff - "$tree/codec/bad.h" >&2 || fail "--fix laid it out otherwise"
  "$tree/scripts/check-format.sh" >"$work/out" 2>&1 || fail "mended tree: $(cat "$work/out")"
}

[ $# -eq 1 ] && declare -F "$1" >/dev/null || fail "usage: $0 CASE"
"$1"
