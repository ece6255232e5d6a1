#!/usr/bin/env bash
# The release kit (scripts/release.sh's dist/) where a product team without
# a compiler uses it: a plain Debian 11 userland, debootstrap's minbase with
# python3, cmake and make and no compiler, made once beside the launchers'
# userland. There the Debian package installs with dpkg, and its
# setup-mkinstaller, and a CMake product that compiles nothing
# (tests/product/shipped), make installers for every architecture; the
# amd64 one runs as nobody, silent with a state file, through a fake Java
# runtime. The tarball, unpacked anywhere, does the same. And the kit made
# from two clones of the last commit, under other time zones, umasks and
# files' times, is the same bytes.
#   Usage: scripts/test-kit.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/portable-lib.sh

start=$(date +%s)
version=$(python3 tools/mkinstaller.py --version | cut -d' ' -f2)
deb=setup_${version}_all.deb
tarball=setup-$version-linux.tar.gz
(cd dist && sha256sum --check --quiet SHA256SUMS) || { echo "no kit in dist/: scripts/release.sh makes it" >&2; exit 1; }

root=$(dirname "$(bash scripts/build-launchers.sh --root)")/bullseye-plain
mirror=${SETUP_DEBIAN_MIRROR:-http://deb.debian.org/debian}
inside=/kit-test
top=$root$inside
archs="amd64 i386 aarch64 s390x ppc64le"

# In the userland, as root, in a clean environment.
as_root() {
  $SUDO chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# The userland, made once, in a directory of its own first so that an
# interrupted run leaves nothing that looks finished.
make_plain_root() {
  [ -e "$root/.ready" ] && return 0
  $SUDO rm -rf "$root.part"
  $SUDO debootstrap --variant=minbase bullseye "$root.part" "$mirror" >/dev/null
  local final=$root
  root=$root.part
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends python3 cmake make >/dev/null
  $SUDO touch "$root/.ready"
  root=$final
  $SUDO mv "$root.part" "$root"
}

make_plain_root
compilers=$(as_root sh -c 'command -v cc gcc g++ c++' || true)
[ -z "$compilers" ] || fail "the userland has compilers: $compilers"

make_fixtures
$SUDO cp "dist/$deb" "$top/$deb"
as_root dpkg --purge setup >/dev/null 2>&1 || true
as_root dpkg -i "$inside/$deb" >/dev/null
mkdir "$top/unpacked"
tar -xzf "dist/$tarball" -C "$top/unpacked"

# Each way to the kit: the package's tool on PATH, and the tarball's, with
# the CMake package found on PATH's prefixes and through CMAKE_PREFIX_PATH.
for way in package tarball; do
  tool=setup-mkinstaller prefix=()
  if [ "$way" = tarball ]; then
    tool=$inside/unpacked/setup-$version/bin/setup-mkinstaller
    prefix=(-DCMAKE_PREFIX_PATH="$inside/unpacked/setup-$version")
  fi
  told=$(as_root "$tool" --version)
  [ "$told" = "setup-mkinstaller $version" ] || fail "$way: --version says $told"
  for arch in $archs; do
    as_root "$tool" --arch "$arch" --payload "$inside/plain" --output "$inside/$way/installer-$arch" >/dev/null
    check_arch "$top/$way/installer-$arch" "$arch"
  done
  cp -r tests/product/shipped "$top/$way/product"
  as_root cmake -S "$inside/$way/product" -B "$inside/$way/build" "${prefix[@]}" \
    -DARCHS="$(tr ' ' ';' <<<"$archs")" -DPAYLOAD="$inside/plain" >/dev/null
  as_root cmake --build "$inside/$way/build" >/dev/null
  for arch in $archs; do
    check_arch "$top/$way/build/installer-$arch.bin" "$arch"
  done
  check_arch "$top/$way/build/installer.bin" amd64
done

# The amd64 installer that the package's tool makes runs as nobody; no grace
# period: the fake runtime is done at once.
as_root setup-mkinstaller --arch amd64 --payload "$inside/payload" --output "$inside/installer" \
  --grace-seconds 0 >/dev/null
$SUDO chown -R "$user" "$top"
check_silent_run "$inside/installer"

# release_from_clone DIR TZ UMASK TIME: the kit of a clone of the last
# commit in DIR, made with its files dated TIME, under TZ and UMASK; the
# launchers are the cache's, already built from the same sources.
release_from_clone() {
  local cache
  cache=$(dirname "$(bash scripts/build-launchers.sh --root)")
  rm -rf "$1"
  (umask "$3"
   git clone -q . "$1"
   cd "$1"
   find . -path ./.git -prune -o -exec touch -h -d "@$4" {} +
   TZ=$2 SETUP_LAUNCHERS_CACHE=$cache bash scripts/release.sh >/dev/null)
}
clones=build-release/clones
release_from_clone "$clones/one" UTC 022 978307200                # 2001-01-01
release_from_clone "$clones/other" Asia/Tokyo 077 1592179200      # 2020-06-15
for file in "$deb" "$tarball"; do
  cmp -s "$clones/one/dist/$file" "$clones/other/dist/$file" || fail "two clones made two $file"
done
rm -rf "$clones"

echo "== kit: $(( $(date +%s) - start )) s"
[ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
