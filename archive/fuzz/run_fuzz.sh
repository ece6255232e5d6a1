#!/bin/sh
# Runs the fuzz target from fresh seed archives: run_fuzz.sh FUZZER SECONDS
# [libFuzzer options...]. Longer runs by hand: give more seconds.
set -eu
fuzzer=$(realpath "$1") seconds=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/zip_fuzz_corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 -W ignore "$(dirname "$0")/make_seeds.py" "$work/corpus"
cd "$work"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 "$@" corpus
