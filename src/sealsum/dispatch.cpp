// Chooses the block function once per process: the fastest one the CPU can
// run, falling back on the portable one.  An accelerated block function is
// one more file, one more declaration in engine.h and one more branch here.

#include <atomic>

#include "engine.h"

namespace sealsum {
namespace {

// Contexts may be used from several threads at once, each its own; the
// choice is the same whichever thread makes it.
std::atomic<block_function> chosen{nullptr};

block_function choose() {
#if defined(SEALSUM_HAVE_X86_SHA)
  if (x86_sha_supported()) return blocks_x86_sha;
#endif
  return blocks_portable;
}

}  // namespace

block_function selected_blocks() {
  block_function f = chosen.load(std::memory_order_relaxed);
  if (f == nullptr) {
    f = choose();
    chosen.store(f, std::memory_order_relaxed);
  }
  return f;
}

void select_blocks_for_testing(block_function f) { chosen.store(f, std::memory_order_relaxed); }

}  // namespace sealsum
