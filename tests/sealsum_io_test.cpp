// sealsum under real I/O conditions: standard output and standard error on
// one pipe, more named files than the descriptor limit allows open at
// once, how its results leave (whole lines, packed, but never held back
// while it waits for an input or hashes a long one, and at once on a
// terminal), and a run killed while it waits.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/digest_helpers.h"
#include "support/oracle.h"
#include "support/process.h"
#include "support/strace.h"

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

// strace as it can serve here to show the bytes sealsum writes and the
// paths it opens, found by tracing one run over standard input
// (support/strace.h: as non-root, sealsum's memory is out of strace's
// reach once it has made itself non-dumpable).
testing_support::strace_setup sealsum_strace() {
  return testing_support::strace_for(kSealsum, {"key"}, "abc", testing_support::strace_sees::bytes);
}

std::vector<std::string> writes_to_stdout(const std::string& log) {
  return testing_support::strace_writes(log, 1);
}

// Checks the writes of one run of sealsum over the files names (relative
// to dir).
void expect_whole_lines_packed(const testing_support::strace_setup& strace, const temp_dir& dir,
                               const std::vector<std::string>& names) {
  std::vector<std::string> args = {
      "-f", "-qq",    "-e", "trace=write",   "-e",     "signal=none", "-xx",
      "-s", "100000", "-o", dir.file("log"), kSealsum, "key"};
  for (const auto& name : names) {
    testing_support::write_file(dir.file(name), name);
    args.push_back(name);
  }
  run_options options;
  options.cwd = dir.path();
  const auto r = strace.run(args, options);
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
  const auto strace = sealsum_strace();
  if (!strace.skip_reason.empty()) GTEST_SKIP() << strace.skip_reason;
  {
    SCOPED_TRACE("names of many lengths: lines of 68 to 150 bytes");
    temp_dir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
      names.push_back(std::string(static_cast<std::size_t>(1 + i * 37 % 80), 'n') +
                      std::to_string(i));
    expect_whole_lines_packed(strace, dir, names);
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
    expect_whole_lines_packed(strace, dir, names);
  }
  {
    SCOPED_TRACE("escaped lines of 128 bytes, and one of 129 that leaves room for 127");
    // A name with a line feed makes a line of 1 + 64 + 2 + 60 + 1 bytes:
    // 32 of them fill a write exactly; after a plain line of 129 bytes and
    // 30 of them, the next one is one byte too long for the write.
    temp_dir dir;
    auto escaped = [](int i) { return std::to_string(1000 + i) + "\n" + std::string(54, 'e'); };
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) names.push_back(escaped(i));
    names.push_back(std::string(62, 'p'));
    for (int i = 32; i < 100; ++i) names.push_back(escaped(i));
    expect_whole_lines_packed(strace, dir, names);
  }
}

// ---- Results are not held back -----------------------------------------------
// Results wait in the buffer only while the inputs after them are quick.
// Before the program waits for an input (a FIFO whose writer has not come,
// a pipe with nothing in it yet, a file another process holds a lease on)
// and before it reads on past the first 256 KiB of an input that may take
// long (a regular file of 1 MiB or more, or anything but a regular file),
// the results made so far are written; on a terminal each one at once.

constexpr std::size_t kFirstRead = std::size_t{256} << 10;
constexpr std::size_t kLongFile = std::size_t{1} << 20;
constexpr std::size_t kAtomicWrite = 4096;

// One system call of an strace log written with -s 0.
struct traced_call {
  std::string name;   // "openat", "read", "write", ...
  std::string first;  // its first argument as strace shows it
  std::string path;   // the file an openat names
  long long ret = -1;
};

std::vector<traced_call> traced_calls(const std::string& log) {
  std::vector<traced_call> calls;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    const std::size_t open = line.find('(');
    // strace pads the line with blanks before " = " and the result.
    const std::size_t equals = line.rfind(" = ");
    if (open == std::string::npos || equals == std::string::npos || equals < open) continue;
    traced_call c;
    c.name = line.substr(0, open);
    c.first = line.substr(open + 1, line.find_first_of(",)", open) - open - 1);
    const std::size_t quote = line.find('"', open);
    if (c.name == "openat" && quote != std::string::npos)
      c.path = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
    c.ret = std::stoll(line.substr(equals + 3));
    calls.push_back(c);
  }
  return calls;
}

