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
        cmake --preset release
        cmake --build --preset release -j "$jobs"
        cmake --install build/release
        ;;
    test)
        # The builds and the runs are CMake's presets (CMakePresets.json); what each run holds is in
        # the CTest labels of tests/, bench/ and tools/review/. GUI tests need a display: each run
        # goes under one virtual X server.
        display=(xvfb-run -a -s "-screen 0 1920x1080x24")

        cmake --preset test
        cmake --build --preset test -j "$jobs"

        # The threaded tests under ThreadSanitizer, in a small build of the programs they live in;
        # it takes the artwork generator from the build above.
        cmake --preset tsan
        cmake --build --preset tsan -j "$jobs"
        "${display[@]}" ctest --preset tsan -j "$jobs"

        # The test programs in Debug under AddressSanitizer, each program whole in one process.
        # Light optimisation and no debug information keep it quick: reports still name the
        # functions.
        cmake --preset debug-asan
        cmake --build --preset debug-asan -j "$jobs"
        "${display[@]}" ctest --preset debug-asan -j "$jobs"

        # Every test, the benchmarks' short runs and the review renders (build/test/review). Last,
        # so that CTest's summary closes the output.
        "${display[@]}" ctest --preset test -j "$jobs"
        ;;
    *)
        echo "usage: tools/build.sh install|test" >&2
        exit 2
        ;;
esac
