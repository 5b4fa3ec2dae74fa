/*
 * Decides whether and how the tests can watch a program's writes with strace on this machine, and
 * reads the resulting logs. strace_for tries a real traced run and compares the log with the
 * output that arrived on the pipe; if plain strace sees too little, it tries again inside a user
 * namespace. The outcome is a strace_setup holding either the command words to put before strace's
 * arguments or a skip_reason. Trial runs go through strace_setup::run as well, so they get the
 * same environment as later ones.
 */
#include "strace.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace testing_support {
namespace {

constexpr const char* kStrace = "/usr/bin/strace";
constexpr const char* kUnshare = "/usr/bin/unshare";

// What one traced run of the probe showed.
struct probe_result {
  bool traced = false;  // the writes to standard output are in the log, with their sizes
  bool bytes = false;   // and their bytes
  std::string why;      // what went wrong, when not traced
};

// The results of the writes to descriptor fd in an strace log, one per
// call (-1 for a failed one).
std::vector<long long> write_results(const std::string& log, int fd) {
  // A line such as write(1, "\x61\x62", 2) = 2 gives 2. The search text stops before the quote, so
  // a call whose buffer strace could print only as an address still counts.
  std::vector<long long> results;
  const std::string call = "write(" + std::to_string(fd) + ", ";
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    const std::size_t equals = line.rfind(" = ");
    if (line.find(call) == std::string::npos || equals == std::string::npos) continue;
    // strtoll stops at the first character that is no digit, so "-1 EPIPE (Broken pipe)" gives -1.
    results.push_back(std::strtoll(line.c_str() + equals + 3, nullptr, 10));
  }
  return results;
}

std::string first_line(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "no message" : line;
}

probe_result probe(const std::vector<std::string>& words, const std::string& program,
                   const std::vector<std::string>& args, const std::string& input) {
  temp_dir dir;
  strace_setup setup;
  setup.words = words;
  // -xx prints every string character as \xNN, the only form strace_writes decodes, and -s raises
  // strace's short default limit on printed strings. The log goes to a file of its own, apart from
  // the program's standard error.
  std::vector<std::string> traced = {"-qq", "-e",   "trace=write", "-e", "signal=none",
                                     "-xx", "-s",   "65536",       "-o", dir.file("log"),
                                     "--",  program};
  traced.insert(traced.end(), args.begin(), args.end());
  run_options options;
  options.stdin_data = input;
  const run_result r = setup.run(traced, options);
  probe_result p;
  // Empty output counts as a failure: with nothing written, the size comparison below would hold
  // without proving anything.
  if (r.status != 0 || r.out.empty()) {
    p.why = "status " + std::to_string(r.status) + ", " + first_line(r.err);
    return p;
  }
  const std::string log = read_file(dir.file("log"));
  long long written = 0;
  for (long long n : write_results(log, 1)) written += n > 0 ? n : 0;
  if (written != static_cast<long long>(r.out.size())) {
    p.why = "the log shows " + std::to_string(written) + " bytes written of " +
            std::to_string(r.out.size());
    return p;
  }
  p.traced = true;
  std::string seen;
  for (const auto& w : strace_writes(log, 1)) seen += w;
  // Compared as one joined string, since the pipe does not keep the boundaries between writes.
  p.bytes = seen == r.out;
  return p;
}

}  // namespace

std::vector<std::string> strace_setup::command(const std::vector<std::string>& args) const {
  std::vector<std::string> line = words;
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

// words must not be empty here, because line[0] is the program to start.
run_result strace_setup::run(const std::vector<std::string>& args, run_options options) const {
  const std::vector<std::string> line = command(args);
  // Keeps the emulator and the test wrapper from being put in front of strace itself.
  options.host_program = true;
  options.env.push_back(strace_environment());
  return testing_support::run(line[0], std::vector<std::string>(line.begin() + 1, line.end()),
                              options);
}

strace_setup strace_for(const std::string& program, const std::vector<std::string>& probe_args,
                        const std::string& probe_stdin, strace_sees needs) {
  strace_setup setup;
  // More than one word means that emulator words come before the program.
  if (emulated(program).size() > 1) {
    setup.skip_reason = "strace would trace the emulator";
    return setup;
  }
  if (::access(kStrace, X_OK) != 0) {
    setup.skip_reason = "no strace";
    return setup;
  }
  const probe_result direct = probe({kStrace}, program, probe_args, probe_stdin);
  if (!direct.traced) {
    setup.skip_reason = "strace cannot trace here: " + direct.why;
    return setup;
  }
  if (needs == strace_sees::calls || direct.bytes) {
    setup.words = {kStrace};
    return setup;
  }
  // The calls without their bytes: the memory of a program that made
  // itself non-dumpable, read by a tracer without CAP_SYS_PTRACE.
  const std::vector<std::string> in_namespace = {kUnshare, "--user", "--map-root-user", kStrace};
  std::string why_not;
  if (::access(kUnshare, X_OK) != 0) {
    why_not = std::string("no ") + kUnshare;
  } else {
    const probe_result p = probe(in_namespace, program, probe_args, probe_stdin);
    // bytes is set only after traced, so it alone is enough here.
    if (p.bytes) {
      setup.words = in_namespace;
      return setup;
    }
    why_not = p.traced ? "strace in one sees no bytes either" : p.why;
  }
  // Without a '/', rfind gives npos, and npos + 1 wraps to 0: the whole name is kept.
  const std::string name = program.substr(program.rfind('/') + 1);
  setup.skip_reason = "strace sees the writes of " + name +
                      " but not their bytes (a tracer without CAP_SYS_PTRACE cannot read the "
                      "memory of a program that makes itself non-dumpable), and no user "
                      "namespace of its own helps here (" +
                      why_not + ")";
  return setup;
}

std::vector<std::string> strace_writes(const std::string& log, int fd) {
  std::vector<std::string> writes;
  const std::string call = "write(" + std::to_string(fd) + ", \"";
  std::size_t pos = 0;
  while ((pos = log.find(call, pos)) != std::string::npos) {
    pos += call.size();
    std::string bytes;
    // Each round takes four characters, so \x61\x0a becomes 'a' and a newline; the closing quote
    // ends the loop.
    while (log.compare(pos, 2, "\\x") == 0) {
      bytes += static_cast<char>(std::stoi(log.substr(pos + 2, 2), nullptr, 16));
      pos += 4;
    }
    writes.push_back(bytes);
  }
  return writes;
}

std::string strace_environment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // LeakSanitizer does not work under ptrace. The option comes last so that it overrides an
  // inherited detect_leaks setting.
  return std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0";
}

}  // namespace testing_support
