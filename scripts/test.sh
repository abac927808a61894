#!/usr/bin/env bash
# Sets everything up, builds the project and runs every test three times:
#   1. the Release build's whole suite;
#   2. the whole suite again under AddressSanitizer + UBSan (GL tests included), build-asan/;
#   3. every threaded test program (label threads) under ThreadSanitizer, build-tsan/.
# Each stage stops the script at its first failure. Prints each stage's time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
# A sanitizer report fails the test it happens in. The graphics stack's own
# leaks and races are listed in tests/lsan.supp and tests/tsan.supp.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1}"

stage() { echo "test.sh: $1 took $((SECONDS - $2)) s"; }

start=$SECONDS
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
stage "Release build and suite" "$start"

start=$SECONDS
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWIRL_SANITIZE=address -DSWIRL_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
stage "AddressSanitizer build and whole suite" "$start"

start=$SECONDS
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWIRL_SANITIZE=thread -DSWIRL_BUILD_BENCH=OFF
# Every test program of a folder that starts threads (label threads).
cmake --build build-tsan -j "$jobs" --target threaded_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L "(^|,)threads(,|$)" --timeout 600
stage "ThreadSanitizer build and threaded tests" "$start"
