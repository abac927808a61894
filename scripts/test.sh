#!/usr/bin/env bash
# Sets everything up, builds the project and runs every test: the Release
# build's whole suite, then the threaded tests again under ThreadSanitizer
# (the render loop, the os layer and the physics library with its workers).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWIRL_SANITIZE=thread -DSWIRL_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target run_tests os_tests physics_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L "^(run|os|physics)$" --timeout 600
