// Chooses the block function once per process.  Every accelerated block
// function is one more declaration in engine.h and one more branch here;
// the portable one is always there to fall back on.

#include "engine.h"

namespace sealsum {

block_function selected_blocks() {
  static const block_function chosen = blocks_portable;
  return chosen;
}

}  // namespace sealsum
