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

// Builds whose frames are not those of an optimised build: unoptimised,
// or instrumented by a sanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEALSUM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEALSUM_SANITIZED 1
#endif
#endif
#if !defined(__OPTIMIZE__) || defined(SEALSUM_SANITIZED)
#define SEALSUM_LARGE_FRAMES 1
#endif

// The most stack any engine's allowance may claim (see stack below):
// optimised frames are small, the AVX2 engine's the largest at 0.7 to
// 1.7 KiB; unoptimised ones reach 7 KiB (Clang's AVX2 engine at -O0).
#if defined(SEALSUM_LARGE_FRAMES)
inline constexpr std::size_t kMaxBlockStack = 9216;
#elif defined(__i386__)
// i386: eight vector registers, so the AVX2 engine spills more (1.7 KiB).
inline constexpr std::size_t kMaxBlockStack = 2304;
#else
inline constexpr std::size_t kMaxBlockStack = 1536;
#endif

// ---- the CPU features an engine may need --------------------------------
// The one place that says which architecture has which features, and so
// which engines: an engine's source file and its row below are guarded
// by the same macro.

#if defined(__x86_64__) || defined(__i386__)
#define SEALSUM_HAVE_X86 1
// What CPUID and XGETBV tell about the CPU and the operating system.
struct x86_features {
  std::uint32_t leaf1_ecx = 0;  // CPUID.1:ECX
  std::uint32_t leaf7_ebx = 0;  // CPUID.(7,0):EBX; 0 where leaf 7 is missing
  std::uint64_t xcr0 = 0;       // XCR0 by XGETBV; 0 unless OSXSAVE is set
};
using cpu_features = x86_features;
namespace x86 {
inline constexpr std::uint32_t kSsse3 = 1u << 9;     // CPUID.1:ECX
inline constexpr std::uint32_t kSse41 = 1u << 19;    // CPUID.1:ECX
inline constexpr std::uint32_t kOsxsave = 1u << 27;  // CPUID.1:ECX: XGETBV usable
inline constexpr std::uint32_t kAvx = 1u << 28;      // CPUID.1:ECX
inline constexpr std::uint32_t kBmi1 = 1u << 3;      // CPUID.(7,0):EBX
inline constexpr std::uint32_t kAvx2 = 1u << 5;      // CPUID.(7,0):EBX
inline constexpr std::uint32_t kBmi2 = 1u << 8;      // CPUID.(7,0):EBX
inline constexpr std::uint32_t kSha = 1u << 29;      // CPUID.(7,0):EBX
inline constexpr std::uint64_t kXmmYmmState = 0x6;   // XCR0 bits 1 (SSE) and 2 (AVX)
}  // namespace x86
#elif defined(__aarch64__) || (defined(__arm__) && defined(__ARM_PCS_VFP) && defined(__linux__))
// 64-bit ARM, and 32-bit ARM with hardware floating point (armhf), where
// an ARMv8 CPU runs the same SHA-256 instructions in AArch32 state.
#define SEALSUM_HAVE_ARM 1
#define SEALSUM_HAVE_ARM_SHA2 1
// The kernel's hardware capability words of the process (AT_HWCAP,
// AT_HWCAP2); 0 where the system does not say.
struct arm_features {
  unsigned long hwcap = 0;
  unsigned long hwcap2 = 0;
};
using cpu_features = arm_features;
namespace arm {
// Where the kernel reports the SHA-256 instructions: HWCAP_SHA2 of
// <asm/hwcap.h> on 64-bit ARM, HWCAP2_SHA2 on 32-bit ARM.
#if defined(__aarch64__)
inline constexpr unsigned long kSha2InHwcap = 1ul << 6;
inline constexpr unsigned long kSha2InHwcap2 = 0;
#else
inline constexpr unsigned long kSha2InHwcap = 0;
inline constexpr unsigned long kSha2InHwcap2 = 1ul << 3;
#endif
}  // namespace arm
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && defined(__linux__)
// 64-bit little-endian POWER (ppc64el), whose baseline is POWER8.
#define SEALSUM_HAVE_PPC 1
// The vector-crypto engine: GCC compiles it for POWER8 by a target
// attribute whatever the build's baseline; Clang declares the
// instructions only where the whole file is built for POWER8 or later.
#if defined(__CRYPTO__) || (defined(__GNUC__) && !defined(__clang__))
#define SEALSUM_HAVE_PPC_VCRYPTO 1
#endif
// The kernel's hardware capability words of the process (AT_HWCAP,
// AT_HWCAP2); 0 where the system does not say.
struct ppc_features {
  unsigned long hwcap = 0;
  unsigned long hwcap2 = 0;
};
using cpu_features = ppc_features;
namespace ppc {
// <asm/cputable.h>: the vector (VMX) and VSX registers, which the kernel
// saves, in AT_HWCAP; the vector-crypto instructions of Power ISA 2.07
// (vshasigmaw among them) in AT_HWCAP2.
inline constexpr unsigned long kAltivec = 0x10000000;    // PPC_FEATURE_HAS_ALTIVEC
inline constexpr unsigned long kVsx = 0x00000080;        // PPC_FEATURE_HAS_VSX
inline constexpr unsigned long kVecCrypto = 0x02000000;  // PPC_FEATURE2_VEC_CRYPTO
}  // namespace ppc
#else
// No feature words: only engines that need none.
struct cpu_features {};
#endif

