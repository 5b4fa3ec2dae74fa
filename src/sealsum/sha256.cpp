// The SHA-256 engine: buffering of input of any size and the finishing
// step.  Whole blocks of the caller's input are compressed straight from
// the caller's memory; only the bytes that complete a waiting partial
// block, and a trailing remainder, are copied into buf.

#include <algorithm>
#include <cstring>

#include "engine.h"

namespace sealsum {
namespace {

// Compresses n blocks at data into hd's chaining value and changes no
// other field.  transform of one block is the case n == 1.
void compress(sealsum_context_t hd, const unsigned char* data, std::size_t n) {
  std::uint32_t state[8] = {hd->h0, hd->h1, hd->h2, hd->h3, hd->h4, hd->h5, hd->h6, hd->h7};
  selected_blocks()(state, data, n);
  hd->h0 = state[0];
  hd->h1 = state[1];
  hd->h2 = state[2];
  hd->h3 = state[3];
  hd->h4 = state[4];
  hd->h5 = state[5];
  hd->h6 = state[6];
  hd->h7 = state[7];
}

void transform(sealsum_context_t hd, const unsigned char* data_arg) { compress(hd, data_arg, 1); }

void store_be32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace

void finalize(sealsum_context_t hd) {
  if (hd->finalized) return;
  _tarn_sealsum_update(hd, nullptr, 0);

  // The length in bits, from the count before the pad byte is added.
  const std::uint64_t bits = (hd->nblocks * 64 + static_cast<std::uint64_t>(hd->count)) * 8;
  const auto high = static_cast<std::uint32_t>(bits >> 32);
  const auto low = static_cast<std::uint32_t>(bits);

  if (hd->count < 56) {
    hd->buf[hd->count++] = 0x80;
    while (hd->count < 56) hd->buf[hd->count++] = 0;
  } else {
    hd->buf[hd->count++] = 0x80;
    while (hd->count < 64) hd->buf[hd->count++] = 0;
    _tarn_sealsum_update(hd, nullptr, 0);
    std::memset(hd->buf, 0, 56);
  }
  store_be32(hd->buf + 56, high);
  store_be32(hd->buf + 60, low);
  transform(hd, hd->buf);

  // Word by word, not by a loop over a list of the eight: GCC builds such
  // a list on the stack and copies it out with some fifty vector shuffles,
  // which costs a seventh of a 64-byte keyed digest.
  store_be32(hd->buf, hd->h0);
  store_be32(hd->buf + 4, hd->h1);
  store_be32(hd->buf + 8, hd->h2);
  store_be32(hd->buf + 12, hd->h3);
  store_be32(hd->buf + 16, hd->h4);
  store_be32(hd->buf + 20, hd->h5);
  store_be32(hd->buf + 24, hd->h6);
  store_be32(hd->buf + 28, hd->h7);
  hd->finalized = 1;
}

}  // namespace sealsum

// NOLINTNEXTLINE(misc-no-recursion): only as the flush call, which returns at once
extern "C" void _tarn_sealsum_update(sealsum_context_t hd, const void* buffer_arg,
                                     std::size_t length) {
  if (hd->finalized) return;
  if (hd->count == sealsum::kReleasedCount)
    sealsum::released_context("_tarn_sealsum_update(): context used after release\n");

  // Every call starts by compressing a buffer that its filler left full.
  if (hd->count == 64) {
    sealsum::transform(hd, hd->buf);
    hd->count = 0;
    hd->nblocks++;
  }
  if (buffer_arg == nullptr) return;
  const auto* buffer = static_cast<const unsigned char*>(buffer_arg);

  if (hd->count != 0) {
    const std::size_t take = std::min(length, static_cast<std::size_t>(64 - hd->count));
    std::memcpy(hd->buf + hd->count, buffer, take);
    hd->count += static_cast<int>(take);
    buffer += take;
    length -= take;
    _tarn_sealsum_update(hd, nullptr, 0);
    if (length == 0) return;
  }

  if (length >= 64) {
    const std::size_t n = length / 64;
    sealsum::compress(hd, buffer, n);
    hd->count = 0;
    hd->nblocks += n;
    buffer += n * 64;
    length -= n * 64;
  }

  std::memcpy(hd->buf + hd->count, buffer, length);
  hd->count += static_cast<int>(length);
}
