# Cross build for s390x Linux, a big-endian CPU, with Debian's
# g++-s390x-linux-gnu; the tests run under qemu-user.
set(TARNWICK_CROSS_ARCH s390x)
set(TARNWICK_CROSS_QEMU_FLAGS)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
