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

# Locales the tests select: localedef <charmap> <input> <name>.
make_locale() {
  local name=$1 input=$2 charmap=$3
  if ! locale -a 2>/dev/null | grep -qix "$(echo "$name" | sed 's/-//g')"; then
    # Non-ASCII charmaps (Shift_JIS, Big5) draw warnings; -c keeps the result.
    $SUDO localedef -c -i "$input" -f "$charmap" "$name" || true
  fi
}
make_locale ja_JP.eucJP ja_JP EUC-JP
make_locale ja_JP ja_JP EUC-JP
make_locale ja_JP.UTF-8 ja_JP UTF-8
make_locale ja_JP.SJIS ja_JP SHIFT_JIS
make_locale zh_TW.Big5 zh_TW BIG5
make_locale es_ES.ISO-8859-1 es_ES ISO-8859-1
make_locale es_ES es_ES ISO-8859-1
make_locale en_US en_US ISO-8859-1
make_locale en_US.UTF-8 en_US UTF-8
make_locale de_DE.ISO-8859-15@euro de_DE@euro ISO-8859-15
make_locale de_DE.ISO-8859-15 de_DE ISO-8859-15
