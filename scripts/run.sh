#!/usr/bin/env bash
# Sets everything up, builds the program and runs a benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/app/swirlbench ]; then
  echo "run.sh: the program's main window is not built yet; run scripts/test.sh for the tests." >&2
  exit 1
fi
exec build/app/swirlbench "$@"
