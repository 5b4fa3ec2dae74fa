// An allocation seam for test builds only.  Test binaries are linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=free, which routes the digest module's
// allocations through this file: it can make the n-th allocation fail, and
// it checks that every freed context record has been wiped to zero bytes.
#ifndef TARNWICK_TESTS_ALLOC_SEAM_H
#define TARNWICK_TESTS_ALLOC_SEAM_H

namespace alloc_seam {

struct stats {
  int calls = 0;                // allocations asked for while armed
  int live = 0;                 // blocks allocated while armed and not yet freed
  int context_frees = 0;        // freed blocks of the size of a context record
  int dirty_context_frees = 0;  // ... of which were not all zero bytes
};

// Starts counting; the fail_at-th allocation from now fails with ENOMEM
// (0: none fails).
void arm(int fail_at);
// Stops counting and returns what was seen since arm.
stats disarm();

}  // namespace alloc_seam

#endif
