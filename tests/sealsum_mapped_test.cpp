// sealsum on named regular files large enough to be hashed from mapped
// windows of the page cache: the same results as python's hmac and
// openssl give, whatever the size around the window and however the file
// came into the page cache; the same when a mapping cannot be made or the
// file grows while it is hashed, and for the inputs that are never mapped
// (pipes, FIFOs, devices, standard input).  A file that another process
// cuts short under the mapping ends the run like a read error.  For the
// last two, a test build of sealsum stops itself right after it has
// mapped a window (support/map_seam.cpp); the test changes the file while
// it is stopped and then lets it go on.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/oracle.h"
#include "support/process.h"

namespace {

using testing_support::run;
using testing_support::run_options;
using testing_support::temp_dir;

const std::string kSealsum = SEALSUM_PATH;
const std::string kMapSeam = SEALSUM_MAPSEAM_PATH;
// The seam build names itself in its diagnostics.
const std::string kShrank = kMapSeam.substr(kMapSeam.rfind('/') + 1) +
                            ": error reading `big': file shrank while being read\n";

// sealsum reads 256 KiB at a time and maps 2 MiB at a time; it reads a
// file's first window and maps the rest of a file of two windows or more.
constexpr std::size_t kRead = std::size_t{256} << 10;
constexpr std::size_t kWindow = std::size_t{2} << 20;

// Writes bytes to a new file in writes of piece bytes: the page cache then
// holds the file in pieces of about that size, which decides how sealsum
// hashes it (mapped windows, or reads where mapping does not pay).
void write_in_pieces(const std::string& path, const std::string& bytes, std::size_t piece) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
  }
  ASSERT_EQ(::close(fd), 0);
}

// openssl's HMAC-SHA-256 of the file at path under key, in hex; nullopt
// where openssl cannot be run.
std::optional<std::string> openssl_hmac_hex(const std::string& key, const std::string& path) {
  run_options options;
  options.host_program = true;
  const auto r = run("openssl", {"dgst", "-sha256", "-hmac", key, "-r", path}, options);
  if (r.status != 0 || r.out.size() < 64) return std::nullopt;
  return r.out.substr(0, 64);
}