// The features of the CPU this process runs on, as the operating system
// lets it use them.
cpu_features read_cpu_features();

// ---- the engines --------------------------------------------------------

// The portable block function, written for any CPU.
void blocks_portable(std::uint32_t state[8], const unsigned char* data, std::size_t n);
#if defined(SEALSUM_HAVE_X86)
// The x86 SHA extensions (with SSSE3 and SSE4.1).
void blocks_x86_sha(std::uint32_t state[8], const unsigned char* data, std::size_t n);
// AVX2 with BMI1 and BMI2, for CPUs without the SHA extensions.
void blocks_x86_avx2(std::uint32_t state[8], const unsigned char* data, std::size_t n);
#endif
#if defined(SEALSUM_HAVE_ARM_SHA2)
// The ARMv8 SHA-256 instructions.
void blocks_arm_sha2(std::uint32_t state[8], const unsigned char* data, std::size_t n);
#endif
#if defined(SEALSUM_HAVE_PPC_VCRYPTO)
// The POWER8 vector-crypto instructions (vshasigmaw).
void blocks_ppc_vcrypto(std::uint32_t state[8], const unsigned char* data, std::size_t n);
#endif

// An engine's stack allowance: how many bytes below its caller's stack
// pointer it writes (its return address and frame, what it keeps below the
// stack pointer such as the x86-64 red zone, and in unoptimised builds the
// frames of the helpers it calls), with a margin.  One figure holds for
// every optimised build, GCC or Clang at -O1, -O2, -O3 or -Os, with or
// without the hardening flags that packagers add (stack protector,
// _FORTIFY_SOURCE, stack-clash probes, control-flow protection, frame
// pointers), the other for -O0: the deepest that tests/stack_depths.sh
// measured among them, plus a quarter (HACKING.md, "Measure an engine's
// stack").  The test StackResidue.EachEngineWritesNoDeeperThanItsAllowance
// prints what each engine writes in the build at hand and fails where that
// is more.  The burn after a keyed call reaches below the module's frames
// as deep as the larger of this allowance and the register save
// (register_save_stack), so each covers its own part alone.  Sanitizer
// builds give every engine the most.
struct stack_figures {
  std::size_t optimised;    // -O1 to -O3 and -Os (__OPTIMIZE__), either compiler
  std::size_t unoptimised;  // -O0
};
constexpr std::size_t stack_allowance([[maybe_unused]] const stack_figures& f) {
#if defined(SEALSUM_SANITIZED)
  return kMaxBlockStack;
#elif defined(SEALSUM_LARGE_FRAMES)
  return f.unoptimised;
#else
  return f.optimised;
#endif
}

