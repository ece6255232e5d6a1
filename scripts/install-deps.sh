#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian machine, and
# makes the locales the tests run in.
set -euo pipefail
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# Waits for another apt run to let go of its locks rather than failing.
apt_get() {
  local attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    $SUDO apt-get -o DPkg::Lock::Timeout=120 "$@" && return 0
    sleep 10
  done
  return 1
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git python3 ca-certificates \
  libgtest-dev zlib1g-dev libdeflate-dev \
  clang libclang-rt-14-dev \
  zip unzip libarchive-tools time \
  openjdk-17-jdk-headless \
  libxm4 xvfb xfonts-base xauth xdotool xtrace x11-apps x11-utils imagemagick valgrind \
  locales >/dev/null

bash "$(dirname "$0")/make-locales.sh"
