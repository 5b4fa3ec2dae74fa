// The SHA-256 block function for the ARMv8 SHA-256 instructions.
//
// Only the block function is compiled for the crypto extension (through a
// target attribute), so the rest of the program runs on any ARMv8 CPU, and
// on 32-bit ARM on any ARMv7 one; dispatch.cpp calls it only where the
// kernel reports HWCAP_SHA2 (HWCAP2_SHA2 on 32-bit ARM).
//
// The state is kept as ABCD and EFGH, as sha256h and sha256h2 take it.
// Each group of four rounds takes four schedule words; the words of later
// groups are computed with sha256su0/sha256su1 in a rolling set of four
// registers.

#include "engine.h"

#if defined(SEALSUM_HAVE_ARM_SHA2)

#include <arm_neon.h>

namespace sealsum {

// Four rounds of group g; x holds its words, and while g < 12 it is
// replaced by the words of group g + 4, from the three registers that
// follow it.
// NOLINTBEGIN(bugprone-macro-parentheses): arguments are variables the macros assign to
#define SEALSUM_ROUNDS(g, x, x1, x2, x3)                                            \
  do {                                                                              \
    const uint32x4_t wk = vaddq_u32(x, vld1q_u32(&sha256_K[std::size_t{4} * (g)])); \
    if ((g) < 12) x = vsha256su1q_u32(vsha256su0q_u32(x, x1), x2, x3);              \
    const uint32x4_t abcd_before = abcd;                                            \
    abcd = vsha256hq_u32(abcd, efgh, wk);                                           \
    efgh = vsha256h2q_u32(efgh, abcd_before, wk);                                   \
  } while (0)
// NOLINTEND(bugprone-macro-parentheses)

#if defined(__aarch64__)
#define SEALSUM_ARM_SHA2_TARGET __attribute__((target("+crypto")))
#else
#define SEALSUM_ARM_SHA2_TARGET \
  __attribute__((target("arch=armv8-a+crypto,fpu=crypto-neon-fp-armv8")))
#endif

SEALSUM_ARM_SHA2_TARGET void blocks_arm_sha2(std::uint32_t state[8], const unsigned char* data,
                                             std::size_t n) {
  uint32x4_t abcd = vld1q_u32(&state[0]);
  uint32x4_t efgh = vld1q_u32(&state[4]);

  for (; n > 0; --n, data += 64) {
    const uint32x4_t abcd_saved = abcd;
    const uint32x4_t efgh_saved = efgh;
    // Big-endian words, whatever the byte order of the loads.
    uint32x4_t m0 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(data)));
    uint32x4_t m1 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(data + 16)));
    uint32x4_t m2 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(data + 32)));
    uint32x4_t m3 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(data + 48)));

    SEALSUM_ROUNDS(0, m0, m1, m2, m3);
    SEALSUM_ROUNDS(1, m1, m2, m3, m0);
    SEALSUM_ROUNDS(2, m2, m3, m0, m1);
    SEALSUM_ROUNDS(3, m3, m0, m1, m2);
    SEALSUM_ROUNDS(4, m0, m1, m2, m3);
    SEALSUM_ROUNDS(5, m1, m2, m3, m0);
    SEALSUM_ROUNDS(6, m2, m3, m0, m1);
    SEALSUM_ROUNDS(7, m3, m0, m1, m2);
    SEALSUM_ROUNDS(8, m0, m1, m2, m3);
    SEALSUM_ROUNDS(9, m1, m2, m3, m0);
    SEALSUM_ROUNDS(10, m2, m3, m0, m1);
    SEALSUM_ROUNDS(11, m3, m0, m1, m2);
    SEALSUM_ROUNDS(12, m0, m1, m2, m3);
    SEALSUM_ROUNDS(13, m1, m2, m3, m0);
    SEALSUM_ROUNDS(14, m2, m3, m0, m1);
    SEALSUM_ROUNDS(15, m3, m0, m1, m2);

    abcd = vaddq_u32(abcd, abcd_saved);
    efgh = vaddq_u32(efgh, efgh_saved);
  }

  vst1q_u32(&state[0], abcd);
  vst1q_u32(&state[4], efgh);
}

#undef SEALSUM_ROUNDS

}  // namespace sealsum

#endif
