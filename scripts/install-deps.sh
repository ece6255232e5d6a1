#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian machine, and
# makes the locales the tests run in.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
source "$(dirname "$0")/apt-retry.sh"
apt_retry update -qq
apt_retry install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git python3 ca-certificates \
  libgtest-dev zlib1g-dev libdeflate-dev \
  clang libclang-rt-14-dev \
  zip unzip libarchive-tools time \
  openjdk-17-jdk-headless \
  libxm4 xvfb xfonts-base xauth xdotool xtrace x11-apps x11-utils imagemagick valgrind \
  locales >/dev/null

bash "$(dirname "$0")/make-locales.sh"
