#!/usr/bin/env bash
# One entry point for the two README commands:
#   tools/build.sh install   dependencies, both modules, installed into ~/.vst3 and ~/.clap
#   tools/build.sh test      dependencies, everything, then the whole test suite
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
mode="${1:-test}"
jobs="$(nproc)"

bash tools/deps.sh

case "$mode" in
    install)
        cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCALDRIS_BUILD_TESTS=OFF
        cmake --build build/release -j "$jobs"
        cmake --install build/release
        ;;
    test)
        cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DCALDRIS_BUILD_TESTS=ON
        cmake --build build/test -j "$jobs"

        # The fade handshake, MIDI learn and host-thread state calls with a real audio thread, under
        # ThreadSanitizer: a small build of the one test program they live in.
        cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALDRIS_BUILD_TESTS=ON \
            -DCALDRIS_SANITIZE=thread -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
        cmake --build build/tsan -j "$jobs" --target caldris_state_tests
        export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
        xvfb-run -a build/tsan/tests/caldris_state_tests \
            --gtest_filter='ThreadedHandshake.*:FadeHandshake.*:MidiLearnTest.*:SwitchFade.*'
        unset TSAN_OPTIONS

        # The benchmark's short mode proves that it runs; its times are not judged here.
        build/test/bench/caldris_bench --short

        # GUI tests need a display; the whole suite runs under one virtual X server. Last, so that
        # CTest's summary closes the output.
        xvfb-run -a -s "-screen 0 1920x1080x24" \
            ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600
        ;;
    *)
        echo "usage: tools/build.sh install|test" >&2
        exit 2
        ;;
esac
