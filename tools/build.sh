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

        # The sanitizer builds take the artwork generator from the build above.
        artwork_generator="$here/build/test/tools/artwork/caldris_artwork_artefacts/Release/caldris_artwork"

        # The fade handshake, MIDI learn, host-thread state calls, the update checker and the CLAP
        # wrapper with real audio and host threads, under ThreadSanitizer: a small build of the
        # programs they live in.
        cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALDRIS_BUILD_TESTS=ON \
            -DCALDRIS_SANITIZE=thread -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
            -DCALDRIS_ARTWORK_GENERATOR="$artwork_generator"
        cmake --build build/tsan -j "$jobs" --target caldris_state_tests caldris_clap_wrapper_tests \
            caldris_online_tests
        export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
        xvfb-run -a build/tsan/tests/caldris_state_tests \
            --gtest_filter='ThreadedHandshake.*:FadeHandshake.*:MidiLearnTest.*:SwitchFade.*'
        xvfb-run -a build/tsan/tests/caldris_online_tests --gtest_filter='UpdateCheckerTest.*'
        # JUCE's parameter tree takes its tree lock and then parameter listener locks on a restore,
        # while gesture callbacks run under a listener lock; the state model's operation lock (tried,
        # never waited for, on the gesture side) keeps the two apart, which the lock-order check
        # can't see. Data races are still checked.
        TSAN_OPTIONS="$TSAN_OPTIONS detect_deadlocks=0" xvfb-run -a \
            build/tsan/tests/module/caldris_clap_wrapper_tests --gtest_filter='ClapWrapper*'
        unset TSAN_OPTIONS

        # The test programs in Debug under AddressSanitizer, each program in one process: JUCE's
        # assertions are live and each fails the test that raised it (one outside a test fails the
        # program), and a leak or a use after free ends the run. Light optimisation and no debug
        # information keep it quick: reports still name the functions.
        cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug -DCALDRIS_BUILD_TESTS=ON \
            -DCALDRIS_SANITIZE=address -DCALDRIS_ASSERTIONS_FAIL_TESTS=ON \
            -DCMAKE_CXX_FLAGS_DEBUG="-O1" -DCMAKE_C_FLAGS_DEBUG="-O1" \
            -DCALDRIS_ARTWORK_GENERATOR="$artwork_generator"
        cmake --build build/debug -j "$jobs" --target caldris_engine_tests caldris_state_tests \
            caldris_kit_tests caldris_editor_tests caldris_browser_tests caldris_online_tests \
            caldris_clap_wrapper_tests
        export ASAN_OPTIONS="detect_leaks=1"
        for program in engine state kit editor browser online; do
            xvfb-run -a -s "-screen 0 1920x1080x24" "build/debug/tests/caldris_${program}_tests"
        done
        xvfb-run -a -s "-screen 0 1920x1080x24" build/debug/tests/module/caldris_clap_wrapper_tests
        unset ASAN_OPTIONS

        # The benchmark's short mode proves that it runs; its times are not judged here.
        build/test/bench/caldris_bench --short
        build/test/bench/caldris_image_bench --short
        build/test/bench/caldris_hostile_bench --short
        xvfb-run -a -s "-screen 0 1920x1080x24" build/test/bench/caldris_kit_bench --short
        xvfb-run -a -s "-screen 0 1920x1080x24" build/test/bench/caldris_panel_bench --short
        xvfb-run -a -s "-screen 0 1920x1080x24" build/test/bench/caldris_browser_bench --short
        xvfb-run -a -s "-screen 0 1920x1080x24" build/test/bench/caldris_editor_bench --short

        # Every review scene at 100 % and 200 % (tools/review): build/test/review/<scene>.
        xvfb-run -a -s "-screen 0 1920x1080x24" build/test/tools/review/caldris_review build/test/review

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
