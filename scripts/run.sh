#!/usr/bin/env bash
# Sets everything up, builds the program and runs it with the arguments given
# (a benchmark with the startup dialog on a desktop; headless without a display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target swirlbench
# With no display the program runs headless (offscreen, no dialog) by itself.
exec build/app/swirlbench "$@"
