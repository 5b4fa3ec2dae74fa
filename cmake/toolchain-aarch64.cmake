# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# tests run under qemu-user with its most capable CPU model, which has the
# SHA-256 instructions.
set(TARNWICK_CROSS_ARCH aarch64)
set(TARNWICK_CROSS_QEMU_FLAGS -cpu max)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
