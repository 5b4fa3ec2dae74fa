// The registers that the calling convention makes a callee keep, for the
// callee-saved register test: a call through tarnwick_call_planted
// (callee_saved.S) with known values planted in every one of them, and
// each one's place in the images it stores before and after the call.
#ifndef TARNWICK_TESTS_CALLEE_SAVED_H
#define TARNWICK_TESTS_CALLEE_SAVED_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testing_support {
namespace callee_saved {

// One image: every register at its offset (callee_saved.S agrees).
constexpr std::size_t kImage = 640;

// What tarnwick_call_planted reads and writes.  The offsets are fixed:
// the assembly names them as numbers.
struct alignas(16) call_frame {
  unsigned char planted[kImage] = {};  // loaded into the registers before the call
  unsigned char before[kImage] = {};   // stored right after loading: what they held
  unsigned char after[kImage] = {};    // stored right after the call returned
  void (*fn)() = nullptr;              // the function called
  std::uintptr_t args[5] = {};         // its arguments, each in its register or stack slot
  std::uintptr_t result = 0;           // what it returned
};
static_assert(offsetof(call_frame, fn) == 3 * kImage);
static_assert(offsetof(call_frame, args) == 3 * kImage + sizeof(void (*)()));
static_assert(offsetof(call_frame, result) == 3 * kImage + 6 * sizeof(void*));

extern "C" void tarnwick_call_planted(call_frame* f);

// A register, its place in the images, its size, and which of its bits
// the convention makes the callee keep (controls: the mode bits, not the
// status flags).  The stack pointer is stored, not planted.
enum class kind { general, floating, vector, control, stack_pointer };
struct reg {
  const char* name;
  std::size_t offset;
  std::size_t size;  // 2, 4, 8 or 16 bytes
  kind k;
  std::uint64_t mask = ~std::uint64_t{0};  // compared bits of a register up to 8 bytes
  std::uint64_t plant = 0;                 // the value planted in a control register
};

// The planted value of a general, floating-point or vector register: a
// word that no code computes by chance, different for every register.
inline std::uint64_t planted_word(std::size_t offset, std::size_t size) {
  const std::uint64_t w = 0x5eed0000a11ce000u ^ (std::uint64_t{offset} * 0x0101010101010101u);
  return size >= 8 ? w : (w & ((std::uint64_t{1} << (8 * size)) - 1)) | 1u;
}

// Reads the value of a register of at most 8 bytes from an image.
inline std::uint64_t value(const unsigned char* image, const reg& r) {
  if (r.size == 2) {
    std::uint16_t v;
    std::memcpy(&v, image + r.offset, 2);
    return v;
  }
  if (r.size == 4) {
    std::uint32_t v;
    std::memcpy(&v, image + r.offset, 4);
    return v;
  }
  std::uint64_t v;
  std::memcpy(&v, image + r.offset, 8);
  return v;
}

inline void set_value(unsigned char* image, const reg& r, std::uint64_t v) {
  if (r.size == 2) {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(image + r.offset, &w, 2);
  } else if (r.size == 4) {
    const auto w = static_cast<std::uint32_t>(v);
    std::memcpy(image + r.offset, &w, 4);
  } else {
    std::memcpy(image + r.offset, &v, 8);
  }
}

// convention(): the calling convention's name; registers(): the registers
// it makes a callee keep.
#if defined(__x86_64__)
inline const char* convention() { return "x86-64 System V"; }
inline std::vector<reg> registers() {
  // MXCSR: exception masks, rounding, flush to zero and denormals are
  // zero are the caller's, the flags (bits 0-5) are not; planted: all
  // masked, rounding toward zero, flush to zero.  The x87 control word:
  // masks, precision and rounding; planted: double precision, toward zero.
  return {{"rbx", 0, 8, kind::general},
          {"rbp", 8, 8, kind::general},
          {"r12", 16, 8, kind::general},
          {"r13", 24, 8, kind::general},
          {"r14", 32, 8, kind::general},
          {"r15", 40, 8, kind::general},
          {"rsp", 48, 8, kind::stack_pointer},
          {"MXCSR", 56, 4, kind::control, 0xffc0, 0xff80},
          {"x87 control word", 64, 2, kind::control, 0x0f3f, 0x0e7f}};
}
#elif defined(__i386__)
inline const char* convention() { return "i386 System V"; }
inline std::vector<reg> registers() {
  return {{"ebx", 0, 4, kind::general},
          {"esi", 8, 4, kind::general},
          {"edi", 16, 4, kind::general},
          {"ebp", 24, 4, kind::general},
          {"esp", 32, 4, kind::stack_pointer},
          {"MXCSR", 40, 4, kind::control, 0xffc0, 0xff80},
          {"x87 control word", 48, 2, kind::control, 0x0f3f, 0x0e7f}};
}
#elif defined(__aarch64__)
inline const char* convention() { return "AAPCS64"; }
inline std::vector<reg> registers() {
  static const char* const x[] = {"x19", "x20", "x21", "x22", "x23", "x24",
                                  "x25", "x26", "x27", "x28", "x29"};
  static const char* const d[] = {"d8 (low half of v8)",   "d9 (low half of v9)",
                                  "d10 (low half of v10)", "d11 (low half of v11)",
                                  "d12 (low half of v12)", "d13 (low half of v13)",
                                  "d14 (low half of v14)", "d15 (low half of v15)"};
  std::vector<reg> v;
  for (std::size_t i = 0; i < 11; ++i) v.push_back({x[i], 8 * i, 8, kind::general});
  v.push_back({"sp", 88, 8, kind::stack_pointer});
  for (std::size_t i = 0; i < 8; ++i) v.push_back({d[i], 96 + 8 * i, 8, kind::floating});
  // FPCR: AHP, DN, FZ, RMode, Stride, FZ16, Len and the trap enables;
  // planted: AHP, DN, FZ and rounding toward zero.
  v.push_back({"FPCR", 160, 8, kind::control, 0x07ff9f00, 0x07c00000});
  return v;
}
#elif defined(__arm__)
#if defined(__ARM_PCS_VFP)
inline const char* convention() { return "AAPCS, hardware floating point"; }
#else
inline const char* convention() { return "AAPCS, software floating point"; }
#endif
inline std::vector<reg> registers() {
  static const char* const r[] = {"r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11"};
  std::vector<reg> v;
  for (std::size_t i = 0; i < 8; ++i) v.push_back({r[i], 8 * i, 4, kind::general});
  v.push_back({"sp", 64, 4, kind::stack_pointer});
#if defined(__ARM_PCS_VFP)
  static const char* const d[] = {"d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15"};
  for (std::size_t i = 0; i < 8; ++i) v.push_back({d[i], 72 + 8 * i, 8, kind::floating});
  // FPSCR: the same control bits as FPCR on AArch64.
  v.push_back({"FPSCR", 136, 4, kind::control, 0x07ff9f00, 0x07c00000});
#endif
  return v;
}
#elif defined(__powerpc64__)
inline const char* convention() { return "64-bit ELF v2"; }
inline std::vector<reg> registers() {
  static const char* const r[] = {"r14", "r15", "r16", "r17", "r18", "r19", "r20", "r21", "r22",
                                  "r23", "r24", "r25", "r26", "r27", "r28", "r29", "r30", "r31"};
  static const char* const f[] = {"f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22",
                                  "f23", "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31"};
  static const char* const vr[] = {"v20", "v21", "v22", "v23", "v24", "v25",
                                   "v26", "v27", "v28", "v29", "v30", "v31"};
  std::vector<reg> v;
  for (std::size_t i = 0; i < 18; ++i) v.push_back({r[i], 8 * i, 8, kind::general});
  v.push_back({"r1", 144, 8, kind::stack_pointer});
  for (std::size_t i = 0; i < 18; ++i) v.push_back({f[i], 152 + 8 * i, 8, kind::floating});
  for (std::size_t i = 0; i < 12; ++i) v.push_back({vr[i], 304 + 16 * i, 16, kind::vector});
  // CR fields 2-4; VRSAVE (reserved: nobody may change it); the FPSCR's
  // enables, NI and rounding; the VSCR's non-Java bit.
  v.push_back({"CR2-CR4", 496, 8, kind::control, 0x00fff000, 0x00a5c000});
  v.push_back({"VRSAVE", 504, 8, kind::control, 0xffffffff, 0x5eed1e55});
  v.push_back({"FPSCR", 512, 8, kind::control, 0xff, 0x01});
  v.push_back({"VSCR", 528, 4, kind::control, 0x00010000, 0x00000000});
  return v;
}
#elif defined(__riscv)
inline const char* convention() { return "RISC-V LP64D"; }
inline std::vector<reg> registers() {
  static const char* const s[] = {"s0", "s1", "s2", "s3", "s4",  "s5",
                                  "s6", "s7", "s8", "s9", "s10", "s11"};
  static const char* const fs[] = {"fs0", "fs1", "fs2", "fs3", "fs4",  "fs5",
                                   "fs6", "fs7", "fs8", "fs9", "fs10", "fs11"};
  std::vector<reg> v;
  for (std::size_t i = 0; i < 12; ++i) v.push_back({s[i], 8 * i, 8, kind::general});
  v.push_back({"sp", 96, 8, kind::stack_pointer});
  for (std::size_t i = 0; i < 12; ++i) v.push_back({fs[i], 104 + 8 * i, 8, kind::floating});
  // The rounding mode of fcsr, part of the C floating-point environment;
  // planted: toward zero.
  v.push_back({"frm", 200, 8, kind::control, 0x7, 0x1});
  return v;
}
#elif defined(__s390x__)
inline const char* convention() { return "s390x ELF"; }
inline std::vector<reg> registers() {
  static const char* const r[] = {"r6", "r7", "r8", "r9", "r10", "r11", "r12", "r13"};
  static const char* const f[] = {"f8", "f9", "f10", "f11", "f12", "f13", "f14", "f15"};
  std::vector<reg> v;
  for (std::size_t i = 0; i < 8; ++i) v.push_back({r[i], 8 * i, 8, kind::general});
  v.push_back({"r15", 64, 8, kind::stack_pointer});
  for (std::size_t i = 0; i < 8; ++i) v.push_back({f[i], 72 + 8 * i, 8, kind::floating});
  // The FPC's exception masks and rounding modes; planted: toward zero.
  v.push_back({"FPC", 136, 4, kind::control, 0xf8000077, 0x00000001});
  return v;
}
#endif

// On s390x the fifth argument travels in r6, which the callee keeps: the
// test plants the argument's value there.
#if defined(__s390x__)
inline constexpr std::ptrdiff_t kFifthArgumentRegister = 0;  // r6's offset
#else
inline constexpr std::ptrdiff_t kFifthArgumentRegister = -1;
#endif

}  // namespace callee_saved
}  // namespace testing_support

#endif
