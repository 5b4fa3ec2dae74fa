// sealsum under real I/O conditions: standard output and standard error on
// one pipe, and more named files than the descriptor limit allows open at
// once.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "support/oracle.h"
#include "support/process.h"

namespace {

using testing_support::run;
using testing_support::run_options;
using testing_support::temp_dir;

const std::string kSealsum = SEALSUM_PATH;

TEST(SealsumDescriptors, MoreFilesThanTheDescriptorLimit) {
  temp_dir dir;
  std::vector<std::string> args = {"key"};
  std::vector<std::string> contents;
  for (int i = 0; i < 100; ++i) {
    std::string name = "f";  // not "f" + ...: GCC 12 warns falsely about that
    name += std::to_string(i);
    args.push_back(name);
    contents.push_back(std::string(static_cast<std::size_t>(i), 'c'));
    testing_support::write_file(dir.file(args.back()), contents.back());
  }
  ORACLE_HMAC_OR_SKIP(want, "key", contents);
  std::string expected;
  for (std::size_t i = 0; i < want.size(); ++i) expected += want[i] + "  " + args[i + 1] + "\n";
  run_options options;
  options.cwd = dir.path();
  options.nofile_limit = 16;
  const auto r = run(kSealsum, args, options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

// The first error ends the run, so its diagnostic is the last thing the
// program writes: on a pipe shared by both streams it must come after every
// result written before it.
TEST(SealsumSharedPipe, DiagnosticComesAfterTheResultsBeforeIt) {
  struct shared_pipe_case {
    const char* name;
    std::vector<std::string> args;
  };
  const shared_pipe_case cases[] = {
      {"missing file after two files", {"key", "a", "b", "missing", "a"}},
      {"directory after a file", {"key", "a", "d", "b"}},
      {"binary results, then a missing file", {"--binary", "key", "a", "b", "missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("a"), "abc");
    testing_support::write_file(dir.file("b"), "()");
    ::mkdir(dir.file("d").c_str(), 0755);
    run_options options;
    options.cwd = dir.path();
    const auto apart = run(kSealsum, c.args, options);
    ASSERT_EQ(apart.status, 1);
    ASSERT_NE(apart.out, "");
    ASSERT_NE(apart.err, "");
    options.stderr_to_stdout = true;
    const auto shared = run(kSealsum, c.args, options);
    EXPECT_EQ(shared.out, apart.out + apart.err);
    EXPECT_EQ(shared.status, 1);
  }
}

}  // namespace
