// Slow tests of treelens's display, kept out of the default run.

#include <gtest/gtest.h>

#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#include "support/child.h"
#include "support/process.h"
#include "treelens.h"

namespace {

// The offset counter is wider than 32 bits: past 4 GiB the offsets go on
// growing instead of starting again at zero.
TEST(Display, OffsetsPastFourGibibytes) {
  const testing_support::captured c = testing_support::in_child([] {
    treelens::out_init();
    static unsigned char chunk[1 << 16];
    // The first 4 GiB of dump lines go to /dev/null.
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << 32) / sizeof chunk; ++i)
      treelens::addrawdata_run(chunk, sizeof chunk);
    treelens::flushdatabuffer();
    treelens::out_flush();
    ::dup2(saved, 1);
    treelens::addrawdata_run(chunk, 17);
    treelens::flushdatabuffer();
    treelens::out_flush();
  });
  EXPECT_EQ(c.out,
            "100000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "100000010  00                                                |.|\n");
}

// 4 GiB and 100 bytes through a pipe: a raw datum of the largest length
// and 90 blanks after it.  The offsets of the last lines are past 32 bits
// and right.
TEST(TreelensPipe, FourGibibytesAndAHundredBytes) {
  testing_support::temp_dir dir;
  testing_support::run_options options;
  options.cwd = dir.path();
  const auto r = testing_support::run(
      "/bin/sh",
      {"-c", std::string("set -e; { printf 4294967295:; head -c 4294967295 /dev/zero; printf '%90s' ''; } | '") +
                 TREELENS_PATH + "' | tail -n 2"},
      options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "100000050  20 20 20 20 20 20 20 20  20 20 20 20 20 20 20 20  |                |\n"
            "100000060  20 20 20 20                                       |    |\n");
}

}  // namespace
