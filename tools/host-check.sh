#!/usr/bin/env bash
# The built modules in real hosts from Debian, headless (run as root on a CI machine):
#   Ardour 7's Lua host scans and loads the VST3 module on a stereo track, a mono track and a mono
#   track with strict I/O, at 44.1 and 96 kHz: the output level equals the input level at defaults
#   on every channel, LF Gain is heard, silence fails; the session is saved, reopened and holds the
#   same parameter values. A step of Output automated at sample 48000 is heard from that sample
#   (within the probe's 48-sample windows) at engine buffers of 1024 and 64 alike; a step 37
#   samples into a cycle is heard at its own sample, and renders at buffers of 256 and 1024 are
#   equal bit for bit. Output automated as linear ramps starting inside cycles renders alike at
#   buffers of 256 and 1024 (within -60 dB of its peak) and follows the line.
#   With --qtractor, Qtractor opens a session holding the CLAP module on its stereo master bus and
#   on a mono bus, under Xvfb and JACK's dummy driver; the mono bus's editor is shown and
#   photographed, the session is saved, reopened and holds the same state
#   (tools/host-check/qtractor.sh).
# Usage: tools/host-check.sh [--qtractor] [--no-ardour] [BUILD_DIR]   (BUILD_DIR: build/test)
# Screenshots and logs go to BUILD_DIR/host-check. Exits non-zero when any check fails.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runArdour=1
runQtractor=0
build=""

for a in "$@"; do
    case "$a" in
        --qtractor) runQtractor=1 ;;
        --no-ardour) runArdour=0 ;;
        -*) echo "host-check: unknown option $a" >&2; exit 2 ;;
        *) build="$a" ;;
    esac
done

build="$(cd "${build:-$here/build/test}" && pwd)"
vst3="$build/plugin/CaldrisEQ_artefacts/Release/VST3/CALDRIS EQ.vst3"
clap="$build/plugin/CaldrisEQ_artefacts/Release/CLAP/CALDRIS EQ.clap"
out="$build/host-check"
mkdir -p "$out"

step() { printf '\n== host check: %s\n' "$*"; }
fail() { printf 'host check FAILED: %s\n' "$*" >&2; exit 1; }

#------------------------------------------------------------------------------
step "installing the hosts from Debian"
packages=()
[ "$runArdour" = 1 ] && packages+=(ardour)
[ "$runQtractor" = 1 ] && packages+=(qtractor jackd2 x11-apps x11-utils netpbm xvfb xauth)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    timeout 300 apt-get update -qq
    timeout 600 apt-get install -y -qq --no-install-recommends \
        -o "Dpkg::Options::=--path-exclude=/usr/share/doc/*" \
        -o "Dpkg::Options::=--path-exclude=/usr/share/man/*" \
        "${missing[@]}" >"$out/apt.log" 2>&1 || { tail -20 "$out/apt.log"; fail "apt-get install ${missing[*]}"; }
fi

# A throw-away home: the hosts' settings, caches and the plug-in's own files stay out of the real one.
home="$(mktemp -d /tmp/caldris-host-check-XXXXXX)"
cleanup() { rm -rf "$home"; }
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"

