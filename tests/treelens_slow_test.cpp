// Slow tests of treelens's display, kept out of the default run.

#include <gtest/gtest.h>

#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#include "support/child.h"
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

}  // namespace
