# shellcheck shell=bash
# Sourced by the scripts that install packages.
# apt_retry ARG...: apt-get ARG... as root (through sudo for another user),
# tried again while another apt or dpkg run holds the lock rather than failing.
apt_retry() {
  local sudo=''
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    $sudo apt-get -o DPkg::Lock::Timeout=120 "$@" && return 0
    sleep 10
  done
  return 1
}
