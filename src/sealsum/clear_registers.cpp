// Zeroes the registers a callee may change, after a call that hashed key
// material.
//
// The engines hold message words, chaining values and the key pads in
// vector registers, the compiler copies and XORs the pads through them,
// and the C library's memcpy and memset pass the bytes they copy through
// them too; the portable engine's working variables stay behind in the
// general registers that the calling convention lets a callee change.
// Nothing overwrites them when the module returns, and the next code that
// saves registers to memory (the dynamic linker's lazy-binding entry, a
// signal frame, a user-level context switch, any function with many live
// values) puts them on the stack, where no burn of ours can reach.  So each
// public call that hashed key material ends by zeroing every vector
// register that a callee may change, and the general ones of that kind,
// with one routine per architecture and CPU kind, chosen once per process.
// Registers that the convention makes a callee keep (the lower halves of
// aarch64's v8-v15, s390x's f8-f15, the floating-point halves of VSX
// registers 14-31 and VMX registers 20-31 on POWER, and the callee-saved
// general registers) hold the caller's values again after the module
// returns and are left as they are.  Where the architecture has no such
// routine, nothing is cleared.

#include <atomic>

#include "engine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if (defined(__s390x__) || (defined(__arm__) && defined(__ARM_PCS_VFP))) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace sealsum {
namespace {

// Each routine's row (register_clear in engine.h) has the stack that a
// save of the registers it clears can take: the dynamic linker's
// lazy-binding entry, run for the module's first call of a C library
// function in a program linked without -z now, saves them below the call
// (on x86-64 in the XSAVE layout), and the burn after a keyed call must
// reach that deep below the module's frames.  The sizes hold the
// registers whole, with 256 bytes for the general registers, alignment
// and the entry's own frame.
//
// Every routine writes only registers that the calling convention lets a
// callee change, and no memory: tests/clear_routines_disasm.py reads each
// one in the built library and holds every instruction against a list of
// what it may write, per architecture.  A new routine, or a new kind of
// instruction in one, is added there too.
using clear_kind = register_clear;
[[maybe_unused]] constexpr std::size_t kGeneralAndFrame = 256;  // unused on armel

// Where the architecture has no vector registers that this build or the C
// library uses for data (armel), or the CPU has none.
[[maybe_unused, gnu::noinline]] void clear_nothing() {}
[[maybe_unused]] constexpr clear_kind kNothing = {"nothing", clear_nothing, 0};

#if defined(__x86_64__) || defined(__i386__)
// clang-format off
#if defined(__x86_64__)
#define SEALSUM_XMM_HIGH(op) op(8) op(9) op(10) op(11) op(12) op(13) op(14) op(15)
#define SEALSUM_XMM_HIGH_NAMES , "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#else
#define SEALSUM_XMM_HIGH(op)
#define SEALSUM_XMM_HIGH_NAMES
#endif
#if defined(__x86_64__)
#define SEALSUM_GENERAL "xorl %%eax, %%eax\n\txorl %%ecx, %%ecx\n\txorl %%edx, %%edx\n\t" \
  "xorl %%esi, %%esi\n\txorl %%edi, %%edi\n\txorl %%r8d, %%r8d\n\txorl %%r9d, %%r9d\n\t" \
  "xorl %%r10d, %%r10d\n\txorl %%r11d, %%r11d\n\t"
#define SEALSUM_GENERAL_NAMES "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11"
#else
#define SEALSUM_GENERAL "xorl %%eax, %%eax\n\txorl %%ecx, %%ecx\n\txorl %%edx, %%edx\n\t"
#define SEALSUM_GENERAL_NAMES "eax", "ecx", "edx"
#endif
#define SEALSUM_XMM_NAMES "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7" SEALSUM_XMM_HIGH_NAMES
#define SEALSUM_XORPS(n) "xorps %%xmm" #n ", %%xmm" #n "\n\t"
#define SEALSUM_VPXORD(n) "vpxord %%xmm" #n ", %%xmm" #n ", %%xmm" #n "\n\t"
#define SEALSUM_VPXORD_ZMM(n) "vpxord %%zmm" #n ", %%zmm" #n ", %%zmm" #n "\n\t"
#define SEALSUM_HIGH16(op) op(16) op(17) op(18) op(19) op(20) op(21) op(22) op(23) \
  op(24) op(25) op(26) op(27) op(28) op(29) op(30) op(31)
#define SEALSUM_HIGH16_NAMES "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", \
  "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"
// clang-format on

// SSE only: the XMM registers (all of them are the caller's to save).  Each
// x86 routine first zeroes the general registers a callee may change.
[[gnu::noinline, gnu::target("sse")]] void clear_sse() {
  // clang-format off
  __asm__ volatile(SEALSUM_GENERAL SEALSUM_XORPS(0) SEALSUM_XORPS(1) SEALSUM_XORPS(2) SEALSUM_XORPS(3)
                   SEALSUM_XORPS(4) SEALSUM_XORPS(5) SEALSUM_XORPS(6) SEALSUM_XORPS(7)
                   SEALSUM_XMM_HIGH(SEALSUM_XORPS)
                   : : : SEALSUM_GENERAL_NAMES, SEALSUM_XMM_NAMES);
  // clang-format on
}

// AVX: VZEROALL clears YMM 0-15 whole (ZMM 0-15 too, where they exist).
[[gnu::noinline, gnu::target("avx")]] void clear_avx() {
  __asm__ volatile(SEALSUM_GENERAL "vzeroall" : : : SEALSUM_GENERAL_NAMES, SEALSUM_XMM_NAMES);
}

#if defined(__x86_64__)
// AVX-512 with 128- and 256-bit forms (AVX512VL), as the C library's
// EVEX string functions need: VZEROALL, then an EVEX XOR of each of
// XMM 16-31, which clears the whole ZMM register and stays off the 512-bit
// units.
[[gnu::noinline, gnu::target("avx512f,avx512vl")]] void clear_avx512vl() {
  __asm__ volatile(SEALSUM_GENERAL "vzeroall\n\t" SEALSUM_HIGH16(SEALSUM_VPXORD)
                   :
                   :
                   : SEALSUM_GENERAL_NAMES, SEALSUM_XMM_NAMES, SEALSUM_HIGH16_NAMES);
}

// AVX-512 Foundation alone (the first Xeon Phi): the 512-bit form.
[[gnu::noinline, gnu::target("avx512f")]] void clear_avx512f() {
  __asm__ volatile(SEALSUM_GENERAL "vzeroall\n\t" SEALSUM_HIGH16(SEALSUM_VPXORD_ZMM)
                   :
                   :
                   : SEALSUM_GENERAL_NAMES, SEALSUM_XMM_NAMES, SEALSUM_HIGH16_NAMES);
}
#endif

// The XSAVE image: the legacy area and header (the XMM registers), the
// upper halves of the YMM registers, the mask registers, the upper halves
// of ZMM 0-15 and ZMM 16-31 whole.
constexpr std::size_t kXsaveSse = 576;
constexpr std::size_t kXsaveAvx = kXsaveSse + 256;
constexpr clear_kind kSseKind = {"sse", clear_sse, kXsaveSse + kGeneralAndFrame};
constexpr clear_kind kAvxKind = {"avx", clear_avx, kXsaveAvx + kGeneralAndFrame};
#if defined(__x86_64__)
constexpr std::size_t kXsaveAvx512 = kXsaveAvx + 64 + 512 + 1024;
constexpr clear_kind kAvx512vlKind = {"avx512vl", clear_avx512vl, kXsaveAvx512 + kGeneralAndFrame};
constexpr clear_kind kAvx512fKind = {"avx512f", clear_avx512f, kXsaveAvx512 + kGeneralAndFrame};
#endif

const clear_kind* choose() {
  x86_register_features f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return &kNothing;
  f.leaf1_ecx = ecx;
  f.leaf1_edx = edx;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) f.leaf7_ebx = ebx;
  if (f.leaf1_ecx & x86::kOsxsave) {
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    f.xcr0 = (std::uint64_t{hi} << 32) | lo;
  }
  return &choose_register_clear_x86(f);
}

