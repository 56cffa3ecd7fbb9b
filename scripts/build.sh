#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [release|asan|tsan|fuzz] [cmake --build arguments...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flavour="${1:-release}"; shift || true
jobs="${SKELDER_JOBS:-$(nproc)}"

# Sanitized flavours: light optimisation and line tables only, so JUCE's big modules
# compile in reasonable time and reports still carry file and line.
sanitized=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -g1 -DNDEBUG")

case "$flavour" in
    release) dir="$here/build";      extra=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan)    dir="$here/build-asan"; extra=("${sanitized[@]}" -DSKELDER_SANITIZE=address,undefined
                                            -DSKELDER_BUILD_PLUGIN=OFF -DSKELDER_BUILD_BENCH=OFF) ;;
    tsan)    dir="$here/build-tsan"; extra=("${sanitized[@]}" -DSKELDER_SANITIZE=thread
                                            -DSKELDER_BUILD_PLUGIN=OFF -DSKELDER_BUILD_BENCH=OFF) ;;
    fuzz)    dir="$here/build-fuzz"; extra=("${sanitized[@]}" -DSKELDER_SANITIZE=address,undefined
                                            -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                                            -DSKELDER_BUILD_FUZZ=ON -DSKELDER_BUILD_TESTS=OFF
                                            -DSKELDER_BUILD_PLUGIN=OFF -DSKELDER_BUILD_BENCH=OFF) ;;
    *) echo "unknown flavour: $flavour (release, asan, tsan or fuzz)" >&2; exit 2 ;;
esac

launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_SLOPPINESS=time_macros
    export CCACHE_BASEDIR="$here"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$here" -B "$dir" -G Ninja "${extra[@]}" "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "$@"
