// What the residue tests search for: every word derived from a key that a
// keyed context hashes, in every form an engine may hold it, and the
// search itself.  Shared by the stack test and the register test.
#ifndef TARNWICK_TESTS_KEY_WORDS_H
#define TARNWICK_TESTS_KEY_WORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace testing_support {

struct sought {
  std::string group;  // e.g. "inner key block, W+K"
  int index;          // the word's place in its group
};
using sought_words = std::unordered_multimap<std::uint32_t, sought>;

// Everything derived from key that a keyed context hashes: a long key's
// own blocks, the key block raw, and the inner and outer key blocks, each
// as raw bytes, big-endian message words, scheduled words, words plus
// round constants and the working variables after each round, with the
// chaining values after them.
sought_words key_words(const std::string& key);

// The sought words found among words, by group: how many places of each
// group and which; empty when none is found.
std::string found_words(const std::vector<std::uint32_t>& words, const sought_words& targets);

// The same over the aligned 32-bit words of a byte image (a copy of the
// stack, the stored vector registers).
std::string found_in_bytes(const std::string& image, const sought_words& targets);

// n bytes of a fixed pseudo-random pattern: keys and messages of the
// residue tests.  The probe program makes the same bytes from the same
// seed without any library call (see patterned_into).
std::string patterned(std::size_t n, unsigned seed);

inline void patterned_into(unsigned char* out, std::size_t n, unsigned seed) {
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<unsigned char>(x >> 24);
  }
}

}  // namespace testing_support

#endif
