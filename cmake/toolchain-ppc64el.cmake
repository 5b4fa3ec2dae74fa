# Cross build for 64-bit little-endian POWER Linux (Debian's ppc64el,
# POWER8 and later) with g++-powerpc64le-linux-gnu; the tests run under
# qemu-user on POWER8, Debian's baseline (qemu's default model is a later
# one).
set(TARNWICK_CROSS_ARCH powerpc64le)
set(TARNWICK_CROSS_QEMU qemu-ppc64le)
set(TARNWICK_CROSS_QEMU_FLAGS -cpu power8)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
