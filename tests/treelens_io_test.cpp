// treelens under real I/O conditions: standard output and standard error on
// one pipe, more named files than the descriptor limit allows open at once,
// writes that take fewer bytes than asked or are interrupted, and input
// that keeps treelens waiting while its finished output must leave.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/process.h"

namespace {

using testing_support::run;
using testing_support::run_options;
using testing_support::temp_dir;

const std::string kTreelens = TREELENS_PATH;
const std::string kShortWrite = TREELENS_SHORTWRITE_PATH;

// A byte string from a literal, embedded zero bytes included.
#define B(literal) std::string(literal, sizeof(literal) - 1)

// ---- Both streams on one pipe ------------------------------------------------
// A diagnostic goes out after everything the program printed before it and
// before everything it prints after: on a shared pipe it stands where the
// program wrote it.  Each case names the standard output that must come
// before its one diagnostic; the rest of standard output must follow it.

struct shared_pipe_case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  // Created in the working directory; a name ending in "/" is a directory.
  std::vector<std::pair<std::string, std::string>> files;
  std::string before;  // standard output ahead of the diagnostic
};

// clang-format off
const shared_pipe_case kSharedPipe[] = {
    {"missing file between two files", {"a", "missing", "b"}, "",
     {{"a", "(1:x)"}, {"b", "(&)"}},
     B("00000000  28 31 3a 78 29                                    |(1:x)|\n")},
    {"directory between two files", {"a", "d", "b"}, "",
     {{"a", "(1:x)"}, {"d/", ""}, {"b", "(&)"}},
     B("00000000  28 31 3a 78 29                                    |(1:x)|\n")},
    {"malformed hex after events", {"--verbose", "--assume-hex"}, "28 33 3a 61 62 63 29 zz 28", {},
     B("00000000  28                                                |(|\n"
       "          ^ open\n"
       "00000001     33 3a 61                                       | 3:a|\n"
       "                   ^ begindata\n"
       "00000004              62 63                                 |    bc|\n"
       "                         ^ enddata\n"
       "00000006                    29                              |      )|\n"
       "                            ^ close\n")},
    // The pairs before the fault are decoded in one block with it; the full
    // line and the echoed letters come first, the last part-line after.
    {"malformed hex in the middle of a block", {"--assume-hex"},
     "28 28 28 28 28 28 28 28 28 28 28 28 28 28 28 28 61 62 x", {},
     B("00000000  28 28 28 28 28 28 28 28  28 28 28 28 28 28 28 28  |((((((((((((((((|\n"
       "ab")},
    {"hex cut off inside a pair", {"--assume-hex", "h", "a"}, "",
     {{"h", "28 2"}, {"a", "28 29"}}, B("")},
};
// clang-format on

TEST(TreelensSharedPipe, DiagnosticsStayWhereTheyWereWritten) {
  for (const auto& c : kSharedPipe) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::make_files(dir, c.files);
    run_options options;
    options.stdin_data = c.input;
    options.cwd = dir.path();
    const auto apart = run(kTreelens, c.args, options);
    ASSERT_NE(apart.err, "") << "each case has a diagnostic";
    ASSERT_EQ(apart.out.substr(0, c.before.size()), c.before);
    options.stderr_to_stdout = true;
    const auto shared = run(kTreelens, c.args, options);
    EXPECT_EQ(shared.out, c.before + apart.err + apart.out.substr(c.before.size()));
    EXPECT_EQ(shared.status, apart.status);
  }
}

// ---- Descriptors -------------------------------------------------------------
// Each file is closed before the next is opened, so a run may name many more
// files than the process may have open at once.
TEST(TreelensDescriptors, MoreFilesThanTheDescriptorLimit) {
  temp_dir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    // Built piece by piece: GCC 12 warns falsely about "literal" + string.
    std::string name = "f", bytes = "(";
    name += std::to_string(i);
    bytes += std::to_string(i);
    bytes += ':';
    bytes.append(static_cast<std::size_t>(i), 'x');
    bytes += ')';
    names.push_back(name);
    testing_support::write_file(dir.file(name), bytes);
  }
  run_options options;
  options.cwd = dir.path();
  const auto unlimited = run(kTreelens, names, options);
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  options.nofile_limit = 16;
  const auto limited = run(kTreelens, names, options);
  EXPECT_EQ(limited.err, "");
  EXPECT_EQ(limited.status, 0);
  EXPECT_EQ(limited.out, unlimited.out);
}

// ---- Short and interrupted writes ----------------------------------------------
// The test build treelens_shortwrite makes every write to standard output
// short, or fail with EINTR, on request.  What reaches the reader must be
// byte for byte what the plain program writes.

