#!/usr/bin/env bash
# Builds everything and runs the sample installer end to end: silently, with
# the state file that ships beside it, then shows what it installed and that
# the launcher's work directory is gone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

installer=build/sample/sample-installer
state=build/sample/sample.state
target=$(sed -n 's/^installDir=//p' "$state")
record="$target/.quorvel-sample"
rm -rf "$target"

echo "== $installer -silent $state"
status=0
"$installer" -silent "$state" || status=$?
echo "== exit status $status"
[ "$status" -eq 0 ] || exit "$status"

echo "== installed into $target:"
find "$target" -printf '%M %p\n' | sort -k2
echo "== what the installer saw of its launch:"
grep -E '^(arguments|java\.home|java\.class\.path|java\.io\.tmpdir|temp\.dir|env\.LD_LIBRARY_PATH|native\.library)=' \
  "$record" | sed 's/\\:/:/g'
echo "== the installed product:"
"$target/bin/quorvel-hello"

workdir=$(sed -n 's/^java\.io\.tmpdir=//p' "$record")
if [ -e "$workdir" ]; then
  echo "work directory $workdir is still there" >&2
  exit 1
fi
echo "== work directory $workdir is gone"
