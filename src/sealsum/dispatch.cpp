// Chooses the block function once per process: the fastest one that the
// CPU and the operating system can run, falling back on the portable one.
// The choice itself is a pure function of the feature words, so that
// tests can check it for CPUs other than the one they run on.  An
// accelerated block function is one more file, one more declaration in
// engine.h and one more branch here.

#include <atomic>

#include "engine.h"

#if defined(SEALSUM_HAVE_X86)
#include <cpuid.h>
#endif
#if defined(SEALSUM_HAVE_ARM_SHA2) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace sealsum {

#if defined(SEALSUM_HAVE_X86)
namespace {

constexpr std::uint32_t kSsse3 = 1u << 9;     // CPUID.1:ECX
constexpr std::uint32_t kSse41 = 1u << 19;    // CPUID.1:ECX
constexpr std::uint32_t kOsxsave = 1u << 27;  // CPUID.1:ECX: XGETBV usable
constexpr std::uint32_t kAvx = 1u << 28;      // CPUID.1:ECX
constexpr std::uint32_t kBmi1 = 1u << 3;      // CPUID.(7,0):EBX
constexpr std::uint32_t kAvx2 = 1u << 5;      // CPUID.(7,0):EBX
constexpr std::uint32_t kBmi2 = 1u << 8;      // CPUID.(7,0):EBX
constexpr std::uint32_t kSha = 1u << 29;      // CPUID.(7,0):EBX
constexpr std::uint64_t kXmmYmmState = 0x6;   // XCR0 bits 1 (SSE) and 2 (AVX)

bool all(std::uint64_t word, std::uint64_t bits) { return (word & bits) == bits; }

}  // namespace

x86_features x86_read_features() {
  x86_features f;
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) f.leaf1_ecx = ecx;
  // __get_cpuid_count fails where the CPU has no leaf 7.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) f.leaf7_ebx = ebx;
  if (f.leaf1_ecx & kOsxsave) {
    std::uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    f.xcr0 = std::uint64_t{hi} << 32 | lo;
  }
  return f;
}

bool x86_sha_usable(const x86_features& f) {
  return all(f.leaf1_ecx, kSsse3 | kSse41) && all(f.leaf7_ebx, kSha);
}

bool x86_avx2_usable(const x86_features& f) {
  return all(f.leaf1_ecx, kOsxsave | kAvx) && all(f.xcr0, kXmmYmmState) &&
         all(f.leaf7_ebx, kAvx2 | kBmi1 | kBmi2);
}

block_function choose_x86(const x86_features& f) {
  if (x86_sha_usable(f)) return blocks_x86_sha;
  if (x86_avx2_usable(f)) return blocks_x86_avx2;
  return blocks_portable;
}
#endif

#if defined(SEALSUM_HAVE_ARM_SHA2)
namespace {
constexpr unsigned long kHwcapSha2 = 1ul << 6;  // HWCAP_SHA2 of <asm/hwcap.h>
}  // namespace

unsigned long arm_read_hwcap() {
#if defined(__linux__)
  return getauxval(AT_HWCAP);
#else
  return 0;
#endif
}

bool arm_sha2_usable(unsigned long hwcap) { return (hwcap & kHwcapSha2) != 0; }

block_function choose_arm(unsigned long hwcap) {
  return arm_sha2_usable(hwcap) ? blocks_arm_sha2 : blocks_portable;
}
#endif

namespace {

// Contexts may be used from several threads at once, each its own; the
// choice is the same whichever thread makes it.
std::atomic<block_function> chosen{nullptr};

block_function choose() {
#if defined(SEALSUM_HAVE_X86)
  return choose_x86(x86_read_features());
#elif defined(SEALSUM_HAVE_ARM_SHA2)
  return choose_arm(arm_read_hwcap());
#else
  return blocks_portable;
#endif
}

}  // namespace

block_function selected_blocks() {
  block_function f = chosen.load(std::memory_order_relaxed);
  if (f == nullptr) {
    f = choose();
    chosen.store(f, std::memory_order_relaxed);
  }
  return f;
}

std::size_t selected_block_stack() {
#if defined(SEALSUM_LARGE_FRAMES)
  // Unoptimised or instrumented, frames vary most: every engine is given
  // the whole allowance.
  return kMaxBlockStack;
#else
  [[maybe_unused]] const block_function f = selected_blocks();
#if defined(SEALSUM_HAVE_X86)
  if (f == blocks_x86_sha) return 128;    // frames of 0 to 8 bytes
  if (f == blocks_x86_avx2) return 1536;  // 664 to 1184 bytes
#endif
#if defined(SEALSUM_HAVE_ARM_SHA2)
  if (f == blocks_arm_sha2) return 128;   // 32 bytes
#endif
  return 384;                             // blocks_portable: 56 to 288 bytes (s390x)
#endif
}

void select_blocks_for_testing(block_function f) { chosen.store(f, std::memory_order_relaxed); }

}  // namespace sealsum