#elif defined(__aarch64__)
// clang-format off
#define SEALSUM_MOVI(n) "movi v" #n ".16b, #0\n\t"
#define SEALSUM_HIGH_HALF(n) "mov v" #n ".d[1], xzr\n\t"
#define SEALSUM_X(n) "mov x" #n ", xzr\n\t"
// clang-format on

// Advanced SIMD is part of every AArch64 Linux system.  x0-x17, v0-v7
// and v16-v31 are cleared whole; of v8-v15 the upper halves, the lower
// ones being the caller's.  A write to a V register also clears the bits above 128 of
// the SVE register it is part of.
[[gnu::noinline]] void clear_neon() {
  // clang-format off
  __asm__ volatile(SEALSUM_X(0) SEALSUM_X(1) SEALSUM_X(2) SEALSUM_X(3) SEALSUM_X(4) SEALSUM_X(5)
                   SEALSUM_X(6) SEALSUM_X(7) SEALSUM_X(8) SEALSUM_X(9) SEALSUM_X(10) SEALSUM_X(11)
                   SEALSUM_X(12) SEALSUM_X(13) SEALSUM_X(14) SEALSUM_X(15) SEALSUM_X(16) SEALSUM_X(17)
                   SEALSUM_MOVI(0) SEALSUM_MOVI(1) SEALSUM_MOVI(2) SEALSUM_MOVI(3)
                   SEALSUM_MOVI(4) SEALSUM_MOVI(5) SEALSUM_MOVI(6) SEALSUM_MOVI(7)
                   SEALSUM_HIGH_HALF(8) SEALSUM_HIGH_HALF(9) SEALSUM_HIGH_HALF(10) SEALSUM_HIGH_HALF(11)
                   SEALSUM_HIGH_HALF(12) SEALSUM_HIGH_HALF(13) SEALSUM_HIGH_HALF(14) SEALSUM_HIGH_HALF(15)
                   SEALSUM_MOVI(16) SEALSUM_MOVI(17) SEALSUM_MOVI(18) SEALSUM_MOVI(19)
                   SEALSUM_MOVI(20) SEALSUM_MOVI(21) SEALSUM_MOVI(22) SEALSUM_MOVI(23)
                   SEALSUM_MOVI(24) SEALSUM_MOVI(25) SEALSUM_MOVI(26) SEALSUM_MOVI(27)
                   SEALSUM_MOVI(28) SEALSUM_MOVI(29) SEALSUM_MOVI(30) SEALSUM_MOVI(31)
                   : : : "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11",
                   "x12", "x13", "x14", "x15", "x16", "x17",
                   "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7",
                   "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23",
                   "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
  // clang-format on
}

constexpr clear_kind kNeon = {"neon", clear_neon, std::size_t{32} * 16 + kGeneralAndFrame};

const clear_kind* choose() { return &kNeon; }

#elif defined(__s390x__)
// clang-format off
#define SEALSUM_LZDR(n) "lzdr %%f" #n "\n\t"
#define SEALSUM_VZERO(n) "vzero %%v" #n "\n\t"
#define SEALSUM_VLEIG(n) "vleig %%v" #n ", 0, 1\n\t"
#define SEALSUM_GENERAL "lghi %%r0, 0\n\tlghi %%r1, 0\n\tlghi %%r2, 0\n\tlghi %%r3, 0\n\t" \
  "lghi %%r4, 0\n\tlghi %%r5, 0\n\t"
// clang-format on

// Without the vector facility: r0-r5 and the floating-point registers a
// callee may change, f0-f7, which GCC also uses to keep general registers in leaf
// functions.
[[gnu::noinline]] void clear_fpr() {
  // clang-format off
  __asm__ volatile(SEALSUM_GENERAL SEALSUM_LZDR(0) SEALSUM_LZDR(1) SEALSUM_LZDR(2) SEALSUM_LZDR(3)
                   SEALSUM_LZDR(4) SEALSUM_LZDR(5) SEALSUM_LZDR(6) SEALSUM_LZDR(7)
                   : : : "r0", "r1", "r2", "r3", "r4", "r5",
                   "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7");
  // clang-format on
}

// With it: r0-r5, v0-v7 and v16-v31 whole, and the right halves of v8-v15, whose
// left halves are the caller's f8-f15.  The instructions are those of the
// z13, which a build for older machines does not otherwise accept.
[[gnu::noinline]] void clear_vx() {
  // clang-format off
  __asm__ volatile(SEALSUM_GENERAL ".machine push\n\t.machine z13\n\t"
                   SEALSUM_VZERO(0) SEALSUM_VZERO(1) SEALSUM_VZERO(2) SEALSUM_VZERO(3)
                   SEALSUM_VZERO(4) SEALSUM_VZERO(5) SEALSUM_VZERO(6) SEALSUM_VZERO(7)
                   SEALSUM_VLEIG(8) SEALSUM_VLEIG(9) SEALSUM_VLEIG(10) SEALSUM_VLEIG(11)
                   SEALSUM_VLEIG(12) SEALSUM_VLEIG(13) SEALSUM_VLEIG(14) SEALSUM_VLEIG(15)
                   SEALSUM_VZERO(16) SEALSUM_VZERO(17) SEALSUM_VZERO(18) SEALSUM_VZERO(19)
                   SEALSUM_VZERO(20) SEALSUM_VZERO(21) SEALSUM_VZERO(22) SEALSUM_VZERO(23)
                   SEALSUM_VZERO(24) SEALSUM_VZERO(25) SEALSUM_VZERO(26) SEALSUM_VZERO(27)
                   SEALSUM_VZERO(28) SEALSUM_VZERO(29) SEALSUM_VZERO(30) SEALSUM_VZERO(31)
                   ".machine pop"
                   : : : "r0", "r1", "r2", "r3", "r4", "r5", "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7",
                   "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23",
                   "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
  // clang-format on
}

constexpr clear_kind kFpr = {"fpr", clear_fpr, std::size_t{16} * 8 + kGeneralAndFrame};
constexpr clear_kind kVx = {"vx", clear_vx, std::size_t{32} * 16 + kGeneralAndFrame};

const clear_kind* choose() {
#if defined(__linux__)
  return &choose_register_clear_s390x(::getauxval(AT_HWCAP));
#else
  return &kFpr;
#endif
}

#elif defined(__powerpc64__) && defined(__VSX__)
// clang-format off
#define SEALSUM_XXLXOR(n) "xxlxor " #n ", " #n ", " #n "\n\t"
#define SEALSUM_LOW_DW(n) "xxpermdi " #n ", " #n ", 0, 0\n\t"
#define SEALSUM_R(n) "li " #n ", 0\n\t"
// clang-format on

// VSX is part of every POWER8 and later, the baseline of 64-bit
// little-endian POWER.  r0, r3-r12 and VSX registers 0-13 and 32-51
// (VMX 0-19) are cleared whole; of 14-31 the second doubleword, the first being the
// caller's floating-point registers f14-f31; VMX 20-31 are the caller's.
// xxpermdi keeps the first doubleword of the register and takes the
// second from register 0, which is zero by then.
[[gnu::noinline]] void clear_vsx() {
  // clang-format off
  __asm__ volatile(SEALSUM_R(0) SEALSUM_R(3) SEALSUM_R(4) SEALSUM_R(5) SEALSUM_R(6) SEALSUM_R(7)
                   SEALSUM_R(8) SEALSUM_R(9) SEALSUM_R(10) SEALSUM_R(11) SEALSUM_R(12)
                   SEALSUM_XXLXOR(0) SEALSUM_XXLXOR(1) SEALSUM_XXLXOR(2) SEALSUM_XXLXOR(3)
                   SEALSUM_XXLXOR(4) SEALSUM_XXLXOR(5) SEALSUM_XXLXOR(6) SEALSUM_XXLXOR(7)
                   SEALSUM_XXLXOR(8) SEALSUM_XXLXOR(9) SEALSUM_XXLXOR(10) SEALSUM_XXLXOR(11)
                   SEALSUM_XXLXOR(12) SEALSUM_XXLXOR(13)
                   SEALSUM_LOW_DW(14) SEALSUM_LOW_DW(15) SEALSUM_LOW_DW(16) SEALSUM_LOW_DW(17)
                   SEALSUM_LOW_DW(18) SEALSUM_LOW_DW(19) SEALSUM_LOW_DW(20) SEALSUM_LOW_DW(21)
                   SEALSUM_LOW_DW(22) SEALSUM_LOW_DW(23) SEALSUM_LOW_DW(24) SEALSUM_LOW_DW(25)
                   SEALSUM_LOW_DW(26) SEALSUM_LOW_DW(27) SEALSUM_LOW_DW(28) SEALSUM_LOW_DW(29)
                   SEALSUM_LOW_DW(30) SEALSUM_LOW_DW(31)
                   SEALSUM_XXLXOR(32) SEALSUM_XXLXOR(33) SEALSUM_XXLXOR(34) SEALSUM_XXLXOR(35)
                   SEALSUM_XXLXOR(36) SEALSUM_XXLXOR(37) SEALSUM_XXLXOR(38) SEALSUM_XXLXOR(39)
                   SEALSUM_XXLXOR(40) SEALSUM_XXLXOR(41) SEALSUM_XXLXOR(42) SEALSUM_XXLXOR(43)
                   SEALSUM_XXLXOR(44) SEALSUM_XXLXOR(45) SEALSUM_XXLXOR(46) SEALSUM_XXLXOR(47)
                   SEALSUM_XXLXOR(48) SEALSUM_XXLXOR(49) SEALSUM_XXLXOR(50) SEALSUM_XXLXOR(51)
                   : : : "r0", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12",
                   "vs0", "vs1", "vs2", "vs3", "vs4", "vs5", "vs6", "vs7", "vs8", "vs9",
                   "vs10", "vs11", "vs12", "vs13", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7",
                   "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19");
  // clang-format on
}

constexpr clear_kind kVsx = {"vsx", clear_vsx, std::size_t{64} * 16 + kGeneralAndFrame};

const clear_kind* choose() { return &kVsx; }

#elif defined(__riscv) && __riscv_xlen == 64 && defined(__riscv_flen) && __riscv_flen == 64
// clang-format off
#define SEALSUM_RV_X(r) "li " #r ", 0\n\t"
#define SEALSUM_RV_F(r) "fmv.d.x " #r ", zero\n\t"
// clang-format on

// RV64GC, Debian's riscv64: no vector registers in use, but the portable
// engine's working variables stay in the general registers a callee may
// change, which the dynamic linker's lazy-binding entry saves below the
// call (a0-a7, fa0-fa7).  t0-t6, a0-a7, ft0-ft11 and fa0-fa7 are cleared;
// s0-s11 and fs0-fs11 are the caller's.
[[gnu::noinline]] void clear_rv64() {
  // clang-format off
  __asm__ volatile(SEALSUM_RV_X(t0) SEALSUM_RV_X(t1) SEALSUM_RV_X(t2) SEALSUM_RV_X(t3)
                   SEALSUM_RV_X(t4) SEALSUM_RV_X(t5) SEALSUM_RV_X(t6)
                   SEALSUM_RV_X(a0) SEALSUM_RV_X(a1) SEALSUM_RV_X(a2) SEALSUM_RV_X(a3)
                   SEALSUM_RV_X(a4) SEALSUM_RV_X(a5) SEALSUM_RV_X(a6) SEALSUM_RV_X(a7)
                   SEALSUM_RV_F(ft0) SEALSUM_RV_F(ft1) SEALSUM_RV_F(ft2) SEALSUM_RV_F(ft3)
                   SEALSUM_RV_F(ft4) SEALSUM_RV_F(ft5) SEALSUM_RV_F(ft6) SEALSUM_RV_F(ft7)
                   SEALSUM_RV_F(ft8) SEALSUM_RV_F(ft9) SEALSUM_RV_F(ft10) SEALSUM_RV_F(ft11)
                   SEALSUM_RV_F(fa0) SEALSUM_RV_F(fa1) SEALSUM_RV_F(fa2) SEALSUM_RV_F(fa3)
                   SEALSUM_RV_F(fa4) SEALSUM_RV_F(fa5) SEALSUM_RV_F(fa6) SEALSUM_RV_F(fa7)
                   : : : "t0", "t1", "t2", "t3", "t4", "t5", "t6",
                   "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7",
                   "ft0", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7", "ft8", "ft9", "ft10", "ft11",
                   "fa0", "fa1", "fa2", "fa3", "fa4", "fa5", "fa6", "fa7");
  // clang-format on
}

constexpr clear_kind kRv64 = {"rv64", clear_rv64, std::size_t{32} * 8 + kGeneralAndFrame};

const clear_kind* choose() { return &kRv64; }

#elif defined(__arm__) && defined(__ARM_PCS_VFP) && defined(__linux__)
// clang-format off
#define SEALSUM_VFP_D(n) "vmov d" #n ", r0, r1\n\t"
#define SEALSUM_NEON_Q(n) "vmov.i32 q" #n ", #0\n\t"
#define SEALSUM_GENERAL32 "mov r0, #0\n\tmov r1, #0\n\tmov r2, #0\n\tmov r3, #0\n\tmov r12, #0\n\t"
// clang-format on

// armhf: the ARMv8 SHA-256 engine holds message words and chaining values
// in the NEON registers, and the C library's memcpy passes bytes through
// the VFP or NEON ones.  r0-r3, r12 and d0-d7 are cleared, and where the
// CPU has NEON with 32 D registers d16-d31 too; d8-d15 are the caller's.
[[gnu::noinline]] void clear_vfp() {
  // clang-format off
  __asm__ volatile(SEALSUM_GENERAL32
                   SEALSUM_VFP_D(0) SEALSUM_VFP_D(1) SEALSUM_VFP_D(2) SEALSUM_VFP_D(3)
                   SEALSUM_VFP_D(4) SEALSUM_VFP_D(5) SEALSUM_VFP_D(6) SEALSUM_VFP_D(7)
                   : : : "r0", "r1", "r2", "r3", "r12",
                   "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7");
  // clang-format on
}

[[gnu::noinline, gnu::target("fpu=neon")]] void clear_neon32() {
  // clang-format off
  __asm__ volatile(SEALSUM_GENERAL32
                   SEALSUM_NEON_Q(0) SEALSUM_NEON_Q(1) SEALSUM_NEON_Q(2) SEALSUM_NEON_Q(3)
                   SEALSUM_NEON_Q(8) SEALSUM_NEON_Q(9) SEALSUM_NEON_Q(10) SEALSUM_NEON_Q(11)
                   SEALSUM_NEON_Q(12) SEALSUM_NEON_Q(13) SEALSUM_NEON_Q(14) SEALSUM_NEON_Q(15)
                   : : : "r0", "r1", "r2", "r3", "r12",
                   "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7",
                   "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",
                   "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31");
  // clang-format on
}

constexpr clear_kind kVfp = {"vfp", clear_vfp, std::size_t{16} * 8 + kGeneralAndFrame};
constexpr clear_kind kNeon32 = {"neon32", clear_neon32, std::size_t{32} * 8 + kGeneralAndFrame};

const clear_kind* choose() { return &choose_register_clear_arm32(::getauxval(AT_HWCAP)); }

#else
const clear_kind* choose() { return &kNothing; }
#endif

// Chosen on first use, like the engine; the same whichever thread chooses.
std::atomic<const clear_kind*> chosen{nullptr};

const clear_kind* selected() {
  const clear_kind* k = chosen.load(std::memory_order_relaxed);
  if (k == nullptr) {
    k = choose();
    chosen.store(k, std::memory_order_relaxed);
  }
  return k;
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
const register_clear& choose_register_clear_x86(const x86_register_features& f) {
  constexpr std::uint32_t kSseEdx = 1u << 25;  // CPUID.1:EDX
  const bool avx = (f.leaf1_ecx & x86::kOsxsave) && (f.leaf1_ecx & x86::kAvx) &&
                   (f.xcr0 & x86::kXmmYmmState) == x86::kXmmYmmState;
#if defined(__x86_64__)
  constexpr std::uint32_t kAvx512f = 1u << 16;   // CPUID.(7,0):EBX
  constexpr std::uint32_t kAvx512vl = 1u << 31;  // CPUID.(7,0):EBX
  // and the opmask registers, the upper halves of ZMM 0-15 and ZMM 16-31
  constexpr std::uint64_t kZmmState = 0xe0 | x86::kXmmYmmState;
  if (avx && (f.leaf7_ebx & kAvx512f) && (f.xcr0 & kZmmState) == kZmmState)
    return (f.leaf7_ebx & kAvx512vl) ? kAvx512vlKind : kAvx512fKind;
#endif
  // In 32-bit mode there are eight vector registers, which VZEROALL
  // covers in every width.
  if (avx) return kAvxKind;
  if (f.leaf1_edx & kSseEdx) return kSseKind;
  return kNothing;
}
#elif defined(__arm__) && defined(__ARM_PCS_VFP) && defined(__linux__)
const register_clear& choose_register_clear_arm32(unsigned long hwcap) {
  constexpr unsigned long kHwcapNeon = 1ul << 12;    // HWCAP_NEON
  constexpr unsigned long kHwcapVfpd32 = 1ul << 19;  // HWCAP_VFPD32
  if ((hwcap & kHwcapNeon) && (hwcap & kHwcapVfpd32)) return kNeon32;
  return kVfp;
}
#elif defined(__s390x__)
const register_clear& choose_register_clear_s390x(unsigned long hwcap) {
  constexpr unsigned long kHwcapVxrs = 1ul << 11;  // HWCAP_S390_VXRS
  return (hwcap & kHwcapVxrs) ? kVx : kFpr;
}
#endif

const register_clear& selected_register_clear() { return *selected(); }

void prepare_register_clear() { static_cast<void>(selected()); }

void clear_registers() { selected()->clear(); }

std::size_t register_save_stack() { return selected()->save_stack; }

}  // namespace sealsum
