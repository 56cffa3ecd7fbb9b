#!/usr/bin/env bash
# Writes the open-source notices the editor shows, from the copyright files of the
# installed packages this build compiles in or links, and the typeface's own licence.
#   tools/notices/make-notices.sh [output file]
# The committed src/resources/THIRD-PARTY-NOTICES.txt is this script's output; re-run it
# when a component or its package version changes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$here/src/resources/THIRD-PARTY-NOTICES.txt}"
doc=/usr/share/doc
licences=/usr/share/common-licenses
font_licence="$here/.deps/fonts/LICENSE_FONT"

version() { dpkg-query -W -f='${Version}' "$1"; }
need() { [ -f "$1" ] || { echo "missing $1 (run scripts/setup.sh)" >&2; exit 1; }; }

# Components in order: name|licence summary|kind
components=(
    "JUCE 7.0.5|GPL-3.0, ISC for juce_core, juce_events, juce_audio_basics and juce_audio_devices"
    "VST3 SDK interface code (in JUCE's VST3 wrapper)|GPL-3.0; BSD-3-Clause for its base library"
    "LV2 interface code (lv2, lilv, serd, sord, sratom and zix in JUCE's LV2 wrapper)|ISC"
    "libebur128|MIT"
    "libsodium|ISC"
    "curl (libcurl)|curl licence (MIT-style)"
    "FreeType|FreeType License (FTL)"
    "libpng|libpng licence (PNG Reference Library License version 2)"
    "libjpeg-turbo|IJG licence, BSD-3-Clause, zlib"
    "zlib|zlib licence"
    "Expat (libexpat)|MIT"
    "json-c|MIT (Expat)"
    "DM Sans typeface|SIL Open Font License 1.1"
)

rule() { printf '%*s\n' 78 '' | tr ' ' '='; }

# The stanzas of a Debian copyright file whose Files: field names one of the patterns.
stanzas() {
    local file="$1"; shift
    awk -v pats="$*" 'BEGIN { n = split(pats, p, " ") }
        /^$/ { if (keep) printf "%s\n", block; block = ""; keep = 0; next }
        { block = block $0 "\n"; if ($0 ~ /^Files:/ || (block ~ /^Files:/ && $0 ~ /^ /)) for (i = 1; i <= n; i++) if (index($0, p[i])) keep = 1 }
        END { if (keep) printf "%s\n", block }' "$file"
}

# The stand-alone licence paragraph of a Debian copyright file (one that opens with it).
licence_text() {
    awk -v want="License: $2" 'BEGIN { RS = ""; FS = "\n" } $1 == want { for (i = 2; i <= NF; i++) print $i; exit }' "$1"
}

debian_file() {
    local pkg="$1"
    need "$doc/$pkg/copyright"
    echo "Ownership and licence as packaged in Debian's $pkg $(version "$pkg"):"
    echo
    "${2:-cat}" < "$doc/$pkg/copyright"
}

# Leaves out the Comment field of a copyright file's header paragraph: the packager's
# history of the package, which is no ownership or licence notice.
without_packaging_comment() {
    awk 'head && /^$/ { head = 0 }
         head && /^Comment:/ { skip = 1; next }
         head && skip && /^ / { next }
         { skip = 0; print }' head=1
}

full_text() {
    need "$licences/$1"
    echo
    echo "Full text of the $1 licence named above:"
    echo
    cat "$licences/$1"
}

section() {
    case "$1" in
        1) debian_file juce-modules-source; full_text GPL-3 ;;
        2) echo "Compiled in from Debian's juce-modules-source $(version juce-modules-source):"
           echo
           stanzas "$doc/juce-modules-source/copyright" VST3_SDK
           echo "The GPL-3 text is in section 1. BSD-3-clause text:"
           echo
           licence_text "$doc/juce-modules-source/copyright" BSD-3-clause ;;
        3) echo "Compiled in from Debian's juce-modules-source $(version juce-modules-source):"
           echo
           stanzas "$doc/juce-modules-source/copyright" LV2_SDK
           echo "ISC licence text:"
           echo
           licence_text "$doc/juce-modules-source/copyright" ISC ;;
        4) debian_file libebur128-1 ;;
        5) debian_file libsodium23 ;;
        6) debian_file libcurl4 ;;
        7) debian_file libfreetype6 ;;
        8) debian_file libpng16-16 ;;
        9) debian_file libjpeg62-turbo ;;
        10) debian_file zlib1g without_packaging_comment ;;
        11) debian_file libexpat1 ;;
        12) debian_file libjson-c5 ;;
        13) need "$font_licence"
            echo "Embedded as DMSans-Regular.ttf and DMSans-Bold.ttf (DM Sans 4.004):"
            echo
            cat "$font_licence" ;;
    esac
}

{
    echo "Skelder Dub Siren Effect -- third-party notices"
    echo
    echo "Skelder Dub Siren Effect includes the open-source software and fonts listed"
    echo "below; their licences require the notices that follow."
    echo
    echo "Contents"
    echo
    i=0
    for c in "${components[@]}"; do
        i=$((i + 1))
        echo "  $i. ${c%%|*}: ${c#*|}"
    done
    i=0
    for c in "${components[@]}"; do
        i=$((i + 1))
        echo
        rule
        echo "$i. ${c%%|*}"
        rule
        echo
        section "$i"
    done
} | sed 's/\r$//' | iconv -f UTF-8 -t UTF-8 > "$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out"
