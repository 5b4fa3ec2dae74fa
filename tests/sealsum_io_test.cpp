// sealsum under real I/O conditions: standard output and standard error on
// one pipe, and more named files than the descriptor limit allows open at
// once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// ---- How the results leave -------------------------------------------------
// sealsum writes whole lines, at most 4096 bytes (one pipe buffer) at a
// time, so that processes sharing one pipe never split each other's lines;
// and it packs as many whole lines into each write as fit, so that a long
// run makes few system calls.  strace shows each write as the kernel saw it.

// The bytes of each write(1, ...) in an strace log written with -xx.
std::vector<std::string> writes_to_stdout(const std::string& log) {
  std::vector<std::string> writes;
  std::size_t pos = 0;
  while ((pos = log.find("write(1, \"", pos)) != std::string::npos) {
    pos += 10;
    std::string bytes;
    while (log.compare(pos, 2, "\\x") == 0) {
      bytes += static_cast<char>(std::stoi(log.substr(pos + 2, 2), nullptr, 16));
      pos += 4;
    }
    writes.push_back(bytes);
  }
  return writes;
}

// Checks the writes of one run of sealsum over the files names (relative
// to dir).
void expect_whole_lines_packed(const temp_dir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> args = {
      "-f", "-qq",    "-e", "trace=write",   "-e",     "signal=none", "-xx",
      "-s", "100000", "-o", dir.file("log"), kSealsum, "key"};
  for (const auto& name : names) {
    testing_support::write_file(dir.file(name), name);
    args.push_back(name);
  }
  run_options options;
  options.host_program = true;
  options.cwd = dir.path();
  // LeakSanitizer cannot run under ptrace: in sanitizer builds it is off
  // for the traced run.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
  const auto r = run("/usr/bin/strace", args, options);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto writes = writes_to_stdout(testing_support::read_file(dir.file("log")));
  std::string all;
  for (const auto& w : writes) all += w;
  EXPECT_EQ(all, r.out) << "every byte written once, in order";
  ASSERT_GT(writes.size(), 1u);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i) + " of " + std::to_string(writes.size()));
    const auto& w = writes[i];
    EXPECT_LE(w.size(), 4096u);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back(), '\n') << "a write ends with a whole line";
    if (i + 1 < writes.size()) {
      const std::size_t next_line = writes[i + 1].find('\n') + 1;
      EXPECT_GT(w.size() + next_line, 4096u) << "the next line would have fitted";
    }
  }
}

TEST(SealsumOutput, WritesAreWholeLinesPackedUpTo4KiB) {
  if (testing_support::emulated(kSealsum).size() > 1)
    GTEST_SKIP() << "strace would trace the emulator";
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  {
    // A build chroot or container may forbid tracing altogether.
    run_options options;
    options.host_program = true;
    const auto r = run("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}, options);
    if (r.status != 0) GTEST_SKIP() << "strace cannot trace here: " << r.err;
  }
  {
    SCOPED_TRACE("names of many lengths: lines of 68 to 150 bytes");
    temp_dir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
      names.push_back(std::string(static_cast<std::size_t>(1 + i * 37 % 80), 'n') +
                      std::to_string(i));
    expect_whole_lines_packed(dir, names);
  }
  {
    SCOPED_TRACE("lines of 128 bytes: 32 of them fill a write exactly");
    temp_dir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
      std::string name = std::to_string(1000 + i);
      name += std::string(61 - name.size(), 'n');
      names.push_back(name);
    }
    expect_whole_lines_packed(dir, names);
  }
}

}  // namespace
