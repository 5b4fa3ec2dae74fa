// How deep below its caller's stack pointer a block function writes: the
// stack below is painted, the engine runs from a frame of its own, and a
// frame just as deep copies the area and finds the lowest word that no
// longer holds the paint.  Used by the stack test, which checks each
// engine against its allowance in the engine table, and by
// tests/stack_depths.cpp, which prints the depths of one build.
#ifndef TARNWICK_TESTS_ENGINE_DEPTH_H
#define TARNWICK_TESTS_ENGINE_DEPTH_H

#include <alloca.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine.h"
#include "stack_scan.h"

namespace testing_support {
namespace engine_depth {

using stack_scan::kScanWords;

// The stack pointer where this is inlined.
[[gnu::always_inline]] inline std::uintptr_t stack_pointer() {
  std::uintptr_t sp;
#if defined(__x86_64__)
  __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#elif defined(__i386__)
  __asm__ volatile("mov %%esp, %0" : "=r"(sp));
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ volatile("mov %0, sp" : "=r"(sp));
#elif defined(__s390x__)
  __asm__ volatile("lgr %0, %%r15" : "=d"(sp));
#else
  // Above the stack pointer by this frame's size: the depths come out
  // larger than they are, never smaller.
  sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
  return sp;
}

// The initial chaining value of SHA-256, where each engine run starts.
inline constexpr std::uint32_t kIv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline constexpr std::uint64_t kPaint = 0xa5c3'96e1'5a3c'691eull;

// Fills the area below the caller's frame with kPaint, as clear_stack_below
// does with zeros: a word the engine writes differs from it, a zero word too.
[[gnu::noinline]] inline void paint_stack_below() {
  std::uint64_t area[kScanWords + 64];
  volatile std::uint64_t* v = area;
  for (std::size_t i = 0; i < kScanWords + 64; ++i) v[i] = kPaint;
}

struct engine_run {
  sealsum::block_function blocks;
  std::uint32_t state[8];
  const unsigned char* data;
  std::size_t n;
  std::uintptr_t sp;  // the stack pointer at the engine's call
};

// Calls the engine from a frame of its own and notes where its stack
// starts.  The frame is made deeper than the copying frame's return address
// and saved registers, which would hide the engine's top words.
[[gnu::noinline]] inline void run_engine(engine_run& r) {
  std::uint64_t deeper[32];
  volatile std::uint64_t* v = deeper;
  v[0] = 0;
  r.sp = stack_pointer();
  r.blocks(r.state, r.data, r.n);
  v[31] = 0;
}

// Copies the area below the caller's frame to out (kScanWords words), as
// copy_stack_below does, and returns the area's address.
[[gnu::noinline]] inline std::uintptr_t copy_stack_below_at(std::uint64_t* out) {
  std::uint64_t area[kScanWords];
  const volatile std::uint64_t* v = area;
  for (std::size_t i = 0; i < kScanWords; ++i) out[i] = v[i];
  return reinterpret_cast<std::uintptr_t>(v);
}

// The depth below its caller's stack pointer that the engine writes to, in
// bytes: how far below it the lowest word lies that no longer holds kPaint.
// run_engine and copy_stack_below_at are called from the same frame, so
// that the area copied is the one the engine used.
[[gnu::noinline]] inline std::size_t depth_of_run(engine_run& r, std::uint64_t* copy) {
  paint_stack_below();
  run_engine(r);
  const std::uintptr_t area = copy_stack_below_at(copy);
  for (std::size_t i = 0; i < kScanWords; ++i) {
    if (copy[i] == kPaint) continue;
    const std::uintptr_t at = area + i * sizeof copy[0];
    return at < r.sp ? r.sp - at : 0;
  }
  return 0;
}

// The same, with the stack pointer moved down by offset bytes first.
[[gnu::noinline]] inline std::size_t depth_at_offset(engine_run& r, std::uint64_t* copy,
                                                     std::size_t offset) {
  void* moved = alloca(offset + 1);
  __asm__ volatile("" : : "r"(moved) : "memory");
  return depth_of_run(r, copy);
}

// The deepest that blocks writes below its caller: for one block, a pair
// and an odd run (engines that take blocks in pairs go down other paths
// for each), each at four alignments of the stack pointer modulo 64.  An
// engine that aligns its frame (to 32 bytes for AVX2's stores) writes 16
// bytes deeper at one alignment than at another, and which one a process
// gets depends on what the system put on the stack at its start: this
// takes the deepest of them, so that the figure does not move from run to
// run.
inline std::size_t deepest_write(sealsum::block_function blocks) {
  std::vector<unsigned char> data(64 * 3);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 11 + 5);
  std::vector<std::uint64_t> copy(kScanWords);
  std::size_t deepest = 0;
  for (std::size_t n : {1u, 2u, 3u}) {
    for (std::size_t offset : {0u, 16u, 32u, 48u}) {
      engine_run r{blocks, {}, data.data(), n, 0};
      for (int i = 0; i < 8; ++i) r.state[i] = kIv[i];
      deepest = std::max(deepest, depth_at_offset(r, copy.data(), offset));
    }
  }
  return deepest;
}

}  // namespace engine_depth
}  // namespace testing_support

#endif
