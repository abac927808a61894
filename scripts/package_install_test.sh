#!/usr/bin/env bash
# package_install_test.sh PROGRAM.deb SERVER.deb (run by scripts/package.sh --install-test)
#
# Installs both packages on this machine as a user would (dpkg -i, then
# apt-get install -f for what they depend on), uses them, then removes and
# purges them. Every step prints what it finds; the files on the system are
# listed before and after, so what remove keeps (the server's database) and
# what purge leaves (nothing) are shown, not assumed. Needs root or sudo.
set -euo pipefail
program_deb=$(realpath "$1")
server_deb=$(realpath "$2")

if [ "$(id -u)" -ne 0 ]; then exec sudo --preserve-env=PATH "$0" "$@"; fi

fail() { echo "install-test: FAILED: $*" >&2; exit 1; }
say() { echo; echo "== $*"; }

work=$(mktemp -d)
chmod 755 "$work"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The system's files, leaving out what changes by itself (logs, caches,
# package lists, temporary and run-time folders, home and work folders).
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
    -o -path /var/log -o -path /var/cache -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /root \
    -o -path /home -o -path /work -o -path "$work" \) -prune -o -print 2>/dev/null | sort
}
changes() {  # changes BEFORE AFTER: lines added (+) and gone (-)
  diff "$1" "$2" | sed -n 's/^> /+ /p; s/^< /- /p' || true
}

say "before: swirlbench packages installed"
dpkg-query -W -f='${Package} ${Status}\n' swirlbench swirlbench-server 2>/dev/null || echo "(none)"
snapshot >"$work/before"

say "dpkg -i"
if ! dpkg -i "$program_deb" "$server_deb"; then
  say "apt-get install -f (the packages' dependencies)"
  DEBIAN_FRONTEND=noninteractive apt-get install -f -y -q
fi
dpkg-query -W -f='${Package} ${Version} ${Status}\n' swirlbench swirlbench-server
getent passwd swirlbench-server || fail "no system user swirlbench-server"
ls -ld /var/lib/swirlbench-server
dpkg -L swirlbench swirlbench-server | grep -E "bin/|\.service|\.desktop|man1" 

say "the program, headless, as root from a scratch folder"
(cd "$work" && SWIRLBENCH_HEADLESS=1 timeout 120 swirlbench /nogui /max_time=2000 /width=320 /height=240 \
   /num_max_particles=1000) | grep -E "Score|SCORE" || fail "no score"

say "the program as an unprivileged user started in / (not writable): the log goes to the state folder"
mkdir -p "$work/home"
chown nobody "$work/home"
(cd / && runuser -u nobody -- env HOME="$work/home" SWIRLBENCH_HEADLESS=1 timeout 120 swirlbench /nogui \
   /max_time=2000 /width=320 /height=240 /num_max_particles=1000) 2>&1 | grep -E "^log:|Score" || fail "no score"
find "$work/home" -name "*.log" | grep -q . || fail "no log in the state folder"
find "$work/home" -name "*.log" -printf "%M %u %p\n"

say "the server"
port=$((20000 + RANDOM % 40000))
if [ -d /run/systemd/system ]; then
  systemctl start swirlbench-server
  systemctl --no-pager status swirlbench-server | head -5
  port=8080
else
  echo "systemd is not running as PID 1 here: starting the unit is skipped;"
  echo "its command runs as the unit would run it (user swirlbench-server, its database), on port $port"
  cmd=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/swirlbench-server.service | sed "s/--port 8080/--port $port/")
  echo "  $cmd"
  # setpriv execs the server itself, so the pid below is the server's.
  (cd /var/lib/swirlbench-server && exec setpriv --reuid swirlbench-server --regid swirlbench-server \
     --init-groups $cmd) &
  server_pid=$!
fi
for _ in $(seq 50); do
  curl -fsS --max-time 2 -o /dev/null "http://127.0.0.1:$port/benchmarks/physx_swirlbench_scores.php" 2>/dev/null && break
  sleep 0.2
done
(cd "$work" && SWIRLBENCH_HEADLESS=1 timeout 120 swirlbench /nogui /max_time=2000 /width=320 /height=240 \
   /num_max_particles=1000 /submit /user_name=install-test /score_server=127.0.0.1:$port) | grep -E "Score|Validation" \
   || fail "no submission"
curl -fsS --max-time 5 "http://127.0.0.1:$port/benchmarks/physx-swirlbench/api/scores.json" | head -c 300; echo
if [ -n "$server_pid" ]; then kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
else systemctl stop swirlbench-server; fi
ls -l /var/lib/swirlbench-server

say "apt-get remove"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o Dpkg::Use-Pty=0 swirlbench swirlbench-server
dpkg-query -W -f='${Package} ${Status}\n' swirlbench swirlbench-server 2>/dev/null || true
snapshot >"$work/removed"
echo "left on the system after remove (the database, and the unit's enabled and masked state that"
echo "Debian's systemd helpers keep for a removed service until purge):"
changes "$work/before" "$work/removed"
[ -f /var/lib/swirlbench-server/scores.db ] || fail "remove did not keep the database"

say "apt-get purge"
# Only what dpkg still knows: the program has no configuration, so remove left no record of it.
mapfile -t known < <(dpkg-query -W -f='${Package}\n' swirlbench swirlbench-server 2>/dev/null || true)
echo "still known to dpkg: ${known[*]}"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o Dpkg::Use-Pty=0 "${known[@]}"
dpkg-query -W -f='${Package} ${Status}\n' swirlbench swirlbench-server 2>/dev/null || echo "(no record of either package)"
getent passwd swirlbench-server && fail "the system user is still there"
snapshot >"$work/purged"
left=$(changes "$work/before" "$work/purged")
echo "left on the system after purge: ${left:-nothing}"
[ -z "$left" ] || fail "purge left files behind"

say "install test passed"
