// Linked into the benchmark build sealsum_portable only: makes the digest
// module use its portable block function, so that it can be timed alone.
#include "engine.h"

namespace {

struct force_portable {
  force_portable() { sealsum::select_blocks_for_testing(sealsum::blocks_portable); }
} forced;

}  // namespace
