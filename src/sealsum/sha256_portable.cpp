// The portable SHA-256 block function (FIPS 180-4, section 6.2.2).
//
// Written for the baseline instruction set of the architecture: the message
// schedule lives in a rolling window of sixteen words and the 64 rounds are
// unrolled in groups of sixteen, which the compiler keeps in registers.
// The round and the schedule step are those of sha256_rounds.h.

#include "engine.h"
#include "sha256_rounds.h"

namespace sealsum {

using rounds::load_be32;
using rounds::one_round;
using rounds::schedule;

// Updates state in place, so consecutive calls chain: two calls of one block give the same state
// as one call with n == 2. With n == 0 nothing is read or changed. data needs no alignment,
// because load_be32 builds each word from single bytes.
void blocks_portable(std::uint32_t state[8], const unsigned char* data, std::size_t n) {
  for (; n > 0; --n, data += 64) {
    std::uint32_t w[16];
    for (std::size_t i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);

    // Working copies: state must keep the value from before the block until the additions after
    // the last round.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

    for (int t = 0; t < 64; t += 16) {
      // The first sixteen rounds take the message words as loaded. Calling schedule here would
      // overwrite w[0] with W[16] before W[0] had been used.
      if (t == 0) {
        // Each call shifts the names one place: the h just written is passed as a in the next
        // call. After eight calls the order is back at a to h, so every group of sixteen starts
        // and ends with the names in place.
        one_round(a, b, c, d, e, f, g, h, sha256_K[0] + w[0]);
        one_round(h, a, b, c, d, e, f, g, sha256_K[1] + w[1]);
        one_round(g, h, a, b, c, d, e, f, sha256_K[2] + w[2]);
        one_round(f, g, h, a, b, c, d, e, sha256_K[3] + w[3]);
        one_round(e, f, g, h, a, b, c, d, sha256_K[4] + w[4]);
        one_round(d, e, f, g, h, a, b, c, sha256_K[5] + w[5]);
        one_round(c, d, e, f, g, h, a, b, sha256_K[6] + w[6]);
        one_round(b, c, d, e, f, g, h, a, sha256_K[7] + w[7]);
        one_round(a, b, c, d, e, f, g, h, sha256_K[8] + w[8]);
        one_round(h, a, b, c, d, e, f, g, sha256_K[9] + w[9]);
        one_round(g, h, a, b, c, d, e, f, sha256_K[10] + w[10]);
        one_round(f, g, h, a, b, c, d, e, sha256_K[11] + w[11]);
        one_round(e, f, g, h, a, b, c, d, sha256_K[12] + w[12]);
        one_round(d, e, f, g, h, a, b, c, sha256_K[13] + w[13]);
        one_round(c, d, e, f, g, h, a, b, sha256_K[14] + w[14]);
        one_round(b, c, d, e, f, g, h, a, sha256_K[15] + w[15]);
      } else {
        // These calls must stay in order, since schedule overwrites w as it goes. With t == 16,
        // index 0 turns w[0] from W[0] into W[16]; index 2 then reads that new w[0] for W[18], and
        // index 7 reads it for W[23].
        one_round(a, b, c, d, e, f, g, h, sha256_K[t + 0] + schedule(w, 0));
        one_round(h, a, b, c, d, e, f, g, sha256_K[t + 1] + schedule(w, 1));
        one_round(g, h, a, b, c, d, e, f, sha256_K[t + 2] + schedule(w, 2));
        one_round(f, g, h, a, b, c, d, e, sha256_K[t + 3] + schedule(w, 3));
        one_round(e, f, g, h, a, b, c, d, sha256_K[t + 4] + schedule(w, 4));
        one_round(d, e, f, g, h, a, b, c, sha256_K[t + 5] + schedule(w, 5));
        one_round(c, d, e, f, g, h, a, b, sha256_K[t + 6] + schedule(w, 6));
        one_round(b, c, d, e, f, g, h, a, sha256_K[t + 7] + schedule(w, 7));
        one_round(a, b, c, d, e, f, g, h, sha256_K[t + 8] + schedule(w, 8));
        one_round(h, a, b, c, d, e, f, g, sha256_K[t + 9] + schedule(w, 9));
        one_round(g, h, a, b, c, d, e, f, sha256_K[t + 10] + schedule(w, 10));
        one_round(f, g, h, a, b, c, d, e, sha256_K[t + 11] + schedule(w, 11));
        one_round(e, f, g, h, a, b, c, d, sha256_K[t + 12] + schedule(w, 12));
        one_round(d, e, f, g, h, a, b, c, sha256_K[t + 13] + schedule(w, 13));
        one_round(c, d, e, f, g, h, a, b, sha256_K[t + 14] + schedule(w, 14));
        one_round(b, c, d, e, f, g, h, a, sha256_K[t + 15] + schedule(w, 15));
      }
    }

    // The sums wrap modulo 2^32, as SHA-256 requires, and are the starting value of the next
    // block.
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

}  // namespace sealsum
