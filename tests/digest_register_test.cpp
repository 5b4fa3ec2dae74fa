// What the digest module leaves in the vector registers.  A call that
// hashed key material must not return with any word derived from the key
// in a vector register: the next code that saves them (the dynamic
// linker's lazy-binding entry, a signal frame) would put it on the stack.
//
// The method: the residue probe makes one keyed call as the first call of a
// fresh process, for every engine this CPU runs, linked against the static
// and against a shared build of the module, and stores every vector
// register right after the call returns (support/vector_registers.h); the
// image is searched for the key in every form the stack test knows.  A
// planted pattern shows first that the store sees every register.

#include <gtest/gtest.h>

#include <string>

#include "support/key_words.h"
#include "support/process.h"
#include "support/residue_probe.h"
#include "support/vector_registers.h"

namespace {

namespace regs = testing_support::vector_registers;

std::size_t image_size() {
  const std::size_t w = regs::register_width();
  return w * static_cast<std::size_t>(regs::register_count(w));
}

TEST(VectorRegisters, StoreSeesEveryRegisterAtItsPlace) {
  if (regs::register_width() == 0)
    GTEST_SKIP() << "no routine that stores the vector registers of this architecture";
  for (const auto& link : testing_support::kProbeLinks) {
    SCOPED_TRACE(link.name);
    const auto r = testing_support::run(link.path, {"planted"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, testing_support::patterned(image_size(), 99));
  }
}

TEST(VectorRegisters, NoKeyWordsAfterTheFirstKeyedCallOfAProcess) {
  if (regs::register_width() == 0)
    GTEST_SKIP() << "no routine that stores the vector registers of this architecture";
  testing_support::expect_no_residue_after_first_calls("registers", image_size());
}

}  // namespace
