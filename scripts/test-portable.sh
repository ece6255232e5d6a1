#!/usr/bin/env bash
# The launchers that ship, tried where customers are: builds them
# (scripts/build-launchers.sh), checks what each asks of the user's system,
# and runs the amd64 one in the Debian 11 userland they were built in, as
# the user nobody: "-help", and an installer made with it, silent with a
# state file, through a fake Java runtime.
#   Usage: scripts/test-portable.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# What a launcher may ask of the user's system: the C library's own
# libraries, at symbol versions up to this one.
max_glibc=2.17
c_library='^(libc\.so\.6|libdl\.so\.2|libpthread\.so\.0|libm\.so\.6|librt\.so\.1|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|ld64\.so\.[12])$'

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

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

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
root=$(bash scripts/build-launchers.sh --root)
inside=/portable-test
top=$root$inside
user=65534:65534

# In the userland, as nobody, in a clean environment.
as_user() {
  $SUDO chroot --userspec="$user" "$root" /usr/bin/env -i PATH=/usr/bin:/bin LC_ALL=C \
    HOME="$inside" "$@"
}

# The fixtures, by the launcher tests' own helpers: their payload, with their
# fake runtime (recording into $inside/record) as the payload's runtime; the
# usage text from the catalog's test copy; a state file. plain: the payload
# without a runtime, for every architecture.
$SUDO rm -rf "$top"
$SUDO mkdir -p "$top"
$SUDO chown "$(id -u):$(id -g)" "$top"
mkdir "$top/record" "$top/tmp"
SETUP_BINARY=build-launchers/amd64/setup SETUP_JAVA_ARCH=amd64 python3 -B - "$top" "$inside" <<'PY'
import os, sys
sys.path.insert(0, "tests/launch")
from launchlib import PAYLOAD, USAGE, make_runtime
top, inside = sys.argv[1:]
for folder in "payload", "plain":
    for name, data in PAYLOAD.items():
        path = os.path.join(top, folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
payload = os.path.join(top, "payload")
make_runtime(os.path.join(payload, "package", "jre"), inside + "/record")
with open(os.path.join(top, "usage"), "w") as f:
    f.write(USAGE)
with open(os.path.join(top, "answers"), "w") as f:
    f.write("installDir=%s/installed\nacceptLicense=yes\n" % inside)
PY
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

# The installer end to end: Java started from the extracted payload with the
# state file, status 0, and no work directory left.
status=0
as_user "$inside/installer" -silent "$inside/answers" -tmpdir "$inside/tmp" > "$top.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the silent installer ended with status $status: $(cat "$top.out")"
if [ ! -e "$top/record/args" ]; then
  fail "the installer did not start Java"
else
  # The runtime's own path comes first, from the work directory under -tmpdir.
  head -1 "$top/record/args" | grep -qE "^$inside/tmp/[^/]+/package/jre/bin/java$" ||
    fail "Java ran as $(head -1 "$top/record/args")"
  [ "$(tail -5 "$top/record/args" | tr '\n' ' ')" = "quorvel -nodisplay -noconsole -state $inside/answers " ] ||
    fail "Java's arguments: $(tr '\n' ' ' < "$top/record/args")"
fi
[ -z "$(ls -A "$top/tmp")" ] || fail "left in -tmpdir: $(ls -A "$top/tmp")"
rm -f "$top.out"

# The package installs the launchers, and a product that compiles nothing
# makes an installer for each architecture from them (ARCH).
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
mkdir -p "$package/product"
cat > "$package/product/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(portable LANGUAGES NONE)
find_package(setup CONFIG REQUIRED)
foreach(arch IN LISTS ARCHS)
  add_self_extracting_installer(installer-${arch} PAYLOAD_DIR "${PAYLOAD}" ARCH ${arch} GRACE_SECONDS 0)
endforeach()
CMAKE
cmake -S "$package/product" -B "$package/product/build" -DCMAKE_PREFIX_PATH="$PWD/$package/prefix" \
  -DARCHS="$(IFS=';' && echo "${archs[*]}")" -DPAYLOAD="$top/plain" >/dev/null
cmake --build "$package/product/build" >/dev/null
for arch in "${archs[@]}"; do
  cmp -s "$package/prefix/share/setup/launchers/$arch/setup" "build-launchers/$arch/setup" ||
    fail "the package's $arch launcher is not build-launchers/$arch/setup"
  # Read whole first: grep -q stops reading at its match, and under pipefail
  # the tool's broken pipe would fail the check.
  profile=$(python3 tools/mkinstaller.py --check "$package/product/build/installer-$arch.bin")
  grep -q "Java architecture $arch\(,\|\$\)" <<<"$profile" ||
    fail "the product's installer for $arch is not for $arch"
done

echo "== portable launchers: $(( $(date +%s) - start )) s"
[ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
