#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test suite: the release build, then the
# same suites under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$here/scripts/setup.sh"

"$here/scripts/build.sh" release
(cd "$here/build" && ctest --output-on-failure -j "$jobs" --timeout 900)

"$here/scripts/build.sh" asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$here/build-asan" && ctest --output-on-failure -j "$jobs" --timeout 1800 -LE no-sanitizer)

# Concurrency tests (suite names containing "Concurrency") under ThreadSanitizer.
"$here/scripts/build.sh" tsan
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
(cd "$here/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 1800 -R Concurrency --no-tests=ignore)

# Every libFuzzer target for a short, fixed time.
"$here/scripts/fuzz.sh" 20
