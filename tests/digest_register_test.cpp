// What the digest module leaves in the vector registers.  A call that
// hashed key material must not return with any word derived from the key
// in a vector register: the next code that saves them (the dynamic
// linker's lazy-binding entry, a signal frame) would put it on the stack.
//
// The method: the residue probe makes one keyed call as the first call of a
// fresh process, for every engine this CPU runs, linked against the static
// and against a shared build of the module, and stores every vector
// register right after the call returns (support/vector_registers.h); the
// image is searched for the key in every form the stack test knows.  A
// planted pattern shows first that the store sees every register.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine.h"
#include "support/cpu_words.h"
#include "support/key_words.h"
#include "support/process.h"
#include "support/residue_probe.h"
#include "support/vector_registers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if (defined(__s390x__) || (defined(__arm__) && defined(__ARM_PCS_VFP))) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

namespace regs = testing_support::vector_registers;

std::size_t image_size(std::size_t w) {
  return w * static_cast<std::size_t>(regs::register_count(w));
}
std::size_t image_size() { return image_size(regs::register_width()); }

// How an image stored at width w differs from the planted one: empty
// where it does not.
std::string image_difference(const std::string& got, std::size_t w) {
  const std::string want = testing_support::patterned(image_size(w), 99);
  if (got.size() != want.size())
    return std::to_string(got.size()) + " bytes stored, " + std::to_string(want.size()) +
           " planted";
  std::size_t differ = 0, zero = 0, first = want.size();
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (got[i] == want[i]) continue;
    ++differ;
    zero += got[i] == '\0';
    first = std::min(first, i);
  }
  if (differ == 0) return {};
  return std::to_string(differ) + " of " + std::to_string(want.size()) + " bytes differ (" +
         std::to_string(zero) + " of them zero), the first in register " +
         std::to_string(first / w) + " at byte " + std::to_string(first % w);
}

