// The SHA-256 block function for the x86 SHA extensions.
//
// This file alone is compiled for the SHA, SSSE3 and SSE4.1 instructions
// (through target attributes), so the rest of the program runs on any CPU
// of the architecture; dispatch.cpp calls it only after CPUID has shown
// that the instructions are there.
//
// The state is kept as the two halves ABEF and CDGH that sha256rnds2
// works on.  Each group of four rounds takes four schedule words; the
// words of later groups are computed with sha256msg1/sha256msg2 in a
// rolling set of four registers.

#include "engine.h"

#if defined(SEALSUM_HAVE_X86)

#include <immintrin.h>

namespace sealsum {

#define SEALSUM_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

SEALSUM_TARGET inline __m128i load_words(const unsigned char* p, __m128i byte_swap) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byte_swap);
}

SEALSUM_TARGET inline __m128i round_constants(std::size_t group) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&sha256_K[4 * group]));
}

}  // namespace

// Four rounds of group g, with x the words of this group, prev those of
// the group before, next the partly computed words of the group after.
// NOLINTBEGIN(bugprone-macro-parentheses): arguments are variables the macros assign to
#define SEALSUM_ROUNDS(g, x, prev, next)                             \
  do {                                                               \
    __m128i msg = _mm_add_epi32(x, round_constants(g));              \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);                   \
    if ((g) >= 3 && (g) <= 14) {                                     \
      next = _mm_add_epi32(next, _mm_alignr_epi8(x, prev, 4));       \
      next = _mm_sha256msg2_epu32(next, x);                          \
    }                                                                \
    msg = _mm_shuffle_epi32(msg, 0x0e);                              \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);                   \
    if ((g) >= 1 && (g) <= 12) prev = _mm_sha256msg1_epu32(prev, x); \
  } while (0)
// NOLINTEND(bugprone-macro-parentheses)

SEALSUM_TARGET void blocks_x86_sha(std::uint32_t state[8], const unsigned char* data,
                                   std::size_t n) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // From ABCD, EFGH to ABEF, CDGH.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  dcba = _mm_shuffle_epi32(dcba, 0xb1);
  hgfe = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xf0);

  for (; n > 0; --n, data += 64) {
    const __m128i abef_saved = abef;
    const __m128i cdgh_saved = cdgh;
    __m128i m0 = load_words(data, byte_swap);
    __m128i m1 = load_words(data + 16, byte_swap);
    __m128i m2 = load_words(data + 32, byte_swap);
    __m128i m3 = load_words(data + 48, byte_swap);

    SEALSUM_ROUNDS(0, m0, m3, m1);
    SEALSUM_ROUNDS(1, m1, m0, m2);
    SEALSUM_ROUNDS(2, m2, m1, m3);
    SEALSUM_ROUNDS(3, m3, m2, m0);
    SEALSUM_ROUNDS(4, m0, m3, m1);
    SEALSUM_ROUNDS(5, m1, m0, m2);
    SEALSUM_ROUNDS(6, m2, m1, m3);
    SEALSUM_ROUNDS(7, m3, m2, m0);
    SEALSUM_ROUNDS(8, m0, m3, m1);
    SEALSUM_ROUNDS(9, m1, m0, m2);
    SEALSUM_ROUNDS(10, m2, m1, m3);
    SEALSUM_ROUNDS(11, m3, m2, m0);
    SEALSUM_ROUNDS(12, m0, m3, m1);
    SEALSUM_ROUNDS(13, m1, m0, m2);
    SEALSUM_ROUNDS(14, m2, m1, m3);
    SEALSUM_ROUNDS(15, m3, m2, m0);

    abef = _mm_add_epi32(abef, abef_saved);
    cdgh = _mm_add_epi32(cdgh, cdgh_saved);
  }

  // Back from ABEF, CDGH to ABCD, EFGH.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

#undef SEALSUM_ROUNDS
#undef SEALSUM_TARGET

}  // namespace sealsum

#endif
