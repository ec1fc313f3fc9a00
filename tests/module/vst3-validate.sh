#!/bin/sh
# Runs the VST3 format's validator on a built bundle as CI does: no display (under one, each new
# instance waits for an X connection), a fresh home folder, and a failure on any failed test or on
# an Info line we have mended.
# Usage: vst3-validate.sh VALIDATOR BUNDLE [validator options...]
# CALDRIS_VST3_VALIDATOR_PLACE, when set, is where the build looked for the validator.
set -u

validator=$1
bundle=$2
shift 2

# Not found: skipped (CTest's skip code, 77) on a machine of one's own, failed in CI.
if [ ! -x "$validator" ]; then
    case $validator in
        ''|*-NOTFOUND) looked=${CALDRIS_VST3_VALIDATOR_PLACE:-../shared/tools/vst3-validator} ;;
        *) looked=$validator ;;
    esac
    echo "The VST3 validator was not found (looked for $looked): put vst3-validator in the shared tools" \
         "folder beside the checkout (../shared/tools), or name it with cmake -DCALDRIS_VST3_VALIDATOR=PATH."
    case ${CI:-} in
        ''|false|0)
            echo "Skipped: CI is not set."
            exit 77 ;;
    esac
    echo "CI is set ($CI): the validator must run." >&2
    exit 1
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/caldris-validator.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
output="$home/validator.txt"

env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$home" "$validator" "$@" "$bundle" > "$output" 2>&1
status=$?

result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$output" | tail -n 1)
failed=$(grep -c 'Failed\]' "$output")
# The module once gave an assignment for controller numbers past the last one.
mended=$(grep -c 'MIDI Mapping supplied for a wrong' "$output")

if [ "$status" -ne 0 ] || [ -z "$result" ] || [ "$failed" -ne 0 ] || [ "$mended" -ne 0 ] \
    || ! echo "$result" | grep -q ' 0 tests failed'; then
    grep -E 'Failed\]|MIDI Mapping supplied for a wrong|ERROR|Error' "$output" | head -n 50
    tail -n 30 "$output"
    echo "vst3-validator $*: exit $status, ${result:-no result line}, $failed failed, $mended out-of-range MIDI mapping lines" >&2
    exit 1
fi

echo "vst3-validator $*: $result"
