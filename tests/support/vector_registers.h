// Stores every vector register to memory, for the register test: right
// after a call returns, before any other code can change them.  One routine
// per architecture and register width, by inline assembly; a width is
// chosen by a feature test before the call, so that the store itself runs
// straight after it, inline in the caller.  Where there is no routine,
// register_width() is 0.
//
// Store, plant and image size agree at every width of kWidths in every
// mode: register_count(w) registers of w bytes, register n at n * w.  The
// planted test runs every width this CPU has; the x86 forms no machine of
// ours runs (AVX-512) are read instruction by instruction in the built
// probe by tests/register_store_disasm.py.  TARNWICK_TEST_VECTOR_WIDTH=W
// in the environment makes register_width() W, in the tests and in the
// probes they start: the widest path at work on a CPU that lacks it,
// which then ends in SIGILL, unless the path does not take the registers
// of that width at all.
#ifndef TARNWICK_TESTS_VECTOR_REGISTERS_H
#define TARNWICK_TESTS_VECTOR_REGISTERS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__s390x__)
#include <sys/auxv.h>
#endif

namespace testing_support {
namespace vector_registers {

// The largest image: 32 registers of 64 bytes (x86-64 with AVX-512).
constexpr std::size_t kMaxImage = 2048;

// clang-format off
#define TARNWICK_REP0_7(op) op(0) op(1) op(2) op(3) op(4) op(5) op(6) op(7)
#define TARNWICK_REP8_15(op) op(8) op(9) op(10) op(11) op(12) op(13) op(14) op(15)
#define TARNWICK_REP16_31(op) op(16) op(17) op(18) op(19) op(20) op(21) op(22) op(23) \
  op(24) op(25) op(26) op(27) op(28) op(29) op(30) op(31)
#define TARNWICK_REP32_63(op) op(32) op(33) op(34) op(35) op(36) op(37) op(38) op(39) \
  op(40) op(41) op(42) op(43) op(44) op(45) op(46) op(47) op(48) op(49) op(50) op(51) \
  op(52) op(53) op(54) op(55) op(56) op(57) op(58) op(59) op(60) op(61) op(62) op(63)
// clang-format on

// The test seam: the width that the environment's
// TARNWICK_TEST_VECTOR_WIDTH names, or 0 where it names none.
inline std::size_t width_from_environment() {
  const char* w = std::getenv("TARNWICK_TEST_VECTOR_WIDTH");
  return w != nullptr ? static_cast<std::size_t>(std::strtoul(w, nullptr, 10)) : 0;
}

#if defined(__x86_64__) || defined(__i386__)
#define TARNWICK_HAVE_VECTOR_STORE 1
// XMM and YMM: sixteen registers in 64-bit mode, eight in 32-bit mode;
// ZMM: thirty-two in 64-bit mode, eight in 32-bit mode.
#if defined(__x86_64__)
constexpr int kRegisters = 16;
constexpr int kZmmRegisters = 32;
#define TARNWICK_UPPER8(op) TARNWICK_REP8_15(op)
#define TARNWICK_ZMM_HIGH16(op) TARNWICK_REP16_31(op)
#else
constexpr int kRegisters = 8;
constexpr int kZmmRegisters = 8;
#define TARNWICK_UPPER8(op)
#define TARNWICK_ZMM_HIGH16(op)
#endif
#define TARNWICK_ALL_XMM(op) TARNWICK_REP0_7(op) TARNWICK_UPPER8(op)
#define TARNWICK_ALL_ZMM(op) TARNWICK_ALL_XMM(op) TARNWICK_ZMM_HIGH16(op)

// Every width a store routine has, narrowest first.
constexpr std::size_t kWidths[] = {16, 32, 64};

// The width of one register in bytes as this CPU and system have them:
// 16 (SSE), 32 (AVX), 64 (AVX-512); 0 without SSE.
inline std::size_t register_width() {
  if (const std::size_t forced = width_from_environment()) return forced;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const unsigned leaf1_ecx = ecx, leaf1_edx = edx;
  unsigned xcr0 = 0, hi;
  if (leaf1_ecx & (1u << 27)) __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(hi) : "c"(0));
  unsigned leaf7_ebx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) leaf7_ebx = ebx;
  const bool avx = (leaf1_ecx & (1u << 28)) && (xcr0 & 6) == 6;
  if (avx && (leaf7_ebx & (1u << 16)) && (xcr0 & 0xe6) == 0xe6) return 64;
  if (avx) return 32;
  return (leaf1_edx & (1u << 25)) ? 16 : 0;
}

