#!/usr/bin/env bash
# The built modules in real hosts from Debian, headless (run as root on a CI machine):
#   Ardour 7's Lua host scans and loads the VST3 module, plays audio through it, saves the session,
#   reopens it and finds the same parameter values.
#   With --qtractor, Qtractor opens a session holding the CLAP module with its editor shown, under
#   Xvfb and JACK's dummy driver; a screenshot is taken, then Qtractor quits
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
    cp "$here/tools/host-check/caldris-probe.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
    session="$home/ardour-session"
    lua="$here/tools/host-check/ardour-session.lua"

    step "Ardour: first run in a fresh home"
    echo 'print ("ready")' >"$home/first.lua"
    timeout 60 ardour7-lua "$home/first.lua" >"$out/ardour-first.log" 2>&1 || fail "ardour7-lua's first run (see $out/ardour-first.log)"

    step "Ardour: scanning the VST3 module"
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/CALDRIS EQ.vst3" \
        >"$out/ardour-scan.log" 2>&1 || { tail -20 "$out/ardour-scan.log"; fail "the VST3 scan"; }
    grep -q "Found Plugin: CALDRIS EQ" "$out/ardour-scan.log" || { tail -20 "$out/ardour-scan.log"; fail "the scan found no CALDRIS EQ"; }
    echo "found CALDRIS EQ"

    step "Ardour: a session with the plug-in, audio through it, saved"
    timeout 120 ardour7-lua "$lua" create "$session" >"$out/ardour-create.log" 2>&1 || true
    grep -E "^(OK|FAIL|VALUE)" "$out/ardour-create.log" || true
    grep -q "^OK closed" "$out/ardour-create.log" || { tail -20 "$out/ardour-create.log"; fail "Ardour's session run"; }

    step "Ardour: the session reopened"
    timeout 120 ardour7-lua "$lua" reopen "$session" >"$out/ardour-reopen.log" 2>&1 || true
    grep -E "^(OK|FAIL|VALUE)" "$out/ardour-reopen.log" || true
    grep -q "^OK closed" "$out/ardour-reopen.log" || { tail -20 "$out/ardour-reopen.log"; fail "Ardour's reopened session"; }

    if ! diff <(grep "^VALUE" "$out/ardour-create.log") <(grep "^VALUE" "$out/ardour-reopen.log"); then
        fail "the reopened session holds other parameter values"
    fi
    echo "Ardour: the same $(grep -c '^VALUE' "$out/ardour-create.log") parameter values after reopening"
fi

#------------------------------------------------------------------------------
if [ "$runQtractor" = 1 ]; then
    [ -f "$clap" ] || fail "no CLAP module at $clap"
    step "Qtractor: a session with the CLAP module, its editor shown"
    bash "$here/tools/host-check/qtractor.sh" "$clap" "$out" || fail "Qtractor"
fi

step "passed"
