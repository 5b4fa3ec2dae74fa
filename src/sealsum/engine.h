// Internal interfaces of the digest module, shared by its source files and
// by white-box tests; not installed.
#ifndef SEALSUM_ENGINE_H
#define SEALSUM_ENGINE_H

#include <cstddef>
#include <cstdint>

#include "sealsum.h"

namespace sealsum {

// The 64 round constants of SHA-256 (FIPS 180-4, section 4.2.2), shared by
// every block function.
// clang-format off
inline constexpr std::uint32_t sha256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
#ifdef SEALSUM_TEST_BROKEN_ENGINE
    // Test builds only: a deliberately wrong constant, so that the
    // known-answer self-test must fail whichever block function runs.
    0xc67178f3,
#else
    0xc67178f2,
#endif
};
// clang-format on

// A block function compresses n consecutive 64-byte blocks at data into the
// chaining value state[0..7].  data needs no alignment.
using block_function = void (*)(std::uint32_t state[8], const unsigned char* data, std::size_t n);

// The portable block function, written for any CPU.
void blocks_portable(std::uint32_t state[8], const unsigned char* data, std::size_t n);

#if defined(__x86_64__) || defined(__i386__)
#define SEALSUM_HAVE_X86 1
// The block function for the x86 SHA extensions (with SSSE3 and SSE4.1).
void blocks_x86_sha(std::uint32_t state[8], const unsigned char* data, std::size_t n);
// The block function for AVX2 with BMI1 and BMI2, for CPUs without the SHA
// extensions.
void blocks_x86_avx2(std::uint32_t state[8], const unsigned char* data, std::size_t n);

// What CPUID and XGETBV tell about the CPU and the operating system.
struct x86_features {
  std::uint32_t leaf1_ecx = 0;  // CPUID.1:ECX
  std::uint32_t leaf7_ebx = 0;  // CPUID.(7,0):EBX; 0 where leaf 7 is missing
  std::uint64_t xcr0 = 0;       // XCR0 by XGETBV; 0 unless OSXSAVE is set
};
x86_features x86_read_features();
// Whether an engine can run under these features: the instructions are
// there and, for AVX2, the operating system saves the YMM registers.
bool x86_sha_usable(const x86_features& f);
bool x86_avx2_usable(const x86_features& f);
// The fastest block function these features allow.
block_function choose_x86(const x86_features& f);
#endif

#if defined(__aarch64__)
#define SEALSUM_HAVE_ARM_SHA2 1
// The block function for the ARMv8 SHA-256 instructions.
void blocks_arm_sha2(std::uint32_t state[8], const unsigned char* data, std::size_t n);
// The hardware capability word of the process (AT_HWCAP); 0 where the
// system does not say.
unsigned long arm_read_hwcap();
bool arm_sha2_usable(unsigned long hwcap);
// The fastest block function this capability word allows.
block_function choose_arm(unsigned long hwcap);
#endif

// The block function this process uses: the fastest one this CPU can run,
// chosen on first use.
block_function selected_blocks();

// How many bytes of stack below its caller the block function in use can
// have written, with a margin (its frame and, in unoptimised builds, the
// helpers it calls); at most kMaxBlockStack.  A call that hashed key
// material zeroes this much below itself, and more for the module's own
// frames on the way (hmac.cpp).
std::size_t selected_block_stack();

// Zeroes the vector registers that a callee may change, and the general
// ones of that kind, with the routine for this CPU (clear_registers.cpp);
// the last step but the stack burn of each call that hashed key material.
// prepare_register_clear makes the choice, which may call the C library,
// so that it happens before any key material is in the registers.
void prepare_register_clear();
void clear_registers();
// How many bytes of stack a save of those registers below a call can take
// (the dynamic linker's lazy-binding entry), with a margin; at most
// kMaxRegisterSaveStack.  The burn reaches that deep below the module's
// frames, too.
std::size_t register_save_stack();
inline constexpr std::size_t kMaxRegisterSaveStack = 3072;

// Builds whose frames are not those of an optimised build: unoptimised,
// or instrumented by a sanitizer.
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEALSUM_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEALSUM_LARGE_FRAMES 1
#endif
#endif

// Optimised frames (-fstack-usage, GCC and Clang) are small: the AVX2
// engine's is the largest, 0.6 to 1.2 KiB; unoptimised ones reach 4 KiB.
#if defined(SEALSUM_LARGE_FRAMES)
inline constexpr std::size_t kMaxBlockStack = 8192;
#else
inline constexpr std::size_t kMaxBlockStack = 1536;
#endif

// For tests only: makes every context of the process use f from now on
// (nullptr: choose again by the CPU).  Not reachable from the programs.
void select_blocks_for_testing(block_function f);

// Pads the message, appends its length and leaves the digest in the first
// 32 bytes of buf.  No effect on a finished context.
void finalize(sealsum_context_t hd);

}  // namespace sealsum

#endif
