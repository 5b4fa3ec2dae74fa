# Cross build for 32-bit ARM Linux with hardware floating point (Debian's
# armhf: ARMv7, VFPv3-D16, Thumb-2) with g++-arm-linux-gnueabihf; the tests
# run under qemu-user with its most capable CPU model.
set(TARNWICK_CROSS_ARCH arm)
set(TARNWICK_CROSS_TRIPLET arm-linux-gnueabihf)
set(TARNWICK_CROSS_QEMU_FLAGS -cpu max)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
