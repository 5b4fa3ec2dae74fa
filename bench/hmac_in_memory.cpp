// The keyed digest of 1 GiB that is already in memory, through the
// library, with no input read at all: the floor for sealsum on a cached
// file of that size, which bench/compare.sh measures sealsum against.
// One 1 MiB buffer of arbitrary bytes is hashed 1024 times (a count of
// MiB on the command line changes that); the result goes to standard
// output so that the work cannot be left out.
//
//   hmac_in_memory [MiB]

#include <cstdio>
#include <cstdlib>

#include "sealsum.h"

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1024;
  static unsigned char buffer[1 << 20];
  unsigned int x = 12345;
  for (auto& b : buffer) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 24);
  }
  sealsum_context_t hd = _tarn_sealsum_new("key", 3);
  if (hd == nullptr) return 1;
  for (long i = 0; i < mib; ++i) _tarn_sealsum_update(hd, buffer, sizeof buffer);
  const unsigned char* digest = _tarn_sealsum_finalize(hd, nullptr);
  if (digest == nullptr) return 1;
  for (int i = 0; i < SEALSUM_DIGEST_LENGTH; ++i) std::printf("%02x", digest[i]);
  std::printf("\n");
  _tarn_sealsum_release(hd);
  return 0;
}
