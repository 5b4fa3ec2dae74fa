#include "process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

// The emulator of a cross build, as words for the command line: empty
// when the tests run on the machine they were built for.
#if defined(TARNWICK_TEST_EMULATOR)
constexpr const char* kBuildEmulator = TARNWICK_TEST_EMULATOR;
#else
constexpr const char* kBuildEmulator = "";
#endif

// The emulator the project's programs start under: the environment's
// TARNWICK_TEST_EMULATOR where it is set and not empty (the suites run
// under another CPU model than the build's, or emulated at all in a native
// build), else the build's.
const char* emulator_text() {
  const char* e = std::getenv("TARNWICK_TEST_EMULATOR");
  return e != nullptr && *e != '\0' ? e : kBuildEmulator;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Scratch folders are named after the test process that made them,
// <prefix><pid>-XXXXXX in the temporary directory.  A test program that
// ctest kills at its timeout runs no destructor, so the first scratch
// folder of each test program removes those whose process has ended.
constexpr const char* kScratchPrefixes[] = {"tarnwick-test-", "tarnwick-argv0-"};

void remove_stale_scratch(const std::filesystem::path& root) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    const std::string name = entry.path().filename().string();
    for (const char* prefix : kScratchPrefixes) {
      const std::size_t len = std::strlen(prefix);
      if (name.compare(0, len, prefix) != 0) continue;
      const std::size_t dash = name.find('-', len);
      if (dash == std::string::npos || dash == len ||
          name.find_first_not_of("0123456789", len) != dash)
        continue;
      const long pid = std::strtol(name.c_str() + len, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        std::filesystem::remove_all(entry.path(), ec);
    }
  }
}

// A new scratch folder <prefix><pid>-XXXXXX.
std::string make_scratch_dir(const char* prefix) {
  const std::filesystem::path root = std::filesystem::temp_directory_path();
  static const bool swept = (remove_stale_scratch(root), true);
  (void)swept;
  std::string tmpl = (root / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

[[noreturn]] void child_fail(const char* what) {
  const char* reason = std::strerror(errno);
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, ": ", 2);
  (void)!::write(2, reason, std::strlen(reason));
  ::_exit(127);
}

}  // namespace

run_result run(const std::string& program, const std::vector<std::string>& args,
               const run_options& options) {
  // A child may exit without reading all of its standard input; the write
  // below must then fail with EPIPE instead of killing the test process.
  // The child gets the default disposition back before it starts.
  static const bool sigpipe_ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)sigpipe_ignored;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");

  // TARNWICK_TEST_WRAPPER runs every program under another one, such as
  // "valgrind --error-exitcode=99 -q": its words go before the program,
  // and before those the emulator's in a cross build.
  std::vector<std::string> wrapper;
  if (!options.host_program) {
    wrapper = emulator_words();
    if (const char* w = std::getenv("TARNWICK_TEST_WRAPPER")) {
      for (auto& word : split_words(w)) wrapper.push_back(std::move(word));
    }
  }
  std::vector<std::string> argv_storage;
  std::string path = program;
  std::string link_dir;
  if (!wrapper.empty() && options.no_argv0) {
    // An emulator or wrapper cannot give the program an empty argument
    // vector; the nearest it can do is an empty first argument, which is
    // what Linux itself now passes for an empty vector.
    if (!emulator_words().empty()) {
      argv_storage = wrapper;
      path = wrapper[0];
      argv_storage.insert(argv_storage.end(), {"-0", "", program});
    }
  } else if (!wrapper.empty()) {
    // A wrapper cannot set the program's argv[0]; a symbolic link with the
    // wanted name gives the same last path component.
    std::string target = program;
    if (!options.argv0.empty()) {
      link_dir = make_scratch_dir(kScratchPrefixes[1]);
      const std::string base = options.argv0.substr(options.argv0.rfind('/') + 1);
      target = link_dir + "/" + base;
      std::filesystem::create_symlink(std::filesystem::absolute(program), target);
    }
    argv_storage = wrapper;
    path = wrapper[0];
    argv_storage.push_back(target);
  } else if (!options.no_argv0) {
    argv_storage.push_back(options.argv0.empty() ? program : options.argv0);
  }
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    for (const auto& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) child_fail("chdir");
    if (options.stdin_mode == stream_mode::closed) {
      ::close(0);
    } else if (::dup2(in_pipe[0], 0) < 0) {
      child_fail("dup2 stdin");
    }
    if (options.stdout_mode == stream_mode::closed) {
      ::close(1);
    } else if (options.stdout_mode == stream_mode::full) {
      const int fd = ::open("/dev/full", O_WRONLY);
      if (fd < 0 || ::dup2(fd, 1) < 0) child_fail("open /dev/full");
      ::close(fd);
    } else if (::dup2(out_pipe[1], 1) < 0) {
      child_fail("dup2 stdout");
    }
    if (::dup2(options.stderr_to_stdout ? 1 : err_pipe[1], 2) < 0) child_fail("dup2 stderr");
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    if (options.nofile_limit > 0) {
      // Only the program's own descriptors count against its limit: none
      // that the test process inherited from whatever started it.
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      const rlimit limit = {static_cast<rlim_t>(options.nofile_limit),
                            static_cast<rlim_t>(options.nofile_limit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) child_fail("setrlimit");
    }
    ::execvp(path.c_str(), argv.data());
    child_fail("execv");
  }

  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  set_nonblocking(in_pipe[1]);
  set_nonblocking(out_pipe[0]);
  set_nonblocking(err_pipe[0]);

  run_result result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  if (options.stdin_data.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  char chunk[65536];
  // Feed standard input and drain both outputs together, so that neither
  // side can block the other however much it writes.
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = ::write(in_fd, options.stdin_data.data() + written,
                                  options.stdin_data.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) written = options.stdin_data.size();  // reader gone
        if (written == options.stdin_data.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
      } else {
        std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
        const ssize_t r = ::read(fds[i].fd, chunk, sizeof chunk);
        if (r > 0) {
          sink.append(chunk, static_cast<std::size_t>(r));
        } else if (r == 0 || errno != EAGAIN) {
          ::close(fds[i].fd);
          (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
        }
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!link_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(link_dir, ec);
  }
  return result;
}

std::vector<std::string> emulator_words() { return split_words(emulator_text()); }

std::vector<std::string> emulated(const std::string& program) {
  std::vector<std::string> words = emulator_words();
  words.push_back(program);
  return words;
}

std::string emulated_for_shell(const std::string& program) {
  std::string command;
  for (const auto& word : emulated(program)) {
    if (!command.empty()) command += ' ';
    command += "'" + word + "'";
  }
  return command;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> split_words(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p != ' ' && *p != '\0') {
      word += *p;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (*p == '\0') break;
  }
  return words;
}

std::string pseudo_random(std::size_t n, std::uint32_t seed) {
  std::string data(n, '\0');
  for (auto& c : data) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return data;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool sleeps_in_a_system_call(const std::string& stat_path) {
  std::string last;
  for (int look = 0; look < 5; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string stat = read_file(stat_path);
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || stat.compare(paren + 1, 3, " S ") != 0) return false;
    // After the state: ppid pgrp session tty_nr tpgid flags minflt cminflt
    // majflt cmajflt, then utime and stime.
    std::size_t at = paren + 4;
    for (int field = 0; field < 10; ++field) at = stat.find(' ', at) + 1;
    const std::string times = stat.substr(at, stat.find(' ', stat.find(' ', at) + 1) - at);
    if (look > 0 && times != last) return false;
    last = times;
  }
  return true;
}

terminal open_terminal() {
  terminal t;
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return t;
  t.slave = ::open(::ptsname(t.master), O_RDWR | O_NOCTTY);
  return t;
}

std::string no_terminal_reason() {
  const terminal probe = open_terminal();
  const int error = errno;
  for (int fd : {probe.master, probe.slave})
    if (fd >= 0) ::close(fd);
  if (probe.slave >= 0) return {};
  return std::string("no pseudo-terminal can be opened: ") + std::strerror(error);
}

temp_dir::temp_dir() : path_(make_scratch_dir(kScratchPrefixes[0])) {}

temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

background_child start_with_output_pipe(const std::vector<std::string>& words) {
  std::vector<std::string> storage = words;
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return {};
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return {};
  }
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  return {pid, out[0]};
}

