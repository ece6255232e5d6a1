#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test: the plain build, the
# unit binary as one process, and the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer. The plain tree is made by the default generator
# (Make) and the sanitizer tree, whole, by Ninja: neither can break unseen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

# The unit binary passes as one process too, not only test by test under
# ctest: no test may lean on state that another left behind. It runs beside
# the sanitizer build.
build/unit_tests --gtest_brief=1 >build/unit_tests.one_process.log 2>&1 &
one_process=$!

# CMake keeps a tree's generator: a sanitizer tree made for Make is made anew.
if [ -f build-asan/CMakeCache.txt ] &&
   ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSETUP_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600 -L unit

if ! wait "$one_process"; then
  cat build/unit_tests.one_process.log
  echo "the unit binary failed when run as one process" >&2
  exit 1
fi