// The bytes sealsum had written to standard output when it went on to
// read past the first 256 KiB of the input it opened as path (or, for an
// input it never read that far, when it closed it).
std::size_t written_before_reading_on(const std::vector<traced_call>& calls,
                                      const std::string& path) {
  std::size_t written = 0;
  std::size_t read = 0;
  std::string fd;
  for (const auto& c : calls) {
    if (c.name == "openat" && c.path == path && c.ret >= 0) fd = std::to_string(c.ret);
    if (c.name == "write" && c.first == "1" && c.ret > 0)
      written += static_cast<std::size_t>(c.ret);
    if (fd.empty() || c.first != fd) continue;
    if (c.name == "close") break;
    if (c.name == "read" && c.ret > 0) {
      if (read + static_cast<std::size_t>(c.ret) > kFirstRead) break;
      read += static_cast<std::size_t>(c.ret);
    }
  }
  return written;
}

TEST(SealsumOutput, EarlierResultsLeaveBeforeALongInputIsReadOn) {
  const auto strace = sealsum_strace();
  if (!strace.skip_reason.empty()) GTEST_SKIP() << strace.skip_reason;
  // A line for a file of a one-letter name: 64 digits, two blanks, the
  // name, a newline; and for one of four letters.
  constexpr std::size_t kLine = 68;
  constexpr std::size_t kLine4 = 71;
  struct long_input_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::size_t>> files;  // name, size
    std::size_t stdin_size;  // bytes through a pipe on standard input
    std::string watched;     // the input whose reading is watched
    std::size_t written;     // bytes of results written before it is read on
    std::size_t packed = 0;  // when not 0, the later writes but the last hold this many bytes
  };
  // Two lines of 71 bytes, then lines of 128 bytes, the first for a file
  // of 1 MiB: 32 of them fill a write exactly.
  auto long_name = [](int i) {
    std::string name = std::to_string(1000 + i);
    name += std::string(61 - name.size(), 'n');
    return name;
  };
  std::vector<std::string> after = {"key", "smla", "smlb", long_name(0)};
  std::vector<std::pair<std::string, std::size_t>> after_files = {
      {"smla", 3}, {"smlb", 5}, {long_name(0), kLongFile}};
  for (int i = 1; i < 150; ++i) {
    after.push_back(long_name(i));
    after_files.emplace_back(after.back(), 7);
  }
  const long_input_case cases[] = {
      {"a regular file of 1 MiB after two small ones",
       {"key", "a", "b", "big"},
       {{"a", 3}, {"b", 5}, {"big", kLongFile}},
       0,
       "big",
       2 * kLine},
      {"a regular file one byte short of 1 MiB: the results stay packed",
       {"key", "a", "b", "big"},
       {{"a", 3}, {"b", 5}, {"big", kLongFile - 1}},
       0,
       "big",
       0},
      {"an empty regular file: the results stay packed",
       {"key", "a", "b", "empty"},
       {{"a", 3}, {"b", 5}, {"empty", 0}},
       0,
       "empty",
       0},
      {"binary results before a regular file of 1 MiB",
       {"--binary", "key", "a", "b", "big"},
       {{"a", 3}, {"b", 5}, {"big", kLongFile}},
       0,
       "big",
       64},
      {"a pipe named as a file after a small one",
       {"key", "a", "/dev/stdin"},
       {{"a", 3}},
       kLongFile,
       "/dev/stdin",
       kLine},
      {"after the early write, whole writes of 4 KiB again", after, after_files, 0, long_name(0),
       2 * kLine4, kAtomicWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    for (const auto& [name, size] : c.files)
      testing_support::write_file(dir.file(name), testing_support::pseudo_random(size, 3));
    std::vector<std::string> args = {"-qq",   "-e",          "trace=openat,read,write,close",
                                     "-e",    "signal=none", "-s",
                                     "0",     "-o",          dir.file("log"),
                                     kSealsum};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_options options;
    options.cwd = dir.path();
    options.stdin_data = std::string(c.stdin_size, 'p');
    const auto r = strace.run(args, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto calls = traced_calls(testing_support::read_file(dir.file("log")));
    std::vector<std::size_t> writes;
    for (const auto& call : calls)
      if (call.name == "write" && call.first == "1")
        writes.push_back(static_cast<std::size_t>(call.ret));
    std::size_t written = 0;
    for (std::size_t w : writes) written += w;
    ASSERT_EQ(written, r.out.size()) << "the log shows every write";
    EXPECT_EQ(written_before_reading_on(calls, c.watched), c.written);
    if (c.packed != 0) {
      ASSERT_GT(writes.size(), 3u);
      EXPECT_EQ(writes.front(), c.written);
      for (std::size_t i = 1; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], c.packed) << i;
    }
  }
}

