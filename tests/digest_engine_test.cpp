// Every block function against the portable one.  The engine is chosen
// through the module's test-only hook; the programs have no way to choose.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "support/digest_helpers.h"
#include "support/this_cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(SEALSUM_HAVE_ARM)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif
#if defined(SEALSUM_HAVE_PPC)
#include <asm/cputable.h>
#include <sys/auxv.h>
#endif

namespace {

using testing_support::engines_to_test;

class EngineChoice : public testing::Test {
 protected:
  void TearDown() override { sealsum::select_blocks_for_testing(nullptr); }
};

// The engine this CPU must get, from the tests' own reading of CPUID and
// XGETBV or of the kernel's capability word: on x86 the SHA extensions
// (with SSSE3 and SSE4.1), else AVX2 with BMI1 and BMI2 where the system
// saves the YMM registers, else the portable code; on 64-bit ARM and on
// armhf the SHA-256 instructions, else the portable code; on ppc64el the
// vector-crypto instructions (AT_HWCAP2) where the kernel saves the VMX
// and VSX registers (AT_HWCAP), else the portable code.
std::string engine_for_this_cpu() {
#if defined(__x86_64__) || defined(__i386__)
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
  return sha ? "x86_sha" : avx2 ? "x86_avx2" : "portable";
#elif defined(__aarch64__)
  return (::getauxval(AT_HWCAP) & HWCAP_SHA2) ? "arm_sha2" : "portable";
#elif defined(SEALSUM_HAVE_ARM)
  return (::getauxval(AT_HWCAP2) & HWCAP2_SHA2) ? "arm_sha2" : "portable";
#elif defined(SEALSUM_HAVE_PPC_VCRYPTO)
  constexpr unsigned long vmx_vsx = PPC_FEATURE_HAS_ALTIVEC | PPC_FEATURE_HAS_VSX;
  return (::getauxval(AT_HWCAP) & vmx_vsx) == vmx_vsx &&
                 (::getauxval(AT_HWCAP2) & PPC_FEATURE2_VEC_CRYPTO)
             ? "ppc_vcrypto"
             : "portable";
#else
  return "portable";
#endif
}

// The test's name ends in the engine this CPU must get, so that the
// suite's output (ctest's list of tests) says which engine runs here:
// ThisCpu/ChosenEngine.IsTheFastestItCanRun/x86_sha.
class ChosenEngine : public testing::TestWithParam<std::string> {
 protected:
  void TearDown() override { sealsum::select_blocks_for_testing(nullptr); }
};

TEST_P(ChosenEngine, IsTheFastestItCanRun) {
  sealsum::select_blocks_for_testing(nullptr);
  EXPECT_STREQ(sealsum::selected_engine().name, GetParam().c_str());
  EXPECT_EQ(sealsum::selected_blocks(), sealsum::selected_engine().blocks);
  std::printf("[ engine   ] %s chosen on this CPU\n", sealsum::selected_engine().name);
}

INSTANTIATE_TEST_SUITE_P(ThisCpu, ChosenEngine, testing::Values(engine_for_this_cpu()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// Forcing an engine and choosing again.
TEST_F(EngineChoice, ForcedEngineIsUsedUntilTheChoiceIsMadeAgain) {
  for (const auto& e : engines_to_test()) {
    SCOPED_TRACE(e.name);
    sealsum::select_blocks_for_testing(e.blocks);
    EXPECT_STREQ(sealsum::selected_engine().name, e.name);
    EXPECT_EQ(sealsum::selected_block_stack(), e.stack);
  }
  sealsum::select_blocks_for_testing(nullptr);
  EXPECT_STREQ(sealsum::selected_engine().name, engine_for_this_cpu().c_str());
}

// Benchmarks and tests name engines by these words: each finds its own row.
TEST(EngineTable, NamesAreDistinctWords) {
  for (const auto& e : sealsum::kEngines) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(sealsum::find_engine(e.name), &e);
    const std::string name = e.name;
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
  }
  EXPECT_EQ(sealsum::find_engine("no such engine"), nullptr);
}

#if defined(SEALSUM_HAVE_X86)
// The choice from the feature words alone, for CPUs and systems other than
// this one.  Bits: CPUID.1:ECX SSSE3 9, SSE4.1 19, OSXSAVE 27, AVX 28;
// CPUID.(7,0):EBX BMI1 3, AVX2 5, BMI2 8, SHA 29; XCR0 bits 1 and 2.
TEST(EngineOrder, X86FromFeatureWords) {
  constexpr std::uint32_t sse = (1u << 9) | (1u << 19);
  constexpr std::uint32_t avx = (1u << 27) | (1u << 28);
  constexpr std::uint32_t avx2_bmi = (1u << 3) | (1u << 5) | (1u << 8);
  constexpr std::uint32_t sha = 1u << 29;
  struct choice_case {
    const char* name;
    sealsum::x86_features features;
    const char* want;
  };
  const choice_case cases[] = {
      {"nothing", {0, 0, 0}, "portable"},
      {"every bit set", {~0u, ~0u, ~std::uint64_t{0}}, "x86_sha"},
      {"SHA extensions", {sse, sha, 0}, "x86_sha"},
      {"SHA extensions and AVX2", {sse | avx, sha | avx2_bmi, 6}, "x86_sha"},
      {"SHA extensions without SSE4.1", {1u << 9, sha, 0}, "portable"},
      {"SHA extensions without SSSE3", {1u << 19, sha, 0}, "portable"},
      {"SHA extensions without SSE4.1, with AVX2",
       {(1u << 9) | avx, sha | avx2_bmi, 6},
       "x86_avx2"},
      {"AVX2 and BMI2", {sse | avx, avx2_bmi, 6}, "x86_avx2"},
      {"AVX2 and BMI2, every other bit set too",
       {~(1u << 19), ~sha, ~std::uint64_t{0}},
       "x86_avx2"},
      {"AVX2, the system saves no YMM state", {sse | avx, avx2_bmi, 2}, "portable"},
      {"AVX2, the system saves only YMM state", {sse | avx, avx2_bmi, 4}, "portable"},
      {"AVX2 without OSXSAVE", {sse | (1u << 28), avx2_bmi, 6}, "portable"},
      {"AVX2 without AVX", {sse | (1u << 27), avx2_bmi, 6}, "portable"},
      {"AVX2 without BMI2", {sse | avx, (1u << 3) | (1u << 5), 6}, "portable"},
      {"AVX2 without BMI1", {sse | avx, (1u << 5) | (1u << 8), 6}, "portable"},
      {"BMI without AVX2", {sse | avx, (1u << 3) | (1u << 8), 6}, "portable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(sealsum::choose_x86(c.features).name, c.want);
  }
}
#endif

#if defined(SEALSUM_HAVE_ARM)
TEST(EngineOrder, ArmFromCapabilityWords) {
  struct choice_case {
    const char* name;
    sealsum::arm_features features;
    const char* want;
  };
#if defined(__aarch64__)
  const choice_case cases[] = {
      {"nothing", {0, 0}, "portable"},
      {"every bit set", {~0ul, ~0ul}, "arm_sha2"},
      {"SHA-256", {HWCAP_SHA2, 0}, "arm_sha2"},
      {"SHA-256, AES and Advanced SIMD", {HWCAP_SHA2 | HWCAP_AES | HWCAP_ASIMD, 0}, "arm_sha2"},
      {"AES, Advanced SIMD and SHA-1", {HWCAP_AES | HWCAP_ASIMD | HWCAP_SHA1, 0}, "portable"},
      {"every bit but SHA-256", {~static_cast<unsigned long>(HWCAP_SHA2), ~0ul}, "portable"},
  };
#else
  // 32-bit ARM: the crypto instructions are reported in the second word.
  const choice_case cases[] = {
      {"nothing", {0, 0}, "portable"},
      {"every bit set", {~0ul, ~0ul}, "arm_sha2"},
      {"SHA-256", {0, HWCAP2_SHA2}, "arm_sha2"},
      {"SHA-256, AES and NEON", {HWCAP_NEON | HWCAP_VFPv4, HWCAP2_SHA2 | HWCAP2_AES}, "arm_sha2"},
      {"NEON, AES, SHA-1 and PMULL",
       {HWCAP_NEON, HWCAP2_AES | HWCAP2_SHA1 | HWCAP2_PMULL},
       "portable"},
      {"every bit but SHA-256", {~0ul, ~static_cast<unsigned long>(HWCAP2_SHA2)}, "portable"},
      {"SHA-256's bit in the first word", {HWCAP2_SHA2, 0}, "portable"},
  };
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(sealsum::choose_arm(c.features).name, c.want);
  }
}
#endif

#if defined(SEALSUM_HAVE_PPC_VCRYPTO)
// The vector-crypto instructions in the second word, the registers they
// need in the first; the bits of <asm/cputable.h>.
TEST(EngineOrder, PpcFromCapabilityWords) {
  constexpr unsigned long vmx_vsx = PPC_FEATURE_HAS_ALTIVEC | PPC_FEATURE_HAS_VSX;
  // What the kernel reports on POWER8: ISA 2.07 and its facilities.
  constexpr unsigned long power8 = PPC_FEATURE2_ARCH_2_07 | PPC_FEATURE2_HTM | PPC_FEATURE2_DSCR |
                                   PPC_FEATURE2_EBB | PPC_FEATURE2_ISEL | PPC_FEATURE2_TAR;
  struct choice_case {
    const char* name;
    sealsum::ppc_features features;
    const char* want;
  };
  const choice_case cases[] = {
      {"nothing", {0, 0}, "portable"},
      {"every bit set", {~0ul, ~0ul}, "ppc_vcrypto"},
      {"vector crypto", {vmx_vsx, PPC_FEATURE2_VEC_CRYPTO}, "ppc_vcrypto"},
      {"POWER8",
       {vmx_vsx | PPC_FEATURE_ARCH_2_06, power8 | PPC_FEATURE2_VEC_CRYPTO},
       "ppc_vcrypto"},
      {"POWER9",
       {vmx_vsx | PPC_FEATURE_ARCH_2_06,
        power8 | PPC_FEATURE2_VEC_CRYPTO | PPC_FEATURE2_ARCH_3_00 | PPC_FEATURE2_DARN},
       "ppc_vcrypto"},
      {"POWER8 without vector crypto", {vmx_vsx | PPC_FEATURE_ARCH_2_06, power8}, "portable"},
      {"every bit but vector crypto",
       {~0ul, ~static_cast<unsigned long>(PPC_FEATURE2_VEC_CRYPTO)},
       "portable"},
      {"vector crypto's bit in the first word", {vmx_vsx | PPC_FEATURE2_VEC_CRYPTO, 0}, "portable"},
      {"vector crypto, the system saves no VMX registers",
       {PPC_FEATURE_HAS_VSX, PPC_FEATURE2_VEC_CRYPTO},
       "portable"},
      {"vector crypto, the system saves no VSX registers",
       {PPC_FEATURE_HAS_ALTIVEC, PPC_FEATURE2_VEC_CRYPTO},
       "portable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(sealsum::choose_ppc(c.features).name, c.want);
  }
}
#endif

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Feeds msg in pieces whose lengths come from rng, with a zero-length call
// now and then.
std::string split_randomly(const std::string& msg, const std::string* key, std::mt19937& rng,
                           std::size_t max_piece) {
  sealsum_context_t hd = _tarn_sealsum_new(key ? key->data() : nullptr, key ? key->size() : 0);
  std::size_t at = 0;
  while (at < msg.size()) {
    const std::size_t piece =
        std::min(msg.size() - at, static_cast<std::size_t>(rng() % (max_piece + 1)));
    _tarn_sealsum_update(hd, msg.data() + at, piece);
    at += piece;
  }
  const unsigned char* r = _tarn_sealsum_finalize(hd, nullptr);
  std::string out(reinterpret_cast<const char*>(r), 32);
  _tarn_sealsum_release(hd);
  return out;
}

TEST_F(EngineChoice, EveryEngineAgreesWithThePortableOne) {
  std::mt19937 rng(4);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t n : {4095u, 4096u, 4097u, 65536u + 3u}) lengths.push_back(n);
  const std::string key = random_bytes(rng, 20);
  const auto engines = engines_to_test();

  for (std::size_t len : lengths) {
    const std::string msg = random_bytes(rng, len);
    sealsum::select_blocks_for_testing(sealsum::blocks_portable);
    const std::string plain = testing_support::sha256(msg);
    const std::string keyed = testing_support::hmac_sha256(key, msg);
    for (const auto& e : engines) {
      SCOPED_TRACE(std::string(e.name) + ", length " + std::to_string(len));
      sealsum::select_blocks_for_testing(e.blocks);
      ASSERT_EQ(testing_support::sha256(msg), plain);
      ASSERT_EQ(testing_support::hmac_sha256(key, msg), keyed);
      for (std::size_t max_piece : {1u, 3u, 64u, 65u, 200u, 5000u})
        ASSERT_EQ(split_randomly(msg, &key, rng, max_piece), keyed) << "pieces up to " << max_piece;
    }
  }
}

// The block functions themselves, on runs of blocks at every alignment.
TEST(BlockFunctions, AgreeOnUnalignedRunsOfBlocks) {
  std::mt19937 rng(5);
  const std::string data = random_bytes(rng, 64 * 40 + 8);
  for (const auto& e : engines_to_test()) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (std::size_t n : {1u, 2u, 7u, 40u}) {
        std::uint32_t want[8], got[8];
        for (int i = 0; i < 8; ++i) want[i] = got[i] = static_cast<std::uint32_t>(rng());
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + offset;
        sealsum::blocks_portable(want, p, n);
        e.blocks(got, p, n);
        for (int i = 0; i < 8; ++i)
          ASSERT_EQ(got[i], want[i]) << e.name << " offset " << offset << " n " << n;
      }
    }
  }
}

}  // namespace
