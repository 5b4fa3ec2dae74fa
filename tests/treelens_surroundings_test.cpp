// treelens in its surroundings.
//
// An input that is its own output: a named file or standard input that is
// the regular file standard output writes to would be read while it grows,
// to the end of the disk.  Such an input is one treelens cannot read: a
// diagnostic, the other inputs still shown, status 1, as cat does.
// Standard output on anything else that the input also is (a pipe, a
// device) is left alone.
//
// An output that fails: a reader that has gone away or a full disk ends
// treelens at the first failed write, however much input is still to come.
// An output whose failure shows only when it is closed (NFS, SMB, FUSE)
// fails the run too.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/process.h"

namespace {

using testing_support::run;
using testing_support::run_options;
using testing_support::temp_dir;

const std::string kTreelens = TREELENS_PATH;

struct own_output_case {
  const char* name;
  std::string command;  // for /bin/sh in a directory with the files a, b and f; T is treelens
  std::string err;
  int status;
  std::vector<std::string> dumped;  // the files whose dump, in order, goes to f
};

TEST(TreelensSurroundings, InputThatIsItsOwnOutputIsNotRead) {
  const std::string refused = "treelens: can't read `f': input file is output file\n\n";
  // clang-format off
  const own_output_case cases[] = {
      {"appended to", "T f >> f", refused, 1, {}},
      {"between two other files", "T a f b >> f", refused, 1, {"a", "b"}},
      {"written over", "T a f > f", refused, 1, {"a"}},
      {"under another name", "ln f g && T a g >> f",
       "treelens: can't read `g': input file is output file\n\n", 1, {"a"}},
      {"under a name with a line feed and ESC", "ln f 'g\n\033[2Jh' && T a 'g\n\033[2Jh' >> f",
       "treelens: can't read `g\\n\\033[2Jh': input file is output file\n\n", 1, {"a"}},
      {"standard input", "T < f >> f",
       "treelens: can't read standard input: input file is output file\n\n", 1, {}},
      {"standard input, options", "T --verbose -- < f >> f",
       "treelens: can't read standard input: input file is output file\n\n", 1, {}},
      {"another file", "T a b >> f", "", 0, {"a", "b"}},
  };
  // clang-format on
  const std::string original = "(3:abc)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("a"), "(1:x)");
    testing_support::write_file(dir.file("b"), "(&)");
    testing_support::write_file(dir.file("f"), original);
    // What f gets: the dump of the other files, as treelens shows them
    // together on a pipe.
    run_options here;
    here.cwd = dir.path();
    std::string expected_dump;
    if (!c.dumped.empty()) {
      const auto alone = run(kTreelens, c.dumped, here);
      ASSERT_EQ(alone.status, 0);
      expected_dump = alone.out;
    }
    const bool truncates = std::string(c.command).find(" > f") != std::string::npos;
    std::string command = c.command;
    command.replace(command.find('T'), 1, testing_support::emulated_for_shell(kTreelens));
    run_options options;
    options.cwd = dir.path();
    options.host_program = true;
    const auto r = run("/bin/sh", {"-c", command}, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(testing_support::read_file(dir.file("f")),
              (truncates ? std::string() : original) + expected_dump);
  }
}

// Where standard output is no regular file, the same object as input and
// output is read as any other: a pipe, the null device.
TEST(TreelensSurroundings, NoRegularFileNoRefusal) {
  temp_dir dir;
  const std::string treelens = testing_support::emulated_for_shell(kTreelens);
  run_options options;
  options.cwd = dir.path();
  options.host_program = true;
  const auto null = run("/bin/sh", {"-c", treelens + " /dev/null > /dev/null"}, options);
  EXPECT_EQ(null.err, "");
  EXPECT_EQ(null.status, 0);
  const auto null_stdin = run("/bin/sh", {"-c", treelens + " < /dev/null > /dev/null"}, options);
  EXPECT_EQ(null_stdin.err, "");
  EXPECT_EQ(null_stdin.status, 0);
}

// ---- Output that fails ------------------------------------------------------
// The input is a pipe that the test keeps feeding with zero bytes, as from
// /dev/zero, up to a bound far beyond what treelens reads before its first
// write: 2 MiB, where the pipe and treelens's read take 128 KiB at most
// (each zero byte is a syntax error, so its 64 KiB of output gather within
// the first block).  treelens stopped reading early when the test's writes
// fail with EPIPE long before the bound; a treelens that went on would take
// all of it and end only at the end of its input (after about a second
// natively, 7 under qemu-user).

struct cut_off_case {
  const char* name;
  testing_support::sigpipe_state sigpipe;
  bool full;   // standard output /dev/full, else a pipe whose reader goes
  int status;  // 128 + signal number when killed
  std::string err;
};

TEST(TreelensCutOff, EndsAtTheFirstFailedWrite) {
  using testing_support::sigpipe_state;
  const std::string broken = "treelens: error writing output: Broken pipe\n\n";
  const std::string full = "treelens: error writing output: No space left on device\n\n";
  // clang-format off
  const cut_off_case cases[] = {
      {"reader gone, SIGPIPE ignored", sigpipe_state::ignored,        false, 1,             broken},
      {"reader gone, SIGPIPE blocked", sigpipe_state::blocked,        false, 1,             broken},
      {"full disk",                    sigpipe_state::default_action, true,  1,             full},
      {"full disk, SIGPIPE ignored",   sigpipe_state::ignored,        true,  1,             full},
      {"reader gone, SIGPIPE default", sigpipe_state::default_action, false, 128 + SIGPIPE, ""},
  };
  // clang-format on
  constexpr std::uint64_t kBound = std::uint64_t{2} << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    const int err_fd =
        ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err_fd, 0);
    int out[2] = {-1, -1};
    if (c.full) {
      out[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      // Close-on-exec: treelens must not hold the reading end itself.
      ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    }
    ASSERT_GE(out[1], 0);
    const auto child =
        testing_support::start_fed(testing_support::emulated(kTreelens), out[1], err_fd, c.sigpipe);
    ::close(out[1]);
    ::close(err_fd);
    ASSERT_GE(child.pid, 0);
    // The reader takes the first 100 bytes, as head -c 100 does, and goes.
    const auto fed =
        testing_support::feed(child.in_fd, std::string(1, '\0'), kBound, out[0], 100, 10);
    const int status = testing_support::wait_or_kill(child.pid, 5);
    ASSERT_NE(status, -1) << "treelens had not ended 5 seconds after its input did";
    EXPECT_FALSE(fed.deadline_passed);
    EXPECT_TRUE(fed.reader_gone) << "treelens read all " << fed.written << " bytes";
    EXPECT_LT(fed.written, kBound / 2);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(testing_support::read_file(dir.file("err")), c.err);
    if (!c.full) {
      EXPECT_EQ(fed.out.size(), 100u);
      EXPECT_EQ(fed.out.substr(0, 10), "00000000  ");
    }
  }
}