// One row per engine.  Everything that lists the engines (the choice, the
// stack burn, the engine and stack tests, the benchmarks and the fuzz
// target) reads this table.
struct engine {
  const char* name;       // a word: tests and benchmarks name the engine by it
  block_function blocks;  // the block function
  cpu_features needs;     // feature bits it needs, every one of them
  int speed;              // the usable engine of the highest speed is chosen;
                          // 0: never chosen, for tests and benchmarks only
  std::size_t stack;      // stack_allowance({...}): figures for each kind of build
};

// The figures in the comments are the deepest that tests/stack_depths.sh
// measured with GCC 12 and Clang 14, optimised / -O0.  Clang does not
// take the ARM engine's target attributes: the ARM rows are GCC's.
inline constexpr engine kEngines[] = {
    {.name = "portable",
     .blocks = blocks_portable,
     .needs = {},
     .speed = 1,
#if defined(__riscv)
     // riscv64 keeps the message schedule in a frame: 768 (GCC -O3) /
     // 1496 (Clang).
     .stack = stack_allowance({.optimised = 960, .unoptimised = 1920})},
#elif defined(__powerpc64__)
     // 496 (GCC -Os with frame pointers) / 1704 (Clang).
     .stack = stack_allowance({.optimised = 640, .unoptimised = 2176})},
#elif defined(__s390x__)
     // 336 (Clang) / 1760 (Clang).
     .stack = stack_allowance({.optimised = 448, .unoptimised = 2240})},
#else
     // 392 (x86-64, GCC -Os with frame pointers) / 904 (i386, Clang).
     .stack = stack_allowance({.optimised = 512, .unoptimised = 1152})},
#endif
#if defined(SEALSUM_HAVE_X86)
    {.name = "x86_avx2",
     .blocks = blocks_x86_avx2,
     .needs = {.leaf1_ecx = x86::kOsxsave | x86::kAvx,
               .leaf7_ebx = x86::kAvx2 | x86::kBmi1 | x86::kBmi2,
               .xcr0 = x86::kXmmYmmState},
     .speed = 2,
#if defined(__i386__)
     // Eight vector registers and six general ones: 1668 (GCC) / 2992
     // (Clang).
     .stack = stack_allowance({.optimised = 2112, .unoptimised = 3776})},
#else
     // 1208 (GCC) / 6736 (Clang).
     .stack = stack_allowance({.optimised = 1536, .unoptimised = 8448})},
#endif
    {.name = "x86_sha",
     .blocks = blocks_x86_sha,
     .needs = {.leaf1_ecx = x86::kSsse3 | x86::kSse41, .leaf7_ebx = x86::kSha},
     .speed = 3,
#if defined(__i386__)
     // No red zone and eight XMM registers: 360 (Clang) / 4224 (Clang).
     .stack = stack_allowance({.optimised = 512, .unoptimised = 5312})},
#else
     // 16 (a return address and a frame pointer) / 4224 (Clang).
     .stack = stack_allowance({.optimised = 128, .unoptimised = 5312})},
#endif
#endif
#if defined(SEALSUM_HAVE_ARM_SHA2)
    {.name = "arm_sha2",
     .blocks = blocks_arm_sha2,
     .needs = {.hwcap = arm::kSha2InHwcap, .hwcap2 = arm::kSha2InHwcap2},
     .speed = 2,
#if defined(__aarch64__)
     // 32 / 4264.
     .stack = stack_allowance({.optimised = 128, .unoptimised = 5376})},
#else
     // armhf: sixteen Q registers, the callee-saved d8-d15 pushed and
     // spills below them: 224 / 4080.
     .stack = stack_allowance({.optimised = 320, .unoptimised = 5120})},
#endif
#endif
#if defined(SEALSUM_HAVE_PPC_VCRYPTO)
    // Ranked by published figures of another project's code, not ours:
    // the header of OpenSSL's POWER8 SHA-2 code gives 9.7 cycles/byte
    // with these instructions against 15.8 for its integer code on
    // POWER8 (1.63 times), 11.2 against 12.5 on POWER9 (1.12 times), and
    // no figure for POWER10.  No POWER machine of ours has timed this
    // engine; bench/engine_speeds run natively there would re-rank it.
    {.name = "ppc_vcrypto",
     .blocks = blocks_ppc_vcrypto,
     .needs = {.hwcap = ppc::kAltivec | ppc::kVsx, .hwcap2 = ppc::kVecCrypto},
     .speed = 2,
     // Its frame saves the callee-saved v20-v31: 720 (GCC -Os with frame
     // pointers) / 3792 (Clang).
     .stack = stack_allowance({.optimised = 960, .unoptimised = 4800})},