TEST(SealsumMapped, SizesAroundTheWindowAsPythonAndOpensslGiveThem) {
  struct size_case {
    std::size_t size;
    std::size_t piece;  // bytes per write when the file was made
  };
  std::vector<size_case> cases;
  for (std::size_t piece : {std::size_t{4096}, std::size_t{64} << 20}) {
    for (std::size_t size :
         {kRead, kRead + 1, kWindow - 1, kWindow, kWindow + 1, 2 * kWindow - 1, 2 * kWindow,
          2 * kWindow + 1, 3 * kWindow - 1, 3 * kWindow, 3 * kWindow + 1, 4 * kWindow + 12345})
      cases.push_back({size, piece});
  }
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < cases.size(); ++i)
    contents.push_back(
        testing_support::pseudo_random(cases[i].size, static_cast<std::uint32_t>(i)));
  // A sparse file: holes the page cache fills with zero bytes, and a few
  // bytes at its end.
  contents.push_back(std::string(3 * kWindow + 5, '\0') + "tail");
  ORACLE_HMAC_OR_SKIP(want, "key", contents);

  temp_dir dir;
  std::vector<std::string> args = {"key"};
  std::string expected;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    std::string name = "f";
    name += std::to_string(i);
    if (i < cases.size()) {
      write_in_pieces(dir.file(name), contents[i], cases[i].piece);
    } else {
      const int fd = ::open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(3 * kWindow + 5)), 0);
      ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(3 * kWindow + 5)), 4);
      ASSERT_EQ(::close(fd), 0);
    }
    args.push_back(name);
    expected += want[i] + "  " + name + "\n";
    if (const auto peer = openssl_hmac_hex("key", dir.file(name))) {
      EXPECT_EQ(*peer, want[i]) << "the two oracles agree on " << name;
    }
  }
  run_options options;
  options.cwd = dir.path();
  const auto r = run(kSealsum, args, options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

// Inputs that are never mapped, fed the bytes of a file that would be.
TEST(SealsumMapped, PipesFifosDevicesAndStandardInputAreRead) {
  const std::string big = testing_support::pseudo_random(2 * kWindow + 999, 7);
  ORACLE_HMAC_OR_SKIP(want, "key", std::vector<std::string>{big, ""});
  temp_dir dir;
  testing_support::write_file(dir.file("big"), big);
  ASSERT_EQ(::symlink("big", dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::string sealsum = testing_support::emulated_for_shell(kSealsum);
  struct special_case {
    const char* name;
    std::string command;
    std::string out;
  };
  const special_case cases[] = {
      {"standard input from the file", sealsum + " key < big", want[0] + "\n"},
      {"standard input from a pipe", "cat big | " + sealsum + " key", want[0] + "\n"},
      // The writer blocks until sealsum opens the FIFO: a sealsum that ends
      // first (a failed self-test) must not leave it waiting for ever, so
      // it is killed once sealsum has ended.  The case ends with sealsum's
      // status.
      {"a FIFO",
       "cat big > fifo & writer=$!; " + sealsum +
           " key fifo; status=$?; kill $writer 2>/dev/null; wait; exit $status",
       want[0] + "  fifo\n"},
      {"a symbolic link to the file", sealsum + " key link", want[0] + "  link\n"},
      {"the null device", sealsum + " key /dev/null", want[1] + "  /dev/null\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.cwd = dir.path();
    options.host_program = true;
    const auto r = run("/bin/sh", {"-c", c.command}, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// A mapping that cannot be made leaves the rest of the file to the read
// loop, from the first window on or from a later one.
TEST(SealsumMapped, WindowThatCannotBeMappedIsRead) {
  const std::string big = testing_support::pseudo_random(4 * kWindow + 777, 11);
  ORACLE_HMAC_OR_SKIP(want, "key", std::vector<std::string>{big});
  temp_dir dir;
  testing_support::write_file(dir.file("big"), big);
  for (const char* which : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("mapping ") + which + " fails");
    run_options options;
    options.cwd = dir.path();
    options.env = {std::string("TARNWICK_TEST_FAIL_MAP=") + which};
    const auto r = run(kMapSeam, {"key", "big", "big"}, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want[0] + "  big\n" + want[0] + "  big\n");
  }
}

// ---- The file changes while a window is mapped --------------------------------

struct seam_stop {
  long long offset = -1;  // of the window the program stopped in
  std::size_t length = 0;
};

// Runs the seam build of sealsum with args in dir until it stops right
// after its stop_after-th mapping, calls change with that window, then
// continues it and collects its output.  The program's standard error
// begins with the seam's line about the stop.
testing_support::run_result run_changing_file(const std::vector<std::string>& args,
                                              const std::string& dir, std::vector<std::string> env,
                                              int stop_after,
                                              const std::function<void(seam_stop)>& change) {
  testing_support::run_result result;
  env.push_back("TARNWICK_TEST_STOP_AFTER_MAP=" + std::to_string(stop_after));
  // Under the wrapper of the valgrind runs too, like every program that
  // run() starts; the wrapper stops with the program.
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("TARNWICK_TEST_WRAPPER"))
    words = testing_support::split_words(wrapper);
  const auto emulated = testing_support::emulated(kMapSeam);
  words.insert(words.begin(), emulated.begin(), emulated.end() - 1);
  words.push_back(kMapSeam);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (auto& e : env) ::putenv(e.data());
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  auto read_all = [](int fd, std::string& into) {
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
      into.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
  };
  // The seam's line comes just before the stop; a program that ends
  // without stopping closes the pipe instead.
  std::string line;
  char c;
  while (::read(err[0], &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  result.err = line;
  int status = 0;
  seam_stop stop;
  if (::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status) &&
      std::sscanf(line.c_str(), "map_seam: stopped at offset %lld, length %zu", &stop.offset,
                  &stop.length) == 2) {
    change(stop);
    ::kill(pid, SIGCONT);
    ::waitpid(pid, &status, 0);
  } else {
    ADD_FAILURE() << "the program did not stop after mapping " << stop_after << ": " << line;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  read_all(out[0], result.out);
  read_all(err[0], result.err);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string seam_line(const seam_stop& stop) {
  return "map_seam: stopped at offset " + std::to_string(stop.offset) + ", length " +
         std::to_string(stop.length) + "\n";
}

// Bytes appended after sealsum took the file's size are hashed as well,
// as a read to the end of the file would see them.
TEST(SealsumMapped, FileThatGrowsWhileHashedIsHashedToItsNewEnd) {
  const std::string start = testing_support::pseudo_random(3 * kWindow + 4096, 3);
  for (const std::size_t growth : {std::size_t{1}, std::size_t{1} << 20, kWindow + 7}) {
    SCOPED_TRACE(growth);
    const std::string more = testing_support::pseudo_random(growth, 5);
    ORACLE_HMAC_OR_SKIP(want, "key", std::vector<std::string>{start + more});
    temp_dir dir;
    testing_support::write_file(dir.file("big"), start);
    seam_stop seen;
    const auto r = run_changing_file({"key", "big"}, dir.path(), {}, 1, [&](seam_stop stop) {
      seen = stop;
      const int fd = ::open(dir.file("big").c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
      ::close(fd);
    });
    EXPECT_EQ(seen.offset, static_cast<long long>(kWindow)) << "the first window is read";
    EXPECT_EQ(r.err, seam_line(seen));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want[0] + "  big\n");
  }
}

// Cut short by another process while sealsum is stopped in a window: the
// run ends like a read error, with the results of the files before it
// written and nothing of this one or the files after it.  Whether the cut
// leaves pages of the window that fault, or only part of its last page
// (which then reads as zero bytes), the program must notice.
TEST(SealsumMapped, FileCutShortUnderTheWindowEndsLikeAReadError) {
  // Big enough for a second window wherever the first is followed by reads.
  const std::size_t big = 12 * kWindow + 12345;
  struct cut_case {
    const char* name;
    std::size_t size;
    int stop_after;                           // the mapping of the file to stop after
    std::function<long long(seam_stop)> cut;  // the file's new size
  };
  const cut_case cases[] = {
      {"to nothing, in the first mapped window", big, 1, [](seam_stop) { return 0LL; }},
      // No page faults; the last page reads as zero bytes past the cut.
      {"inside the last page of the only mapped window", 2 * kWindow, 1,
       [](seam_stop s) { return s.offset + static_cast<long long>(s.length) - 100; }},
      {"to the second mapped window's start", big, 2, [](seam_stop s) { return s.offset; }},
      {"at a page boundary inside the second mapped window", big, 2,
       [](seam_stop s) { return s.offset + static_cast<long long>(s.length / 2); }},
  };
  ORACLE_HMAC_OR_SKIP(want, "key", std::vector<std::string>{"abc"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("first"), "abc");
    testing_support::write_file(dir.file("big"), testing_support::pseudo_random(c.size, 9));
    testing_support::write_file(dir.file("after"), "abc");
    seam_stop seen;
    const auto r = run_changing_file(
        {"key", "first", "big", "after"}, dir.path(), {}, c.stop_after, [&](seam_stop stop) {
          seen = stop;
          ASSERT_EQ(::truncate(dir.file("big").c_str(), c.cut(stop)), 0);
        });
    EXPECT_EQ(r.out, want[0] + "  first\n");
    EXPECT_EQ(r.err, seam_line(seen) + kShrank);
    EXPECT_EQ(r.status, 1);
  }
}

// On that error path too the copy of the key holds only zero bytes when it
// is freed (the allocation seam shows what each block of the copy's size
// held), and before the diagnostic.
TEST(SealsumMapped, KeyCopyWipedWhenTheFileIsCutShort) {
  const std::string key = "a key of forty-five bytes, used only here....";
  ASSERT_EQ(key.size(), 45u);
  temp_dir dir;
  testing_support::write_file(dir.file("big"), testing_support::pseudo_random(4 * kWindow, 1));
  seam_stop seen;
  const auto r = run_changing_file({key, "big"}, dir.path(),
                                   {"SEALSUM_TEST_FAIL_ALLOC=0", "SEALSUM_TEST_SHOW_FREED=46"}, 1,
                                   [&](seam_stop stop) {
                                     seen = stop;
                                     ASSERT_EQ(::truncate(dir.file("big").c_str(), 4096), 0);
                                   });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, seam_line(seen) + "alloc_seam: freed 46 bytes: " + std::string(2 * 46, '0') +
                       "\n" + kShrank);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
