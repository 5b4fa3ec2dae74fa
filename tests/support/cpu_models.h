// What each CPU model that the suites run under in qemu-user calls for:
// the engines of the table it runs, the one the module must choose, the
// register-clearing routine and the width of the vector registers that
// vector_registers.h stores.  Written from the models' features (qemu's
// -cpu help and the hardware capabilities its program loader reports,
// `LD_SHOW_AUXV=1 qemu-arm -cpu cortex-a15 -L /usr/arm-linux-gnueabihf PROGRAM`),
// not from what the module finds there: support/this_cpu.h holds the
// module to it.  A run under a model without its row here fails; a new
// -cpu in a toolchain file or in tests/CMakeLists.txt's CPU-model runs
// gets its row.
#ifndef TARNWICK_TESTS_CPU_MODELS_H
#define TARNWICK_TESTS_CPU_MODELS_H

#include <cstddef>

namespace testing_support {

struct cpu_model {
  const char* arch;     // the build's architecture, as build_architecture() names it
  const char* model;    // qemu's -cpu name, "" for its default; with the feature switches
                        // that make it this kind, if any ("Haswell,xsave=off": a -cpu
                        // that gives them all runs this row, not the one of "Haswell")
  const char* kind;     // what kind of CPU it stands for
  const char* engines;  // the table's engines it runs, separated by blanks
  const char* chosen;   // the engine the module must choose there
  const char* clear;    // the clearing routine the module must choose there
  std::size_t width;    // bytes per vector register as the residue test stores them; 0: none
};

// clang-format off
inline constexpr cpu_model kCpuModels[] = {
    // x86: qemu 10 emulates the SHA extensions but not AVX-512, which only
    // a native run covers.  "Haswell,xsave=off" reports AVX and AVX2 with
    // OSXSAVE clear, as on a system that has not enabled the AVX state:
    // neither may be used, nor XGETBV run.
    {"x86_64", "Nehalem", "SSE4.2, no AVX", "portable", "portable", "sse", 16},
    {"x86_64", "SandyBridge", "AVX without AVX2", "portable", "portable", "avx", 32},
    {"x86_64", "Haswell", "AVX2 and BMI2, no SHA", "portable x86_avx2", "x86_avx2", "avx", 32},
    {"x86_64", "Haswell,xsave=off", "AVX and AVX2 reported, OSXSAVE clear", "portable", "portable",
     "sse", 16},
    {"x86_64", "max", "qemu's max: SHA, AVX2 and BMI2, no AVX-512", "portable x86_sha x86_avx2",
     "x86_sha", "avx", 32},
    {"x86_64", "Denverton", "Goldmont: SHA and SSE4.2, no AVX", "portable x86_sha", "x86_sha", "sse",
     16},
    {"i386", "Nehalem", "SSE4.2, no AVX", "portable", "portable", "sse", 16},
    {"i386", "SandyBridge", "AVX without AVX2", "portable", "portable", "avx", 32},
    {"i386", "Haswell", "AVX2 and BMI2, no SHA", "portable x86_avx2", "x86_avx2", "avx", 32},
    {"i386", "Haswell,xsave=off", "AVX and AVX2 reported, OSXSAVE clear", "portable", "portable",
     "sse", 16},
    {"i386", "max", "qemu's max: SHA, AVX2 and BMI2, no AVX-512", "portable x86_sha x86_avx2",
     "x86_sha", "avx", 32},
    {"i386", "Denverton", "Goldmont: SHA and SSE4.2, no AVX", "portable x86_sha", "x86_sha", "sse",
     16},
    // ARM: the SHA-256 instructions in AT_HWCAP (arm64) or AT_HWCAP2
    // (armhf); NEON with 32 D registers in AT_HWCAP.
    {"aarch64", "max", "ARMv8 with the SHA-256 instructions", "portable arm_sha2", "arm_sha2", "neon", 16},
    {"armhf", "max", "ARMv8 in AArch32 state with the SHA-256 instructions", "portable arm_sha2",
     "arm_sha2", "neon32", 0},
    {"armhf", "cortex-a15", "ARMv7 with NEON and 32 D registers, no SHA-256", "portable", "portable",
     "neon32", 0},
    {"armel", "", "qemu's default, run as ARMv5TE", "portable", "portable", "nothing", 0},
    // POWER: AltiVec and VSX in AT_HWCAP, the vector-crypto instructions
    // in AT_HWCAP2 from POWER8, Debian's ppc64el baseline, on.
    {"ppc64el", "power8", "POWER8", "portable ppc_vcrypto", "ppc_vcrypto", "vsx", 16},
    {"ppc64el", "power9", "POWER9", "portable ppc_vcrypto", "ppc_vcrypto", "vsx", 16},
    {"ppc64el", "power10", "POWER10", "portable ppc_vcrypto", "ppc_vcrypto", "vsx", 16},
    // SiFive's U54: RV64GC, Debian's riscv64 baseline (qemu 10's default
    // is its max, with the vector extension).
    {"riscv64", "sifive-u54", "SiFive U54, RV64GC", "portable", "portable", "rv64", 0},
    // qemu's default s390x model has the vector facility.
    {"s390x", "", "qemu's default, with the vector facility", "portable", "portable", "vx", 16},
};
// clang-format on

}  // namespace testing_support

#endif