#endif
};

// Whether the engine can run where the CPU and the system have features f:
// every feature bit it needs is set.
bool usable(const engine& e, const cpu_features& f);

// The engine chosen where the features are f: the usable one of the
// highest speed.  Pure functions of the feature words, so that tests can
// check the choice for CPUs other than the one they run on.
#if defined(SEALSUM_HAVE_X86)
const engine& choose_x86(const x86_features& f);
#elif defined(SEALSUM_HAVE_ARM)
const engine& choose_arm(const arm_features& f);
#elif defined(SEALSUM_HAVE_PPC)
const engine& choose_ppc(const ppc_features& f);
#endif

// The row of the engine whose name is name, or nullptr.
const engine* find_engine(const char* name);

// The block function this process uses, chosen on first use for this
// CPU, and its row.
const engine& selected_engine();
block_function selected_blocks();

// How many bytes of stack below its caller the block function in use can
// have written: its row's allowance, at most kMaxBlockStack.  A call that
// hashed key material zeroes this much below itself, and more for the
// module's own frames on the way (hmac.cpp).
std::size_t selected_block_stack();

// A routine that zeroes the vector registers a callee may change, and the
// general ones of that kind (clear_registers.cpp: one per architecture and
// CPU kind), with the stack that a save of those registers below a call
// can take (the dynamic linker's lazy-binding entry saves them there).
struct register_clear {
  const char* name;  // a word: tests name the routine by it
  void (*clear)();
  std::size_t save_stack;
};

// The routine for a CPU and system whose features are f: pure functions
// of the feature words, so that tests can check the choice for CPUs other
// than the one they run on.  Elsewhere there is one routine, or none.
#if defined(__x86_64__) || defined(__i386__)
struct x86_register_features {
  std::uint32_t leaf1_ecx = 0;  // CPUID.1:ECX
  std::uint32_t leaf1_edx = 0;  // CPUID.1:EDX
  std::uint32_t leaf7_ebx = 0;  // CPUID.(7,0):EBX; 0 where leaf 7 is missing
  std::uint64_t xcr0 = 0;       // XCR0 by XGETBV; 0 unless OSXSAVE is set
};
const register_clear& choose_register_clear_x86(const x86_register_features& f);
#elif defined(__arm__) && defined(__ARM_PCS_VFP) && defined(__linux__)
const register_clear& choose_register_clear_arm32(unsigned long hwcap);  // AT_HWCAP
#elif defined(__s390x__)
const register_clear& choose_register_clear_s390x(unsigned long hwcap);  // AT_HWCAP
#endif
// The routine this process uses, chosen once.
const register_clear& selected_register_clear();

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

// For tests only: makes every context of the process use f, which must be
// a block function of the table, from now on (nullptr: choose again by the
// CPU).  Not reachable from the programs.
void select_blocks_for_testing(block_function f);

// Pads the message, appends its length and leaves the digest in the first
// 32 bytes of buf.  No effect on a finished context.
void finalize(sealsum_context_t hd);

// The count that _tarn_sealsum_release leaves in a record after wiping it,
// just before freeing it: no open or finished context has it (0 to 64).
// In the count, not in h0..h3: the C library's allocator keeps its own
// links and its double-free mark in the first 16 bytes of a freed block.
// A record that still shows it when a public call gets it has been
// released already (by the caller, or by a failed _tarn_sealsum_finalize),
// and the call ends the process as the C library does for a double free,
// instead of freeing or writing memory that may belong to another block.
inline constexpr int kReleasedCount = 0x5ea1dead;

// Writes message, one line such as "_tarn_sealsum_release(): context
// released twice", to standard error and aborts the process.
[[noreturn]] void released_context(const char* message);

}  // namespace sealsum

#endif