std::string mixed_input(int repeats) {
  std::string s;
  for (int i = 0; i < repeats; ++i)
    s += "(3:abc\"x\\n\\101\"#616#|YWJj|[h]token&" + std::to_string(i) + " )\n";
  return s;
}

TEST(TreelensShortWrites, OutputIsByteIdentical) {
  struct short_write_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  };
  const short_write_case cases[] = {
      {"plain dump", {}, mixed_input(40)},
      {"verbose, several buffers full", {"--verbose"}, mixed_input(400)},
      {"hex-dump input", {"--assume-hex", "--decimal"}, "28 33 3a 61 62 63 29 26 7b 7d 5b 68 5d"},
      {"help text", {"--help"}, ""},
  };
  for (const auto& c : cases) {
    run_options options;
    options.stdin_data = c.input;
    const auto plain = run(kTreelens, c.args, options);
    ASSERT_EQ(plain.status, 0) << c.name;
    for (const char* mode : {"one,1", "random,1", "random,2", "random,3"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      // A single byte per write is slow; the big input only in random mode.
      if (mode[0] == 'o' && plain.out.size() > 100000) continue;
      options.env = {std::string("TARNWICK_TEST_SHORT_WRITES=") + mode};
      const auto r = run(kShortWrite, c.args, options);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.size(), plain.out.size());
      EXPECT_TRUE(r.out == plain.out) << "output differs from the plain program's";
    }
  }
}

// The real condition behind short writes: a writer blocked on a full pipe,
// stopped (as ^Z does) and continued, returns from write(2) with the part
// it had written so far.  The test reads a little at a time; whenever
// treelens is blocked again it stops and continues it, so that nearly every
// large write comes back short.  What arrives must be the plain output.

