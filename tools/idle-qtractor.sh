#!/usr/bin/env bash
# What idle instances cost Qtractor (CLAP): eight instances of a module on a mono bus, JACK running
# on its dummy driver, transport stopped, no editor. Prints the whole
# Qtractor process's wakeups (voluntary context switches) per second over the measured spell, and
# per thread name, with all context switches (preemptions too) beside them.
# Each module is measured in a fresh Qtractor on the same JACK server. Headless here, Qtractor
# deactivates and closes its JACK client right after activating it (jackd -v shows it), so no
# process calls arrive and what is measured is the message-loop side; the count of Qtractor's JACK
# ports printed with each result tells a run with audio from one without.
# Usage: tools/idle-qtractor.sh [CLAP_FILE CLAP_ID]...
#   default: the CLAP module of build/test and Debian's ZamEQ2
#   SETTLE=s (default 10) before measuring, MEASURE=s (default 20), INSTANCES=n (default 8)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${1:-}" != "--inside" ]; then
    if [ $# -eq 0 ]; then
        set -- "$here/../build/test/plugin/CaldrisEQ_artefacts/Release/CLAP/CALDRIS EQ.clap" com.orvikdsp.caldris-eq \
               /usr/lib/clap/ZamEQ2.clap com.zamaudio.ZamEQ2
    fi
    work="$(mktemp -d /tmp/caldris-idle-qtractor-XXXXXX)"
    trap 'rm -rf "$work"' EXIT
    cc -shared -fPIC -O1 -o "$work/seq-stub.so" "$here/host-check/seq-stub.c"
    modules=()
    while [ $# -ge 2 ]; do
        modules+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" "$2")
        shift 2
    done
    timeout 900 xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inside "$work" "${modules[@]}"
    exit $?
fi

work="$2"
shift 2
settle="${SETTLE:-10}"
measure="${MEASURE:-20}"
instances="${INSTANCES:-8}"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

export JACK_DEFAULT_SERVER="caldris-idle-$$" JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 20); do
    sleep 0.5
    jack_wait -c >/dev/null 2>&1 && break
done
jack_wait -w -t 10 >/dev/null 2>&1 || { echo "jackd did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

source "$here/host-check/thread-wakeups.sh"

while [ $# -ge 2 ]; do
    clap="$1" id="$2"
    shift 2
    mkdir -p "$work/session"
    session="$work/session/idle.qts"
    {
        echo '<!DOCTYPE qtractorSession>'
        echo '<session name="idle" version="Qtractor 0.9.31">'
        echo " <properties><directory>$work/session</directory><sample-rate>48000</sample-rate></properties>"
        echo ' <devices><audio-engine>'
        echo '  <audio-bus name="Mono" mode="duplex"><monitor>1</monitor><channels>1</channels><auto-connect>0</auto-connect><output-plugins>'
        for _ in $(seq 1 "$instances"); do
            echo "   <plugin type=\"CLAP\"><filename>$clap</filename><index>0</index><label>$id</label><activated>1</activated></plugin>"
        done
        echo '  </output-plugins></audio-bus>'
        echo ' </audio-engine></devices>'
        echo '</session>'
    } >"$session"

    LD_PRELOAD="$work/seq-stub.so" qtractor "$session" >"$work/qtractor.log" 2>&1 &
    qtractor=$!
    pids+=("$qtractor")
    for _ in $(seq 1 120); do
        xwininfo -root -tree 2>/dev/null | grep -qF "idle.qts" && break
        sleep 0.25
    done
    sleep "$settle"
    kill -0 "$qtractor" 2>/dev/null || { echo "Qtractor ended" >&2; tail "$work/qtractor.log" >&2; exit 1; }

    ports="$(jack_lsp 2>/dev/null | grep -c -i qtractor || true)"
    before="$(switches "$qtractor")"
    sleep "$measure"
    after="$(switches "$qtractor")"

    echo "== $(basename "$clap"): $instances instances, $measure s, $ports Qtractor JACK ports"
    [ -n "${SHOW_LOG:-}" ] && tail -20 "$work/qtractor.log"
    wakeupsBetween "$before" "$after" "$measure"

    kill -TERM "$qtractor"
    timeout 30 tail --pid="$qtractor" -f /dev/null || kill -KILL "$qtractor" 2>/dev/null || true
    rm -rf "$work/session"
done
