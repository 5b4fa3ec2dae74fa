// The SHA-256 block function for x86 CPUs with AVX2 and BMI2 but without
// the SHA extensions.
//
// This file alone is compiled for AVX2, BMI1 and BMI2 (through target
// attributes), so the rest of the program runs on any CPU of the
// architecture; dispatch.cpp calls it only after CPUID and XGETBV have
// shown that the CPU has the instructions and the operating system saves
// the YMM registers.
//
// Blocks are taken in pairs.  The message schedule of both is computed at
// once in 256-bit registers, the first block in the low 128-bit lane and
// the second in the high one, four words per step; each step's words plus
// their round constants go to a small array on the stack.  The rounds run
// in scalar registers (rorx for the rotations, andn in Ch): the first
// block's rounds are interleaved with the schedule steps, so that vector
// and scalar units work side by side, and the second block's rounds then
// read their words from the array with no schedule work left to do.  An
// odd last block is scheduled in both lanes and hashed once.

#include "engine.h"
#include "sha256_rounds.h"

#if defined(SEALSUM_HAVE_X86)

#include <immintrin.h>

namespace sealsum {

#define SEALSUM_TARGET __attribute__((target("avx2,bmi,bmi2")))

namespace {

using rounds::Sigma0;
using rounds::Sigma1;

// σ0 and σ1 of FIPS 180-4 on eight words at once.
SEALSUM_TARGET inline __m256i sigma0(__m256i x) {
  const __m256i right = _mm256_xor_si256(
      _mm256_xor_si256(_mm256_srli_epi32(x, 7), _mm256_srli_epi32(x, 18)), _mm256_srli_epi32(x, 3));
  return _mm256_xor_si256(right,
                          _mm256_xor_si256(_mm256_slli_epi32(x, 25), _mm256_slli_epi32(x, 14)));
}
// σ1 of FIPS 180-4 on two words of each lane, given as (x, x, y, y): each
// word fills a 64-bit element, so that a 64-bit shift rotates it in the
// element's low half.  The results are left in words 0 and 2.
SEALSUM_TARGET inline __m256i sigma1_pairs(__m256i xxyy) {
  const __m256i rot = _mm256_xor_si256(_mm256_srli_epi64(xxyy, 17), _mm256_srli_epi64(xxyy, 19));
  return _mm256_xor_si256(rot, _mm256_srli_epi32(xxyy, 10));
}

// Words 4i to 4i+3 of both blocks, as big-endian words.
SEALSUM_TARGET inline __m256i load_words(const unsigned char* first, const unsigned char* second,
                                         std::size_t i, __m256i byte_swap) {
  const __m256i both = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * i))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * i)), 1);
  return _mm256_shuffle_epi8(both, byte_swap);
}

// Stores the words of x plus round constants 4g to 4g+3 (the same in both
// lanes) as entry g of the array: eight words, the first block's four
// then the second block's.
SEALSUM_TARGET inline void store_wk(std::uint32_t* wk, std::size_t g, __m256i x) {
  const __m256i k = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(&sha256_K[4 * g])));
  _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 8 * g), _mm256_add_epi32(x, k));
  // The rounds take the words back from memory, as operands of their
  // additions: without this the compiler would move each word from the
  // vector register to a scalar one, which costs more.
  __asm__ volatile("" : : : "memory");
}

// One schedule step: x0..x3 hold W[t-16..t-1] in each lane; x0 becomes
// W[t..t+3].  σ1 of the last two of these needs the first two, so they
// are completed in two halves.
SEALSUM_TARGET inline void schedule(__m256i& x0, __m256i x1, __m256i x2, __m256i x3) {
  // Words 0 and 2 to places 0 and 1, or to 2 and 3; the rest zero.
  const __m256i to_low = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1,
                                          0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i to_high =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1,
                       -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11);
  __m256i w = _mm256_add_epi32(x0, sigma0(_mm256_alignr_epi8(x1, x0, 4)));  // + σ0(W[t-15..t-12])
  w = _mm256_add_epi32(w, _mm256_alignr_epi8(x3, x2, 4));                   // + W[t-7..t-4]
  // W[t] and W[t+1]: σ1 of W[t-2] and W[t-1], the top two words of x3.
  w = _mm256_add_epi32(w,
                       _mm256_shuffle_epi8(sigma1_pairs(_mm256_shuffle_epi32(x3, 0xfa)), to_low));
  // W[t+2] and W[t+3]: σ1 of W[t] and W[t+1], just made.
  x0 = _mm256_add_epi32(w,
                        _mm256_shuffle_epi8(sigma1_pairs(_mm256_shuffle_epi32(w, 0x50)), to_high));
}

}  // namespace

// One round with W[t] + K[t] in wk; the working variables rotate by
// renaming.  Ch is (e AND f) XOR (NOT e AND g), which gives andn.  Maj is
// ((a XOR b) AND (b XOR c)) XOR b: a XOR b is the next round's b XOR c, so
// it is carried over in ab, and bc holds this round's.
// NOLINTBEGIN(bugprone-macro-parentheses): arguments are variables the macros assign to
#define SEALSUM_ROUND(a, b, c, d, e, f, g, h, wk, ab, bc) \
  do {                                                    \
    h += (wk) + Sigma1(e) + ((e & f) ^ (~e & g));         \
    d += h;                                               \
    ab = a ^ b;                                           \
    h += Sigma0(a) + ((ab & bc) ^ b);                     \
  } while (0)

