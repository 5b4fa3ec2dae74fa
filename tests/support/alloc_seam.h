// An allocation seam for test builds only.  Test binaries are linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=free, which routes the digest module's
// allocations through this file: it can make the n-th allocation fail, and
// it checks that every freed context record has been wiped to zero bytes
// (and carries the released mark in its count).
// They are also linked with -Wl,--wrap=explicit_bzero,--wrap=__explicit_bzero_chk
// (the second is what the first becomes with _FORTIFY_SOURCE), so that the
// seam sees every wipe the module makes: what the memory held before and
// whether it was all zero bytes afterwards.
#ifndef TARNWICK_TESTS_ALLOC_SEAM_H
#define TARNWICK_TESTS_ALLOC_SEAM_H

#include <cstddef>

namespace alloc_seam {

// One wipe seen while armed.
struct wipe {
  std::size_t size = 0;
  unsigned char before[64] = {};  // the first 64 bytes before the wipe
  bool zero_after = false;
};

struct stats {
  int calls = 0;                // allocations asked for while armed
  int live = 0;                 // blocks allocated while armed and not yet freed
  int context_frees = 0;        // freed blocks of the size of a context record
  int dirty_context_frees = 0;  // ... of which were not zero bytes and the released mark
  int wipe_count = 0;           // wipes while armed; the first 16 are in wipes
  wipe wipes[16];
};

// Starts counting; the fail_at-th allocation from now fails with ENOMEM
// (0: none fails).
void arm(int fail_at);
// Stops counting and returns what was seen since arm.
stats disarm();

}  // namespace alloc_seam

#endif
