// The SHA-256 block function for the vector-crypto instructions of POWER8
// and later (Power ISA 2.07).
//
// vshasigmaw computes Σ0, Σ1, σ0 or σ1 of FIPS 180-4 on the four words of
// a vector register at once; there is no instruction for a whole round.
// The rounds are serial, so each working variable a..h lives in a vector
// register of its own, the same value in all four elements: Σ0 and Σ1 are
// vshasigmaw, Ch and Maj bitwise selects (Ch(e, f, g) takes f where e has
// a one and g elsewhere; Maj(a, b, c) takes c where a and b differ and b
// elsewhere), the rest additions, each one instruction.  The message
// schedule uses all four elements: four words per step, σ0 and σ1 by
// vshasigmaw, in a rolling set of four registers; each word plus its
// round constant is spread to every element as its round takes it.
//
// Everything lives in VSX registers: the VMX ones (vs32-vs63) and, as
// the compilers allocate them, a few of vs0-vs13.  The clearing routine
// for POWER (clear_registers.cpp) zeroes those that a callee may change;
// the frame saves and restores the caller's v20-v31.
//
// With GCC only the functions of this file are compiled for POWER8
// (through a target attribute), so the rest of the program keeps the
// build's baseline; Clang declares the instructions only for a file built
// for POWER8 or later, which engine.h asks of it.  dispatch.cpp calls the
// function only where the kernel reports PPC_FEATURE2_VEC_CRYPTO, and
// AltiVec and VSX.

#include "engine.h"

#if defined(SEALSUM_HAVE_PPC_VCRYPTO)

#include <altivec.h>

namespace sealsum {

#if defined(__clang__)
#define SEALSUM_TARGET
#else
#define SEALSUM_TARGET __attribute__((target("cpu=power8")))
#endif

namespace {

using words = __vector unsigned int;
using bytes = __vector unsigned char;

// The round constants in 16-byte groups, so that each group of four is
// one aligned load.
struct alignas(16) round_constants {
  std::uint32_t k[64];
};
constexpr round_constants aligned_constants() {
  round_constants r{};
  for (std::size_t i = 0; i < 64; ++i) r.k[i] = sha256_K[i];
  return r;
}
constexpr round_constants kConstants = aligned_constants();

// vshasigmaw: the second argument picks the functions of the rounds (1)
// or of the schedule (0), each bit of the third per word the second of
// the pair (Σ1, σ1) or the first (Σ0, σ0).
SEALSUM_TARGET inline words Sigma0(words x) { return __builtin_crypto_vshasigmaw(x, 1, 0); }
SEALSUM_TARGET inline words Sigma1(words x) { return __builtin_crypto_vshasigmaw(x, 1, 0xf); }
SEALSUM_TARGET inline words sigma0(words x) { return __builtin_crypto_vshasigmaw(x, 0, 0); }
SEALSUM_TARGET inline words sigma1(words x) { return __builtin_crypto_vshasigmaw(x, 0, 0xf); }

// Bits of y where mask has a one, of x elsewhere: xxsel, one instruction.
// Not vec_sel, which Clang 14 makes three here (and, and-with-complement,
// or): 19.0 instructions per byte where this form takes 15.0 (GCC makes
// either form xxsel, 15.8; qemu-ppc64le -cpu power8, -O2).
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): vec_sel's order, which xxsel's follows
SEALSUM_TARGET inline words select(words x, words y, words mask) {
  words r;
  __asm__("xxsel %x0, %x1, %x2, %x3" : "=wa"(r) : "wa"(x), "wa"(y), "wa"(mask));
  return r;
}

// Words 4i to 4i+3 of the block at p, most significant byte first.
SEALSUM_TARGET inline words load_words(const unsigned char* p, std::size_t i) {
  const bytes byte_swap = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
  const bytes b = vec_xl(static_cast<long>(16 * i), p);
  return reinterpret_cast<words>(vec_perm(b, b, byte_swap));
}

// The four words of group g plus their round constants.
SEALSUM_TARGET inline words plus_constants(words x, std::size_t g) {
  return vec_add(x, vec_ld(static_cast<long>(16 * g), kConstants.k));
}

// One round with kw, the round constant plus the schedule word, in every
// element: d and h take their new values, and the caller renames the
// working variables for the next round instead of moving them.
SEALSUM_TARGET inline void one_round(words a, words b, words c, words& d, words e, words f, words g,
                                     words& h, words kw) {
  h = vec_add(vec_add(h, kw), vec_add(Sigma1(e), select(g, f, e)));
  d = vec_add(d, h);
  h = vec_add(h, vec_add(Sigma0(a), select(b, c, vec_xor(a, b))));
}

// Four rounds with the words of kw in turn.  The variable that is a in
// the first round is e after the fourth: the next call names them
// e, f, g, h, a, b, c, d.
SEALSUM_TARGET inline void four_rounds(words& a, words& b, words& c, words& d, words& e, words& f,
                                       words& g, words& h, words kw) {
  one_round(a, b, c, d, e, f, g, h, vec_splat(kw, 0));
  one_round(h, a, b, c, d, e, f, g, vec_splat(kw, 1));
  one_round(g, h, a, b, c, d, e, f, vec_splat(kw, 2));
  one_round(f, g, h, a, b, c, d, e, vec_splat(kw, 3));
}

// One schedule step: x0..x3 hold W[t-16..t-1] (element i of x0 is
// W[t-16+i]); x0 becomes W[t..t+3].  σ1 of W[t-2] and W[t-1] gives
// W[t] and W[t+1], σ1 of those the other two; σ1 of zero is zero, so each
// half adds nothing to the words of the other.
SEALSUM_TARGET inline void schedule(words& x0, words x1, words x2, words x3) {
  const words zero = {0, 0, 0, 0};
  words w = vec_add(x0, sigma0(__builtin_shufflevector(x0, x1, 1, 2, 3, 4)));  // W[t-15..t-12]
  w = vec_add(w, __builtin_shufflevector(x2, x3, 1, 2, 3, 4));                 // W[t-7..t-4]
  w = vec_add(w, sigma1(__builtin_shufflevector(x3, zero, 2, 3, 4, 5)));
  x0 = vec_add(w, sigma1(__builtin_shufflevector(zero, w, 0, 1, 4, 5)));
}

// Words 0 of a, b, c and d, in that order.
SEALSUM_TARGET inline words gather(words a, words b, words c, words d) {
  return __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 4, 0, 4),
                                 __builtin_shufflevector(c, d, 0, 4, 0, 4), 0, 1, 4, 5);
}

}  // namespace

