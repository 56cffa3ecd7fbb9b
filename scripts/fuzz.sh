#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a fixed time from its seed corpus.
#   scripts/fuzz.sh [SECONDS] [NAME...]      (default 20 seconds each, every target)
# Runs are repeatable (libFuzzer seed 1) unless FUZZ_SEED says otherwise (0: a random seed).
# FUZZ_FORK=N runs N workers in fork mode that carry on past findings (long runs); the
# findings are then listed at the end and make the script fail.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"; shift || true
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for f in "$here"/fuzz/*.cpp; do [ -e "$f" ] && names+=("$(basename "${f%.cpp}")"); done
fi
[ ${#names[@]} -eq 0 ] && { echo "no fuzz targets"; exit 0; }

"$here/scripts/build.sh" fuzz
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for name in "${names[@]}"; do
    work="$(mktemp -d)"
    [ -d "$here/fuzz/corpus/$name" ] && cp -r "$here/fuzz/corpus/$name/." "$work/"
    echo "fuzzing $name for ${seconds}s"
    fork=()
    [ -n "${FUZZ_FORK:-}" ] && fork=(-fork="$FUZZ_FORK" -ignore_crashes=1)
    "$here/build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 -seed="${FUZZ_SEED:-1}" \
        "${fork[@]}" -artifact_prefix="$here/build-fuzz/crash-$name-" "$work" 2>"$here/build-fuzz/fuzz-$name.log" \
        || { tail -50 "$here/build-fuzz/fuzz-$name.log"; exit 1; }
    tail -1 "$here/build-fuzz/fuzz-$name.log"
    if [ -n "${FUZZ_FORK:-}" ] && ls "$here/build-fuzz/crash-$name-"* >/dev/null 2>&1; then
        ls "$here/build-fuzz/crash-$name-"*; exit 1
    fi
    rm -rf "$work"
done
