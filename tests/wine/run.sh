#!/bin/sh
# Runs a Windows program of the build under Wine: the ctest emulator of the
# Windows build. The first argument is the build's own Wine prefix, made by
# scripts/test-windows.sh (wineboot -i); the unit tests run in a Japanese
# locale, so the ANSI code page is 932 as on the program's real systems, or
# in the locale ORU_WINE_LOCALE names (de_DE.UTF-8: code page 1252); Wine
# takes the code page of each process from its locale.
prefix=$1
shift
if [ ! -f "$prefix/system.reg" ]; then
  echo "run.sh: no Wine prefix at $prefix (scripts/test-windows.sh makes it)" >&2
  exit 125
fi
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
locale=${ORU_WINE_LOCALE:-ja_JP.UTF-8}
export LANG="$locale" LC_ALL="$locale"
exec wine "$@"
