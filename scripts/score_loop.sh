#!/usr/bin/env bash
# The whole score loop on this machine: starts the score server on a free
# loopback port with a fresh database, runs a short headless benchmark that
# submits its score (/submit), then shows the leaderboard in headless
# Chromium and saves its screenshot. Stops the server by its pid at the end.
#
#   scripts/score_loop.sh [BUILD_DIR] [OUT_DIR]     (defaults: build, a new folder under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$(mktemp -d /tmp/swirl-score-loop-XXXXXX)}
mkdir -p "$out"

"$build/server/swirlbench-server" --bind 127.0.0.1 --port 0 --db "$out/scores.db" 2>"$out/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.* port \([0-9]*\),.*/\1/p' "$out/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "score_loop: the server did not start" >&2; cat "$out/server.log" >&2; exit 1; }

SWIRLBENCH_HEADLESS=1 "$build/app/swirlbench" /nogui /max_time=3000 /width=320 /height=240 \
  /num_max_particles=2000 /score_server=127.0.0.1:$port /submit /email=loop@example.org \
  '/user_name="Score Loop"' /results_file="$out/result.json" | tee "$out/stdout.txt"

# len=all: the board shows 60 s runs unless asked, and this run is 3 s.
url="http://127.0.0.1:$port/benchmarks/physx_swirlbench_scores.php?len=all"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1300,400 \
  --screenshot="$out/board.png" "$url" >/dev/null 2>&1
curl -s "http://127.0.0.1:$port/benchmarks/physx-swirlbench/api/scores.json?len=all" > "$out/scores.json" || true
echo "score_loop: board at $out/board.png, result at $out/result.json"
