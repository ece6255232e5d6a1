#!/usr/bin/env bash
# Builds the launcher and its unit tests for another target and runs them
# there; then the target's launcher extracts the sample installer's payload,
# compared with what the native launcher extracts.
#   Usage: scripts/test-cross.sh TARGET        (TARGET: a row of the table)
# Everything it makes, the native reference build too, lives under
# $SETUP_CROSS_CACHE (default build-cross/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt-retry.sh

# The targets and what differs between them: scripts/cross-targets.sh.
source scripts/cross-targets.sh
if [ -z "${1:-}" ] || ! cross_target "$1"; then
  echo "usage: scripts/test-cross.sh $(cross_target_names)" >&2
  exit 2
fi

# The sample installer's files, relative to the build tree that makes them.
sample_installer=sample/sample-installer.bin

cache=$(mkdir -p "${SETUP_CROSS_CACHE:-build-cross}" && cd "${SETUP_CROSS_CACHE:-build-cross}" && pwd)
dir=$cache/$target
sysroot=$dir/sysroot
jobs=${SETUP_JOBS:-$(nproc)}
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

# The target's development packages, unpacked into the sysroot alone
# (make_sysroot says why).
dev_packages="zlib1g-dev libdeflate-dev libgtest-dev"
# The libraries the build links and the tests load, with everything they
# need at run time.
run_packages="zlib1g libstdc++6 libxm4"

install_host() {
  bash scripts/install-deps.sh
  apt_retry install -y -qq --no-install-recommends "g++-$triplet" ${qemu:+qemu-user} >/dev/null
}

# Makes the target able to run its programs, and sets how they start:
# runner, the command words in front of a program; emulator, the same for
# the extraction test (empty when the host runs them).
prepare_runner() {
  if [ -n "$qemu" ]; then
    if [ ! -e "$sysroot/usr/lib/locale/locale-archive" ]; then
      mkdir -p "$sysroot/usr/lib/locale"
      bash scripts/make-locales.sh "--$order-endian" --prefix="$sysroot"
    fi
    runner=("$PWD/cmake/qemu-run" "$qemu" "$sysroot")
    emulator="qemu-$qemu -L $sysroot"
  else
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      $SUDO dpkg --add-architecture "$arch"
      apt_retry update -qq
    fi
    apt_retry install -y -qq --no-install-recommends $(printf "%s:$arch " $run_packages) >/dev/null
    runner=()
    emulator=
  fi
}

build() {
  cmake -S . -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-cross.cmake" -DSETUP_CROSS_TRIPLET="$triplet" \
    -DSETUP_CROSS_MULTIARCH="$multiarch" -DSETUP_CROSS_QEMU="$qemu" -DSETUP_SYSROOT="$sysroot" >/dev/null
  cmake --build "$dir/build" -j"$jobs" --target setup unit_tests
}

# The unit tests once more as one process, so that none of them depends on
# running alone.
run_unit_binary() {
  SETUP_BINARY=$dir/build/setup "${runner[@]}" "$dir/build/unit_tests" --gtest_brief=1
}

# The native sample installer's payload behind the target's build of its
# launcher, and the test that both extract it alike. The native build is the
# cache's own, shared by the targets.
test_extraction() {
  local native=$cache/native
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$native" -j"$jobs" --target sample-installer
  # The target's launcher, stamped with the native sample installer's
  # profile, in front of the native installer's archive: the tool would
  # rightly refuse the payload's runtime, built for the host, behind it.
  python3 -B - "$dir/build/setup" "$dir/sample-installer" "$native/$sample_installer" <<'PY'
import shutil, sys
sys.path.insert(0, "tools")
import setupkit
launcher, output, native = sys.argv[1:]
settings = {k: v for k, v in setupkit.read_profile(native).items() if k in setupkit.SETTING_KEYS}
setupkit.write_launcher(launcher, output, settings)
start, _ = setupkit.find_archive(native)
with open(native, "rb") as src, open(output, "ab") as out:
    src.seek(start)
    shutil.copyfileobj(src, out)
PY
  NATIVE_INSTALLER=$native/$sample_installer CROSS_INSTALLER=$dir/sample-installer \
  CROSS_EMULATOR=$emulator \
    python3 -B -m unittest -v tests/cross/test_extract.py
}

start=$(date +%s)
install_host
make_sysroot "$dir" "$dev_packages" "$run_packages"
prepare_runner
build
ctest --test-dir "$dir/build" --output-on-failure -j"$jobs" --timeout 600 -L unit
run_unit_binary
test_extraction
echo "== $target: $(( $(date +%s) - start )) s"
