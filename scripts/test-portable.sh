#!/usr/bin/env bash
# The launchers that ship, tried where customers are: builds them
# (scripts/build-launchers.sh), checks what each asks of the user's system,
# and runs the amd64 one in the Debian 11 userland they were built in, as
# the user nobody: "-help", and an installer made with it, silent with a
# state file, through a fake Java runtime.
#   Usage: scripts/test-portable.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/portable-lib.sh

# What a launcher may ask of the user's system: the C library's own
# libraries, at symbol versions up to this one.
max_glibc=2.17
c_library='^(libc\.so\.6|libdl\.so\.2|libpthread\.so\.0|libm\.so\.6|librt\.so\.1|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|ld64\.so\.[12])$'

# check_launcher FILE: the libraries and symbol versions it needs.
check_launcher() {
  local file=$1 needed versions highest
  needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  versions=$(readelf -V "$file" | sed -n 's/.*Name: \([A-Z_]*[0-9][0-9.]*\).*/\1/p' | sort -u -V)
  highest=$(grep '^GLIBC_' <<<"$versions" | tail -1)
  echo "== $file: $(stat -c %s "$file") bytes, highest $highest, needs $(echo $needed)"
  grep -Evq "$c_library" <<<"$needed" && fail "$file needs $(grep -Ev "$c_library" <<<"$needed" | tr '\n' ' ')"
  grep -vq '^GLIBC_' <<<"$versions" && fail "$file needs $(grep -v '^GLIBC_' <<<"$versions" | tr '\n' ' ')"
  [ "$(printf '%s\n' "GLIBC_$max_glibc" "$highest" | sort -V | tail -1)" = "GLIBC_$max_glibc" ] ||
    fail "$file needs $highest, more than GLIBC_$max_glibc"
}

start=$(date +%s)
bash scripts/install-deps.sh
bash scripts/build-launchers.sh
for launcher in build-launchers/*/setup; do
  check_launcher "$launcher"
done
echo "== symbols checked: $(( $(date +%s) - start )) s"

root=$(bash scripts/build-launchers.sh --root)
inside=/portable-test
top=$root$inside
make_fixtures
# No grace period: the fake runtime is done at once.
python3 tools/mkinstaller.py --arch amd64 --payload "$top/payload" \
  --output "$top/installer" --grace-seconds 0 >/dev/null
cp build-launchers/amd64/setup "$top/setup"
$SUDO chown -R "$user" "$top"

# "-help": the usage text, status 0.
status=0
as_user "$inside/setup" -help > "$top.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "-help ended with status $status"
cmp -s "$top.out" "$top/usage" || fail "-help printed: $(cat "$top.out")"

check_silent_run "$inside/installer"

# The package installs the launchers, and a product that compiles nothing
# makes an installer for each architecture from them (ARCH,
# tests/product/shipped).
package=build-portable
cmake -S . -B "$package" -DSETUP_TESTS=OFF -DSETUP_SAMPLE=OFF -DSETUP_BENCHMARKS=OFF >/dev/null
cmake --build "$package" -j"${SETUP_JOBS:-$(nproc)}" --target setup >/dev/null
rm -rf "$package/prefix" "$package/product"
cmake --install "$package" --prefix "$package/prefix" >/dev/null
archs=()
for launcher in build-launchers/*/setup; do
  launcher=${launcher#build-launchers/}
  archs+=("${launcher%/setup}")
done
cmake -S tests/product/shipped -B "$package/product" -DCMAKE_PREFIX_PATH="$PWD/$package/prefix" \
  -DARCHS="$(IFS=';' && echo "${archs[*]}")" -DPAYLOAD="$top/plain" >/dev/null
cmake --build "$package/product" >/dev/null
for arch in "${archs[@]}"; do
  cmp -s "$package/prefix/share/setup/launchers/$arch/setup" "build-launchers/$arch/setup" ||
    fail "the package's $arch launcher is not build-launchers/$arch/setup"
  check_arch "$package/product/installer-$arch.bin" "$arch"
done

echo "== portable launchers: $(( $(date +%s) - start )) s"
[ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
