// Linked into the benchmark builds of sealsum only (sealsum_portable,
// sealsum_avx2, ...): makes the digest module use the block function named
// by SEALSUM_FORCED_ENGINE, so that it can be timed alone.  The forced
// engine must be one this CPU can run.
#include "engine.h"

namespace {

struct force_engine {
  force_engine() { sealsum::select_blocks_for_testing(sealsum::SEALSUM_FORCED_ENGINE); }
} forced;

}  // namespace
