# Cross build for 64-bit Arm Linux (scripts/test.sh, with SWIRL_PHYSICS_ONLY):
# Debian's cross compiler (g++-aarch64-linux-gnu) and the arm64 libraries of a
# multiarch install (dpkg --add-architecture arm64), which live under
# /usr/lib/aarch64-linux-gnu beside the build machine's own. Test programs run
# under user-mode emulation, the CPU taken from QEMU_CPU (say
# "max,sve-default-vector-length=32" for 256-bit SVE).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(SWIRL_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SWIRL_QEMU_AARCH64})

# pkg-config must read the arm64 .pc files only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
