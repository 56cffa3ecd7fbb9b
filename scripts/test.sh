#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test suite: the release build, the same
# suites under AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency suites under
# ThreadSanitizer, and every libFuzzer target for a short, fixed time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${SKELDER_JOBS:-$(nproc)}"
logs="$(mktemp -d)"
passed=0

# Runs ctest in a build folder, keeps its output, and adds up the tests that passed.
run_ctest() {
    local dir="$1" name="$2"; shift 2
    echo "== $name"
    # Under a virtual display: the editor and control suites open real windows.
    (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$logs/$name.log"
    local n
    n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$logs/$name.log" | tail -1)
    passed=$((passed + ${n:-0}))
}

"$here/scripts/setup.sh"

"$here/scripts/build.sh" release
run_ctest "$here/build" release --timeout 900

"$here/scripts/build.sh" asan
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
# libsndfile's own leak on a refused Ogg file; the file says why.
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_ctest "$here/build-asan" asan --timeout 1800 -LE no-sanitizer

"$here/scripts/build.sh" tsan
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
run_ctest "$here/build-tsan" tsan --timeout 1800 -R Concurrency --no-tests=ignore

"$here/scripts/fuzz.sh" 20

echo "tests: $passed passed, 0 failed"
