#!/usr/bin/env bash
# Sets everything up, builds the project and runs every test three times,
# and the physics tests a fourth time on 64-bit Arm:
#   1. the Release build's whole suite;
#   2. the whole suite again under AddressSanitizer + UBSan (GL tests included), build-asan/;
#   3. every threaded test program (label threads) under ThreadSanitizer, build-tsan/;
#   4. the physics library and its tests cross-built for 64-bit Arm and run
#      under user-mode emulation (qemu) at several SVE vector lengths, build-arm64/.
# Each stage stops the script at its first failure. Prints each stage's time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --arm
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

start=$SECONDS
cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DSWIRL_PHYSICS_ONLY=ON
cmake --build build-arm64 -j "$jobs" --target physics_tests
# The kernels' instruction sets on Arm: NEON, SVE and SVE2 (any vector
# length), SVE_256 and SVE2_128 (those lengths only). The emulated CPU offers
# the sets its SVE length allows and the kernel tests repeat for each. Every
# length runs the short kernel tests for all the sets it offers, and the long
# ones for the sets named (each set at one length; 2048 bits, the widest, runs
# the short ones only, as its emulation is slowest); the rest of the suite runs
# once, first and alone (the worker pool's test wants its threads to get a
# core within milliseconds). Then two lanes of runs, one per core. Timings
# under emulation mean nothing.
arm_run() {  # arm_run SVE_BYTES "SET..." | arm_run SVE_BYTES rest
  local cpu="max,sve-default-vector-length=$1" what="${2:-short kernel tests}" filter log set begin=$SECONDS
  if [ "$2" = rest ]; then
    filter="-InstructionSets/*"
  else
    filter="InstructionSets/*Runs*:InstructionSets/*Neighbour*"
    for set in $2; do
      # A set the emulated CPU does not offer would pass without a test.
      if ! QEMU_CPU="$cpu" qemu-aarch64 build-arm64/tests/physics_tests --gtest_list_tests \
           --gtest_filter="InstructionSets/*/$set" | grep -q "/$set\b"; then
        echo "test.sh: the emulated Arm CPU with SVE of $1 bytes offers no $set"
        return 1
      fi
      filter+=":InstructionSets/*/$set"
    done
  fi
  log=$(mktemp)
  if QEMU_CPU="$cpu" qemu-aarch64 build-arm64/tests/physics_tests --gtest_brief=1 --gtest_filter="$filter" \
       >"$log" 2>&1; then
    echo "test.sh: Arm physics tests, SVE of $1 bytes, $what: passed ($((SECONDS - begin)) s)"
  else
    cat "$log"
    echo "test.sh: Arm physics tests, SVE of $1 bytes, $what: FAILED"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
arm_run 16 rest
(arm_run 16 "NEON SVE2_128" && arm_run 64 SVE) &
lane=$!
failed=0
arm_run 32 "SVE_256 SVE2" && arm_run 256 "" || failed=1
wait "$lane" || failed=1
[ "$failed" -eq 0 ]
stage "Arm cross build and physics tests under emulation" "$start"