// Four rounds from four consecutive words at p.
#define SEALSUM_ROUNDS4(a, b, c, d, e, f, g, h, p)           \
  do {                                                       \
    SEALSUM_ROUND(a, b, c, d, e, f, g, h, (p)[0], ab_, bc_); \
    SEALSUM_ROUND(h, a, b, c, d, e, f, g, (p)[1], bc_, ab_); \
    SEALSUM_ROUND(g, h, a, b, c, d, e, f, (p)[2], ab_, bc_); \
    SEALSUM_ROUND(f, g, h, a, b, c, d, e, (p)[3], bc_, ab_); \
  } while (0)

// Eight rounds, groups g and g+1, of the block whose words start at p
// (wk for the first block, wk + 4 for the second).
#define SEALSUM_ROUNDS8(g, p)                                                 \
  do {                                                                        \
    SEALSUM_ROUNDS4(a, b, c, d, e, f, g_, h, (p) + std::size_t{8} * (g));     \
    SEALSUM_ROUNDS4(e, f, g_, h, a, b, c, d, (p) + std::size_t{8} * (g) + 8); \
  } while (0)

// Adds the working variables into the chaining value, and leaves them
// equal to it, as the next block starts from it.
#define SEALSUM_ADD_TO_STATE()                           \
  do {                                                   \
    state[0] = a += state[0], state[1] = b += state[1];  \
    state[2] = c += state[2], state[3] = d += state[3];  \
    state[4] = e += state[4], state[5] = f += state[5];  \
    state[6] = g_ += state[6], state[7] = h += state[7]; \
  } while (0)
// NOLINTEND(bugprone-macro-parentheses)

SEALSUM_TARGET void blocks_x86_avx2(std::uint32_t state[8], const unsigned char* data,
                                    std::size_t n) {
  const __m256i byte_swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                             3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  alignas(32) std::uint32_t wk[16 * 8];

  while (n > 0) {
    const bool pair = n >= 2;
    const unsigned char* second = pair ? data + 64 : data;
    __m256i x0 = load_words(data, second, 0, byte_swap);
    __m256i x1 = load_words(data, second, 1, byte_swap);
    __m256i x2 = load_words(data, second, 2, byte_swap);
    __m256i x3 = load_words(data, second, 3, byte_swap);
    store_wk(wk, 0, x0);
    store_wk(wk, 1, x1);
    store_wk(wk, 2, x2);
    store_wk(wk, 3, x3);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g_ = state[6], h = state[7];
    std::uint32_t ab_, bc_ = b ^ c;

    // The first block's rounds; while group g is hashed, the words of
    // group g + 4 are scheduled.
    schedule(x0, x1, x2, x3);
    store_wk(wk, 4, x0);
    SEALSUM_ROUNDS4(a, b, c, d, e, f, g_, h, wk + 0);
    schedule(x1, x2, x3, x0);
    store_wk(wk, 5, x1);
    SEALSUM_ROUNDS4(e, f, g_, h, a, b, c, d, wk + 8);
    schedule(x2, x3, x0, x1);
    store_wk(wk, 6, x2);
    SEALSUM_ROUNDS4(a, b, c, d, e, f, g_, h, wk + 16);
    schedule(x3, x0, x1, x2);
    store_wk(wk, 7, x3);
    SEALSUM_ROUNDS4(e, f, g_, h, a, b, c, d, wk + 24);
    schedule(x0, x1, x2, x3);
    store_wk(wk, 8, x0);
    SEALSUM_ROUNDS4(a, b, c, d, e, f, g_, h, wk + 32);
    schedule(x1, x2, x3, x0);
    store_wk(wk, 9, x1);
    SEALSUM_ROUNDS4(e, f, g_, h, a, b, c, d, wk + 40);
    schedule(x2, x3, x0, x1);
    store_wk(wk, 10, x2);
    SEALSUM_ROUNDS4(a, b, c, d, e, f, g_, h, wk + 48);
    schedule(x3, x0, x1, x2);
    store_wk(wk, 11, x3);
    SEALSUM_ROUNDS4(e, f, g_, h, a, b, c, d, wk + 56);
    schedule(x0, x1, x2, x3);
    store_wk(wk, 12, x0);
    SEALSUM_ROUNDS4(a, b, c, d, e, f, g_, h, wk + 64);
    schedule(x1, x2, x3, x0);
    store_wk(wk, 13, x1);
    SEALSUM_ROUNDS4(e, f, g_, h, a, b, c, d, wk + 72);
    schedule(x2, x3, x0, x1);
    store_wk(wk, 14, x2);
    SEALSUM_ROUNDS4(a, b, c, d, e, f, g_, h, wk + 80);
    schedule(x3, x0, x1, x2);
    store_wk(wk, 15, x3);
    SEALSUM_ROUNDS4(e, f, g_, h, a, b, c, d, wk + 88);
    SEALSUM_ROUNDS8(12, wk);
    SEALSUM_ROUNDS8(14, wk);

    SEALSUM_ADD_TO_STATE();
    if (!pair) break;

    // The second block, from the words already scheduled.
    bc_ = b ^ c;
    for (std::size_t g = 0; g < 16; g += 2) SEALSUM_ROUNDS8(g, wk + 4);
    SEALSUM_ADD_TO_STATE();
    data += 128;
    n -= 2;
  }
}

#undef SEALSUM_ADD_TO_STATE
#undef SEALSUM_ROUNDS8
#undef SEALSUM_ROUNDS4
#undef SEALSUM_ROUND
#undef SEALSUM_TARGET

}  // namespace sealsum

#endif
