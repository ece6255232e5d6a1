# shellcheck shell=bash
# Sourced by test-portable.sh and test-kit.sh: an installer run in a Debian
# 11 userland as the user nobody, with its fixtures, and the failures
# counted. The caller sets root (the userland), inside (the test's folder
# as the userland sees it) and top ($root$inside).

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
user=65534:65534

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# In the userland, as nobody, in a clean environment.
as_user() {
  $SUDO chroot --userspec="$user" "$root" /usr/bin/env -i PATH=/usr/bin:/bin LC_ALL=C \
    HOME="$inside" "$@"
}

# The fixtures in a new $top, by the launcher tests' own helpers: their
# payload, with their fake runtime (recording into $inside/record) as the
# payload's runtime; the usage text from the catalog's test copy; a state
# file. plain: the payload without a runtime, for every architecture.
make_fixtures() {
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
}

# check_silent_run INSTALLER: the installer (a path inside the userland),
# made from the fixtures' payload, run silent with the state file as
# nobody: Java started from the extracted payload with the state file,
# status 0, and no work directory left.
check_silent_run() {
  local status=0
  as_user "$1" -silent "$inside/answers" -tmpdir "$inside/tmp" > "$top.out" 2>&1 || status=$?
  [ "$status" = 0 ] || fail "the silent installer $1 ended with status $status: $(cat "$top.out")"
  if [ ! -e "$top/record/args" ]; then
    fail "the installer $1 did not start Java"
  else
    # The runtime's own path comes first, from the work directory under -tmpdir.
    head -1 "$top/record/args" | grep -qE "^$inside/tmp/[^/]+/package/jre/bin/java$" ||
      fail "Java ran as $(head -1 "$top/record/args")"
    [ "$(tail -5 "$top/record/args" | tr '\n' ' ')" = "quorvel -nodisplay -noconsole -state $inside/answers " ] ||
      fail "Java's arguments: $(tr '\n' ' ' < "$top/record/args")"
  fi
  [ -z "$(ls -A "$top/tmp")" ] || fail "left in -tmpdir: $(ls -A "$top/tmp")"
  rm -f "$top.out"
}

# check_arch INSTALLER ARCH: the tool's check of the installer (a host
# path) names the Java architecture ARCH.
check_arch() {
  local profile
  # Read whole first: grep -q stops reading at its match, and under pipefail
  # the tool's broken pipe would fail the check.
  profile=$(python3 tools/mkinstaller.py --check "$1")
  grep -q "Java architecture $2\(,\|\$\)" <<<"$profile" || fail "the installer $1 is not for $2"
}