// The number of registers stored at width w.
inline int register_count(std::size_t w) { return w == 64 ? kZmmRegisters : kRegisters; }

#define TARNWICK_ST_XMM(n) "movdqu %%xmm" #n ", " #n "*16(%[out])\n\t"
#define TARNWICK_ST_YMM(n) "vmovdqu %%ymm" #n ", " #n "*32(%[out])\n\t"
#define TARNWICK_ST_ZMM(n) "vmovdqu64 %%zmm" #n ", " #n "*64(%[out])\n\t"
#define TARNWICK_LD_XMM(n) "movdqu " #n "*16(%[in]), %%xmm" #n "\n\t"
#define TARNWICK_LD_YMM(n) "vmovdqu " #n "*32(%[in]), %%ymm" #n "\n\t"
#define TARNWICK_LD_ZMM(n) "vmovdqu64 " #n "*64(%[in]), %%zmm" #n "\n\t"
#define TARNWICK_XMM_NAMES "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#if defined(__x86_64__)
#define TARNWICK_XMM_CLOBBERS \
  TARNWICK_XMM_NAMES, "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#else
#define TARNWICK_XMM_CLOBBERS TARNWICK_XMM_NAMES
#endif

#define TARNWICK_X86_PLANT_CLOBBERS "memory", TARNWICK_XMM_CLOBBERS

// Stores the registers at width w (from register_width) to out, inline in
// the caller: nothing runs between the caller's last instruction and the
// stores.  The assembler takes the AVX forms whatever the caller's target.
[[gnu::always_inline]] inline void store(std::size_t w, unsigned char* out) {
  if (w == 64) {
    __asm__ volatile(TARNWICK_ALL_ZMM(TARNWICK_ST_ZMM) : : [out] "r"(out) : "memory");
    return;
  }
  if (w == 32) {
    __asm__ volatile(TARNWICK_ALL_XMM(TARNWICK_ST_YMM) : : [out] "r"(out) : "memory");
    return;
  }
  __asm__ volatile(TARNWICK_ALL_XMM(TARNWICK_ST_XMM) : : [out] "r"(out) : "memory");
}

// Loads in into every register and stores them to out, in one statement:
// shows that store sees every register at its place.
[[gnu::noinline, gnu::target("sse2")]] inline void plant_and_store_sse(const unsigned char* in,
                                                                       unsigned char* out) {
  __asm__ volatile(TARNWICK_ALL_XMM(TARNWICK_LD_XMM) TARNWICK_ALL_XMM(TARNWICK_ST_XMM)
                   :
                   : [in] "r"(in), [out] "r"(out)
                   : TARNWICK_X86_PLANT_CLOBBERS);
}
[[gnu::noinline, gnu::target("avx")]] inline void plant_and_store_avx(const unsigned char* in,
                                                                      unsigned char* out) {
  __asm__ volatile(TARNWICK_ALL_XMM(TARNWICK_LD_YMM) TARNWICK_ALL_XMM(TARNWICK_ST_YMM)
                   :
                   : [in] "r"(in), [out] "r"(out)
                   : TARNWICK_X86_PLANT_CLOBBERS);
}
#if defined(__x86_64__)
#define TARNWICK_ZMM_CLOBBERS                                                                 \
  TARNWICK_X86_PLANT_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", \
      "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"
