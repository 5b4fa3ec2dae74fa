// Runs a program as a child process with given arguments and standard
// input, and collects what it writes and how it ends.  Used by the
// command-line tests of both tools.
#ifndef TARNWICK_TESTS_PROCESS_H
#define TARNWICK_TESTS_PROCESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace testing_support {

enum class stream_mode {
  pipe,    // connected to the test (standard input: the given bytes)
  closed,  // the descriptor is closed in the child
  full,    // /dev/full (standard output only)
};

struct run_options {
  std::string stdin_data;
  stream_mode stdin_mode = stream_mode::pipe;
  stream_mode stdout_mode = stream_mode::pipe;
  // argv[0] as the child sees it; empty means the program path.  With
  // no_argv0 the child gets an empty argument vector.
  std::string argv0;
  bool no_argv0 = false;
  std::string cwd;               // empty: the test's own working directory
  std::vector<std::string> env;  // "NAME=value" entries added to the environment
  // A program of the host (/bin/sh, python3), not one of the project's:
  // it is started as it is, never under the emulator or a wrapper.
  bool host_program = false;
  // Standard error on the same pipe as standard output: everything then
  // arrives in run_result::out, in the order the program wrote it.
  bool stderr_to_stdout = false;
  // When not 0, the child's limit on open descriptors (soft and hard).
  long nofile_limit = 0;
};

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Runs program.  The project's own programs are started under the
// emulator of a cross build (see emulated) and under TARNWICK_TEST_WRAPPER,
// such as "valgrind --error-exitcode=99 -q", when that is set.
run_result run(const std::string& program, const std::vector<std::string>& args,
               const run_options& options = {});

// The words of the emulator that the project's own programs start under:
// the environment's TARNWICK_TEST_EMULATOR where it is set and not empty
// (a run of the suite under another qemu CPU model than the build's, or of
// a native build under qemu-user), else the cross build's emulator; empty
// when they run natively.  Set it to the words the test program itself
// runs under, so that its children run on the same CPU.
std::vector<std::string> emulator_words();

// The words that start one of the project's own programs: the program
// itself, or under an emulator (emulator_words) its words and then the
// program.
std::vector<std::string> emulated(const std::string& program);

// The same as one word for a shell command line, each part quoted.
std::string emulated_for_shell(const std::string& program);

// Writes bytes to a file, creating or truncating it.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Whether the task whose stat file is stat_path (/proc/PID/stat, or
// /proc/self/task/TID/stat for a thread) sleeps in a system call: state S,
// its processor time unchanged, five looks in a row 10 ms apart.
bool sleeps_in_a_system_call(const std::string& stat_path);

// A new pseudo-terminal: the master's descriptor, and the slave opened;
// -1 for what could not be had.
struct terminal {
  int master = -1;
  int slave = -1;
};
terminal open_terminal();
// Empty where a pseudo-terminal can be opened; else why not (a build
// chroot may have no /dev/pts mounted), for GTEST_SKIP.
std::string no_terminal_reason();

// The words of a command line given as text separated by blanks, such as
// TARNWICK_TEST_WRAPPER's.
std::vector<std::string> split_words(const char* text);

// n bytes of a fixed pseudo-random sequence (a linear congruential
// generator from seed): the same bytes on every run and every target.
std::string pseudo_random(std::size_t n, std::uint32_t seed);

// A fresh directory for one test, removed with its contents on destruction
// (a failed assertion too).  One left behind by a test program that was
// killed (ctest's timeout) is removed by the next test program's first.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A program started in the background, for tests that read its output
// while it runs: standard output goes to the pipe out_fd, its other
// streams are the test's own.  pid is -1 when it could not be started.
struct background_child {
  pid_t pid = -1;
  int out_fd = -1;
};

// Starts words[0] (looked up on PATH when it has no '/') with the
// arguments words[1...].
background_child start_with_output_pipe(const std::vector<std::string>& words);

// How a started program finds SIGPIPE: at its default action, ignored, or
// blocked.  The disposition and the signal mask both survive exec, as they
// do for programs started by a service manager or a runtime that ignores
// the signal.
enum class sigpipe_state { default_action, ignored, blocked };

// A program started with its standard input a pipe that the caller feeds
// (in_fd, non-blocking) and its standard output and standard error on the
// caller's descriptors out_fd and err_fd (kept open by the caller).  pid is
// -1 when it could not be started.
struct fed_child {
  pid_t pid = -1;
  int in_fd = -1;
};

fed_child start_fed(const std::vector<std::string>& words, int out_fd, int err_fd,
                    sigpipe_state sigpipe);

struct feed_result {
  std::uint64_t written = 0;  // bytes the pipe took
  bool reader_gone = false;   // a write failed with EPIPE: nobody reads the input any more
  bool deadline_passed = false;
  std::string out;  // what came on out_fd before it was closed
};

// Writes limit bytes, pattern over and over, into in_fd, then closes it;
// stops early when the reader has gone or after deadline_seconds.  Meanwhile
// reads out_fd, when it is not -1, until out_bytes have come, and then
// closes it: a reader that takes the first bytes and goes, as "head -c" does.
// With in_fd -1 it only reads.  SIGPIPE is ignored in the calling process
// from then on.
feed_result feed(int in_fd, const std::string& pattern, std::uint64_t limit, int out_fd,
                 std::size_t out_bytes, double deadline_seconds);

// The status of pid once it has ended (exit status, or 128 + signal
// number), or -1 if it had not ended within deadline_seconds: then it has
// been killed and reaped.
int wait_or_kill(pid_t pid, double deadline_seconds);

// Makes each (name, bytes) entry in dir: a file with those bytes, or a
// directory when the name ends in "/".
void make_files(const temp_dir& dir, const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace testing_support

#endif