using testing_support::terminal;

// A new pseudo-terminal that writes what it is given unchanged (no CR
// before each LF).
terminal open_terminal() {
  terminal t = testing_support::open_terminal();
  if (t.slave >= 0) {
    termios mode;
    ::tcgetattr(t.slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(t.slave, TCSANOW, &mode);
  }
  return t;
}

// Runs words in dir with standard output on the terminal t and standard
// input and error on /dev/null; returns what the terminal showed, and sets
// status.
std::string run_on_terminal(const std::vector<std::string>& words, const std::string& dir,
                            const std::vector<std::string>& env, terminal& t, int& status) {
  std::vector<std::string> storage = words;
  std::vector<std::string> env_storage = env;
  std::vector<char*> argv;
  for (auto& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (auto& e : env_storage) ::putenv(e.data());
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(null_fd, 0);
    ::dup2(t.slave, 1);
    ::dup2(null_fd, 2);
    ::close(null_fd);
    ::close(t.master);
    ::close(t.slave);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(t.slave);
  t.slave = -1;
  std::string shown;
  char chunk[4096];
  ssize_t n;
  // Once the program has ended and the slave is closed, reads fail (EIO).
  while ((n = ::read(t.master, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) shown.append(chunk, static_cast<std::size_t>(n));
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return shown;
}

TEST(SealsumOutput, OnATerminalEachResultIsWrittenAtOnce) {
  const auto strace = sealsum_strace();
  if (!strace.skip_reason.empty()) GTEST_SKIP() << strace.skip_reason;
  if (const std::string why = testing_support::no_terminal_reason(); !why.empty())
    GTEST_SKIP() << why;
  struct terminal_case {
    const char* name;
    bool binary;
    bool on_terminal;
    std::size_t writes;  // of the three results
  };
  const terminal_case cases[] = {
      {"lines on a terminal", false, true, 3},
      {"binary results on a terminal", true, true, 3},
      {"lines on a pipe, packed", false, false, 1},
      {"binary results on a pipe, packed", true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    std::vector<std::string> args = {"-qq",   "-e", "trace=write", "-e", "signal=none",
                                     "-xx",   "-s", "100000",      "-o", dir.file("log"),
                                     kSealsum};
    if (c.binary) args.push_back("--binary");
    args.push_back("key");
    for (const char* name : {"a", "b", "c"}) {
      testing_support::write_file(dir.file(name), name);
      args.push_back(name);
    }
    std::string out;
    int status = -1;
    if (c.on_terminal) {
      terminal t = open_terminal();
      ASSERT_GE(t.slave, 0);
      out = run_on_terminal(strace.command(args), dir.path(),
                            {testing_support::strace_environment()}, t, status);
      ::close(t.master);
    } else {
      run_options options;
      options.cwd = dir.path();
      const auto r = strace.run(args, options);
      out = r.out;
      status = r.status;
    }
    ASSERT_EQ(status, 0);
    const auto writes = writes_to_stdout(testing_support::read_file(dir.file("log")));
    std::string all;
    for (const auto& w : writes) all += w;
    EXPECT_EQ(all, out) << "every byte written once, in order";
    ASSERT_EQ(writes.size(), c.writes);
    if (c.writes == 3) {
      for (const auto& w : writes) EXPECT_EQ(w.size(), c.binary ? 32u : 68u) << "one result";
    }
  }
}

// ---- The close of standard output -----------------------------------------------
// On NFS, SMB or FUSE a full disk, an exceeded quota or an I/O error may
// be reported by close(2) alone.  sealsum closes standard output at the
// end of a run, and a close that fails is a failed write.  strace makes
// the close fail: a first run shows which of the run's close calls closes
// descriptor 1, a second makes that one alone fail with EIO.  Its
// argument is a number in a register, which strace reads even where it
// cannot read the memory of the process (not dumpable, traced by a user
// who is not root); the log says whether the fault was injected.

// The close calls of an strace log written with -e trace=close.
std::vector<std::string> close_calls(const std::string& log) {
  std::vector<std::string> calls;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    if (log.compare(at, 6, "close(") == 0) calls.push_back(log.substr(at, end - at));
    at = end + 1;
  }
  return calls;
}

TEST(SealsumOutput, AFailedCloseOfStandardOutputIsAWriteError) {
  const auto strace =
      testing_support::strace_for(kSealsum, {"key"}, "abc", testing_support::strace_sees::calls);
  if (!strace.skip_reason.empty()) GTEST_SKIP() << strace.skip_reason;
  struct close_case {
    const char* name;
    std::vector<std::string> args;
  };
  const close_case cases[] = {
      {"result lines", {"key", "a", "b"}},
      {"binary results", {"--binary", "key", "a", "b"}},
      {"standard input", {"key"}},
      {"the version banner", {"--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("a"), "abc");
    testing_support::write_file(dir.file("b"), "()");
    run_options options;
    options.cwd = dir.path();
    options.stdin_data = "abc";
    auto traced = [&](const std::vector<std::string>& inject, const std::string& log) {
      std::vector<std::string> args = {"-qq", "-e", "trace=close", "-e", "signal=none"};
      args.insert(args.end(), inject.begin(), inject.end());
      args.insert(args.end(), {"-o", log, kSealsum});
      args.insert(args.end(), c.args.begin(), c.args.end());
      return strace.run(args, options);
    };
    const auto plain = traced({}, dir.file("log"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_NE(plain.out, "");
    const auto calls = close_calls(testing_support::read_file(dir.file("log")));
    std::size_t which = 0;  // 1 for the first close call
    for (std::size_t i = 0; i < calls.size() && which == 0; ++i)
      if (calls[i].rfind("close(1)", 0) == 0) which = i + 1;
    ASSERT_NE(which, 0u) << "standard output is never closed";

    const auto failed =
        traced({"-e", "inject=close:error=EIO:when=" + std::to_string(which)}, dir.file("log2"));
    std::vector<std::string> injected;
    for (const auto& call : close_calls(testing_support::read_file(dir.file("log2"))))
      if (call.find("(INJECTED)") != std::string::npos) injected.push_back(call);
    if (injected.size() != 1 || injected[0].rfind("close(1)", 0) != 0)
      GTEST_SKIP() << "strace did not make the close of descriptor 1 alone fail here ("
                   << injected.size() << " calls failed)";
    EXPECT_EQ(failed.err, "sealsum: error writing output: Input/output error\n");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, plain.out) << "everything was written before the close";
  }
}

// ---- A slow reader of a non-blocking output --------------------------------------
// Standard output may be non-blocking: its open file description is shared
// with a program that set O_NONBLOCK (Node.js does, for pipes).  A write
// to it that would wait fails with EAGAIN instead; sealsum then waits in
// poll(2) until the output takes bytes again, as a blocking output would
// have waited, and every result arrives however late its reader.

// Starts sealsum (under the emulator and the wrapper, as run() does) with
// args in dir, its standard streams on in_fd, out_fd and err_fd and no
// other descriptor of the test's.
pid_t start_sealsum(const std::vector<std::string>& args, const std::string& dir, int in_fd,
                    int out_fd, int err_fd) {
  std::vector<std::string> words = testing_support::emulated(kSealsum);
  if (const char* wrapper = std::getenv("TARNWICK_TEST_WRAPPER")) {
    auto w = testing_support::split_words(wrapper);
    words.insert(words.end() - 1, w.begin(), w.end());
  }
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Moved above the three first, so that dup2 finds each where it was.
  const int in = ::fcntl(in_fd, F_DUPFD, 10);
  const int out = ::fcntl(out_fd, F_DUPFD, 10);
  const int err = ::fcntl(err_fd, F_DUPFD, 10);
  if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
      ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0)
    ::_exit(126);
  ::close_range(3, ~0U, 0);
  ::signal(SIGPIPE, SIG_DFL);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

TEST(SealsumOutput, NonBlockingOutputReadLateGetsEveryResult) {
  struct slow_reader_case {
    const char* name;
    bool terminal;  // a pseudo-terminal, where each result is a write of its own
  };
  const slow_reader_case cases[] = {
      {"a non-blocking pipe", false},
      {"a non-blocking terminal", true},
  };
  temp_dir dir;
  std::vector<std::string> args = {"key"};
  for (int i = 0; i < 3000; ++i) {
    args.push_back("some-longer-file-name-" + std::to_string(i));
    testing_support::write_file(dir.file(args.back()), args.back());
  }
  ORACLE_HMAC_OR_SKIP(want, "key", std::vector<std::string>(args.begin() + 1, args.end()));
  std::string expected;
  for (std::size_t i = 0; i < want.size(); ++i) expected += want[i] + "  " + args[i + 1] + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int reader = -1;
    int writer = -1;
    if (c.terminal) {
      if (const std::string why = testing_support::no_terminal_reason(); !why.empty()) {
        std::printf("(skipped: %s)\n", why.c_str());
        continue;
      }
      const terminal t = open_terminal();
      reader = t.master;
      writer = t.slave;
    } else {
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      reader = p[0];
      writer = p[1];
    }
    ASSERT_EQ(::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK), 0);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    const int err_fd = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(null_fd, 0);
    ASSERT_GE(err_fd, 0);
    const pid_t pid = start_sealsum(args, dir.path(), null_fd, writer, err_fd);
    ::close(null_fd);
    ::close(err_fd);
    ::close(writer);
    ASSERT_GT(pid, 0);
    // Read late: once the output is full and the program has gone to
    // sleep, or has ended; then slowly, a little at a time.
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool slept = false;
    while (!(slept = testing_support::sleeps_in_a_system_call(stat)) &&
           testing_support::read_file(stat).find(") Z ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(slept) << "with its output full, the program sleeps until it takes bytes again";
    std::string out;
    char chunk[1024];
    const auto read_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const ssize_t n = ::read(reader, chunk, sizeof chunk);
      if (n > 0) out.append(chunk, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR)) break;  // a terminal's master fails (EIO) at the end
      if (std::chrono::steady_clock::now() > read_deadline) {
        ADD_FAILURE() << "the output did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(reader);
    const int status = testing_support::wait_or_kill(pid, 10);
    EXPECT_EQ(testing_support::read_file(dir.file("err")), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "every result, in order";
  }
}

// ---- A run that waits for an input ---------------------------------------------
// sealsum with standard output in a file, run over a small file and then an
// input that makes it wait: while it waits, the file holds the first
// result.  Then the input comes, or the run is killed.

// Whether the process sleeps in a system call.
bool sleeps(pid_t pid) {
  return testing_support::sleeps_in_a_system_call("/proc/" + std::to_string(pid) + "/stat");
}

// What the file at path holds once it has want.size() bytes, or once the
// process pid is seen to wait, or after ten seconds.
std::string output_while_it_waits(const std::string& path, const std::string& want, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::string got = testing_support::read_file(path);
    if (got.size() >= want.size() || std::chrono::steady_clock::now() > deadline) return got;
    if (sleeps(pid)) return testing_support::read_file(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Writes all of bytes to fd; stops early only where the reader is gone.
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Writes late to the pipe or FIFO fd in two pieces, the first of five
// bytes: once the reader has taken it (at most five seconds), the rest.
// The reads of the rest then end off the 64 KiB steps of a pipe, and off
// the program's 256 KiB buffer.
void write_late(int fd, const std::string& late) {
  write_all(fd, late.substr(0, 5));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int queued = -1;
  while ((::ioctl(fd, FIONREAD, &queued) != 0 || queued > 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  write_all(fd, late.substr(5));
}

// Waits for the child pid to end, at most ten seconds, then kills it;
// returns its wait status.
int wait_at_most_ten_seconds(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end; killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wait_status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return wait_status;
}

TEST(SealsumWaiting, EarlierResultsAreWrittenWhileItWaits) {
  enum class waits_on { fifo, pipe, lease, endless };
  enum class then {
    input_comes,    // the writer comes and writes, or the lease is given up
    writer_leaves,  // the FIFO's writer comes and goes without writing
    killed,         // SIGTERM
  };
  struct waiting_case {
    const char* name;
    bool binary;
    waits_on input;
    then end;
    bool stdin_closed = false;  // the named files get the lowest descriptors, 0 first
  };
  const waiting_case cases[] = {
      {"a FIFO whose writer has not come; it comes", false, waits_on::fifo, then::input_comes},
      {"a FIFO whose writer has not come; killed", false, waits_on::fifo, then::killed},
      {"a FIFO whose writer comes and goes without writing", false, waits_on::fifo,
       then::writer_leaves},
      {"a FIFO, standard input closed; it comes", false, waits_on::fifo, then::input_comes, true},
      {"binary results, a FIFO; it comes", true, waits_on::fifo, then::input_comes},
      {"binary results, a FIFO; killed", true, waits_on::fifo, then::killed},
      {"an empty pipe named as a file; its writer writes", false, waits_on::pipe,
       then::input_comes},
      {"an empty pipe named as a file; killed", false, waits_on::pipe, then::killed},
      {"a file under another process's lease; given up", false, waits_on::lease, then::input_comes},
      {"a device that never ends, killed", false, waits_on::endless, then::killed},
  };
  const std::string late = "late\n" + testing_support::pseudo_random(300000, 9);
  ORACLE_HMAC_OR_SKIP(want, "key", std::vector<std::string>{"abc", late, ""});
  // The test holds the lease, and is told by SIGIO when another process
  // opens the file; it gives the lease up itself.  A write to a pipe whose
  // reader has ended fails instead of ending the test.
  struct signals_ignored {
    void (*io)(int) = ::signal(SIGIO, SIG_IGN);
    void (*pipe)(int) = ::signal(SIGPIPE, SIG_IGN);
    ~signals_ignored() {
      ::signal(SIGIO, io);
      ::signal(SIGPIPE, pipe);
    }
  } ignored;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("a"), "abc");
    std::string name;
    int stdin_fd = -1;
    int writer = -1;  // the pipe's write end, or the descriptor holding the lease
    switch (c.input) {
      case waits_on::fifo:
        name = "fifo";
        ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
        break;
      case waits_on::pipe: {
        name = "/dev/stdin";
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        stdin_fd = p[0];
        writer = p[1];
        break;
      }
      case waits_on::lease:
        name = "leased";
        testing_support::write_file(dir.file(name), late);
        writer = ::open(dir.file(name).c_str(), O_RDONLY);
        ASSERT_GE(writer, 0);
        if (::fcntl(writer, F_SETLEASE, F_WRLCK) != 0) {
          ::close(writer);
          std::printf("(skipped: leases cannot be taken here: %s)\n", std::strerror(errno));
          continue;
        }
        break;
      case waits_on::endless: name = "/dev/zero"; break;
    }
    auto line = [&](const std::string& digest, const std::string& file) {
      return c.binary ? testing_support::from_hex(digest) : digest + "  " + file + "\n";
    };
    std::vector<std::string> words = testing_support::emulated(kSealsum);
    if (const char* wrapper = std::getenv("TARNWICK_TEST_WRAPPER")) {
      auto w = testing_support::split_words(wrapper);
      words.insert(words.end() - 1, w.begin(), w.end());
    }
    if (c.binary) words.push_back("--binary");
    for (const std::string& w : {std::string("key"), std::string("a"), name}) words.push_back(w);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out_path = dir.file("out");
    testing_support::write_file(out_path, "");
    // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered
    // output
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in_fd = stdin_fd >= 0 ? stdin_fd : ::open("/dev/null", O_RDONLY);
      const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_TRUNC);
      if (in_fd < 0 || out_fd < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      for (int fd : {in_fd, out_fd, writer})
        if (fd > 2) ::close(fd);
      if (c.stdin_closed) ::close(0);
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGIO, SIG_DFL);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    if (stdin_fd >= 0) ::close(stdin_fd);
    const std::string first = line(want[0], "a");
    EXPECT_EQ(output_while_it_waits(out_path, first, pid), first)
        << "the first result, written before the program waits for the second input";
    std::string expected = first;
    if (c.end == then::killed) {
      ::kill(pid, SIGTERM);
    } else if (c.input == waits_on::fifo) {
      // Opened only now: the program waits for a writer to come.  Not
      // waiting itself, in case the program has ended.
      const int fd = ::open(dir.file(name).c_str(), O_WRONLY | O_NONBLOCK);
      EXPECT_GE(fd, 0) << std::strerror(errno);
      ::fcntl(fd, F_SETFL, 0);
      if (c.end == then::input_comes) write_late(fd, late);
      ::close(fd);
      expected += line(want[c.end == then::input_comes ? 1 : 2], name);
    } else if (c.input == waits_on::pipe) {
      write_late(writer, late);
      expected += line(want[1], name);
    } else {
      EXPECT_EQ(::fcntl(writer, F_SETLEASE, F_UNLCK), 0);
      expected += line(want[1], name);
    }
    if (writer >= 0) ::close(writer);
    const int wait_status = wait_at_most_ten_seconds(pid);
    if (c.end == then::killed) {
      EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGTERM);
    } else {
      EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    }
    EXPECT_EQ(testing_support::read_file(out_path), expected);
  }
}

// With standard output on /dev/full, the write made before sealsum waits
// for an input fails: the run ends there with the write error, at once,
// instead of waiting for an input whose result could not be written
// either.  Each way to wait: a FIFO whose writer has not come, a FIFO
// whose writer has written and pauses, a pipe named as a file with nothing
// in it yet.  The test keeps every writer open until the run has ended.
TEST(SealsumWaiting, AFailedWriteBeforeAWaitEndsTheRunAtOnce) {
  enum class waits_on { fifo_without_writer, fifo_writer_pauses, empty_pipe };
  struct failed_write_case {
    const char* name;
    waits_on input;
  };
  const failed_write_case cases[] = {
      {"a FIFO whose writer has not come", waits_on::fifo_without_writer},
      {"a FIFO whose writer has written and pauses", waits_on::fifo_writer_pauses},
      {"an empty pipe named as a file", waits_on::empty_pipe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("a"), "abc");
    std::string name = "fifo";
    int in_fd = ::open("/dev/null", O_RDONLY);
    int writer = -1;
    if (c.input == waits_on::empty_pipe) {
      int p[2];
      ASSERT_EQ(::pipe(p), 0);
      ::close(in_fd);
      in_fd = p[0];
      writer = p[1];
      name = "/dev/stdin";
    } else {
      ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
    }
    if (c.input == waits_on::fifo_writer_pauses) {
      // Open for reading and writing, the FIFO opens without a reader; the
      // test never reads it.
      writer = ::open(dir.file(name).c_str(), O_RDWR);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, "x", 1), 1);
    }
    const int out_fd = ::open("/dev/full", O_WRONLY);
    const int err_fd = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(in_fd, 0);
    ASSERT_GE(out_fd, 0);
    ASSERT_GE(err_fd, 0);
    const pid_t pid = start_sealsum({"key", "a", name}, dir.path(), in_fd, out_fd, err_fd);
    for (int fd : {in_fd, out_fd, err_fd}) ::close(fd);
    ASSERT_GT(pid, 0);
    const int status = testing_support::wait_or_kill(pid, 10);
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(status, 1) << "-1: still waiting after ten seconds, killed";
    EXPECT_EQ(testing_support::read_file(dir.file("err")),
              "sealsum: error writing output: No space left on device\n");
  }
}

}  // namespace
