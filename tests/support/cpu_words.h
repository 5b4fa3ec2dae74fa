// The x86 feature words that choose a register-clearing routine, as the
// test process reads them itself, independently of the module's reading.
#ifndef TARNWICK_TEST_CPU_WORDS_H
#define TARNWICK_TEST_CPU_WORDS_H

#include <cstdint>

#include "engine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace testing_support {

inline sealsum::x86_register_features this_cpu_register_features() {
  constexpr unsigned kOsxsave = 1u << 27;  // CPUID.1:ECX: XGETBV usable
  sealsum::x86_register_features f;
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    f.leaf1_ecx = ecx;
    f.leaf1_edx = edx;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) f.leaf7_ebx = ebx;
  if (f.leaf1_ecx & kOsxsave) {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    f.xcr0 = (std::uint64_t{hi} << 32) | lo;
  }
  return f;
}

}  // namespace testing_support

#endif
#endif
