// The word functions of SHA-256 (FIPS 180-4, section 4.1.2), one round
// and the message schedule, for the engines written in scalar code.  Each
// engine inlines them and so compiles them for its own target: in the
// AVX2 engine the rotations become rorx.  Not installed.
#ifndef SEALSUM_SHA256_ROUNDS_H
#define SEALSUM_SHA256_ROUNDS_H

#include <bit>
#include <cstddef>
#include <cstdint>

namespace sealsum::rounds {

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
// Ch and Maj in forms with one operation fewer than the standard's, equal
// to them.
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

// One round with k + w, the round constant plus the schedule word: d and h
// take their new values, and the caller renames the working variables for
// the next round (h becomes a, a becomes b, ...) instead of moving them.
inline void one_round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                      std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                      std::uint32_t kw) {
  const std::uint32_t t1 = h + Sigma1(e) + Ch(e, f, g) + kw;
  const std::uint32_t t2 = Sigma0(a) + Maj(a, b, c);
  d += t1;
  h = t1 + t2;
}

// The schedule word W[t] for t >= 16 in a rolling window of sixteen: w[i]
// holds W[t - 16] and becomes W[t], for i = t % 16.
inline std::uint32_t schedule(std::uint32_t w[16], std::size_t i) {
  return w[i & 15] += sigma1(w[(i + 14) & 15]) + w[(i + 9) & 15] + sigma0(w[(i + 1) & 15]);
}

}  // namespace sealsum::rounds

#endif
