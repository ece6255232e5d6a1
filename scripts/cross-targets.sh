# shellcheck shell=bash
# Sourced by the scripts that build for other targets (test-cross.sh,
# build-launchers.sh): what differs between the targets, and the sysroot of
# a target's packages.

# A target without a qemu-user name ("-") runs its programs on an x86-64 host
# itself, with its libraries installed beside the host's (Debian's multiarch);
# the others run under qemu-user with the sysroot as their root for
# libraries, and the locales made for their byte order. The first column is
# the Java architecture directory of the target (runtime/java_arch.h).
#  target   Debian arch   compiler triplet        library directory       qemu-user   byte order
cross_targets="
   amd64    amd64         x86_64-linux-gnu        x86_64-linux-gnu        -           little
   i386     i386          i686-linux-gnu          i386-linux-gnu          -           little
   s390x    s390x         s390x-linux-gnu         s390x-linux-gnu         s390x       big
   aarch64  arm64         aarch64-linux-gnu       aarch64-linux-gnu       aarch64     little
   ppc64le  ppc64el       powerpc64le-linux-gnu   powerpc64le-linux-gnu   ppc64le     little
"

# cross_target TARGET: sets target, arch, triplet, multiarch, qemu (empty
# for none) and order from TARGET's row; fails for a target not in the table.
cross_target() {
  # A here-string, not a process substitution: the build's userland has no /dev/fd.
  read -r target arch triplet multiarch qemu order <<<"$(awk -v t="$1" 'NF && $1 == t' <<<"$cross_targets")"
  [ -n "$target" ] || return 1
  [ "$qemu" != - ] || qemu=
}

# The table's targets, as "a|b|c" for a usage line.
cross_target_names() {
  awk 'NF { printf "%s%s", sep, $1; sep = "|" }' <<<"$cross_targets"
}

# apt-get with a package list of the target's own (under $1/apt), so nothing
# of the machine's configuration changes. The packages come from the
# machine's sources, or from the one sources line in $target_sources when set.
target_apt() {
  local dir=$1 sources=()
  shift
  if [ -n "${target_sources:-}" ]; then
    echo "$target_sources" > "$dir/apt/sources.list"
    sources=(-o Dir::Etc::SourceList="$dir/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent)
  fi
  apt-get -o Dir::State::Lists="$dir/apt/lists" -o Dir::State::status="$dir/apt/status" \
    -o Dir::Cache="$dir/apt/cache" -o APT::Architecture="$arch" \
    -o APT::Architectures="$arch" -o Debug::NoLocking=1 "${sources[@]}" "$@"
}

# make_sysroot DIR "DEV PACKAGES" "RUN PACKAGES": unpacks, for the target
# cross_target chose, into DIR/sysroot the run-time closure of the run
# packages and the development packages alone, without what they depend on:
# zlib1g-dev would bring the target's libc6-dev, whose headers, of whatever
# point release the archive serves, would then come before the cross
# compiler's own (libc6-dev-$arch-cross). The C library's headers and
# link-time files are the cross compiler's alone; the target's libc6 in the
# sysroot serves only to run programs under qemu-user. Kept while the
# package lists stay the same.
make_sysroot() {
  local dir=$1 dev=$2 run=$3
  local sysroot=$dir/sysroot stamp="$2 / $3${target_sources:+ / $target_sources}"
  [ "$(cat "$sysroot/.packages" 2>/dev/null)" = "$stamp" ] && return 0
  rm -rf "$dir/apt" "$sysroot"
  mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$sysroot"
  touch "$dir/apt/status"
  target_apt "$dir" update -qq
  [ -z "$run" ] || target_apt "$dir" install -y -qq -d --no-install-recommends $run >/dev/null
  (cd "$dir/apt/cache/archives" && target_apt "$dir" download $dev >/dev/null)
  local deb
  for deb in "$dir"/apt/cache/archives/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  if [ -e "$sysroot/usr/include/features.h" ]; then
    echo "the sysroot holds the C library's headers; they are the cross compiler's" >&2
    exit 1
  fi
  # Absolute links (libz.so, the dynamic loader) point into the sysroot.
  local link
  find "$sysroot" -type l -lname '/*' | while read -r link; do
    ln -sfn "$sysroot$(readlink "$link")" "$link"
  done
  echo "$stamp" > "$sysroot/.packages"
}
