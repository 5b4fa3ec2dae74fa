// Looking at the stack below a frame: a frame of the test's own clears the
// area below it, the code under test is called from the same frame, and a
// second frame of the test's own, just as deep, copies the area through
// volatile loads before anything else runs there.  Used by the stack test
// in its own process and by the residue probe in a fresh one; no library
// call runs between the clear and the copy but the step's own.
#ifndef TARNWICK_TESTS_STACK_SCAN_H
#define TARNWICK_TESTS_STACK_SCAN_H

#include <cstddef>
#include <cstdint>

namespace testing_support {
namespace stack_scan {

// The stack area searched, below the frame that calls the code under test:
// much deeper than the module's frames reach.
constexpr std::size_t kScanWords = 4096;  // 32 KiB

// Zeroes the area below the caller's frame, so that whatever is found there
// afterwards was written by what the caller called next.  A little larger
// than the copy, so that it covers the copy's area whatever the two frames'
// fixed parts.
[[gnu::noinline]] inline void clear_stack_below() {
  std::uint64_t area[kScanWords + 64];
  volatile std::uint64_t* v = area;
  for (std::size_t i = 0; i < kScanWords + 64; ++i) v[i] = 0;
}

// Copies the area below the caller's frame to out (kScanWords words): the
// array is never written, so it holds what the caller's earlier callees
// left there.  Only volatile loads run before the copy is complete.
[[gnu::noinline]] inline void copy_stack_below(std::uint64_t* out) {
  std::uint64_t area[kScanWords];
  const volatile std::uint64_t* v = area;
  for (std::size_t i = 0; i < kScanWords; ++i) out[i] = v[i];
}

// One step run between the clear and the copy, with its argument.
struct step {
  void (*run)(void* arg);
  void* arg;
};

// Clears the area, runs s from this frame, copies the area to out.  Nothing
// else is called from here in between.
[[gnu::noinline]] inline void run_and_copy(const step& s, std::uint64_t* out) {
  clear_stack_below();
  s.run(s.arg);
  copy_stack_below(out);
}

}  // namespace stack_scan
}  // namespace testing_support

#endif
