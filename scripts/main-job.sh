#!/usr/bin/env bash
# Builds everything and runs the sample installer end to end: silently, with
# the answers of the state file that ships beside it, into a directory of
# this run's own; then shows what it installed and that the launcher's work
# directory is gone. The build's log goes to a file; a short summary shows.
set -euo pipefail
cd "$(dirname "$0")/.."

run=$(mktemp -d "${TMPDIR:-/tmp}/setup-main-job.XXXXXX")
log="$run/build.log"
step() { echo "== $*"; }
# Runs a step with its output in the log; shows the log's end if it fails.
logged() {
  if ! "$@" >>"$log" 2>&1; then
    echo "failed: $* (the end of $log follows)" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

step "installing the dependencies"
logged bash scripts/install-deps.sh
step "configuring and building (log: $log)"
logged cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
logged cmake --build build -j"$(nproc)"
grep -E 'Making the self-extracting installer|Built target (setup|sample-installer)$' "$log" |
  sed 's/^\[ *[0-9]*%\] /   /' | sort -u

installer=build/sample/sample-installer.bin
target="$run/installed"
state="$run/sample.state"
# The shipped answers, with the install directory of this run.
sed "s|^installDir=.*|installDir=$target|" build/sample/sample.state >"$state"
record="$target/.quorvel-sample"
mkdir -m 700 "$run/tmp"

step "$installer -silent $state -tmpdir $run/tmp"
status=0
"$installer" -silent "$state" -tmpdir "$run/tmp" || status=$?
step "exit status $status"
[ "$status" -eq 0 ] || exit "$status"

step "installed into $target:"
find "$target" -mindepth 1 -printf '%M %P\n' | sort -k2
step "what the installer saw of its launch:"
grep -E '^(arguments|java\.home|java\.version|java\.class\.path|java\.io\.tmpdir|temp\.dir|env\.LD_LIBRARY_PATH|native\.library)=' \
  "$record" | sed 's/\\:/:/g'
step "the installed product:"
"$target/bin/quorvel-hello"

workdir=$(sed -n 's/^java\.io\.tmpdir=//p' "$record")
if [ -e "$workdir" ]; then
  echo "work directory $workdir is still there" >&2
  exit 1
fi
step "work directory $workdir is gone"
step "this run's files are in $run"
