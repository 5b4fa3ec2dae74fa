// Expected HMAC-SHA-256 values from an implementation that shares nothing
// with the digest module under test: python3's hmac and hashlib modules.
#ifndef TARNWICK_TESTS_ORACLE_H
#define TARNWICK_TESTS_ORACLE_H

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The lower-case hex HMAC-SHA-256 of each message under key, in order, from
// one python3 process; nullopt when python3 cannot be run here.
std::optional<std::vector<std::string>> oracle_hmac_hex(const std::string& key,
                                                        const std::vector<std::string>& messages);

}  // namespace testing_support

// Sets want to the oracle's values, or skips the test where there is none.
#define ORACLE_HMAC_OR_SKIP(want, key, ...)                                    \
  auto want##_oracle = testing_support::oracle_hmac_hex((key), __VA_ARGS__);   \
  if (!want##_oracle) GTEST_SKIP() << "python3 is not available as an oracle"; \
  const std::vector<std::string>& want = *want##_oracle

#endif