SEALSUM_TARGET void blocks_ppc_vcrypto(std::uint32_t state[8], const unsigned char* data,
                                       std::size_t n) {
  const words abcd = vec_xl(0, state);
  const words efgh = vec_xl(16, state);
  words a = vec_splat(abcd, 0), b = vec_splat(abcd, 1), c = vec_splat(abcd, 2),
        d = vec_splat(abcd, 3);
  words e = vec_splat(efgh, 0), f = vec_splat(efgh, 1), g = vec_splat(efgh, 2),
        h = vec_splat(efgh, 3);

  for (; n > 0; --n, data += 64) {
    const words a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
    words x0 = load_words(data, 0);
    words x1 = load_words(data, 1);
    words x2 = load_words(data, 2);
    words x3 = load_words(data, 3);

    four_rounds(a, b, c, d, e, f, g, h, plus_constants(x0, 0));
    four_rounds(e, f, g, h, a, b, c, d, plus_constants(x1, 1));
    four_rounds(a, b, c, d, e, f, g, h, plus_constants(x2, 2));
    four_rounds(e, f, g, h, a, b, c, d, plus_constants(x3, 3));
    for (std::size_t group = 4; group < 16; group += 4) {
      schedule(x0, x1, x2, x3);
      four_rounds(a, b, c, d, e, f, g, h, plus_constants(x0, group));
      schedule(x1, x2, x3, x0);
      four_rounds(e, f, g, h, a, b, c, d, plus_constants(x1, group + 1));
      schedule(x2, x3, x0, x1);
      four_rounds(a, b, c, d, e, f, g, h, plus_constants(x2, group + 2));
      schedule(x3, x0, x1, x2);
      four_rounds(e, f, g, h, a, b, c, d, plus_constants(x3, group + 3));
    }

    a = vec_add(a, a0), b = vec_add(b, b0), c = vec_add(c, c0), d = vec_add(d, d0);
    e = vec_add(e, e0), f = vec_add(f, f0), g = vec_add(g, g0), h = vec_add(h, h0);
  }

  vec_xst(gather(a, b, c, d), 0, state);
  vec_xst(gather(e, f, g, h), 16, state);
}

#undef SEALSUM_TARGET

}  // namespace sealsum

#endif
