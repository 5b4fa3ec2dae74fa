# Cross build for 32-bit ARM Linux with soft floating point (Debian's
# armel: ARMv5TE) with g++-arm-linux-gnueabi; the tests run under
# qemu-user.
set(TARNWICK_CROSS_ARCH arm)
set(TARNWICK_CROSS_TRIPLET arm-linux-gnueabi)
set(TARNWICK_CROSS_QEMU_FLAGS)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
