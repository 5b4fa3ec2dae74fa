// Slow tests of treelens, kept out of the default run.

#include <gtest/gtest.h>

#include "support/process.h"

namespace {

// 4 GiB and 100 bytes through a pipe: a raw datum of the largest length
// and 90 blanks after it.  The offsets of the last lines are past 32 bits
// and right.
TEST(TreelensPipe, FourGibibytesAndAHundredBytes) {
  testing_support::temp_dir dir;
  testing_support::run_options options;
  options.cwd = dir.path();
  options.host_program = true;
  const auto r = testing_support::run(
      "/bin/sh",
      {"-c", "set -e; { printf 4294967295:; head -c 4294967295 /dev/zero; printf '%90s' ''; } | " +
                 testing_support::emulated_for_shell(TREELENS_PATH) + " | tail -n 2"},
      options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "100000050  20 20 20 20 20 20 20 20  20 20 20 20 20 20 20 20  |                |\n"
            "100000060  20 20 20 20                                       |    |\n");
}

}  // namespace