#else
#define TARNWICK_ZMM_CLOBBERS TARNWICK_X86_PLANT_CLOBBERS
#endif
[[gnu::noinline, gnu::target("avx512f")]] inline void plant_and_store_avx512(
    const unsigned char* in, unsigned char* out) {
  __asm__ volatile(TARNWICK_ALL_ZMM(TARNWICK_LD_ZMM) TARNWICK_ALL_ZMM(TARNWICK_ST_ZMM)
                   :
                   : [in] "r"(in), [out] "r"(out)
                   : TARNWICK_ZMM_CLOBBERS);
}

inline void plant_and_store(std::size_t w, const unsigned char* in, unsigned char* out) {
  if (w == 64) return plant_and_store_avx512(in, out);
  if (w == 32) return plant_and_store_avx(in, out);
  plant_and_store_sse(in, out);
}

#elif defined(__aarch64__)
#define TARNWICK_HAVE_VECTOR_STORE 1
// v0-v31, 16 bytes each (Advanced SIMD; the SVE bits above 128 are not
// stored).
constexpr std::size_t kWidths[] = {16};
inline std::size_t register_width() {
  if (const std::size_t forced = width_from_environment()) return forced;
  return 16;
}
inline int register_count(std::size_t) { return 32; }

#define TARNWICK_STP(a, b) "stp q" #a ", q" #b ", [%[out], #" #a "*16]\n\t"
#define TARNWICK_LDP(a, b) "ldp q" #a ", q" #b ", [%[in], #" #a "*16]\n\t"
#define TARNWICK_PAIRS(op)                                                                 \
  op(0, 1) op(2, 3) op(4, 5) op(6, 7) op(8, 9) op(10, 11) op(12, 13) op(14, 15) op(16, 17) \
      op(18, 19) op(20, 21) op(22, 23) op(24, 25) op(26, 27) op(28, 29) op(30, 31)

