#!/usr/bin/env bash
# Builds the Debian packages swirlbench and swirlbench-server into dist/:
#   scripts/package.sh [--install-test]
# A Release build in build-package/ with Debian's hardening flags, then CPack
# and lintian. --install-test then installs both packages on this machine
# (dpkg -i, apt-get install -f), uses them, removes and purges them, and shows
# what each step leaves on the system: it needs root (or sudo) and changes
# the system it runs on, so run it on a test machine or a container.
set -euo pipefail
cd "$(dirname "$0")/.."

install_test=0
for arg in "$@"; do
  case "$arg" in
    --install-test) install_test=1 ;;
    *) echo "usage: scripts/package.sh [--install-test]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh
# The flags Debian builds its own packages with (stack protector, fortified
# functions, read-only relocations, immediate binding).
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
export CFLAGS CXXFLAGS LDFLAGS
generator=()
if command -v ninja >/dev/null && [ ! -f build-package/Makefile ]; then generator=(-G Ninja); fi
cmake -S . -B build-package "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DSWIRL_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j "$(nproc)" --target package_contents
mkdir -p dist
rm -f dist/swirlbench_*.deb dist/swirlbench-server_*.deb
cpack --config build-package/CPackConfig.cmake -B dist
rm -rf dist/_CPack_Packages
program_deb=$(ls dist/swirlbench_*.deb)
server_deb=$(ls dist/swirlbench-server_*.deb)
echo "package.sh: lintian (errors fail the build; warnings and notes listed)"
lintian_ok=1
lintian_out=$(lintian --fail-on error --display-info "$program_deb" "$server_deb" 2>&1) || lintian_ok=0
grep -v "running with root privileges" <<<"$lintian_out" || true
[ "$lintian_ok" = 1 ] || { echo "package.sh: lintian reports errors" >&2; exit 1; }
ls -l "$program_deb" "$server_deb"

if [ "$install_test" = 1 ]; then
  exec scripts/package_install_test.sh "$program_deb" "$server_deb"
fi
