# Sourced by the build scripts (from the top of the tree) to install, on a
# Debian machine, the packages a build needs that are not there yet:
#   need=()
#   add_missing cmake g++ ...     # adds each one dpkg does not know to need
#   install_needed [apt options]  # installs what need holds, if anything
# Through sudo unless the script runs as root.

add_missing() {
  local pkg
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
}

install_needed() {
  [ ${#need[@]} -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$@" "${need[@]}"
}
