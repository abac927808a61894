#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run
# (scripts/setup.sh [--fuzz] [--arm]).
# Safe to run again: it does nothing when everything is already installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core fonts-liberation2 libjpeg62-turbo-dev libpng-dev zlib1g-dev
  xvfb xauth x11-xserver-utils
  libboost1.81-dev libpq-dev postgresql-15 libsqlite3-dev nlohmann-json3-dev chromium curl
  libimgui-dev libopengl-dev libx11-dev xdotool x11-apps imagemagick
  libhwy-dev valgrind
  lintian desktop-file-utils go-md2man man-db bsdextrautils systemd adduser
)

# With --fuzz (scripts/fuzz.sh): also the compiler and runtime of the fuzz targets.
FUZZ_PACKAGES=(clang libfuzzer-14-dev libclang-rt-14-dev)
# With --arm (scripts/test.sh): the 64-bit Arm cross compiler, the arm64
# builds of the physics tests' libraries (multiarch) and the user-mode
# emulator that runs them.
ARM_PACKAGES=(g++-aarch64-linux-gnu qemu-user libhwy-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
arm=0
for arg in "$@"; do
  case "$arg" in
    --fuzz) PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
    --arm) PACKAGES+=("${ARM_PACKAGES[@]}"); arm=1 ;;
    *) echo "setup: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# The arm64 packages come from the same Debian mirror once dpkg takes the
# architecture (apt-get update below then fetches its package lists).
if [ "$arm" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
