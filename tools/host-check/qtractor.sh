#!/usr/bin/env bash
# Qtractor (CLAP) opens a session holding the CLAP module on its stereo master output and on a
# mono bus (one channel, passing its input through), under Xvfb and JACK's dummy driver; the mono
# bus's plug-in entry is double-clicked to show the editor, a screenshot is taken, the session is
# saved, Qtractor quits, then reopens the saved session and saves it again. Fails on a crash, an
# unclean exit, a missing or blank editor window, a module lost from the mono bus or a state that
# changes through the reopening. Called by tools/host-check.sh --qtractor.
# No audio is measured: Qtractor opens its JACK client, registers its bus ports and activates, yet
# another client of the same server (jack_lsp) lists only the dummy driver's ports, so nothing can
# be played into the buses or read from them.
# Usage: tools/host-check/qtractor.sh CLAP_FILE OUT_DIR
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${1:-}" != "--inside" ]; then
    clap="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    out="$(mkdir -p "$2" && cd "$2" && pwd)"
    work="$(mktemp -d /tmp/caldris-qtractor-XXXXXX)"
    trap 'rm -rf "$work"' EXIT

    # The shim and the clicker are built here, from source, for this machine.
    cc -shared -fPIC -O1 -o "$work/seq-stub.so" "$here/seq-stub.c"
    cc -O1 -o "$work/xclick" "$here/xclick.c" -ldl

    timeout 240 xvfb-run -a -s "-screen 0 1920x1080x24" bash "${BASH_SOURCE[0]}" --inside "$clap" "$out" "$work"
    exit $?
fi

clap="$2"
out="$3"
work="$4"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$work/session"
chmod 700 "$XDG_RUNTIME_DIR"
log="$out/qtractor.log"
: >"$log"

fail() {
    printf 'Qtractor: %s\n' "$*" >&2
    tail -15 "$log" >&2 || true
    xwd -silent -root 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/qtractor-failure.png" 2>/dev/null || true
    exit 1
}

# Waits up to $2 seconds for a top-level window whose name contains $1; prints its id.
windowNamed() {
    local tries=$(($2 * 4))
    for _ in $(seq 1 "$tries"); do
        local id
        id="$(xwininfo -root -tree 2>/dev/null | grep -F "$1" | head -1 | awk '{print $1}')" || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.25
    done
    return 1
}

# Prints a window's left, top and width on the screen.
placement() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} END {print x, y, w}'; }

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="caldris-check-$$" JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 512 >>"$out/jackd.log" 2>&1 &
jack=$!
pids+=("$jack")
sleep 2
kill -0 "$jack" 2>/dev/null || fail "jackd with the dummy driver did not start"

sed -e "s|@DIR@|$work/session|" -e "s|@CLAP@|$clap|" "$here/qtractor-session.qts" >"$work/session/caldris-check.qts"

session="$work/session/caldris-check.qts"

# Starts Qtractor on the session and waits for its window; sets $qtractor and $main.
openSession() {
    LD_PRELOAD="$work/seq-stub.so" qtractor "$session" >>"$log" 2>&1 &
    qtractor=$!
    pids+=("$qtractor")
    main=""
    for _ in $(seq 1 60); do
        kill -0 "$qtractor" 2>/dev/null || fail "Qtractor ended while opening the session"
        main="$(windowNamed "caldris-check.qts — Qtractor" 1)" && break
    done
    [ -n "$main" ] || fail "no session window"
    sleep 2
    kill -0 "$qtractor" 2>/dev/null || fail "Qtractor ended while opening the session"
}

# Asks Qtractor to save the session (SIGUSR1) and waits until the file has changed.
saveSession() {
    local before
    before="$(stat -c %Y "$session")"
    sleep 1
    kill -USR1 "$qtractor"
    for _ in $(seq 1 40); do
        [ "$(stat -c %Y "$session")" != "$before" ] && break
        sleep 0.25
    done
    sleep 1
    kill -0 "$qtractor" 2>/dev/null || fail "Qtractor ended while saving the session"
}

# A clean quit: SIGTERM ends Qtractor with status 0 when no dialog is up.
quit() {
    kill -TERM "$qtractor"
    local status=0
    timeout 30 tail --pid="$qtractor" -f /dev/null || fail "Qtractor did not quit"
    wait "$qtractor" || status=$?
    [ "$status" = 0 ] || fail "Qtractor quit with status $status"
}

# The mono bus's element of the saved session.
monoBus() { awk '/<audio-bus / { on = /name="Mono"/ } on { print } /<\/audio-bus>/ { on = 0 }' "$session"; }

# The CLAP state the module on the mono bus gave the host.
monoState() { monoBus | tr -d ' \t\n' | sed -n 's|.*<configkey="state">\([^<]*\)</config>.*|\1|p'; }

openSession

# The mixer key on the main window's view toolbar, as Qtractor lays it out in a fresh home.
read -r wx wy _ < <(placement "$main")
"$work/xclick" $((wx + 739)) $((wy + 38))
mixer="$(windowNamed "Mixer — Qtractor" 15)" || fail "the mixer did not open"
sleep 1
xwd -silent -id "$mixer" | xwdtopnm 2>/dev/null | pnmtopng >"$out/qtractor-mixer.png"
read -r mx my mw < <(placement "$mixer")
# The first plug-in entry of the rightmost output strip, the mono bus's.
"$work/xclick" $((mx + mw - 40)) $((my + 46)) 2
editor="$(windowNamed "CALDRIS EQ - Mono Out" 20)" || fail "the editor of the module on the mono bus did not open"
sleep 3
kill -0 "$qtractor" 2>/dev/null || fail "Qtractor ended while showing the editor"

xwd -silent -id "$editor" | xwdtopnm 2>/dev/null >"$work/editor.ppm"
pnmtopng "$work/editor.ppm" >"$out/qtractor-editor.png"
xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$out/qtractor-screen.png"
size="$(pnmfile "$work/editor.ppm" | grep -o '[0-9]* by [0-9]*')"
colours="$(ppmhist -noheader "$work/editor.ppm" | wc -l)"
echo "editor window $size, $colours colours: $out/qtractor-editor.png"
[ "$size" = "1000 by 520" ] || fail "the editor window is $size, not 1000 by 520"
[ "$colours" -ge 200 ] || fail "the editor window is blank ($colours colours)"

# Saved, the mono bus still holds the module, active and with the state the session gave it
# (LF Gain 4.5 dB, HMF Freq 2.2 kHz; Qtractor stores our state compressed, byte for byte the same
# when the values are).
given="$(monoState)"
saveSession
monoBus | grep -q "<filename>" || fail "the saved session has no CLAP module on its mono bus"
monoBus | grep -q "<activated>1</activated>" || fail "the module on the mono bus is not active"
state="$(monoState)"
[ -n "$state" ] || fail "the module on the mono bus saved no state"
[ "$state" = "$given" ] || fail "the module on the mono bus saved another state than the session gave it"
quit
echo "the module on the mono bus saved the state the session gave it; Qtractor quit cleanly"

# Reopened, the session comes up with both instances and saves the same state again.
openSession
saveSession
[ "$(monoState)" = "$state" ] || fail "the state of the module on the mono bus changed through a reopening"
quit
grep -q "could not" "$log" && fail "Qtractor reported a plug-in failure"
echo "the saved session reopened with the same state; Qtractor quit cleanly"
