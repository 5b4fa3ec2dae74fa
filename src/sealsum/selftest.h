// The known-answer self-test of sealsum.
#ifndef SEALSUM_SELFTEST_H
#define SEALSUM_SELFTEST_H

namespace sealsum {

// Runs six HMAC-SHA-256 test cases of RFC 4231 through the context
// interface, in table order, stopping at the first that fails.  Returns 0
// when all pass, -1 otherwise.  Prints nothing.
int selftest();

}  // namespace sealsum

#endif
