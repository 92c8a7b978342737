#!/bin/sh
# Runs a Windows program of the build under Wine: the ctest emulator of the
# Windows build. The first argument is the build's own Wine prefix, made by
# scripts/test-windows.sh (wineboot -i); the unit tests run in a Japanese
# locale, so the ANSI code page is 932 as on the program's real systems.
prefix=$1
shift
if [ ! -f "$prefix/system.reg" ]; then
  echo "run.sh: no Wine prefix at $prefix (scripts/test-windows.sh makes it)" >&2
  exit 125
fi
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
exec wine "$@"
