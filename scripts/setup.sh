#!/usr/bin/env bash
# Installs everything the build, the tests and the editor's fonts need (Debian 12).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(build-essential cmake ninja-build pkg-config git ccache
          juce-modules-source libgtest-dev libgmock-dev libbenchmark-dev
          libebur128-dev libsodium-dev libcurl4-openssl-dev libexpat1-dev libjson-c-dev
          clang libclang-rt-14-dev xvfb xauth libx11-dev libxtst-dev fonts-dejavu-core
          libsndfile1-dev lv2-dev sordi jalv jackd2 lilv-utils
          # A window manager for the editor's real-window tests and the outside validators
          # (scripts/validate.sh), and what lv2lint loads.
          openbox liblilv-0-0 libelf1)
# npm comes with the machine's Node.js where there is one; Debian's own npm conflicts with it.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "${CI:-}" ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${packages[@]}"
fi

# DM Sans (OFL) for the editor, from the npm registry; never committed.
fonts="$here/.deps/fonts"
if [ ! -f "$fonts/DMSans_400Regular.ttf" ] || [ ! -f "$fonts/DMSans_700Bold.ttf" ]; then
    mkdir -p "$here/.deps/npm" "$fonts"
    npm install --silent --no-audit --no-fund --prefix "$here/.deps/npm" @expo-google-fonts/dm-sans@0.4.2
    pkg="$here/.deps/npm/node_modules/@expo-google-fonts/dm-sans"
    cp "$pkg/400Regular/DMSans_400Regular.ttf" "$pkg/700Bold/DMSans_700Bold.ttf" "$fonts/"
    cp "$pkg/LICENSE"* "$fonts/" 2>/dev/null || true
fi
