// The digest module: a message fed in one piece, in pieces of the lengths
// the input gives, and byte by byte gives one result; every block
// function gives the portable one's; the keyed result is HMAC built here
// on the plain interface.
//
// Input: one byte of key length (0..255), the key, one byte that seeds the
// split pattern, then the message.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "fuzz_target.h"
#include "support/digest_helpers.h"

namespace {

std::string finish(sealsum_context_t hd) {
  const unsigned char* r = _tarn_sealsum_finalize(hd, nullptr);
  if (r == nullptr) std::abort();
  std::string out(reinterpret_cast<const char*>(r), 32);
  _tarn_sealsum_release(hd);
  return out;
}

std::string one_shot(const std::string* key, const std::string& msg) {
  sealsum_context_t hd = _tarn_sealsum_new(key ? key->data() : nullptr, key ? key->size() : 0);
  _tarn_sealsum_update(hd, msg.data(), msg.size());
  return finish(hd);
}

std::string plain(const std::string& msg) { return one_shot(nullptr, msg); }

// Every engine of the table this CPU can run, test-only ones included.
std::vector<sealsum::block_function> engines() {
  const sealsum::cpu_features f = sealsum::read_cpu_features();
  std::vector<sealsum::block_function> e;
  for (const sealsum::engine& row : sealsum::kEngines)
    if (sealsum::usable(row, f)) e.push_back(row.blocks);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t keylen = data[0];
  if (size < 2 + keylen) return 0;
  const std::string key(reinterpret_cast<const char*>(data + 1), keylen);
  std::uint32_t seed = data[1 + keylen] * 2654435761u + 1;
  const std::string msg(reinterpret_cast<const char*>(data + 2 + keylen), size - 2 - keylen);

  static const std::vector<sealsum::block_function> all = engines();
  sealsum::select_blocks_for_testing(sealsum::blocks_portable);
  const std::string want_plain = plain(msg);
  const std::string want_keyed = one_shot(&key, msg);
  if (want_keyed != testing_support::reference_hmac(key, msg)) std::abort();

  for (sealsum::block_function f : all) {
    sealsum::select_blocks_for_testing(f);
    if (plain(msg) != want_plain || one_shot(&key, msg) != want_keyed) std::abort();

    // Pieces of pseudo-random lengths, with zero-length and flush calls.
    sealsum_context_t hd = _tarn_sealsum_new(key.data(), key.size());
    for (std::size_t at = 0; at < msg.size();) {
      seed = seed * 1103515245u + 12345u;
      const std::size_t piece = std::min<std::size_t>(msg.size() - at, (seed >> 16) % 150);
      _tarn_sealsum_update(hd, msg.data() + at, piece);
      if (piece == 0) _tarn_sealsum_update(hd, nullptr, 0);
      at += piece;
    }
    if (finish(hd) != want_keyed) std::abort();

    hd = _tarn_sealsum_new(nullptr, 0);
    for (char c : msg) _tarn_sealsum_update(hd, &c, 1);
    if (finish(hd) != want_plain) std::abort();
  }
  sealsum::select_blocks_for_testing(nullptr);
  return 0;
}
