#!/usr/bin/env bash
# package_test.sh BUILD_DIR SOURCE_DIR
#
# Builds the two Debian packages from a built tree, unpacks each into a
# temporary root and uses them from there as an installed copy would be used:
# the program runs headless from an unrelated folder (so it must find its data
# beside itself), the server answers its board on a loopback port. Then lintian
# (no errors), the menu entry, the systemd unit and the man pages, whose option
# lists must match what the commands themselves accept.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

fail() { echo "package_test: FAILED: $*" >&2; exit 1; }
step() { echo "package_test: $*"; }

for tool in cpack dpkg-deb lintian desktop-file-validate lexgrog man curl systemd-analyze; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

step "building the packages"
cpack --config "$build/CPackConfig.cmake" -B "$work/dist" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
program_deb=$(ls "$work"/dist/swirlbench_*.deb)
server_deb=$(ls "$work"/dist/swirlbench-server_*.deb)
for deb in "$program_deb" "$server_deb"; do
  dpkg-deb -f "$deb" Depends | grep -q "libc6 (>=" || fail "$(basename "$deb"): no library dependencies from dpkg-shlibdeps"
done

mkdir -p "$work/root" "$work/elsewhere"
dpkg-deb -x "$program_deb" "$work/root"
dpkg-deb -x "$server_deb" "$work/root"
usr="$work/root/usr"

step "running the unpacked program from another folder"
if ! (cd "$work/elsewhere" && SWIRLBENCH_HEADLESS=1 timeout 120 "$usr/bin/swirlbench" \
      /nogui /max_time=2000 /width=320 /height=240 /num_max_particles=1000 >"$work/run.out" 2>"$work/run.err"); then
  cat "$work/run.out" "$work/run.err"
  fail "the unpacked program did not end with 0"
fi
grep -q "^SwirlBench Score: [0-9]* tvMarks" "$work/run.out" || { cat "$work/run.out"; fail "no score line"; }
ls "$work"/elsewhere/PhysX-SwirlBench-*.log >/dev/null 2>&1 || fail "no log in the working folder"

step "running the unpacked server on a loopback port"
board=/benchmarks/physx_swirlbench_scores.php
answered=0
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  "$usr/bin/swirlbench-server" --bind 127.0.0.1 --port "$port" --db "$work/scores.db" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    if curl -fsS --max-time 5 -o "$work/board.html" "http://127.0.0.1:$port$board" 2>/dev/null; then
      answered=1
      break
    fi
    kill -0 "$server_pid" 2>/dev/null || break  # the port was taken: another one
    sleep 0.2
  done
  [ "$answered" = 1 ] && break
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
done
[ "$answered" = 1 ] || { cat "$work/server.log"; fail "the unpacked server did not answer its board"; }
grep -qi "swirlbench" "$work/board.html" || fail "the board page does not name the product"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""

step "lintian"
lintian_ok=1
lintian --fail-on error "$program_deb" "$server_deb" >"$work/lintian.out" 2>&1 || lintian_ok=0
grep -v "running with root privileges" "$work/lintian.out" || true
[ "$lintian_ok" = 1 ] || fail "lintian reports errors"

step "menu entry and icons"
desktop="$usr/share/applications/swirlbench.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$usr/bin/$exec_name" ] || fail "the menu entry starts $exec_name, which the package lacks"
for size in 16 32 48 64 128 256; do
  [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/$icon_name.png" ] || fail "no ${size}x${size} icon $icon_name"
done

step "systemd unit"
unit="$work/root/lib/systemd/system/swirlbench-server.service"
[ -f "$unit" ] || fail "no systemd unit"
# Verified against the unpacked server; any complaint about a key counts.
sed "s|/usr/bin/swirlbench-server|$usr/bin/swirlbench-server|" "$unit" >"$work/swirlbench-server.service"
verify=$(systemd-analyze verify --man=no "$work/swirlbench-server.service" 2>&1) || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
grep -q "^User=swirlbench-server$" "$unit" || fail "the unit does not run as the system user"
grep -q -- "--bind 127.0.0.1 " "$unit" || fail "the unit does not bind loopback"

step "man pages"
# check_man PAGE OPTION...: the page renders without groff warnings, has a NAME
# line, and mentions every option given.
check_man() {
  local page="$usr/share/man/man1/$1.1.gz" text
  shift
  [ -f "$page" ] || fail "no man page $(basename "$page")"
  text=$(MANWIDTH=200 man --warnings -l "$page" 2>"$work/man.err" | col -b)
  [ -s "$work/man.err" ] && { cat "$work/man.err"; fail "$(basename "$page") has groff warnings"; }
  lexgrog "$page" >/dev/null || fail "lexgrog finds no NAME line in $(basename "$page")"
  local option
  for option in "$@"; do
    grep -qF -- "$option" <<<"$text" || fail "$(basename "$page") does not describe $option"
  done
}
# Every option of the README's option tables.
mapfile -t program_options < <(grep '^| `/' "$source/README.md" | cut -d'|' -f2 | grep -o '`/[a-z_]*=\?' | tr -d '`' | sort -u)
[ "${#program_options[@]}" -gt 10 ] || fail "found only ${#program_options[@]} options in README.md"
check_man swirlbench "${program_options[@]}" "EXIT STATUS" "ENVIRONMENT" "FILES" "EXAMPLES"
# Every option the server's usage names (it prints the usage on a bad option).
mapfile -t server_options < <("$usr/bin/swirlbench-server" --no-such-option 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u | grep -v -- '--no-such-option')
[ "${#server_options[@]}" -gt 2 ] || fail "the server's usage names no options"
check_man swirlbench-server "${server_options[@]}"
if [ -x "$usr/bin/swirlbench-compare" ]; then
  mapfile -t compare_options < <("$usr/bin/swirlbench-compare" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u)
  check_man swirlbench-compare "${compare_options[@]}"
fi

step "passed"
