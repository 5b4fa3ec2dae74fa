// The block functions this CPU can run, found by a feature test of the
// tests' own (CPUID and XGETBV; the kernel's HWCAP word on ARM), for the
// white-box tests that force each engine in turn.
#ifndef TARNWICK_TESTS_ENGINES_H
#define TARNWICK_TESTS_ENGINES_H

#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "engine.h"

namespace testing_support {

struct engine {
  const char* name;
  sealsum::block_function blocks;
};

// The engines this CPU can run, slowest first.
inline std::vector<engine> runnable_engines() {
  std::vector<engine> engines = {{"portable", sealsum::blocks_portable}};
#if defined(SEALSUM_HAVE_X86)
  unsigned eax, ebx, ecx, edx;
  unsigned leaf1_ecx = 0, leaf7_ebx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) leaf1_ecx = ecx;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) leaf7_ebx = ebx;
  bool ymm_saved = false;
  if (leaf1_ecx & (1u << 27)) {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymm_saved = (lo & 6) == 6;
  }
  const bool avx2 = ymm_saved && (leaf1_ecx & (1u << 28)) && (leaf7_ebx & (1u << 3)) &&
                    (leaf7_ebx & (1u << 5)) && (leaf7_ebx & (1u << 8));
  const bool sha = (leaf7_ebx & (1u << 29)) && (leaf1_ecx & (1u << 9)) && (leaf1_ecx & (1u << 19));
  if (avx2) engines.push_back({"x86 AVX2", sealsum::blocks_x86_avx2});
  if (sha) engines.push_back({"x86 SHA extensions", sealsum::blocks_x86_sha});
#endif
#if defined(SEALSUM_HAVE_ARM_SHA2)
  if (::getauxval(AT_HWCAP) & HWCAP_SHA2)
    engines.push_back({"ARMv8 SHA-256", sealsum::blocks_arm_sha2});
#endif
  return engines;
}

}  // namespace testing_support

#endif
