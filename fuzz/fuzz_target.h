// The entry point every fuzz target defines, called by libFuzzer or by the
// replay main.
#ifndef TARNWICK_FUZZ_TARGET_H
#define TARNWICK_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#endif