// The state letter of /proc/PID/stat: 'S' sleeping, 'T' stopped, ...
char process_state(pid_t pid) {
  const std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// Waits up to two seconds (or as many as given) for done(); false if it
// never came.
template <typename Done>
bool wait_for(Done done, int seconds = 2) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(TreelensShortWrites, WriterStoppedAndContinuedOnAFullPipe) {
  temp_dir dir;
  std::string input;
  for (int i = 0; i < 200000; ++i) input += static_cast<char>("(a3:xyz)\"#|&"[i % 12]);
  testing_support::write_file(dir.file("in"), input);
  const auto plain = run(kTreelens, {"--verbose", dir.file("in")});
  ASSERT_EQ(plain.status, 0);

  std::vector<std::string> words = testing_support::emulated(kTreelens);
  words.push_back("--verbose");
  words.push_back(dir.file("in"));
  const auto child = testing_support::start_with_output_pipe(words);
  ASSERT_GE(child.pid, 0);
  const pid_t pid = child.pid;
  const int out_fd = child.out_fd;
  const int capacity = ::fcntl(out_fd, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  // The pipe holds its bytes in pages, which the reads below leave part
  // used: a writer may be blocked with a few pages' worth still free.
  auto pipe_full = [&] {
    int queued = 0;
    return ::ioctl(out_fd, FIONREAD, &queued) == 0 && queued >= capacity / 2;
  };

  std::string got;
  char chunk[8192];
  int stops = 0;
  // Stops while at least a few pipes' worth of output is still to come.
  while (got.size() + 4u * static_cast<std::size_t>(capacity) < plain.out.size()) {
    if (wait_for([&] { return pipe_full() && process_state(pid) == 'S'; })) {
      ::kill(pid, SIGSTOP);
      EXPECT_TRUE(wait_for([&] { return process_state(pid) == 'T'; }));
      ::kill(pid, SIGCONT);
      ++stops;
    }
    // Room for two pages, so that the writer can take a part of its write.
    std::size_t want = sizeof chunk;
    while (want > 0) {
      const ssize_t n = ::read(out_fd, chunk, want);
      ASSERT_GT(n, 0);
      got.append(chunk, static_cast<std::size_t>(n));
      want -= static_cast<std::size_t>(n);
    }
  }
  for (ssize_t n; (n = ::read(out_fd, chunk, sizeof chunk)) > 0;)
    got.append(chunk, static_cast<std::size_t>(n));
  ::close(out_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(stops, 10);
  EXPECT_EQ(got.size(), plain.out.size());
  EXPECT_TRUE(got == plain.out) << "output differs from the plain program's";
}

// ---- Non-blocking standard output ---------------------------------------------
// Standard output may be non-blocking, set so by another program that
// shares its file description (a terminal or pipe shared with a runtime
// that sets O_NONBLOCK).  A write into the full pipe then fails with
// EAGAIN: treelens waits until the pipe takes bytes again, as a blocking
// write would, and its output arrives whole.  The test lets the pipe fill
// and waits until treelens sleeps (waiting) or has ended before it reads.
TEST(TreelensNonBlockingOutput, AFullPipeIsWaitedFor) {
  temp_dir dir;
  std::string input;
  for (int i = 0; i < 100000; ++i) input += static_cast<char>("(a3:xyz)\"#|&"[i % 12]);
  testing_support::write_file(dir.file("in"), input);
  const auto plain = run(kTreelens, {"--verbose", dir.file("in")});
  ASSERT_EQ(plain.status, 0);

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
  const int err_fd =
      ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err_fd, 0);
  std::vector<std::string> words = testing_support::emulated(kTreelens);
  words.push_back("--verbose");
  words.push_back(dir.file("in"));
  const auto child = testing_support::start_fed(words, out[1], err_fd,
                                                testing_support::sigpipe_state::default_action);
  ::close(out[1]);
  ::close(err_fd);
  ASSERT_GE(child.pid, 0);
  ::close(child.in_fd);
  const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  ASSERT_GT(plain.out.size(), 4u * static_cast<std::size_t>(capacity));
  // Sleeping with the pipe full: waiting for it to take bytes again.
  EXPECT_TRUE(wait_for(
      [&] {
        int queued = 0;
        const char state = process_state(child.pid);
        return ::ioctl(out[0], FIONREAD, &queued) == 0 && queued >= capacity / 2 &&
               (state == 'S' || state == 'Z');
      },
      5))
      << "treelens neither waited nor ended with the pipe full";
  // Everything to its end, or what came within ten seconds (it takes a
  // few hundredths natively, a few tenths under qemu-user).
  const auto read = testing_support::feed(-1, "", 0, out[0], plain.out.size() + 1, 10);
  EXPECT_FALSE(read.deadline_passed);
  const std::string& got = read.out;
  const int status = testing_support::wait_or_kill(child.pid, 5);
  EXPECT_EQ(testing_support::read_file(dir.file("err")), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got.size(), plain.out.size());
  EXPECT_TRUE(got == plain.out) << "output differs from the plain program's";
}

// ---- Finished output before a wait ---------------------------------------------
// While its input keeps it waiting (a pipe or FIFO whose writer pauses, a
// terminal between lines, a FIFO argument whose writer has not come, a file
// that another process holds a lease on), treelens has written everything
// it finished: complete dump lines, caret and error lines, echoed token
// characters.  Only the part-line that the next byte may still break stays
// behind.  Output goes to a pipe, where nothing is written per line; the
// test sends the first piece, then reads until what it must show has come
// (five seconds at most: an interrupt then would find it written), then
// sends the rest.  All of it must be what a run on the same bytes from
// regular files writes.

enum class source {
  pipe,       // standard input, a pipe
  terminal,   // standard input, a terminal in line mode without echo
  fifo,       // the argument NAMED, a FIFO, its writer there from the start
  late_fifo,  // the argument NAMED, a FIFO, its writer coming once the output has shown
  leased,     // the argument NAMED, a file the test holds a write lease on until then
};

struct wait_case {
  const char* name;
  std::vector<std::string> args;  // NAMED and FILE stand for the paths of both
  source from;
  std::string first;  // sent, then the test waits for shows
  std::string shows;
  std::string rest;  // sent after, and then the input ends
};

const std::string kTwentyOpen = std::string(20, '(');
const std::string kLineOfOpen =
    "00000000  28 28 28 28 28 28 28 28  28 28 28 28 28 28 28 28  |((((((((((((((((|\n";
// FILE, and its dump.
const std::string kFileBytes = "(3:abc)";
const std::string kFileDump =
    "00000000  28 33 3a 61 62 63 29                              |(3:abc)|\n";

// clang-format off
const wait_case kWaits[] = {
    {"dump line, pipe", {}, source::pipe, kTwentyOpen, kLineOfOpen, "))"},
    {"caret and error lines, pipe", {}, source::pipe, "(&",
     "00000000  28 26                                             |(&|\n"
     "             ^                                                ^\n"
     "          Error: reserved punctuation detected\n",
     ")"},
    {"echoed token, pipe", {}, source::pipe, "(abc", "abc", " def)"},
    {"dump line, hex dump on a pipe", {"--assume-hex"}, source::pipe,
     "28 28 28 28 28 28 28 28 28 28 28 28 28 28 28 28 28 ", kLineOfOpen, "29 29"},
    {"dump line, terminal", {}, source::terminal, kTwentyOpen + "\n", kLineOfOpen, ")\n"},
    {"dump line, FIFO", {"NAMED"}, source::fifo, kTwentyOpen, kLineOfOpen, ")"},
    {"file, then a FIFO whose writer has not come", {"FILE", "NAMED"}, source::late_fifo, "",
     kFileDump, "()"},
    {"file, then a FIFO whose writer goes without writing", {"FILE", "NAMED"}, source::late_fifo,
     "", kFileDump, ""},
    {"file, then a file under a lease", {"FILE", "NAMED"}, source::leased, "", kFileDump, "()"},
};
// clang-format on

// Reads fd until want.size() bytes have come, it ends, or seconds pass.
std::string read_for(int fd, std::size_t want, int seconds) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Opens the FIFO for writing once its reader is there (five seconds at
// most); -1 if it never came.
int open_fifo_writer(const std::string& path) {
  int fd = -1;
  EXPECT_TRUE(wait_for(
      [&] {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0;
      },
      5))
      << "treelens never opened the FIFO";
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void send(int fd, const std::string& bytes) {
  if (!bytes.empty()) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
}

// A write lease on path, held through the returned descriptor; -1 where
// none can be had (why in *why).  Another process's open of the file then
// waits until the lease is given up (or the system's lease-break time, 45
// seconds by default, has passed).  The signal that tells the holder of the
// open is ignored.
int take_lease(const std::string& path, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return fd;
  *why = std::string("no lease can be taken here: ") + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return -1;
}

TEST(TreelensWaitingInput, FinishedOutputLeavesFirst) {
  // Ignored for the lease's holder, the test: its default ends the process.
  const auto old_sigio = ::signal(SIGIO, SIG_IGN);
  for (const auto& c : kWaits) {
    SCOPED_TRACE(c.name);
    if (c.from == source::terminal) {
      if (const std::string why = testing_support::no_terminal_reason(); !why.empty()) {
        std::printf("skipped \"%s\": %s\n", c.name, why.c_str());
        continue;
      }
    }
    temp_dir dir;
    const std::string named = dir.file("named");
    testing_support::write_file(dir.file("file"), kFileBytes);
    // What the same bytes give from regular files and standard input.
    testing_support::write_file(dir.file("bytes"), c.first + c.rest);
    std::vector<std::string> args, plain_args;
    for (const auto& a : c.args) {
      args.push_back(a == "NAMED" ? named : a == "FILE" ? dir.file("file") : a);
      plain_args.push_back(a == "NAMED" ? dir.file("bytes") : args.back());
    }
    run_options plain_options;
    if (c.from == source::pipe || c.from == source::terminal) {
      plain_options.stdin_data = c.first + c.rest;
    }
    const auto plain = run(kTreelens, plain_args, plain_options);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.out.substr(0, c.shows.size()), c.shows);

    int lease = -1;
    if (c.from == source::leased) {
      testing_support::write_file(named, c.first + c.rest);
      std::string why;
      lease = take_lease(named, &why);
      if (lease < 0) {
        std::printf("skipped \"%s\": %s\n", c.name, why.c_str());
        continue;
      }
    } else {
      ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0);
    }

    // Standard input: the test's pipe or terminal; for a named input a
    // pipe that is never written.
    int in_child = -1, in_test = -1;
    testing_support::terminal term;
    if (c.from == source::terminal) {
      term = testing_support::open_terminal();
      ASSERT_GE(term.slave, 0);
      termios t;
      ::tcgetattr(term.slave, &t);
      t.c_lflag |= ICANON;
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      ::tcsetattr(term.slave, TCSANOW, &t);
      in_child = term.slave;
      in_test = term.master;
    } else {
      int in[2];
      ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
      in_child = in[0];
      in_test = in[1];
    }
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const int err_fd =
        ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err_fd, 0);
    std::vector<std::string> words = testing_support::emulated(kTreelens);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGIO, SIG_DFL);
      if (::dup2(in_child, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err_fd);
    if (c.from != source::terminal) ::close(in_child);

    int writer = -1;
    if (c.from == source::pipe || c.from == source::terminal) {
      writer = in_test;
    } else {
      ::close(in_test);
      if (c.from == source::fifo) writer = open_fifo_writer(named);
    }
    if (writer >= 0) send(writer, c.first);
    const std::string shown = read_for(out[0], c.shows.size(), 5);
    EXPECT_EQ(shown, c.shows) << "the finished output did not leave while the input waited";
    if (c.from == source::late_fifo) writer = open_fifo_writer(named);
    if (lease >= 0) {
      ::fcntl(lease, F_SETLEASE, F_UNLCK);
      ::close(lease);
    }
    if (writer >= 0) {
      send(writer, c.rest);
      if (c.from == source::terminal) {
        send(writer, "\x04");  // the end of input, typed at the start of a line
      } else {
        ::close(writer);
        writer = -1;
      }
    }
    const std::string after = read_for(out[0], plain.out.size() + 1, 10);
    ::close(out[0]);
    const int status = testing_support::wait_or_kill(pid, 5);
    if (writer >= 0) ::close(writer);
    if (term.slave >= 0) ::close(term.slave);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing_support::read_file(dir.file("err")), "");
    EXPECT_EQ(shown + after, plain.out);
  }
  ::signal(SIGIO, old_sigio);
}

}  // namespace