#------------------------------------------------------------------------------
if [ "$runArdour" = 1 ]; then
    [ -d "$vst3" ] || fail "no VST3 module at $vst3"
    mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7/scripts"
    cp -r "$vst3" "$HOME/.vst3/"
    # Ardour trusts a scan only when its cache is newer than the module: a copy made in the same
    # second as the scan would count as unscanned.
    find "$HOME/.vst3" -exec touch -d "1 minute ago" {} +
    cp "$here/tools/host-check/caldris-probe.lua" "$here/tools/host-check/caldris-source.lua" \
        "$here/tools/host-check/caldris-step-probe.lua" "$here/tools/host-check/caldris-recorder.lua" \
        "$XDG_CONFIG_HOME/ardour7/scripts/"
    lua="$here/tools/host-check/ardour-session.lua"

    step "Ardour: first run in a fresh home"
    echo 'print ("ready")' >"$home/first.lua"
    timeout 60 ardour7-lua "$home/first.lua" >"$out/ardour-first.log" 2>&1 || fail "ardour7-lua's first run (see $out/ardour-first.log)"

    step "Ardour: scanning the VST3 module"
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/CALDRIS EQ.vst3" \
        >"$out/ardour-scan.log" 2>&1 || { tail -20 "$out/ardour-scan.log"; fail "the VST3 scan"; }
    grep -q "Found Plugin: CALDRIS EQ" "$out/ardour-scan.log" || { tail -20 "$out/ardour-scan.log"; fail "the scan found no CALDRIS EQ"; }
    echo "found CALDRIS EQ"

    # A stereo track, a mono track (the plug-in gets one input and two outputs, and two-channel
    # buffers) and a mono track with strict I/O, at two rates: levels before and after the plug-in.
    for rate in 44100 96000; do
        session="$home/ardour-session-$rate"
        step "Ardour at $rate Hz: stereo, mono and strict mono tracks, bursts through the plug-in, saved"
        timeout 120 ardour7-lua "$lua" create "$session" "$rate" >"$out/ardour-create-$rate.log" 2>&1 || true
        grep -E "^(OK|FAIL|LEVEL|VALUE)" "$out/ardour-create-$rate.log" || true
        grep -q "OK closed$" "$out/ardour-create-$rate.log" || { tail -20 "$out/ardour-create-$rate.log"; fail "Ardour's session run at $rate Hz"; }

        step "Ardour at $rate Hz: the session reopened"
        timeout 120 ardour7-lua "$lua" reopen "$session" "$rate" >"$out/ardour-reopen-$rate.log" 2>&1 || true
        grep -E "^(OK|FAIL|LEVEL|VALUE)" "$out/ardour-reopen-$rate.log" || true
        grep -q "OK closed$" "$out/ardour-reopen-$rate.log" || { tail -20 "$out/ardour-reopen-$rate.log"; fail "Ardour's reopened session at $rate Hz"; }

        if ! diff <(grep "^VALUE" "$out/ardour-create-$rate.log") <(grep "^VALUE" "$out/ardour-reopen-$rate.log"); then
            fail "the reopened session at $rate Hz holds other parameter values"
        fi
        echo "Ardour at $rate Hz: the same $(grep -c '^VALUE' "$out/ardour-create-$rate.log") parameter values after reopening"
    done

    # Ardour hands automation to a VST3 plug-in inside its cycles: the step must be heard where it
    # stands, not at the start of the cycle that holds it (47104 at a buffer of 1024).
    for buffer in 1024 64; do
        step "Ardour at a buffer of $buffer: Output automated as a step at sample 48000"
        timeout 120 ardour7-lua "$here/tools/host-check/ardour-automation.lua" "$home/ardour-automation-$buffer" "$buffer" \
            >"$out/ardour-automation-$buffer.log" 2>&1 || true
        grep -E "^(OK|FAIL|STEP)" "$out/ardour-automation-$buffer.log" || true
        grep -q "OK closed$" "$out/ardour-automation-$buffer.log" || { tail -20 "$out/ardour-automation-$buffer.log"; fail "Ardour's automation run at a buffer of $buffer"; }
        heard="$(awk '/^STEP/ { print $3 }' "$out/ardour-automation-$buffer.log")"
        [ "$heard" -ge 48000 ] && [ "$heard" -lt 48096 ] || fail "the step at sample 48000 was heard from sample $heard at a buffer of $buffer"
        echo "the step at sample 48000 heard from the window at $heard"
    done

    # Ardour sends every automated parameter at offsets 0 and n of every cycle, unchanged values
    # included: a step 37 samples into a cycle (one 9 samples into a cycle, one 300 samples into a
    # cycle of 1024 and 44 into one of 256) must be heard at its own sample, and the renders at
    # buffers of 256 and 1024 must be equal bit for bit. The same lane without its steps tells
    # where the first is heard. (A step in a cycle's first 3 samples Ardour hands over as the
    # cycle's end value at a buffer of 256 but inside the cycle at 1024: that one can't be alike.)
    for run in "256 1" "1024 1" "1024 0"; do
        set -- $run
        step "Ardour at a buffer of $1: Output automated as steps at samples 48165, 49161 and 50476 (steps: $2)"
        timeout 120 ardour7-lua "$here/tools/host-check/ardour-step-render.lua" "$home/ardour-step-$1-$2" "$1" "$2" \
            >"$out/ardour-step-$1-$2.log" 2>&1 || true
        grep -E "^(OK|FAIL)" "$out/ardour-step-$1-$2.log" || true
        grep -q "OK closed$" "$out/ardour-step-$1-$2.log" || { tail -20 "$out/ardour-step-$1-$2.log"; fail "Ardour's step render at a buffer of $1"; }
        grep "^SAMPLE" "$out/ardour-step-$1-$2.log" >"$out/ardour-step-$1-$2.samples"
    done
    if ! cmp -s "$out/ardour-step-256-1.samples" "$out/ardour-step-1024-1.samples"; then
        differ="$(paste -d ' ' "$out/ardour-step-256-1.samples" "$out/ardour-step-1024-1.samples" | awk '$3 != $6 && ! found { print $2; found = 1 }')"
        fail "the renders at buffers of 256 and 1024 differ from sample $differ"
    fi
    # Ardour 7.3 plays the lane's step 3 samples before the point here (the plug-in gets it at
    # offset 34 of the cycle): it must be heard from where Ardour puts it, a few samples before the
    # point at most and never after it (a step held back lands at 48192).
    heard="$(paste -d ' ' "$out/ardour-step-1024-0.samples" "$out/ardour-step-1024-1.samples" | awk '$3 != $6 && ! found { print $2; found = 1 }')"
    [ -n "$heard" ] && [ "$heard" -ge 48157 ] && [ "$heard" -le 48165 ] || fail "the step at sample 48165 was heard from sample ${heard:-nowhere}"
    echo "the renders at buffers of 256 and 1024 are equal bit for bit; the step at sample 48165 heard from sample $heard"

    # A linear lane is a line: Ardour sends each cycle the lane's value at offsets 0 and n, and a
    # point where a ramp starts or ends inside a cycle. Output ramps down from 0 dB at 48165 to
    # -12 dB at 50476 and up to -3 dB at 51400: renders at buffers of 256 and 1024 agree within
    # -60 dB of their peak (held at each cycle's first value, by -15 dB), and the ramp
    # is heard: past its foot (50496 to 50687) the level is more than 6 dB down (Output's own 20 ms
    # glide keeps it above the lane's -12 dB).
    for buffer in 256 1024; do
        step "Ardour at a buffer of $buffer: Output automated as linear ramps starting and ending inside cycles"
        timeout 120 ardour7-lua "$here/tools/host-check/ardour-step-render.lua" "$home/ardour-ramp-$buffer" "$buffer" ramp \
            >"$out/ardour-ramp-$buffer.log" 2>&1 || true
        grep -E "^(OK|FAIL)" "$out/ardour-ramp-$buffer.log" || true
        grep -q "OK closed$" "$out/ardour-ramp-$buffer.log" || { tail -20 "$out/ardour-ramp-$buffer.log"; fail "Ardour's ramp render at a buffer of $buffer"; }
        grep "^SAMPLE" "$out/ardour-ramp-$buffer.log" >"$out/ardour-ramp-$buffer.samples"
    done
    read -r apart foot <<<"$(paste -d ' ' "$out/ardour-ramp-256.samples" "$out/ardour-ramp-1024.samples" | awk '
        { a = $3 + 0; b = $6 + 0; d = a > b ? a - b : b - a; p = a < 0 ? -a : a
          if (p > peak) peak = p; if (d > most) most = d
          if ($2 >= 50496 && $2 < 50688 && p > level) level = p }
        END { printf "%.1f %.2f\n", 20 * log ((most > 0 ? most : 1e-20) / peak) / log (10), 20 * log (level / peak) / log (10) }')"
    echo "ramps at buffers of 256 and 1024 apart by $apart dB of their peak; past the foot at $foot dB"
    awk -v d="$apart" 'BEGIN { exit ! (d < -60) }' || fail "the ramps rendered at buffers of 256 and 1024 differ by $apart dB of their peak"
    awk -v f="$foot" 'BEGIN { exit ! (f < -6) }' || fail "the ramp was not heard: past its foot the level is at $foot dB"
fi

#------------------------------------------------------------------------------
if [ "$runQtractor" = 1 ]; then
    [ -f "$clap" ] || fail "no CLAP module at $clap"
    step "Qtractor: the CLAP module on a stereo and a mono bus, its editor shown, saved and reopened"
    bash "$here/tools/host-check/qtractor.sh" "$clap" "$out" || fail "Qtractor"
fi

step "passed"
