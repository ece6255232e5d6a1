#!/usr/bin/env bash
# The release kit, for product teams that build no C++: the installer tool,
# the CMake package and every architecture's launcher, with the documents
# and the licences of what the launchers link in.
#   Usage: scripts/release.sh
# into dist/: setup-<version>-linux.tar.gz (one folder, setup-<version>/, to
# unpack anywhere), setup_<version>_all.deb (the same tree under /usr) and
# SHA256SUMS. Both are the same bytes from any clone of one commit, whatever
# its time zone, umask and files' times: every entry is dated
# SOURCE_DATE_EPOCH (by default the last commit's time) and owned by root.
# The launchers are scripts/build-launchers.sh's, built again only when the
# tree changed; the kit is cmake --install's component "kit".
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export LC_ALL=C TZ=UTC
umask 022
bash scripts/build-launchers.sh >/dev/null

build=build-release
cmake -S . -B "$build" -DSETUP_TESTS=OFF -DSETUP_SAMPLE=OFF -DSETUP_BENCHMARKS=OFF \
  -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
rm -rf "$build/kit-tar" "$build/kit-deb" dist
mkdir -p dist

# install_kit PREFIX: the kit's files under PREFIX, their modes and times
# made the same on every machine.
install_kit() {
  cmake --install "$build" --component kit --prefix "$1" >/dev/null
  chmod -R u+rwX,go+rX,go-w "$1"
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

version=$(cd "$build" && sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
name=setup-$version

install_kit "$build/kit-tar/$name"
# The kit's own tool tells its version, as a product team would ask it.
told=$("$build/kit-tar/$name/bin/setup-mkinstaller" --version)
[ "$told" = "setup-mkinstaller $version" ] || { echo "the kit's tool says $told" >&2; exit 1; }
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --format=posix --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
  -C "$build/kit-tar" -cf - "$name" | gzip -n -9 > "dist/$name-linux.tar.gz"

root=$build/kit-deb
install_kit "$root/usr"
mkdir -m 755 "$root/DEBIAN"
# Installed-Size as dpkg-gencontrol counts it: KiB a file, rounded up, and
# one a directory or link; from the files' sizes, not the file system's blocks.
size=$(find "$root/usr" -printf '%y %s\n' | awk '{ n += $1 == "f" ? int(($2 + 1023) / 1024) : 1 } END { print n }')
cat > "$root/DEBIAN/control" <<CONTROL
Package: setup
Version: $version
Architecture: all
Maintainer: the setup project <setup@invalid>
Installed-Size: $size
Depends: python3
Recommends: cmake
Section: devel
Priority: optional
Description: self-extracting Java installers without a compiler
 The setup launcher for amd64, i386, aarch64, s390x and ppc64le (each needs
 only glibc 2.17 of the user's system), the tool setup-mkinstaller that
 makes installers from it and a product's payload, and the CMake package
 (find_package(setup), add_self_extracting_installer).
CONTROL
chmod 644 "$root/DEBIAN/control"
touch -h -d "@$SOURCE_DATE_EPOCH" "$root/DEBIAN" "$root/DEBIAN/control" "$root"
# One compressor thread: xz's output depends on how it is split.
dpkg-deb --root-owner-group --threads-max=1 -Zxz --build "$root" "dist/setup_${version}_all.deb" >/dev/null

(cd dist && sha256sum "$name-linux.tar.gz" "setup_${version}_all.deb" > SHA256SUMS)
for file in dist/*; do
  echo "== $file: $(stat -c %s "$file") bytes"
done
echo "== release: $(( $(date +%s) - start )) s"
