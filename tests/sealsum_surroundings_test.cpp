// sealsum in surroundings that work against it: a SIGBUS blocked or
// ignored by whatever started it, a process memory that outlives the run
// (a core written at exit, a reader of /proc/PID/mem), other processes of
// the same user while it holds the key, and its own output file as an
// input.  The memory tests trace the program (ptrace) and read all of its
// memory where it stops at its exit, on every way out after the key was
// taken, and search it for every byte string derived from the key.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/key_words.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

using testing_support::temp_dir;

const std::string kSealsum = SEALSUM_PATH;
const std::string kMapSeam = SEALSUM_MAPSEAM_PATH;
const std::string kBroken = SEALSUM_BROKEN_PATH;
const std::string kFailAlloc = SEALSUM_FAILALLOC_PATH;

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// sealsum maps the windows of a file of 4 MiB or more after its first 2 MiB.
constexpr std::size_t kWindow = std::size_t{2} << 20;

bool emulated() { return testing_support::emulated(kSealsum).size() > 1; }

// ---- Starting the program ------------------------------------------------------

enum class bus_setting { as_is, blocked, ignored };

// How to start a program.  It runs in dir, its standard output and error
// go to the files "stdout" and "stderr" there.
struct launch {
  std::string program;
  std::vector<std::string> args;
  std::string dir;
  std::vector<std::string> env;  // added to the environment
  bool stdout_full = false;      // /dev/full instead of the file
  bool traced = false;           // PTRACE_TRACEME before exec
  bus_setting bus = bus_setting::as_is;
  bool with_wrapper = false;  // under TARNWICK_TEST_WRAPPER too
};

