/*
 * Expands a key into the 32-bit values that arise from it in HMAC-SHA-256, and looks for those
 * values in words or bytes given by the caller. key_words swaps a long key for its digest, then
 * passes the bare key block and its two padded forms through add_block, which runs a SHA-256
 * compression and records the intermediate values on the way. The result maps each value to its
 * group and index; found_words looks words up in it and writes the report.
 */
#include "support/key_words.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <set>

#include "engine.h"

namespace testing_support {
namespace {

constexpr std::uint32_t kIv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Each byte is widened before its shift, since a first byte of 0x80 or more shifted by 24 would
// not fit an int.
std::uint32_t load_be(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

// Adds every form of the 64-byte block hashed from cv, and the chaining
// value after it, which goes back in cv.  Only the first secret_words
// words of the block depend on the key; the rest (padding) are constants
// that any code may hold, and are not sought in their raw or message form.
void add_block(sought_words& out, const std::string& name, const unsigned char* block,
               int secret_words, std::uint32_t cv[8]) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = load_be(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  for (int t = 0; t < 64; ++t) {
    if (t < secret_words) {
      std::uint32_t raw;
      // Kept in the machine's own byte order, as found_in_bytes reads an image, so that it matches
      // key bytes copied unconverted.
      std::memcpy(&raw, block + 4 * t, 4);
      out.insert({raw, {name + ", raw bytes", t}});
    }
    // Words from 16 on mix in earlier ones, so they are sought whatever secret_words is: with 5
    // secret words, 0 to 4 and 16 to 63 go in.
    if (t < secret_words || t >= 16) {
      out.insert({w[t], {name + ", W", t}});
      out.insert({w[t] + sealsum::sha256_K[t], {name + ", W+K", t}});
    }
  }
  std::uint32_t a = cv[0], b = cv[1], c = cv[2], d = cv[3];
  std::uint32_t e = cv[4], f = cv[5], g = cv[6], h = cv[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                             ((e & f) ^ (~e & g)) + sealsum::sha256_K[t] + w[t];
    const std::uint32_t t2 =
        (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable is passed on before it is overwritten, and e needs the old
    // d.
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    out.insert({a, {name + ", a after round", t}});
    out.insert({e, {name + ", e after round", t}});
  }
  const std::uint32_t vars[8] = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) {
    cv[i] += vars[i];
    out.insert({cv[i], {name + ", chaining value after it", i}});
  }
}

// The message blocks of SHA-256 over message, padded.
std::vector<std::string> padded_blocks(std::string message) {
  const std::uint64_t bits = message.size() * 8;
  // The length is taken before this byte is added. A 55-byte message grows to 56 and fills one
  // block with its length; 56 bytes become 57 and need a second block.
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  for (int i = 7; i >= 0; --i) message += static_cast<char>(bits >> (8 * i));
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < message.size(); i += 64) blocks.push_back(message.substr(i, 64));
  return blocks;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Adds the blocks of SHA-256 over message (all of it secret) and returns
// the digest.
std::string add_hash(sought_words& out, const std::string& name, const std::string& message) {
  std::uint32_t cv[8];
  std::memcpy(cv, kIv, sizeof cv);
  const auto blocks = padded_blocks(message);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // A last block may hold padding only; the test keeps the unsigned subtraction from wrapping.
    // For 70 bytes, block 0 has 16 secret words and block 1, with 6 bytes left, has 2.
    const std::size_t left = message.size() > 64 * i ? message.size() - 64 * i : 0;
    const int secret = static_cast<int>(std::min<std::size_t>(16, (left + 3) / 4));
    add_block(out, name + " block " + std::to_string(i), bytes(blocks[i]), secret, cv);
  }
  std::string digest;
  for (std::uint32_t v : cv)
    for (int s = 24; s >= 0; s -= 8) digest += static_cast<char>(v >> s);
  return digest;
}

}  // namespace

sought_words key_words(const std::string& key) {
  sought_words out;
  std::string block = key;
  if (key.size() > 64) block = add_hash(out, "long key", key);
  // Counted before the resize, after which it would come to 16: a 20-byte key gives 5, a long
  // key's digest 8.
  const int secret = static_cast<int>((block.size() + 3) / 4);
  block.resize(64, '\0');
  std::uint32_t unused[8];
  std::memcpy(unused, kIv, sizeof unused);
  add_block(out, "key block before the pads", bytes(block), secret, unused);
  for (const auto& [pad, name] : {std::pair{0x36, "inner key block"}, {0x5c, "outer key block"}}) {
    std::string padded = block;
    for (auto& ch : padded) ch = static_cast<char>(ch ^ pad);
    // Both padded blocks start from kIv, not from each other's result.
    std::uint32_t cv[8];
    std::memcpy(cv, kIv, sizeof cv);
    add_block(out, name, bytes(padded), secret, cv);
  }
  return out;
}

std::string found_words(const std::vector<std::uint32_t>& words, const sought_words& targets) {
  std::map<std::string, std::set<int>> found;
  for (std::uint32_t w : words) {
    // A value can have several origins and is reported under each; the set counts a place once,
    // however often its word turns up.
    const auto [first, last] = targets.equal_range(w);
    for (auto it = first; it != last; ++it) found[it->second.group].insert(it->second.index);
  }
  std::string report;
  for (const auto& [group, places] : found) {
    report += "\n  " + group + ": " + std::to_string(places.size()) + " (";
    for (int p : places) {
      if (p != *places.begin()) report += ' ';
      report += std::to_string(p);
    }
    report += ")";
  }
  return report;
}

std::string found_in_bytes(const std::string& image, const sought_words& targets) {
  // Up to three bytes left over at the end are not searched.
  std::vector<std::uint32_t> words(image.size() / 4);
  std::memcpy(words.data(), image.data(), words.size() * 4);
  return found_words(words, targets);
}

std::string patterned(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  patterned_into(reinterpret_cast<unsigned char*>(s.data()), n, seed);
  return s;
}

}  // namespace testing_support
