# Cross build for 64-bit RISC-V Linux (Debian's riscv64, RV64GC) with
# g++-riscv64-linux-gnu; the tests run under qemu-user.
set(TARNWICK_CROSS_ARCH riscv64)
set(TARNWICK_CROSS_QEMU_FLAGS)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
