#!/usr/bin/env bash
# Runs the outside validators found in DIR (pluginval, the VST3 SDK's validator, lv2lint)
# against the bundles of a release build, several at a time, and prints one verdict line
# per run. Exits non-zero when any run fails; each run's log is kept and named.
#   scripts/validate.sh DIR [BUILD_DIR]        (BUILD_DIR defaults to ./build)
# SKELDER_VALIDATE_JOBS sets how many runs go at once (default 4).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
    echo "usage: scripts/validate.sh VALIDATORS_DIR [BUILD_DIR]" >&2
    exit 2
fi
validators="$(cd "$1" && pwd)"
build="$(cd "${2:-$here/build}" && pwd)"

# Editors open windows: everything runs on one virtual display with a window manager,
# which creates the window-manager atoms the framework's windows rely on.
if [ -z "${SKELDER_VALIDATE_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 2048x1536x24" \
        env SKELDER_VALIDATE_DISPLAY=1 bash "${BASH_SOURCE[0]}" "$validators" "$build"
fi
wm_pid=""
if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
fi

artefacts="$build/Skelder_artefacts/Release"
vst3="$(find "$artefacts/VST3" -maxdepth 1 -name '*.vst3' 2>/dev/null | head -1)"
lv2="$(find "$artefacts/LV2" -maxdepth 1 -name '*.lv2' 2>/dev/null | head -1)"
uri="$(sed -n 's/^set(SKELDER_LV2_URI *"\(.*\)")/\1/p' "$here/CMakeLists.txt")"
if [ -z "$vst3" ] || [ -z "$lv2" ] || [ -z "$uri" ]; then
    echo "no VST3 or LV2 bundle in $artefacts (build the release flavour first)" >&2
    exit 2
fi

# A home of its own: LV2 hosts find the bundle in ~/.lv2, and nothing the validators or the
# plug-in write (settings, presets, caches) outlives the run.
work="$(mktemp -d)"
logs="$work/logs"
mkdir -p "$work/home/.lv2" "$logs"
cp -R "$lv2" "$work/home/.lv2/"
export HOME="$work/home"
unset LV2_PATH
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    rm -rf "$work/home"
}
trap cleanup EXIT

pluginval="$validators/pluginval"
vst3validator="$validators/vst3-validator"
lv2lint="$validators/lv2lint"

# name|command: every run, by its verdict name.
runs=(
    "pluginval-vst3|$pluginval --strictness-level 10 --vst3validator $vst3validator --validate \"$vst3\""
    "pluginval-lv2|$pluginval --strictness-level 10 --validate $uri"
)
# pluginval's own VST3 host (JUCE 7.0.5) sizes its channel-pointer lists in the first
# process call of a new instance. Seed 0xc0ffee orders the allocation test before any other
# audio, so there that test counts the host's own first-call allocations (8 and 16 bytes per
# bus, before the plug-in is called) whatever plug-in it loads: it is left out of that run
# only. The strict runs above run it on both formats, after other audio.
echo "Allocations during process" >"$work/host-allocates-first"
for seed in 1 2 3 42 0xc0ffee 0x5eed; do
    disabled=""
    [ "$seed" = 0xc0ffee ] && disabled="--disabled-tests $work/host-allocates-first"
    runs+=("pluginval-vst3-randomised-$seed|$pluginval --strictness-level 10 --repeat 5 --randomise --random-seed $seed $disabled --validate \"$vst3\"")
done
runs+=(
    "vst3-validator-extensive|$vst3validator -e \"$vst3\""
    "lv2lint|$lv2lint -Sall $uri"
    # The editor on an X server of its own with no window manager, as a bare host has it.
    "lv2lint-bare-x-server|env -u XAUTHORITY -u DISPLAY xvfb-run -a -s \"-screen 0 2048x1536x24\" $lv2lint -Sall $uri"
)

# Runs one validator with its output in its log; the status file says how it went.
run_one() {
    local name="$1" command="$2" start=$SECONDS
    bash -c "$command" >"$logs/$name.log" 2>&1
    echo "$? $((SECONDS - start))" >"$logs/$name.status"
}

jobs_at_once="${SKELDER_VALIDATE_JOBS:-4}"
started=$SECONDS
for entry in "${runs[@]}"; do
    while [ "$(jobs -rp | grep -vc "^${wm_pid:-none}\$")" -ge "$jobs_at_once" ]; do
        sleep 1
    done
    run_one "${entry%%|*}" "${entry#*|}" &
done
for pid in $(jobs -rp); do
    [ "$pid" = "$wm_pid" ] || wait "$pid"
done

failed=0
verdict() {
    local name="$1" ok="$2" seconds="$3" why="${4:-}"
    if [ "$ok" = 1 ]; then
        printf 'PASS  %-36s %4ss\n' "$name" "$seconds"
    else
        printf 'FAIL  %-36s %4ss  %s (log: %s)\n' "$name" "$seconds" "$why" "$logs/$name.log"
        failed=$((failed + 1))
    fi
}

for entry in "${runs[@]}"; do
    name="${entry%%|*}"
    read -r status seconds <"$logs/$name.status"
    log="$logs/$name.log"
    ok=1 why=""
    if [ "$status" != 0 ]; then
        ok=0 why="exit status $status"
    fi
    case "$name" in
        pluginval-*)
            if grep -qE '!!! Test|\*\*\* FAILED|FAILED!!' "$log"; then
                ok=0 why="${why:-a test failed}"
            fi ;;
        lv2lint*)
            if grep -q '\[FAIL\]' "$log"; then
                ok=0 why="$(grep -c '\[FAIL\]' "$log") FAIL"
            fi ;;
    esac
    [ "$ok" = 1 ] || why="$why; first: $(grep -m1 -E '!!! Test|\*\*\* FAILED|\[FAIL\]|FAILED|Error' "$log" | cut -c1-100)"
    verdict "$name" "$ok" "$seconds" "$why"

    # pluginval's allocation test, from each strict run's log: its section must be there and
    # report no allocation on the audio thread.
    if [ "$name" = pluginval-vst3 ] || [ "$name" = pluginval-lv2 ]; then
        section="$(sed -n '/Starting tests in: pluginval \/ Allocations during process/,/Completed tests in pluginval \/ Allocations during process/p' "$log")"
        ok=1 why=""
        if ! grep -q "Completed tests in" <<<"$section"; then
            ok=0 why="the allocation test did not run"
        elif grep -qE "Allocations occurred|!!! Test|FAILED" <<<"$section"; then
            ok=0 why="$(grep -m1 -E "Allocations occurred|!!! Test|FAILED" <<<"$section" | cut -c1-100)"
        fi
        verdict "${name/pluginval-/pluginval-allocations-}" "$ok" "$seconds" "$why"
    fi
done

echo "validators: $((${#runs[@]} + 2)) verdicts, $failed failed, $((SECONDS - started)) s; logs in $logs"
[ "$failed" = 0 ]
