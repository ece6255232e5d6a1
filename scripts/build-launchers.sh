#!/usr/bin/env bash
# Builds the launchers that products ship, one per target, each needing of
# the user's system only its C library, at old symbol versions:
#   Usage: scripts/build-launchers.sh [TARGET...]   (default: all of them)
#          scripts/build-launchers.sh --root        (prints the userland's path)
# into build-launchers/<target>/setup, TARGET being the Java architecture
# directory (amd64, i386, aarch64, s390x, ppc64le). They are built in a
# Debian 11 userland, made with debootstrap and kept under
# $SETUP_LAUNCHERS_CACHE (default build-launchers/), whose C library (2.31)
# is older than those of the systems they run on, with its compilers and
# libstdc++, libgcc, zlib and libdeflate linked statically (cmake/Portable.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cross-targets.sh

# The targets, in the table's names.
all_targets="amd64 i386 aarch64 s390x ppc64le"
suite=bullseye
mirror=${SETUP_DEBIAN_MIRROR:-http://deb.debian.org/debian}
# In the userland: the build's tools. The libraries linked statically, zlib
# and libdeflate, come into a sysroot of each target's own, from Debian 12:
# static libraries bind to the C library only when the launcher is linked,
# against Debian 11's, and Debian 12's libdeflate (1.14) inflates large
# entries faster than Debian 11's (1.7), as the default build's does. Debian
# 11's long-term support no longer serves some architectures anyway.
root_packages="g++ make cmake python3"
target_dev_packages="zlib1g-dev libdeflate-dev"
target_sources="deb $mirror bookworm main"

usage() {
  echo "usage: scripts/build-launchers.sh [$(tr ' ' '|' <<<"$all_targets")]..." >&2
  exit 2
}

# The steps inside the userland, with the tree at /src: each target built
# under /work/<target>, its launcher left at /work/<target>/build/setup.
build_in_root() {
  local native
  native=$(dpkg --print-architecture)
  for name in "$@"; do
    cross_target "$name"
    local dir=/work/$target
    make_sysroot "$dir" "$target_dev_packages" ""
    # A build configured against other libraries keeps their paths in its cache.
    cmp -s "$dir/sysroot/.packages" "$dir/build/sysroot.packages" || rm -rf "$dir/build"
    local options=(-DCMAKE_PREFIX_PATH="$dir/sysroot/usr")
    if [ "$arch" != "$native" ]; then
      options=(-DCMAKE_TOOLCHAIN_FILE=/src/cmake/toolchain-cross.cmake
               -DSETUP_CROSS_TRIPLET="$triplet" -DSETUP_CROSS_MULTIARCH="$multiarch"
               -DSETUP_SYSROOT="$dir/sysroot")
    fi
    cmake -S /src -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DSETUP_PORTABLE=ON \
      -DSETUP_TESTS=OFF -DSETUP_SAMPLE=OFF -DSETUP_BENCHMARKS=OFF "${options[@]}" >/dev/null
    cp "$dir/sysroot/.packages" "$dir/build/sysroot.packages"
    cmake --build "$dir/build" -j"${SETUP_JOBS:-$(nproc)}" --target setup
  done
}

if [ "${1:-}" = --in-root ]; then
  shift
  build_in_root "$@"
  exit 0
fi

cache=$(mkdir -p "${SETUP_LAUNCHERS_CACHE:-build-launchers}" && cd "${SETUP_LAUNCHERS_CACHE:-build-launchers}" && pwd)
root=$cache/$suite
if [ "${1:-}" = --root ]; then
  echo "$root"
  exit 0
fi

targets=("$@")
[ ${#targets[@]} -gt 0 ] || read -r -a targets <<<"$all_targets"
for name in "${targets[@]}"; do
  grep -qw -- "$name" <<<"$all_targets" || usage
done

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

# Runs a command in the userland, in a clean environment.
in_root() {
  $SUDO chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LC_ALL=C DEBIAN_FRONTEND=noninteractive "$@"
}

# The userland, made once: debootstrap writes into a directory of its own
# first, so that an interrupted run leaves nothing that looks finished.
make_root() {
  [ -e "$root/.debootstrapped" ] && return 0
  if ! command -v debootstrap >/dev/null; then
    source scripts/apt-retry.sh
    apt_retry update -qq
    apt_retry install -y -qq --no-install-recommends debootstrap >/dev/null
  fi
  $SUDO rm -rf "$root.part"
  $SUDO debootstrap --variant=minbase "$suite" "$root.part" "$mirror" >/dev/null
  $SUDO touch "$root.part/.debootstrapped"
  $SUDO mv "$root.part" "$root"
}

# The build's packages, and a cross compiler for every other target asked
# for; installed again only when that list grows.
install_root_packages() {
  local packages=$root_packages name
  for name in "${targets[@]}"; do
    cross_target "$name"
    [ "$arch" = "$(in_root dpkg --print-architecture)" ] || packages+=" g++-$triplet"
  done
  local have
  have=$(cat "$root/.packages" 2>/dev/null || true)
  local missing
  missing=$(for p in $packages; do grep -qxF -- "$p" <<<"$have" || echo "$p"; done)
  [ -n "$missing" ] || return 0
  in_root apt-get update -qq
  in_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
  { echo "$have"; echo "$missing"; } | sed '/^$/d' | $SUDO tee "$root/.packages" >/dev/null
}

# The tree as the working copy has it (tracked and new files, not what git
# ignores), with its files' times, so that an unchanged file is not rebuilt.
copy_sources() {
  $SUDO rm -rf "$root/src"
  $SUDO mkdir "$root/src"
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - | $SUDO tar -xf - -C "$root/src"
}

start=$(date +%s)
make_root
install_root_packages
copy_sources
in_root bash /src/scripts/build-launchers.sh --in-root "${targets[@]}"
for name in "${targets[@]}"; do
  mkdir -p "build-launchers/$name"
  cp "$root/work/$name/build/setup" "build-launchers/$name/setup"
  echo "== $name: build-launchers/$name/setup, $(stat -c %s "build-launchers/$name/setup") bytes"
done
echo "== launchers: $(( $(date +%s) - start )) s"
