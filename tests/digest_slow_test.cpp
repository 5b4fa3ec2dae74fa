// Slow tests of the digest module, kept out of the default run.

#include <gtest/gtest.h>

#include <vector>

#include "support/digest_helpers.h"

namespace {

// 2^38 zero bytes are 2^32 blocks: one block more than a 32-bit block
// count can hold.  The expected value was computed independently.
TEST(DigestHuge, TwoToTheThirtyEightZeroBytes) {
  const std::vector<unsigned char> zeros(1 << 20, 0);
  sealsum_context_t hd = _tarn_sealsum_new(nullptr, 0);
  for (std::uint64_t i = 0; i < (std::uint64_t{1} << 38) / zeros.size(); ++i)
    _tarn_sealsum_update(hd, zeros.data(), zeros.size());
  const unsigned char* r = _tarn_sealsum_finalize(hd, nullptr);
  EXPECT_EQ(testing_support::to_hex(std::string(reinterpret_cast<const char*>(r), 32)),
            "b30e5372bd6e0a5cf8cf0d3c42ecead6826aa08f56565b4aa7f981b416dcb16d");
  _tarn_sealsum_release(hd);
}

}  // namespace
