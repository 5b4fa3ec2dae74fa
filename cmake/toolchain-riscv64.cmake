# Cross build for 64-bit RISC-V Linux (Debian's riscv64, RV64GC) with
# g++-riscv64-linux-gnu; the tests run under qemu-user on SiFive's U54, an
# RV64GC core (qemu 10's default model is its max, with the vector and
# bit-manipulation extensions; 7.2's was RV64GC).
set(TARNWICK_CROSS_ARCH riscv64)
set(TARNWICK_CROSS_QEMU_FLAGS -cpu sifive-u54)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
