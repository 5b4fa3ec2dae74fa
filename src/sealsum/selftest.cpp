// The known-answer self-test: HMAC-SHA-256 test cases 1, 2, 3, 4, 6 and 7
// of RFC 4231, with their full 32-byte results.  Case 5 truncates its
// result to 128 bits and is left out.  Keys and messages are texts, so
// their lengths are text lengths; none of them holds a zero byte.

#include <cstring>

#include "sealsum.h"
#include "selftest.h"

namespace sealsum {
namespace {

// Five rows of 22 bytes and one of 21 make 131 bytes of 0xaa. That is past the 64-byte limit up to
// which a key is used directly, so both vectors with this key make the module replace it by its
// SHA-256 digest first.
#define SEALSUM_KEY_AA131                                                                    \
  "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa" \
  "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa" \
  "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa" \
  "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa" \
  "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa" \
  "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa"

// One row of the table. Both texts are measured with strlen when the row is run, so a zero byte
// inside either would silently shorten it.
struct test_vector {
  const char* desc;  // a label only; nullptr ends the table
  const char* data;
  const char* key;
  // Raw digest bytes, not hex text: they are compared directly with what finalize returns.
  unsigned char expect[32];
};

// The loop in selftest has no count and stops at the null desc of the last row, so new vectors go
// before that row. In the texts a \x escape takes in every hex digit that follows it; a plain
// character such as 'a' or '3' after one needs a new string literal.
constexpr test_vector tv[] = {
    {"data-28 key-4",
     "what do ya want for nothing?",
     "Jefe",
     {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e, 0x6a, 0x04, 0x24,
      0x26, 0x08, 0x95, 0x75, 0xc7, 0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27,
      0x39, 0x83, 0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43}},
    {"data-9 key-20",
     "Hi There",
     "\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b\x0b",
     {0xb0, 0x34, 0x4c, 0x61, 0xd8, 0xdb, 0x38, 0x53, 0x5c, 0xa8, 0xaf,
      0xce, 0xaf, 0x0b, 0xf1, 0x2b, 0x88, 0x1d, 0xc2, 0x00, 0xc9, 0x83,
      0x3d, 0xa7, 0x26, 0xe9, 0x37, 0x6c, 0x2e, 0x32, 0xcf, 0xf7}},
    {"data-50 key-20",
     "\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd"
     "\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd"
     "\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd\xdd",
     "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa",
     {0x77, 0x3e, 0xa9, 0x1e, 0x36, 0x80, 0x0e, 0x46, 0x85, 0x4d, 0xb8,
      0xeb, 0xd0, 0x91, 0x81, 0xa7, 0x29, 0x59, 0x09, 0x8b, 0x3e, 0xf8,
      0xc1, 0x22, 0xd9, 0x63, 0x55, 0x14, 0xce, 0xd5, 0x65, 0xfe}},
    {"data-50 key-26",
     "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
     "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
     "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd",
     "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13"
     "\x14\x15\x16\x17\x18\x19",
     {0x82, 0x55, 0x8a, 0x38, 0x9a, 0x44, 0x3c, 0x0e, 0xa4, 0xcc, 0x81,
      0x98, 0x99, 0xf2, 0x08, 0x3a, 0x85, 0xf0, 0xfa, 0xa3, 0xe5, 0x78,
      0xf8, 0x07, 0x7a, 0x2e, 0x3f, 0xf4, 0x67, 0x29, 0x66, 0x5b}},
    {"data-54 key-131",
     "Test Using Larger Than Block-Size Key - Hash Key First",
     SEALSUM_KEY_AA131,
     {0x60, 0xe4, 0x31, 0x59, 0x1e, 0xe0, 0xb6, 0x7f, 0x0d, 0x8a, 0x26,
      0xaa, 0xcb, 0xf5, 0xb7, 0x7f, 0x8e, 0x0b, 0xc6, 0x21, 0x37, 0x28,
      0xc5, 0x14, 0x05, 0x46, 0x04, 0x0f, 0x0e, 0xe3, 0x7f, 0x54}},
    {"data-152 key-131",
     "This is a test using a larger than block-size key and a larger than block-size data. "
     "The key needs to be hashed before being used by the HMAC algorithm.",
     SEALSUM_KEY_AA131,
     {0x9b, 0x09, 0xff, 0xa7, 0x1b, 0x94, 0x2f, 0xcb, 0x27, 0x63, 0x5f,
      0xbc, 0xd5, 0xb0, 0xe9, 0x44, 0xbf, 0xdc, 0x63, 0x64, 0x4f, 0x07,
      0x13, 0x93, 0x8a, 0x7f, 0x51, 0x53, 0x5c, 0x3a, 0x35, 0xe2}},
    {nullptr, nullptr, nullptr, {}},
};

#undef SEALSUM_KEY_AA131

}  // namespace

// Runs the vectors in table order through the same new, update and finalize calls that a keyed
// caller uses. Returns 0 when all match and -1 at the first mismatch or failed allocation, without
// telling which; main ends the run with status 2 on any nonzero value.
int selftest() {
  for (const test_vector* t = tv; t->desc != nullptr; ++t) {
    // Each vector needs its own context, because a finished one ignores further input.
    sealsum_context_t hd = _tarn_sealsum_new(t->key, std::strlen(t->key));
    if (hd == nullptr) return -1;
    // The whole message goes in one call; the longest, 152 bytes, spans two full 64-byte blocks
    // and leaves 24 bytes over.
    _tarn_sealsum_update(hd, t->data, std::strlen(t->data));
    std::size_t dlen = 0;
    const unsigned char* digest = _tarn_sealsum_finalize(hd, &dlen);
    if (digest == nullptr) return -1;  // finalize has released hd
    // The digest lies inside hd, so it must be compared before the release. The length is tested
    // first, and memcmp runs only when it is 32.
    if (dlen != 32 || std::memcmp(digest, t->expect, 32) != 0) {
      // A mismatch, unlike a failed finalize, leaves the context with this function, so it is
      // released here.
      _tarn_sealsum_release(hd);
      return -1;
    }
    _tarn_sealsum_release(hd);
  }
  return 0;
}

}  // namespace sealsum
