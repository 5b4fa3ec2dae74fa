// Internal interfaces of the digest module, shared by its source files and
// by white-box tests; not installed.
#ifndef SEALSUM_ENGINE_H
#define SEALSUM_ENGINE_H

#include <cstddef>
#include <cstdint>

#include "sealsum.h"

namespace sealsum {

// A block function compresses n consecutive 64-byte blocks at data into the
// chaining value state[0..7].  data needs no alignment.
using block_function = void (*)(std::uint32_t state[8], const unsigned char* data,
                                std::size_t n);

// The portable block function, written for any CPU.
void blocks_portable(std::uint32_t state[8], const unsigned char* data, std::size_t n);

// The block function this process uses, chosen once.
block_function selected_blocks();

// Pads the message, appends its length and leaves the digest in the first
// 32 bytes of buf.  No effect on a finished context.
void finalize(sealsum_context_t hd);

}  // namespace sealsum

#endif
