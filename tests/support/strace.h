// strace for the tests that watch the system calls of one of the
// project's programs: how to start it here so that it sees what a test
// reads off its log, or why it cannot.
//
// strace as an ordinary user traces its own child, but once the child
// makes itself non-dumpable (sealsum does, while it holds a key) the
// kernel lets only a tracer with CAP_SYS_PTRACE over the child's user
// namespace read its memory: the log then shows the calls and their sizes,
// but neither the bytes written nor the paths opened.  A tracer that
// starts the program inside a user namespace of its own (unshare --user)
// holds that capability there, so where such a namespace can be made a
// test sees the bytes as non-root too; where none can, it skips and says
// so.  A chroot or container may forbid tracing altogether, and under an
// emulator strace would trace the emulator.
#ifndef TARNWICK_TESTS_STRACE_H
#define TARNWICK_TESTS_STRACE_H

#include <string>
#include <vector>

#include "process.h"

namespace testing_support {

// What a test needs strace to see.
enum class strace_sees {
  calls,  // the system calls, their numeric arguments and results (and
          // fault injection, -e inject=...)
  bytes,  // also the memory they name: the bytes written, the paths opened
};

struct strace_setup {
  // The words that start strace, its own options to follow: strace
  // itself, or strace inside a user namespace.  Empty when it cannot
  // serve.
  std::vector<std::string> words;
  // Why strace cannot serve here, for GTEST_SKIP; empty when it can.
  std::string skip_reason;

  // words, then args: the whole command line, to start as a host
  // program (run_options::host_program) with strace_environment().
  std::vector<std::string> command(const std::vector<std::string>& args) const;
  // Runs that command line with options, as a host program and with
  // strace_environment() added.
  run_result run(const std::vector<std::string>& args, run_options options = {}) const;
};

// How strace can trace program here so that it sees what the test needs,
// found by tracing program once with probe_args and probe_stdin: a run
// that writes something to standard output.  With strace_sees::bytes the
// bytes of those writes in the log must be what the program wrote.
strace_setup strace_for(const std::string& program, const std::vector<std::string>& probe_args,
                        const std::string& probe_stdin, strace_sees needs);

// The bytes of each write to the descriptor fd in an strace log written
// with -xx (and -s as large as the writes), in order.
std::vector<std::string> strace_writes(const std::string& log, int fd);

// The environment entry a traced run of one of the project's programs
// needs: LeakSanitizer cannot run under ptrace, so in sanitizer builds it
// is off for traced runs (ASAN_OPTIONS as the test has it, and
// detect_leaks=0).
std::string strace_environment();

}  // namespace testing_support

#endif
