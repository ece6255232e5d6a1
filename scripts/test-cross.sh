#!/usr/bin/env bash
# Builds the launcher and its unit tests for another target and runs them
# there: i386 on the host itself (Debian's multiarch libraries), s390x under
# qemu-user (a sysroot of the target's Debian packages, with the locales made
# for its byte order). Then the s390x launcher extracts a real installer,
# compared with what the native one extracts.
#   Usage: scripts/test-cross.sh i386|s390x
# Everything it makes lives under $SETUP_CROSS_CACHE (default build-cross/).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/test-cross.sh i386|s390x}
case $target in
  i386) triplet=i686-linux-gnu ;;
  s390x) triplet=s390x-linux-gnu ;;
  *) echo "unknown target $target (i386 or s390x)" >&2; exit 2 ;;
esac
cache=$(mkdir -p "${SETUP_CROSS_CACHE:-build-cross}" && cd "${SETUP_CROSS_CACHE:-build-cross}" && pwd)
dir=$cache/$target
jobs=${SETUP_JOBS:-$(nproc)}
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

# The target's libraries that the build links and the tests load.
# (libdeflate-dev: for a build that inflates with libdeflate.)
libs="zlib1g-dev libdeflate-dev libgtest-dev libstdc++6 libxm4"

# Retries while another apt or dpkg run holds the lock.
apt() {
  local try
  for try in 1 2 3 4 5 6; do
    $SUDO apt-get -o DPkg::Lock::Timeout=120 "$@" && return 0
    sleep 10
  done
  return 1
}

install_host() {
  bash scripts/install-deps.sh
  local packages="g++-$triplet"
  [ "$target" = i386 ] || packages="$packages qemu-user"
  apt install -y -qq --no-install-recommends $packages >/dev/null
}

# i386 programs run on the host, so its libraries are installed beside the
# host's own.
install_multiarch() {
  if ! dpkg --print-foreign-architectures | grep -qx "$target"; then
    $SUDO dpkg --add-architecture "$target"
    apt update -qq
  fi
  apt install -y -qq --no-install-recommends $(printf "%s:$target " $libs) >/dev/null
}

# apt-get with a package list of the target's own, so nothing of the host's
# configuration changes.
target_apt() {
  apt-get -o Dir::State::Lists="$dir/apt/lists" -o Dir::State::status="$dir/apt/status" \
    -o Dir::Cache="$dir/apt/cache" -o APT::Architecture="$target" \
    -o APT::Architectures="$target" -o Debug::NoLocking=1 "$@"
}

# Unpacks the runtime closure of the libraries, and the development packages
# themselves, into the sysroot.
make_sysroot() {
  local sysroot=$dir/sysroot
  [ "$(cat "$sysroot/.packages" 2>/dev/null)" = "$libs" ] && return 0
  rm -rf "$dir/apt" "$sysroot"
  mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$sysroot"
  touch "$dir/apt/status"
  target_apt update -qq
  target_apt install -y -qq -d --no-install-recommends $libs >/dev/null
  (cd "$dir/apt/cache/archives" && target_apt download $libs >/dev/null)
  local deb
  for deb in "$dir"/apt/cache/archives/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  # Absolute links (libz.so, the dynamic loader) point into the sysroot.
  local link
  find "$sysroot" -type l -lname '/*' | while read -r link; do
    ln -sfn "$sysroot$(readlink "$link")" "$link"
  done
  mkdir -p "$sysroot/usr/lib/locale"
  bash scripts/make-locales.sh --big-endian --prefix="$sysroot"
  echo "$libs" > "$sysroot/.packages"
}

build() {
  local build=$dir/build
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$target.cmake" "$@" >/dev/null
  cmake --build "$build" -j"$jobs" --target setup unit_tests sample-installer-launcher
}

# The unit tests once more as one process (started by "$@"), so that none of
# them depends on running alone.
run_unit_binary() {
  SETUP_BINARY=$dir/build/setup "$@" "$dir/build/unit_tests" --gtest_brief=1
}

# The native sample installer's payload behind the target's build of its
# launcher, and the test that both extract it alike.
test_extraction() {
  local emulator=$1
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$jobs" --target sample-installer
  python3 tools/mkinstaller.py --launcher "$dir/build/sample/sample-installer-launcher" \
    --payload build/sample/payload --output "$dir/sample-installer"
  NATIVE_INSTALLER=$PWD/build/sample/sample-installer CROSS_INSTALLER=$dir/sample-installer \
  CROSS_EMULATOR=$emulator \
    python3 -B -m unittest -v tests/cross/test_extract.py
}

start=$(date +%s)
install_host
if [ "$target" = i386 ]; then
  install_multiarch
  build
else
  make_sysroot
  export SETUP_SYSROOT=$dir/sysroot
  build -DSETUP_SYSROOT="$SETUP_SYSROOT"
fi
ctest --test-dir "$dir/build" --output-on-failure -j"$jobs" --timeout 600 -L unit
if [ "$target" = i386 ]; then
  run_unit_binary
  test_extraction ""
else
  run_unit_binary "$PWD/cmake/qemu-run" "$target" "$SETUP_SYSROOT"
  test_extraction "qemu-$target -L $SETUP_SYSROOT"
fi
echo "== $target: $(( $(date +%s) - start )) s"
