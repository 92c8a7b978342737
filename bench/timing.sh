# Sourced by the benchmark scripts: the clock, medians and ratios, and
# ImageMagick by its own path (/usr/local/bin/convert may be a stand-in).
IM=/usr/bin/convert

# Nanoseconds that "$@" takes. The clock is read from the shell, without
# starting a process: taking the time with date(1) added about 2 ms to
# every command measured.
time_ns() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  end=${EPOCHREALTIME/[.,]/}
  echo $(((end - start) * 1000))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
