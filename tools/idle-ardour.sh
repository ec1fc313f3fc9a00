#!/usr/bin/env bash
# What idle instances cost Ardour 7 (VST3): eight instances of a plug-in on a mono track of a new
# session, the dummy backend running (process calls every 1024 samples at 48 kHz), transport
# stopped, no editor. Prints the whole Ardour process's wakeups (voluntary context switches) per
# second over the measured spell, and per thread name, with all context switches beside them. Each
# plug-in is measured in a fresh Ardour with a home of its own.
# Usage: tools/idle-ardour.sh [VST3_BUNDLE PLUGIN_NAME]...
#   default: the VST3 module of build/test and Debian's ZamEQ2
#   SETTLE=s (default 10) before measuring, MEASURE=s (default 20), INSTANCES=n (default 8)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
settle="${SETTLE:-10}"
measure="${MEASURE:-20}"
instances="${INSTANCES:-8}"

if [ $# -eq 0 ]; then
    set -- "$here/../build/test/plugin/CaldrisEQ_artefacts/Release/VST3/CALDRIS EQ.vst3" "CALDRIS EQ" \
           /usr/lib/vst3/ZamEQ2.vst3 ZamEQ2
fi

work="$(mktemp -d /tmp/caldris-idle-ardour-XXXXXX)"
trap 'rm -rf "$work"' EXIT

source "$here/host-check/thread-wakeups.sh"

run=0
while [ $# -ge 2 ]; do
    bundle="$1" name="$2"
    shift 2
    run=$((run + 1))
    home="$work/home-$run"
    mkdir -p "$home/.vst3"
    cp -r "$bundle" "$home/.vst3/"
    # Ardour trusts a scan only when its cache is newer than the module.
    find "$home/.vst3" -exec touch -d "1 minute ago" {} +
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
    echo 'print ("ready")' >"$work/first.lua"
    timeout 60 ardour7-lua "$work/first.lua" >"$work/first.log" 2>&1
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$home/.vst3/$(basename "$bundle")" >"$work/scan.log" 2>&1

    log="$work/ardour-$run.log"
    ardour7-lua "$here/host-check/ardour-idle.lua" "$work/session-$run" "$name" "$instances" $((settle + measure + 5)) >"$log" 2>&1 &
    ardour=$!
    for _ in $(seq 1 240); do
        grep -q "^READY" "$log" && break
        grep -q "^FAIL" "$log" && { cat "$log" >&2; exit 1; }
        sleep 0.25
    done
    grep -q "^READY" "$log" || { echo "Ardour did not get ready" >&2; tail "$log" >&2; kill "$ardour"; exit 1; }
    sleep "$settle"

    before="$(switches "$ardour")"
    sleep "$measure"
    after="$(switches "$ardour")"

    echo "== $name ($(basename "$bundle")): $instances instances, $measure s"
    wakeupsBetween "$before" "$after" "$measure"

    wait "$ardour" || true
done
