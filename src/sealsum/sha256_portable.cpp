// The portable SHA-256 block function (FIPS 180-4, section 6.2.2).
//
// Written for the baseline instruction set of the architecture: the message
// schedule lives in a rolling window of sixteen words and the 64 rounds are
// unrolled in groups of sixteen, which the compiler keeps in registers.

#include <bit>

#include "engine.h"

namespace sealsum {
namespace {

inline std::uint32_t Sigma0(std::uint32_t x) {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline std::uint32_t Sigma1(std::uint32_t x) {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline std::uint32_t sigma0(std::uint32_t x) {
  return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t sigma1(std::uint32_t x) {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}
inline std::uint32_t Ch(std::uint32_t e, std::uint32_t f, std::uint32_t g) {
  return g ^ (e & (f ^ g));
}
inline std::uint32_t Maj(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return (a & b) | (c & (a | b));
}

// Four bytes, the first most significant, whatever the host's byte order.
inline std::uint32_t load_be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

}  // namespace

// One round; the working variables rotate by renaming, not by moving.
// NOLINTBEGIN(bugprone-macro-parentheses): arguments are variables the macros assign to
#define SEALSUM_ROUND(a, b, c, d, e, f, g, h, k, w)               \
  do {                                                            \
    const std::uint32_t t1 = h + Sigma1(e) + Ch(e, f, g) + k + w; \
    const std::uint32_t t2 = Sigma0(a) + Maj(a, b, c);            \
    d += t1;                                                      \
    h = t1 + t2;                                                  \
  } while (0)

// The schedule word W[t] for t >= 16, kept in w[t % 16].
#define SEALSUM_SCHEDULE(i) \
  (w[(i)&15] += sigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + sigma0(w[((i) + 1) & 15]))
// NOLINTEND(bugprone-macro-parentheses)

void blocks_portable(std::uint32_t state[8], const unsigned char* data, std::size_t n) {
  for (; n > 0; --n, data += 64) {
    std::uint32_t w[16];
    for (std::size_t i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

    for (int t = 0; t < 64; t += 16) {
      if (t == 0) {
        SEALSUM_ROUND(a, b, c, d, e, f, g, h, sha256_K[0], w[0]);
        SEALSUM_ROUND(h, a, b, c, d, e, f, g, sha256_K[1], w[1]);
        SEALSUM_ROUND(g, h, a, b, c, d, e, f, sha256_K[2], w[2]);
        SEALSUM_ROUND(f, g, h, a, b, c, d, e, sha256_K[3], w[3]);
        SEALSUM_ROUND(e, f, g, h, a, b, c, d, sha256_K[4], w[4]);
        SEALSUM_ROUND(d, e, f, g, h, a, b, c, sha256_K[5], w[5]);
        SEALSUM_ROUND(c, d, e, f, g, h, a, b, sha256_K[6], w[6]);
        SEALSUM_ROUND(b, c, d, e, f, g, h, a, sha256_K[7], w[7]);
        SEALSUM_ROUND(a, b, c, d, e, f, g, h, sha256_K[8], w[8]);
        SEALSUM_ROUND(h, a, b, c, d, e, f, g, sha256_K[9], w[9]);
        SEALSUM_ROUND(g, h, a, b, c, d, e, f, sha256_K[10], w[10]);
        SEALSUM_ROUND(f, g, h, a, b, c, d, e, sha256_K[11], w[11]);
        SEALSUM_ROUND(e, f, g, h, a, b, c, d, sha256_K[12], w[12]);
        SEALSUM_ROUND(d, e, f, g, h, a, b, c, sha256_K[13], w[13]);
        SEALSUM_ROUND(c, d, e, f, g, h, a, b, sha256_K[14], w[14]);
        SEALSUM_ROUND(b, c, d, e, f, g, h, a, sha256_K[15], w[15]);
      } else {
        SEALSUM_ROUND(a, b, c, d, e, f, g, h, sha256_K[t + 0], SEALSUM_SCHEDULE(0));
        SEALSUM_ROUND(h, a, b, c, d, e, f, g, sha256_K[t + 1], SEALSUM_SCHEDULE(1));
        SEALSUM_ROUND(g, h, a, b, c, d, e, f, sha256_K[t + 2], SEALSUM_SCHEDULE(2));
        SEALSUM_ROUND(f, g, h, a, b, c, d, e, sha256_K[t + 3], SEALSUM_SCHEDULE(3));
        SEALSUM_ROUND(e, f, g, h, a, b, c, d, sha256_K[t + 4], SEALSUM_SCHEDULE(4));
        SEALSUM_ROUND(d, e, f, g, h, a, b, c, sha256_K[t + 5], SEALSUM_SCHEDULE(5));
        SEALSUM_ROUND(c, d, e, f, g, h, a, b, sha256_K[t + 6], SEALSUM_SCHEDULE(6));
        SEALSUM_ROUND(b, c, d, e, f, g, h, a, sha256_K[t + 7], SEALSUM_SCHEDULE(7));
        SEALSUM_ROUND(a, b, c, d, e, f, g, h, sha256_K[t + 8], SEALSUM_SCHEDULE(8));
        SEALSUM_ROUND(h, a, b, c, d, e, f, g, sha256_K[t + 9], SEALSUM_SCHEDULE(9));
        SEALSUM_ROUND(g, h, a, b, c, d, e, f, sha256_K[t + 10], SEALSUM_SCHEDULE(10));
        SEALSUM_ROUND(f, g, h, a, b, c, d, e, sha256_K[t + 11], SEALSUM_SCHEDULE(11));
        SEALSUM_ROUND(e, f, g, h, a, b, c, d, sha256_K[t + 12], SEALSUM_SCHEDULE(12));
        SEALSUM_ROUND(d, e, f, g, h, a, b, c, sha256_K[t + 13], SEALSUM_SCHEDULE(13));
        SEALSUM_ROUND(c, d, e, f, g, h, a, b, sha256_K[t + 14], SEALSUM_SCHEDULE(14));
        SEALSUM_ROUND(b, c, d, e, f, g, h, a, sha256_K[t + 15], SEALSUM_SCHEDULE(15));
      }
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#undef SEALSUM_ROUND
#undef SEALSUM_SCHEDULE

}  // namespace sealsum
