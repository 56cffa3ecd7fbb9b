#!/usr/bin/env bash
# Installs what is needed, builds, and renders the default demo through the plug-in.
#   scripts/demo.sh [OUTPUT.wav]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/skelder-demo.wav}"

"$here/scripts/setup.sh"
"$here/scripts/build.sh" release --target skelder-render
"$here/build/tools/skelder-render" -o "$out"
echo "wrote $out"