fed_child start_fed(const std::vector<std::string>& words, int out_fd, int err_fd,
                    sigpipe_state sigpipe) {
  std::vector<std::string> storage = words;
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return {};
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(in[0]);
    ::close(in[1]);
    return {};
  }
  if (pid == 0) {
    ::signal(SIGPIPE, sigpipe == sigpipe_state::ignored ? SIG_IGN : SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::sigprocmask(sigpipe == sigpipe_state::blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
    if (::dup2(in[0], 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
    ::close(in[0]);
    ::close(in[1]);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  set_nonblocking(in[1]);
  return {pid, in[1]};
}

feed_result feed(int in_fd, const std::string& pattern, std::uint64_t limit, int out_fd,
                 std::size_t out_bytes, double deadline_seconds) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(deadline_seconds));
  feed_result result;
  // The pattern repeated to a block of at least 64 KiB, written from
  // wherever the last write ended in it.
  std::string block;
  while (!pattern.empty() && block.size() < 65536) block += pattern;
  char chunk[4096];
  while (in_fd >= 0 || out_fd >= 0) {
    if (result.written == limit && in_fd >= 0) {
      ::close(in_fd);
      in_fd = -1;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      result.deadline_passed = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (::poll(fds, n, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const std::size_t at = static_cast<std::size_t>(result.written % pattern.size());
        std::size_t want = block.size() - at;
        if (want > limit - result.written) want = static_cast<std::size_t>(limit - result.written);
        const ssize_t w = ::write(in_fd, block.data() + at, want);
        if (w > 0) result.written += static_cast<std::uint64_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
          result.reader_gone = errno == EPIPE;
          ::close(in_fd);
          in_fd = -1;
        }
      } else {
        const std::size_t want = std::min(sizeof chunk, out_bytes - result.out.size());
        const ssize_t r = ::read(out_fd, chunk, want);
        if (r > 0) result.out.append(chunk, static_cast<std::size_t>(r));
        if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN) ||
            result.out.size() >= out_bytes) {
          ::close(out_fd);
          out_fd = -1;
        }
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  return result;
}

int wait_or_kill(pid_t pid, double deadline_seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(deadline_seconds));
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void make_files(const temp_dir& dir,
                const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) {
    if (name.back() == '/') {
      ::mkdir(dir.file(name).c_str(), 0755);
    } else {
      write_file(dir.file(name), bytes);
    }
  }
}

}  // namespace testing_support