[[gnu::always_inline]] inline void store(std::size_t, unsigned char* out) {
  __asm__ volatile(TARNWICK_PAIRS(TARNWICK_STP) : : [out] "r"(out) : "memory");
}
[[gnu::noinline]] inline void plant_and_store(std::size_t, const unsigned char* in,
                                              unsigned char* out) {
  __asm__ volatile(TARNWICK_PAIRS(TARNWICK_LDP) TARNWICK_PAIRS(TARNWICK_STP)
                   :
                   : [in] "r"(in), [out] "r"(out)
                   : "memory", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10",
                     "v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21",
                     "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
}

#elif defined(__s390x__)
#define TARNWICK_HAVE_VECTOR_STORE 1
// With the vector facility v0-v31 of 16 bytes, without it f0-f15 of 8.
constexpr std::size_t kWidths[] = {8, 16};
inline std::size_t register_width() {
  if (const std::size_t forced = width_from_environment()) return forced;
  return (::getauxval(AT_HWCAP) & (1ul << 11)) ? 16 : 8;
}
inline int register_count(std::size_t w) { return w == 16 ? 32 : 16; }

#define TARNWICK_STD(n) "std %%f" #n ", " #n "*8(%[out])\n\t"
#define TARNWICK_LD(n) "ld %%f" #n ", " #n "*8(%[in])\n\t"
#define TARNWICK_Z13(text) ".machine push\n\t.machine z13\n\t" text ".machine pop\n\t"
#define TARNWICK_VSTM "vstm %%v0, %%v15, 0(%[out])\n\tvstm %%v16, %%v31, 256(%[out])\n\t"
#define TARNWICK_VLM "vlm %%v0, %%v15, 0(%[in])\n\tvlm %%v16, %%v31, 256(%[in])\n\t"
#define TARNWICK_FPR_NAMES                                                                       \
  "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "f13", "f14", \
      "f15"

// Inline in the caller: a leaf function of its own might keep general
// registers in floating-point ones, as GCC does on s390x.
[[gnu::always_inline]] inline void store(std::size_t w, unsigned char* out) {
  if (w == 16) {
    __asm__ volatile(TARNWICK_Z13(TARNWICK_VSTM) : : [out] "a"(out) : "memory");
    return;
  }
  __asm__ volatile(TARNWICK_REP0_7(TARNWICK_STD) TARNWICK_REP8_15(TARNWICK_STD)
                   :
                   : [out] "a"(out)
                   : "memory");
}
[[gnu::noinline]] inline void plant_and_store(std::size_t w, const unsigned char* in,
                                              unsigned char* out) {
  if (w == 16) {
    __asm__ volatile(TARNWICK_Z13(TARNWICK_VLM TARNWICK_VSTM)
                     :
                     : [in] "a"(in), [out] "a"(out)
                     : "memory", TARNWICK_FPR_NAMES, "v16", "v17", "v18", "v19", "v20", "v21",
                       "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
    return;
  }
  __asm__ volatile(TARNWICK_REP0_7(TARNWICK_LD) TARNWICK_REP8_15(TARNWICK_LD)
                       TARNWICK_REP0_7(TARNWICK_STD) TARNWICK_REP8_15(TARNWICK_STD)
                   :
                   : [in] "a"(in), [out] "a"(out)
                   : "memory", TARNWICK_FPR_NAMES);
}

#elif defined(__powerpc64__) && defined(__VSX__)
#define TARNWICK_HAVE_VECTOR_STORE 1
// VSX registers 0-63, 16 bytes each (0-31 hold the floating-point
// registers, 32-63 the VMX ones).
constexpr std::size_t kWidths[] = {16};
inline std::size_t register_width() {
  if (const std::size_t forced = width_from_environment()) return forced;
  return 16;
}
inline int register_count(std::size_t) { return 64; }

#define TARNWICK_STXV(n) "stxvd2x " #n ", 0, %[out]\n\taddi %[out], %[out], 16\n\t"
#define TARNWICK_LXV(n) "lxvd2x " #n ", 0, %[in]\n\taddi %[in], %[in], 16\n\t"
#define TARNWICK_ALL_VSX(op) \
  TARNWICK_REP0_7(op) TARNWICK_REP8_15(op) TARNWICK_REP16_31(op) TARNWICK_REP32_63(op)

[[gnu::always_inline]] inline void store(std::size_t, unsigned char* out) {
  __asm__ volatile(TARNWICK_ALL_VSX(TARNWICK_STXV) : [out] "+b"(out) : : "memory");
}
[[gnu::noinline]] inline void plant_and_store(std::size_t, const unsigned char* in,
                                              unsigned char* out) {
  __asm__ volatile(TARNWICK_ALL_VSX(TARNWICK_LXV) TARNWICK_ALL_VSX(TARNWICK_STXV)
                   : [in] "+b"(in), [out] "+b"(out)
                   :
                   : "memory", "vs0", "vs1", "vs2", "vs3", "vs4", "vs5", "vs6", "vs7", "vs8", "vs9",
                     "vs10", "vs11", "vs12", "vs13", "vs14", "vs15", "vs16", "vs17", "vs18", "vs19",
                     "vs20", "vs21", "vs22", "vs23", "vs24", "vs25", "vs26", "vs27", "vs28", "vs29",
                     "vs30", "vs31", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9",
                     "v10", "v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20",
                     "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
}

#else
// No routine for this architecture.
constexpr std::size_t kWidths[] = {0};
inline std::size_t register_width() { return 0; }
inline int register_count(std::size_t) { return 0; }
[[gnu::always_inline]] inline void store(std::size_t, unsigned char*) {}
inline void plant_and_store(std::size_t, const unsigned char*, unsigned char*) {}
#endif

}  // namespace vector_registers
}  // namespace testing_support

#endif
