#!/usr/bin/env bash
# Builds the plug-in (if needed) and installs it where Linux hosts look for it.
#   scripts/install.sh              VST3, LV2 and Standalone under /usr/local (lib/vst3, lib/lv2, bin)
#   scripts/install.sh --user       ~/.vst3, ~/.lv2, ~/.local/bin and ~/.local/share/applications
#   scripts/install.sh --prefix DIR under DIR instead of /usr/local
#   scripts/install.sh --uninstall [--user|--prefix DIR]
#                                   removes what the last install there listed
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SKELDER_BUILD_DIR:-$here/build}"
prefix="/usr/local"
user=0
uninstall=0
while [ $# -gt 0 ]; do
    case "$1" in
        --user) user=1 ;;
        --prefix) [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }
                  prefix="$2"; shift ;;
        --uninstall) uninstall=1 ;;
        -h|--help) sed -n '2,8p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "install.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

if [ "$user" -eq 1 ]; then
    [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 2; }
    prefix="$HOME/.local"
    export SKELDER_VST3_DIR="$HOME/.vst3" SKELDER_LV2_DIR="$HOME/.lv2"
    export SKELDER_BIN_DIR="$HOME/.local/bin" SKELDER_APPLICATIONS_DIR="$HOME/.local/share/applications"
    export SKELDER_ICONS_DIR="$HOME/.local/share/icons/hicolor/256x256/apps"
fi
# The list of what was installed is kept with the install, so uninstalling needs no build.
manifest_dir="$prefix/share/skelder"
[ "$user" -eq 1 ] && manifest_dir="$HOME/.local/share/skelder"
manifest="$manifest_dir/install_manifest.txt"

if [ "$uninstall" -eq 1 ]; then
    [ -f "$manifest" ] || { echo "install.sh: nothing installed there ($manifest not found)" >&2; exit 1; }
    while IFS= read -r f || [ -n "$f" ]; do
        [ -n "$f" ] || continue
        rm -f -- "$f"
        # Inside a bundle, remove the folders it leaves empty, up to the bundle itself.
        case "$f" in *.vst3/*|*.lv2/*) ;; *) continue ;; esac
        d="$(dirname -- "$f")"
        while [ "$d" != "/" ] && rmdir -- "$d" 2>/dev/null; do
            case "$(basename -- "$d")" in *.vst3|*.lv2) break ;; esac
            d="$(dirname -- "$d")"
        done
    done < "$manifest"
    rm -f -- "$manifest"; rmdir -- "$manifest_dir" 2>/dev/null || true
    echo "removed the files listed in $manifest"
    exit 0
fi

if [ ! -d "$build/Skelder_artefacts" ] || [ -z "${SKELDER_NO_BUILD:-}" ]; then
    "$here/scripts/build.sh" release --target Skelder_VST3 Skelder_LV2 Skelder_Standalone
fi
cmake --install "$build" --prefix "$prefix"
mkdir -p "$manifest_dir"
cp "$build/install_manifest.txt" "$manifest"
echo "installed; the list of files is in $manifest"