// ---- Output that fails when it is closed --------------------------------------
// strace makes every close(2) of the output file fail with EIO (-P: only
// calls on that file), as NFS reports a write error that shows only at
// close.  A run that wrote to standard output closes it and fails with the
// output error; one that wrote nothing has nothing to lose and does not.

// Whether strace runs here and injects into close(2): a probe of cat,
// which closes its standard output and fails when that fails.  Empty where
// it does, else why not (no strace, no ptrace in a container, ...).
std::string no_close_injection_reason(const temp_dir& dir) {
  run_options host;
  host.host_program = true;
  if (run("/bin/sh", {"-c", "command -v strace"}, host).status != 0) return "strace not found";
  const std::string out = dir.file("probe.out");
  const std::string log = dir.file("probe.log");
  const auto probe = run("/bin/sh",
                         {"-c",
                          "strace -o \"$1\" -P \"$2\" -e trace=close -e inject=close:error=EIO "
                          "cat /dev/null > \"$2\"",
                          "sh", log, out},
                         host);
  std::string logged;
  if (std::filesystem::exists(log)) logged = testing_support::read_file(log);
  if (logged.find("(INJECTED)") != std::string::npos && probe.status != 0) return {};
  return "strace cannot make close(2) fail here: " + (probe.err.empty() ? logged : probe.err);
}

struct close_case {
  const char* name;
  std::vector<std::string> args;
  std::string input;  // standard input
  int status;
  std::string err;
};

TEST(TreelensCloseFails, IsAnOutputError) {
  temp_dir dir;
  // The output file's own name: strace compares -P with the file's path
  // as the kernel gives it, links resolved.
  const std::string real = std::filesystem::canonical(dir.path()).string();
  if (const std::string why = no_close_injection_reason(dir); !why.empty()) GTEST_SKIP() << why;
  testing_support::write_file(dir.file("a"), "(3:abc)");
  const std::string eio = "treelens: error writing output: Input/output error\n\n";
  // clang-format off
  const close_case cases[] = {
      {"dump of standard input",  {},                  "(1:x)", 1, eio},
      {"dump of a file",          {"a"},               "",      1, eio},
      {"version banner",          {"--version"},       "",      1, eio},
      {"missing file, then a dump", {"missing", "a"},  "",      1,
       "treelens: can't open `missing': No such file or directory\n\n" + eio},
      {"nothing written",         {},                  "",      0, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = real + "/out";
    const std::string log = real + "/log";
    testing_support::write_file(dir.file("in"), c.input);
    // LeakSanitizer (in the sanitizer builds) cannot run under ptrace.
    std::string command =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
        "strace -o \"$1\" -P \"$2\" -e trace=close -e inject=close:error=EIO " +
        testing_support::emulated_for_shell(kTreelens);
    for (const auto& a : c.args) command += " '" + a + "'";
    command += " < in > \"$2\"";
    run_options options;
    options.cwd = dir.path();
    options.host_program = true;
    const auto r = run("/bin/sh", {"-c", command, "sh", log, out}, options);
    const std::string logged = testing_support::read_file(log);
    EXPECT_EQ(r.err, c.err) << logged;
    EXPECT_EQ(r.status, c.status);
    // The close that failed is the one the run made of its output.
    EXPECT_EQ(logged.find("close(1)") != std::string::npos, c.status != 0) << logged;
  }
}

}  // namespace
