// Small helpers for the digest tests: hex conversion and one-shot digests
// through the public interface.
#ifndef TARNWICK_TESTS_DIGEST_HELPERS_H
#define TARNWICK_TESTS_DIGEST_HELPERS_H

#include <string>

#include "sealsum.h"

namespace testing_support {

inline std::string from_hex(const std::string& hex) {
  std::string out;
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  return out;
}

inline std::string to_hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The result of a context made from key (nullptr: plain SHA-256) over
// message, fed in one piece.
inline std::string digest_of(const std::string& message, const std::string* key) {
  sealsum_context_t hd = _tarn_sealsum_new(key ? key->data() : nullptr, key ? key->size() : 0);
  if (hd == nullptr) return {};
  _tarn_sealsum_update(hd, message.data(), message.size());
  std::size_t dlen = 0;
  const unsigned char* r = _tarn_sealsum_finalize(hd, &dlen);
  std::string out(reinterpret_cast<const char*>(r), dlen);
  _tarn_sealsum_release(hd);
  return out;
}

inline std::string sha256(const std::string& message) { return digest_of(message, nullptr); }
inline std::string hmac_sha256(const std::string& key, const std::string& message) {
  return digest_of(message, &key);
}

// HMAC by its definition (RFC 2104), built on the plain interface: the
// oracle the keyed contexts are checked against.
inline std::string reference_hmac(const std::string& key, const std::string& message) {
  std::string block = key.size() > 64 ? sha256(key) : key;
  block.resize(64, '\0');
  std::string ipad = block, opad = block;
  for (auto& c : ipad) c = static_cast<char>(c ^ 0x36);
  for (auto& c : opad) c = static_cast<char>(c ^ 0x5c);
  return sha256(opad + sha256(ipad + message));
}

}  // namespace testing_support

#endif