// Starts l.program; standard input is /dev/null.  What the child sets
// between fork and exec (the signal mask, SIGBUS's disposition, tracing)
// lives on into the program, as it would from a shell or supervisor.
pid_t start(const launch& l) {
  std::vector<std::string> words = testing_support::emulated(l.program);
  if (l.with_wrapper) {
    if (const char* wrapper = std::getenv("TARNWICK_TEST_WRAPPER")) {
      auto w = testing_support::split_words(wrapper);
      words.insert(words.end() - 1, w.begin(), w.end());
    }
  }
  words.insert(words.end(), l.args.begin(), l.args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = l.env;
  const std::string out = l.stdout_full ? "/dev/full" : l.dir + "/stdout";
  const std::string err = l.dir + "/stderr";
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (auto& e : env) ::putenv(e.data());
  const int in_fd = ::open("/dev/null", O_RDONLY);
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(l.dir.c_str()) != 0) ::_exit(126);
  ::dup2(in_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  for (int fd : {in_fd, out_fd, err_fd}) ::close(fd);
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  if (l.bus == bus_setting::blocked) ::sigprocmask(SIG_BLOCK, &bus, nullptr);
  if (l.bus == bus_setting::ignored) ::signal(SIGBUS, SIG_IGN);
  if (l.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

struct outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

void collect(const launch& l, outcome& o) {
  if (!l.stdout_full) o.out = testing_support::read_file(l.dir + "/stdout");
  o.err = testing_support::read_file(l.dir + "/stderr");
}

// The map seam's line on standard error, written just before it stops.
constexpr char kSeamStop[] = "map_seam: stopped at offset ";

// ---- A blocked or ignored SIGBUS -------------------------------------------------

// The seam build stops right after it has mapped its first window; the
// test cuts the file to one page, so that the window's pages past it
// fault, and lets the program go on.  Blocked or ignored by whoever started
// it, SIGBUS still reaches the program's handler: the run ends like a read
// error, never by the signal.
TEST(SealsumSurroundings, BlockedOrIgnoredSigbusStillEndsInTheReadError) {
  const std::string shrank =
      base_name(kMapSeam) + ": error reading `big': file shrank while being read\n";
  for (const auto& [bus, name] : {std::pair{bus_setting::as_is, "SIGBUS as it is"},
                                  {bus_setting::blocked, "SIGBUS blocked"},
                                  {bus_setting::ignored, "SIGBUS ignored"}}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    testing_support::write_file(dir.file("big"), testing_support::pseudo_random(4 * kWindow, 5));
    launch l;
    l.program = kMapSeam;
    l.args = {"key", "big"};
    l.dir = dir.path();
    l.env = {"TARNWICK_TEST_STOP_AFTER_MAP=1"};
    l.bus = bus;
    l.with_wrapper = true;
    const pid_t pid = start(l);
    ASSERT_GT(pid, 0);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(pid, &wait_status, WUNTRACED), pid);
    if (!WIFSTOPPED(wait_status)) {
      outcome o;
      collect(l, o);
      FAIL() << "the program did not stop after its first mapping: " << o.err;
    }
    ASSERT_EQ(::truncate(dir.file("big").c_str(), 4096), 0);
    ::kill(pid, SIGCONT);
    ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
    outcome o;
    o.status = status_of(wait_status);
    collect(l, o);
    EXPECT_EQ(o.status, 1) << "128 + n is the signal n";
    EXPECT_EQ(o.out, "");
    ASSERT_EQ(o.err.rfind(kSeamStop, 0), 0u) << o.err;
    EXPECT_EQ(o.err.substr(o.err.find('\n') + 1), shrank);
  }
}

// ---- Memory at exit ------------------------------------------------------------

// The byte strings a run derives from the 64-byte key: the key itself, the
// two key blocks XORed with the pads (the key fills a whole block), and the
// chaining values after each, in the order of the words in memory and as
// big-endian bytes.  Any 8 bytes of one of them, at any offset, count.
struct derived {
  std::string name;
  std::string bytes;
};

std::vector<derived> derived_from(const std::string& key) {
  std::vector<derived> all = {{"the key", key}};
  for (const auto& [pad, name] :
       {std::pair{'\x36', "inner key block"}, {'\x5c', "outer key block"}}) {
    std::string block = key;
    for (auto& c : block) c = static_cast<char>(c ^ pad);
    all.push_back({std::string(name) + " (key XOR pad)", block});
  }
  std::map<std::string, std::map<int, std::uint32_t>> chaining;
  for (const auto& [word, where] : testing_support::key_words(key)) {
    if (where.group.ends_with(" key block, chaining value after it"))
      chaining[where.group][where.index] = word;
  }
  for (const auto& [group, words] : chaining) {
    std::string host, big_endian;
    for (const auto& [index, word] : words) {
      host.append(reinterpret_cast<const char*>(&word), 4);
      for (int s = 24; s >= 0; s -= 8) big_endian += static_cast<char>(word >> s);
    }
    all.push_back({group, host});
    all.push_back({group + ", big-endian", big_endian});
  }
  return all;
}

class searcher {
 public:
  explicit searcher(const std::vector<derived>& sought) : sought_(sought), hint_(1 << 16) {
    for (std::size_t t = 0; t < sought.size(); ++t) {
      const std::string& b = sought[t].bytes;
      for (std::size_t i = 0; i + 8 <= b.size(); ++i) {
        std::uint64_t v;
        std::memcpy(&v, b.data() + i, 8);
        windows_.emplace(v, t);
        hint_[v & 0xffff] = true;
      }
    }
  }
  std::size_t groups() const { return sought_.size(); }

  // Adds what image (the bytes of one mapping, named where) holds.
  void search(const std::string& image, const std::string& where,
              std::map<std::string, std::set<std::string>>& found) const {
    for (std::size_t i = 0; i + 8 <= image.size(); ++i) {
      std::uint64_t v;
      std::memcpy(&v, image.data() + i, 8);
      if (!hint_[v & 0xffff]) continue;
      const auto [first, last] = windows_.equal_range(v);
      for (auto it = first; it != last; ++it) found[sought_[it->second].name].insert(where);
    }
  }

 private:
  std::vector<derived> sought_;
  std::unordered_multimap<std::uint64_t, std::size_t> windows_;
  std::vector<bool> hint_;
};

struct memory_image {
  bool stack_read = false;
  std::size_t bytes = 0;
  std::map<std::string, std::set<std::string>> found;  // what, in which mappings

  std::string report() const {
    std::string r;
    for (const auto& [what, places] : found) {
      r += "\n  " + what + " in";
      for (const auto& p : places) r += " " + p;
    }
    return r;
  }
};

// Every readable mapping of the process behind the descriptors of its
// /proc/PID/maps and /proc/PID/mem.  They were opened while the process
// could still be read (right after its exec), so they read it once it
// has made itself non-dumpable too, as non-root as well.
memory_image read_memory(int maps_fd, int mem_fd, const searcher& s) {
  memory_image image;
  std::string maps;
  ::lseek(maps_fd, 0, SEEK_SET);
  char chunk[4096];
  for (ssize_t n; (n = ::read(maps_fd, chunk, sizeof chunk)) > 0;)
    maps.append(chunk, static_cast<std::size_t>(n));
  std::size_t at = 0;
  while (at < maps.size()) {
    const std::size_t end = maps.find('\n', at);
    const std::string line = maps.substr(at, end - at);
    at = end == std::string::npos ? maps.size() : end + 1;
    unsigned long long first = 0, last = 0;
    char perms[8] = {};
    int name_at = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %*s %n", &first, &last, perms, &name_at) <
            3 ||
        perms[0] != 'r')
      continue;
    const std::string name = name_at > 0 ? line.substr(static_cast<std::size_t>(name_at)) : "";
    if (name == "[vvar]" || name == "[vvar_vclock]" || name == "[vsyscall]") continue;
    std::string bytes(static_cast<std::size_t>(last - first), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n =
          ::pread(mem_fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(first + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    image.bytes += got;
    if (name == "[stack]" && got > 0) image.stack_read = true;
    char where[64];
    std::snprintf(where, sizeof where, "%llx", first);
    s.search(bytes, name.empty() ? std::string("anonymous@") + where : name, image.found);
  }
  return image;
}

struct traced_outcome : outcome {
  std::string problem;   // why the memory could not be read, if it could not
  bool stopped = false;  // the seam stopped the program (SIGSTOP)
  memory_image at_stop;  // the memory there
  memory_image at_exit;  // the memory where the program exits
};

// Runs l traced: the memory is read where the seam stops the program, if
// it does (change then runs, and the program goes on), and where the
// program exits, after everything it does on its way out and before the
// kernel takes its memory away (PTRACE_EVENT_EXIT), as a core written at
// exit_group would hold it.
traced_outcome run_traced(launch l, const searcher& s, const std::function<void()>& change) {
  traced_outcome o;
  l.traced = true;
  const pid_t pid = start(l);
  int wait_status = 0;
  if (pid <= 0 || ::waitpid(pid, &wait_status, 0) != pid || !WIFSTOPPED(wait_status)) {
    o.problem = "the program did not stop at its exec under ptrace";
    if (pid > 0 && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 125)
      o.problem = "ptrace(PTRACE_TRACEME) is not allowed here";
    return o;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  const std::string proc = "/proc/" + std::to_string(pid);
  const int maps_fd = ::open((proc + "/maps").c_str(), O_RDONLY);
  const int mem_fd = ::open((proc + "/mem").c_str(), O_RDONLY);
  if (maps_fd < 0 || mem_fd < 0) o.problem = proc + "/mem cannot be read here";
  int deliver = 0;
  for (;;) {
    ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
    if (::waitpid(pid, &wait_status, 0) != pid) break;
    if (!WIFSTOPPED(wait_status)) break;
    deliver = 0;
    if (wait_status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      if (o.problem.empty()) o.at_exit = read_memory(maps_fd, mem_fd, s);
    } else if (WSTOPSIG(wait_status) == SIGSTOP && !o.stopped) {
      o.stopped = true;
      if (o.problem.empty()) o.at_stop = read_memory(maps_fd, mem_fd, s);
      if (change) change();
    } else {
      deliver = WSTOPSIG(wait_status);
    }
  }
  if (maps_fd >= 0) ::close(maps_fd);
  if (mem_fd >= 0) ::close(mem_fd);
  o.status = status_of(wait_status);
  collect(l, o);
  if (o.problem.empty() && (!o.at_exit.stack_read || o.at_exit.bytes == 0))
    o.problem = "the memory at exit could not be read";
  return o;
}

// Built with a sanitizer, the program's memory is mostly shadow memory of
// terabytes, reserved but never touched.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string traced_skip_reason() {
  if (emulated()) return "under qemu-user the program's memory is the emulator's";
  if (kSanitized) return "a sanitizer's shadow memory is most of the program's memory";
  if (std::getenv("TARNWICK_TEST_WRAPPER") != nullptr)
    return "under a wrapper the program's memory is the wrapper's";
  return "";
}

// A 64-byte key of bytes other than zero, which no other test uses.
std::string test_key() {
  std::string key = testing_support::pseudo_random(64, 20261221);
  for (auto& c : key) c = c == '\0' ? '\x01' : c;
  return key;
}

// Every way out after the key was taken: the memory at exit holds nothing
// derived from the key.  Where the seam stops the program in a window, the
// same search finds the key and the outer key block in its memory there:
// the search sees them where they are.
TEST(SealsumSurroundings, MemoryAtExitHoldsNothingOfTheKeyOnEveryWayOut) {
  if (const std::string why = traced_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const std::string key = test_key();
  const searcher s(derived_from(key));
  ASSERT_EQ(s.groups(), 7u) << "the key, two key blocks, two chaining values in two orders";
  struct exit_case {
    const char* name;
    const std::string* program;
    std::vector<std::string> args;  // "K" stands for the key
    std::vector<std::string> env;
    bool stdout_full;
    bool cut_at_stop;  // the seam stops in the first window; the file is cut to one page
    int status;
    std::string err;  // after the program's name
  };
  // Enough results that standard output is written while a context is held.
  std::vector<std::string> hex_to_full = {"K"}, binary_to_full = {"--binary", "K"};
  for (int i = 0; i < 200; ++i) {
    hex_to_full.emplace_back("a");
    binary_to_full.emplace_back("a");
  }
  const std::string write_error = ": error writing output: No space left on device\n";
  // clang-format off
  const exit_case cases[] = {
      {"a good run", &kSealsum, {"K", "a", "big"}, {}, false, false, 0, ""},
      {"a file that cannot be opened", &kSealsum, {"K", "a", "missing"}, {}, false, false, 1,
       ": can't open `missing': No such file or directory\n"},
      {"a directory as input, a read error", &kSealsum, {"K", "a", "d"}, {}, false, false, 1,
       ": error reading `d': Is a directory\n"},
      {"hex results to a full disk", &kSealsum, hex_to_full, {}, true, false, 1, write_error},
      {"binary results to a full disk", &kSealsum, binary_to_full, {}, true, false, 1, write_error},
      {"a failed seek", &kMapSeam, {"K", "big"}, {"TARNWICK_TEST_FAIL_SEEK=1"}, false, false, 1,
       ": error reading `big': Input/output error\n"},
      {"a mapped read that fails", &kMapSeam, {"K", "a", "big"}, {"TARNWICK_TEST_STOP_AFTER_MAP=1"},
       false, true, 1, ": error reading `big': file shrank while being read\n"},
      {"a failed self-test", &kBroken, {"K", "a"}, {}, false, false, 2,
       ": fatal error: self-test failed\n"},
      // The first allocation is the key's copy: the key is then used where
      // it stands, in the argument.
      {"a key that cannot be copied", &kFailAlloc, {"K", "a"}, {"SEALSUM_TEST_FAIL_ALLOC=1"},
       false, false, 0, ""},
      {"a context that cannot be allocated", &kFailAlloc, {"K", "a"}, {"SEALSUM_TEST_FAIL_ALLOC=16"},
       false, false, 1, ": can't allocate context: Cannot allocate memory\n"},
      {"a result that cannot be computed", &kFailAlloc, {"K", "a"}, {"SEALSUM_TEST_FAIL_ALLOC=17"},
       false, false, 1, ": error computing HMAC: Cannot allocate memory\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("a"), "abc");
    testing_support::write_file(dir.file("big"),
                                testing_support::pseudo_random(4 * kWindow + 4097, 3));
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
    launch l;
    l.program = *c.program;
    l.dir = dir.path();
    l.env = c.env;
    l.stdout_full = c.stdout_full;
    for (const auto& a : c.args) l.args.push_back(a == "K" ? key : a);
    const auto o = run_traced(l, s, [&] {
      if (c.cut_at_stop) {
        ASSERT_EQ(::truncate(dir.file("big").c_str(), 4096), 0);
      }
    });
    if (!o.problem.empty()) GTEST_SKIP() << o.problem;
    EXPECT_EQ(o.status, c.status);
    std::string err = o.err;
    if (o.stopped) {
      ASSERT_EQ(err.rfind(kSeamStop, 0), 0u) << err;
      err = err.substr(err.find('\n') + 1);
    }
    EXPECT_EQ(err, c.status != 0 ? base_name(*c.program) + c.err : "");
    EXPECT_EQ(o.at_exit.report(), "")
        << "key material in the memory at exit (" << o.at_exit.bytes << " bytes read)";
    if (c.cut_at_stop) {
      ASSERT_TRUE(o.stopped);
      for (const char* held : {"the key", "outer key block (key XOR pad)"})
        EXPECT_TRUE(o.at_stop.found.contains(held))
            << held << " not found while the program holds it; found:" << o.at_stop.report();
    }
  }
}

// ---- Not dumpable while it holds the key ----------------------------------------

struct observed {
  bool waited = false;   // it read the first byte and waited for more
  uid_t proc_owner = 0;  // of /proc/PID/status
  int mem_open = -1;     // 0: a process of the program's user opened /proc/PID/mem; 1: refused
  int status = -1;
};

// The user the observed programs run as: the test's own, or nobody's when
// the test runs as root (root may read any process).
uid_t observed_uid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

void become_observed_user() {
  if (::geteuid() != 0) return;
  const uid_t u = observed_uid();
  if (::setgroups(0, nullptr) != 0 || ::setresgid(u, u, u) != 0 || ::setresuid(u, u, u) != 0)
    ::_exit(124);
}

// Starts words with a pipe as standard input, waits until it has read the
// first byte (the pipe is empty again), and looks at it from outside while
// it waits for more: who owns its /proc/PID files, and whether another process of the
// same user can open /proc/PID/mem.  Then ends its input.
observed observe(std::vector<std::string> words) {
  observed o;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int in[2];
  if (::pipe(in) != 0) return o;
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(in[0], 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::close(in[0]);
    ::close(in[1]);
    become_observed_user();
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  EXPECT_EQ(::write(in[1], "x", 1), 1);
  int wait_status = 0;
  for (int tries = 0; tries < 3000 && !o.waited; ++tries) {
    int queued = -1;
    if (::ioctl(in[1], FIONREAD, &queued) == 0 && queued == 0) {
      o.waited = true;
    } else if (::waitpid(pid, &wait_status, WNOHANG) == pid) {
      o.status = status_of(wait_status);
      ::close(in[1]);
      return o;  // ended without reading
    } else {
      ::usleep(10000);
    }
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  EXPECT_EQ(::stat((proc + "/status").c_str(), &st), 0);
  o.proc_owner = st.st_uid;
  const pid_t probe = ::fork();
  if (probe == 0) {
    become_observed_user();
    const int fd = ::open((proc + "/mem").c_str(), O_RDONLY);
    ::_exit(fd >= 0 ? 0 : errno == EACCES || errno == EPERM ? 1 : 2);
  }
  int probe_status = 0;
  ::waitpid(probe, &probe_status, 0);
  o.mem_open = WIFEXITED(probe_status) ? WEXITSTATUS(probe_status) : -1;
  ::close(in[1]);
  ::waitpid(pid, &wait_status, 0);
  o.status = status_of(wait_status);
  return o;
}

// While it holds the key, sealsum can be neither dumped nor read by other
// processes of its user: the kernel gives the /proc/PID files of a process
// that is not dumpable to root, and lets no process of the same user open
// its memory.  cat, which does nothing of the kind, is the control: the
// same look sees its user, and opens its memory.
TEST(SealsumSurroundings, NotDumpableWhileItHoldsTheKey) {
  const observed control = observe({"cat"});
  ASSERT_TRUE(control.waited);
  ASSERT_EQ(control.status, 0);
  ASSERT_EQ(control.proc_owner, observed_uid()) << "the control's /proc/PID files are its user's";
  // Run as nobody, the program must be where nobody can reach it: a copy
  // in a folder of its own (the build folder may be closed to others).
  std::string program = kSealsum;
  temp_dir copy;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(copy.path().c_str(), 0755), 0);
    program = copy.file("sealsum");
    testing_support::write_file(program, testing_support::read_file(kSealsum));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  }
  auto words = testing_support::emulated(program);
  words.push_back("key");
  const observed o = observe(words);
  if (!o.waited && ::geteuid() == 0)
    GTEST_SKIP() << "sealsum cannot be started as user " << observed_uid() << " here (status "
                 << o.status << ")";
  ASSERT_TRUE(o.waited) << "status " << o.status;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.proc_owner, 0u) << "the /proc/PID files of sealsum belong to root while it runs";
  if (control.mem_open != 0) {
    GTEST_SKIP() << "a process of the same user cannot open the memory of the control either "
                    "(ptrace restricted here)";
  }
  EXPECT_EQ(o.mem_open, 1) << "a process of the same user opens the memory of sealsum";
}

// ---- What it cannot read, not dumpable ------------------------------------------

// The /proc/self entries that sealsum(1) SECURITY names as those the
// setting makes unreadable: the .IR and .I lines after the comment that
// names this test, up to the one that ends with a period.
std::vector<std::string> documented_refused_entries() {
  const std::string page = testing_support::read_file(SEALSUM_MAN_PAGE);
  std::vector<std::string> names;
  std::size_t at = page.find("OwnerOnlyProcEntriesAreRefusedToANonRootRun");
  if (at == std::string::npos) return names;
  at = page.find('\n', at) + 1;
  while (at < page.size()) {
    const std::size_t end = page.find('\n', at);
    const std::string line = page.substr(at, end - at);
    at = end + 1;
    if (line.rfind(".\\\"", 0) == 0 || line == "and") continue;
    const std::size_t blank = line.find(' ');
    if (line.rfind(".I", 0) != 0 || blank == std::string::npos) break;
    const std::string word = line.substr(blank + 1);
    names.push_back(word.substr(0, word.find(' ')));
    if (word.back() == '.') break;
  }
  return names;
}

// What the kernel lets a process of the observed user open among its own
// /proc/self files (not folders or links), dumpable and then not: one
// line "name mode before after" each, from a child that becomes that user
// and then makes itself not dumpable.
struct proc_entry {
  unsigned mode = 0;
  bool dumpable_opens = false;
  bool not_dumpable_opens = false;
};

std::map<std::string, proc_entry> own_proc_entries() {
  std::map<std::string, proc_entry> entries;
  int out[2];
  if (::pipe(out) != 0) return entries;
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    become_observed_user();
    std::map<std::string, proc_entry> seen;
    auto opens = [](const std::string& path) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      return fd >= 0;
    };
    // A change of user has made the child not dumpable; a program it
    // started would be dumpable again.
    for (const bool dumpable : {true, false}) {
      if (::prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0, 0, 0, 0) != 0) ::_exit(3);
      DIR* d = ::opendir("/proc/self");
      if (d == nullptr) ::_exit(4);
      while (const dirent* e = ::readdir(d)) {
        const std::string path = std::string("/proc/self/") + e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        proc_entry& entry = seen[e->d_name];
        entry.mode = st.st_mode & 0777;
        (dumpable ? entry.dumpable_opens : entry.not_dumpable_opens) = opens(path);
      }
      ::closedir(d);
    }
    std::string text;
    for (const auto& [name, entry] : seen)
      text += name + " " + std::to_string(entry.mode) + " " + (entry.dumpable_opens ? "1" : "0") +
              " " + (entry.not_dumpable_opens ? "1" : "0") + "\n";
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  const std::string text = [&] {
    std::string t;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(out[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) t.append(chunk, static_cast<std::size_t>(n));
    return t;
  }();
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    char name[256];
    unsigned mode = 0;
    int before = 0, after = 0;
    if (std::sscanf(text.substr(at, end - at).c_str(), "%255s %u %d %d", name, &mode, &before,
                    &after) == 4)
      entries[name] = {mode, before == 1, after == 1};
    at = end + 1;
  }
  return entries;
}

// sealsum run as the observed user with standard input from /dev/null;
// its status and standard error.  A run that has not ended after five
// seconds (one that reads /proc/self/pagemap, hundreds of gigabytes, say)
// is killed: its status is then 128 + SIGKILL.
outcome run_as_observed_user(std::vector<std::string> words) {
  outcome o;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int err[2];
  if (::pipe(err) != 0) return o;
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    become_observed_user();
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    pollfd p = {err[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char chunk[4096];
      const ssize_t n = ::read(err[0], chunk, sizeof chunk);
      if (n > 0) o.err.append(chunk, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    } else if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(err[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  o.status = status_of(wait_status);
  return o;
}

// Not dumpable, a process that is not root cannot open those of its own
// /proc/self files that only their owner may read: the kernel gives them
// to root.  sealsum(1) says so and names them; every one it names that
// this kernel has is refused to sealsum run as an ordinary user, and the
// kernel refuses exactly the owner-only ones.  Files every user may read,
// and its descriptors, it still reads.
TEST(SealsumSurroundings, OwnerOnlyProcEntriesAreRefusedToANonRootRun) {
  if (emulated()) GTEST_SKIP() << "the emulator serves some /proc/self files itself";
  const auto documented = documented_refused_entries();
  ASSERT_GE(documented.size(), 5u) << "the list in sealsum(1) SECURITY";
  const auto entries = own_proc_entries();
  if (entries.empty()) GTEST_SKIP() << "/proc/self cannot be listed as user " << observed_uid();
  for (const auto& [name, entry] : entries) {
    SCOPED_TRACE(name);
    const bool owner_only = (entry.mode & 044) == 0 && (entry.mode & 0400) != 0;
    if (!entry.dumpable_opens) continue;  // no matter of the setting
    EXPECT_EQ(entry.not_dumpable_opens, !owner_only)
        << "not dumpable, exactly the files that only their owner may read are refused";
  }
  // The program is copied where the observed user can run it.
  std::string program = kSealsum;
  temp_dir copy;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(copy.path().c_str(), 0755), 0);
    program = copy.file("sealsum");
    testing_support::write_file(program, testing_support::read_file(kSealsum));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  }
  for (const auto& name : documented) {
    SCOPED_TRACE(name);
    const auto found = entries.find(name);
    if (found == entries.end()) continue;  // not on this kernel
    EXPECT_TRUE(found->second.dumpable_opens && !found->second.not_dumpable_opens)
        << "refused because of the setting";
    const std::string path = "/proc/self/" + name;
    const outcome o = run_as_observed_user({program, "key", path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "sealsum: can't open `" + path + "': Permission denied\n");
  }
  for (const char* path : {"/proc/self/status", "/proc/self/cmdline", "/dev/stdin"}) {
    SCOPED_TRACE(path);
    const outcome o = run_as_observed_user({program, "key", path});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
  }
}

// ---- Its output file as an input -------------------------------------------------

// sealsum writes each result after it has read its file, so a file that is
// also its output is hashed as it was, and the result appended to it.
TEST(SealsumSurroundings, OutputFileAsInputGivesTheResultOfTheFileAsItWas) {
  const std::vector<std::string> contents = {
      "abc", testing_support::pseudo_random(2 * kWindow + 12345, 8)};
  ORACLE_HMAC_OR_SKIP(want, "key", contents);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(contents[i].size());
    temp_dir dir;
    testing_support::write_file(dir.file("f"), contents[i]);
    testing_support::run_options options;
    options.cwd = dir.path();
    options.host_program = true;
    const auto r = testing_support::run(
        "/bin/sh", {"-c", testing_support::emulated_for_shell(kSealsum) + " key f >> f"}, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testing_support::read_file(dir.file("f")), contents[i] + want[i] + "  f\n");
  }
}

}  // namespace