// At the width this CPU has, as the residue test stores them, and at each
// narrower one its store routine has.
TEST(VectorRegisters, StoreSeesEveryRegisterAtItsPlace) {
  const std::size_t widest = regs::register_width();
  if (widest == 0)
    GTEST_SKIP() << "no routine that stores the vector registers of this architecture";
  for (const auto& link : testing_support::kProbeLinks) {
    for (std::size_t w : regs::kWidths) {
      if (w > widest) continue;
      SCOPED_TRACE(std::string(link.name) + ", registers of " + std::to_string(w) + " bytes");
      // The probe's own width where it is this CPU's, as the residue test
      // runs it.
      std::vector<std::string> args = {"planted"};
      if (w != widest) args.push_back(std::to_string(w));
      const auto r = testing_support::run_probe(link, args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(image_difference(r.out, w), "");
    }
  }
}

TEST(VectorRegisters, NoKeyWordsAfterTheFirstKeyedCallOfAProcess) {
  if (regs::register_width() == 0)
    GTEST_SKIP() << "no routine that stores the vector registers of this architecture";
  testing_support::expect_no_residue_after_first_calls("registers", image_size());
}

// ---- the choice of clearing routine ----------------------------------------
// From feature words, for CPUs and systems other than this one: most of
// the routines run on no machine the suite runs on (AVX-512 on x86-64,
// VFP without 32 D registers on armhf, s390x without vectors), so their
// choice is checked here and their instructions by
// tests/clear_routines_disasm.py.

#if defined(__x86_64__) || defined(__i386__)
namespace x86 {
constexpr std::uint32_t kSse = 1u << 25;       // CPUID.1:EDX
constexpr std::uint32_t kOsxsave = 1u << 27;   // CPUID.1:ECX
constexpr std::uint32_t kAvx = 1u << 28;       // CPUID.1:ECX
constexpr std::uint32_t kAvx512f = 1u << 16;   // CPUID.(7,0):EBX
constexpr std::uint32_t kAvx512vl = 1u << 31;  // CPUID.(7,0):EBX
constexpr std::uint64_t kXmm = 0x2, kYmm = 0x4, kOpmask = 0x20, kZmmHigh = 0x40, kZmm16 = 0x80;
constexpr std::uint64_t kAvxState = 0x1 | kXmm | kYmm;
constexpr std::uint64_t kAvx512State = kAvxState | kOpmask | kZmmHigh | kZmm16;
#if defined(__x86_64__)
constexpr const char* kAvx512fRoutine = "avx512f";
constexpr const char* kAvx512vlRoutine = "avx512vl";
#else
// 32-bit mode has eight vector registers, which VZEROALL covers whole.
constexpr const char* kAvx512fRoutine = "avx";
constexpr const char* kAvx512vlRoutine = "avx";
#endif
}  // namespace x86

struct x86_case {
  const char* what;
  sealsum::x86_register_features f;
  const char* routine;
};
// clang-format off
const x86_case kX86Cases[] = {
    {"no feature at all", {}, "nothing"},
    {"SSE only", {.leaf1_edx = x86::kSse}, "sse"},
    {"AVX without OSXSAVE", {.leaf1_ecx = x86::kAvx, .leaf1_edx = x86::kSse}, "sse"},
    {"AVX, XCR0 without the YMM state",
     {.leaf1_ecx = x86::kAvx | x86::kOsxsave, .leaf1_edx = x86::kSse, .xcr0 = 0x1 | x86::kXmm}, "sse"},
    {"AVX with the YMM state",
     {.leaf1_ecx = x86::kAvx | x86::kOsxsave, .leaf1_edx = x86::kSse, .xcr0 = x86::kAvxState}, "avx"},
    {"XCR0 says YMM, CPUID has no AVX",
     {.leaf1_ecx = x86::kOsxsave, .leaf1_edx = x86::kSse, .xcr0 = x86::kAvxState}, "sse"},
    {"AVX-512F without VL",
     {.leaf1_ecx = x86::kAvx | x86::kOsxsave, .leaf1_edx = x86::kSse, .leaf7_ebx = x86::kAvx512f,
      .xcr0 = x86::kAvx512State}, x86::kAvx512fRoutine},
    {"AVX-512F with VL",
     {.leaf1_ecx = x86::kAvx | x86::kOsxsave, .leaf1_edx = x86::kSse,
      .leaf7_ebx = x86::kAvx512f | x86::kAvx512vl, .xcr0 = x86::kAvx512State}, x86::kAvx512vlRoutine},
    {"AVX-512 whose ZMM state the system does not enable",
     {.leaf1_ecx = x86::kAvx | x86::kOsxsave, .leaf1_edx = x86::kSse,
      .leaf7_ebx = x86::kAvx512f | x86::kAvx512vl, .xcr0 = x86::kAvxState}, "avx"},
    {"AVX-512, XCR0 with the opmask state only",
     {.leaf1_ecx = x86::kAvx | x86::kOsxsave, .leaf1_edx = x86::kSse,
      .leaf7_ebx = x86::kAvx512f | x86::kAvx512vl, .xcr0 = x86::kAvxState | x86::kOpmask}, "avx"},
    {"AVX-512, XCR0 without the ZMM 16-31 state",
     {.leaf1_ecx = x86::kAvx | x86::kOsxsave, .leaf1_edx = x86::kSse,
      .leaf7_ebx = x86::kAvx512f | x86::kAvx512vl,
      .xcr0 = x86::kAvxState | x86::kOpmask | x86::kZmmHigh}, "avx"},
    {"AVX-512 without OSXSAVE",
     {.leaf1_ecx = x86::kAvx, .leaf1_edx = x86::kSse, .leaf7_ebx = x86::kAvx512f | x86::kAvx512vl,
      .xcr0 = x86::kAvx512State}, "sse"},
    {"AVX-512 bits and the state, CPUID without AVX",
     {.leaf1_ecx = x86::kOsxsave, .leaf1_edx = x86::kSse, .leaf7_ebx = x86::kAvx512f | x86::kAvx512vl,
      .xcr0 = x86::kAvx512State}, "sse"},
};
// clang-format on

TEST(RegisterClearChoice, X86FromTheFeatureWords) {
  for (const auto& c : kX86Cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(sealsum::choose_register_clear_x86(c.f).name, c.routine);
  }
}

TEST(RegisterClearChoice, ThisCpuGetsTheRoutineForItsWords) {
  EXPECT_EQ(&sealsum::selected_register_clear(),
            &sealsum::choose_register_clear_x86(testing_support::this_cpu_register_features()));
  EXPECT_EQ(sealsum::register_save_stack(), sealsum::selected_register_clear().save_stack);
}

#elif defined(__arm__) && defined(__ARM_PCS_VFP) && defined(__linux__)
constexpr unsigned long kNeon = 1ul << 12;    // HWCAP_NEON
constexpr unsigned long kVfpd32 = 1ul << 19;  // HWCAP_VFPD32

TEST(RegisterClearChoice, Arm32FromTheCapabilityWord) {
  struct {
    const char* what;
    unsigned long hwcap;
    const char* routine;
  } const cases[] = {
      {"NEON with 32 D registers", kNeon | kVfpd32, "neon32"},
      {"NEON alone", kNeon, "vfp"},
      {"32 D registers without NEON", kVfpd32, "vfp"},
      {"VFP with 16 D registers", 0, "vfp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(sealsum::choose_register_clear_arm32(c.hwcap).name, c.routine);
  }
}

TEST(RegisterClearChoice, ThisCpuGetsTheRoutineForItsWords) {
  EXPECT_EQ(&sealsum::selected_register_clear(),
            &sealsum::choose_register_clear_arm32(::getauxval(AT_HWCAP)));
}

#elif defined(__s390x__)
TEST(RegisterClearChoice, S390xFromTheCapabilityWord) {
  constexpr unsigned long kVxrs = 1ul << 11;  // HWCAP_S390_VXRS
  EXPECT_STREQ(sealsum::choose_register_clear_s390x(kVxrs).name, "vx");
  EXPECT_STREQ(sealsum::choose_register_clear_s390x(~kVxrs).name, "fpr");
  EXPECT_STREQ(sealsum::choose_register_clear_s390x(0).name, "fpr");
}

TEST(RegisterClearChoice, ThisCpuGetsTheRoutineForItsWords) {
  EXPECT_EQ(&sealsum::selected_register_clear(),
            &sealsum::choose_register_clear_s390x(::getauxval(AT_HWCAP)));
}
#endif

}  // namespace
