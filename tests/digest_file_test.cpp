// _tarn_sealsum_file in a program that has threads and signal handlers of
// its own: an open or read of a FIFO that a signal interrupts (a handler
// installed without SA_RESTART) still gives the file's result, and a
// program that another thread starts during the call does not inherit the
// call's descriptor.  A writer thread feeds the FIFO in two parts; in
// between, once the call has taken the first part and waits in its read
// for more, the writer interrupts it, or starts the other program; or it
// interrupts the call's open before it comes.  python3's hmac gives the
// expected results.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sealsum.h"
#include "support/digest_helpers.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

using testing_support::temp_dir;

// Whether thread tid of this process sleeps in a system call.
bool thread_sleeps(pid_t tid) {
  return testing_support::sleeps_in_a_system_call("/proc/self/task/" + std::to_string(tid) +
                                                  "/stat");
}

// Opens the FIFO at path for writing once its reader has opened it (at
// most five seconds); -1 if none came.  The descriptor waits in its
// writes, and is not inherited by programs started from here.
int open_writer(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader is gone: the call has failed
    done += static_cast<std::size_t>(n);
  }
}

// Feeds the FIFO at path with first, waits (at most five seconds) until
// the reader thread reader has taken all of it and waits in its read for
// more, calls between(), then writes second and closes the FIFO.
void feed(const std::string& path, const std::string& first, const std::string& second,
          pid_t reader, const std::function<void()>& between) {
  const int fd = open_writer(path);
  if (fd < 0) return;
  write_all(fd, first);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int queued = -1;
    if ((::ioctl(fd, FIONREAD, &queued) == 0 && queued == 0 && thread_sleeps(reader)) ||
        std::chrono::steady_clock::now() > deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  between();
  write_all(fd, second);
  ::close(fd);
}

// The signal's handler counts, and does nothing else.
std::atomic<int> alarms{0};
void on_alarm(int /*signal*/) { alarms.fetch_add(1); }

// The signal interrupts the call where it waits: in its open of the FIFO,
// before the writer has come, or in a read, after the first part.
TEST(DigestFileWithThreads, OpenAndReadInterruptedBySignalAreMadeAgain) {
  const std::string key = "an interrupted key";
  const std::string first = testing_support::pseudo_random(1000, 21);
  const std::string second = testing_support::pseudo_random(70000, 22);
  ORACLE_HMAC_OR_SKIP(want, key, std::vector<std::string>{first + second});
  // As a program installs a timeout's handler: without SA_RESTART, so
  // that a call the signal interrupts fails with EINTR.
  struct sigaction alarm_action {};
  alarm_action.sa_handler = on_alarm;
  sigemptyset(&alarm_action.sa_mask);
  alarm_action.sa_flags = 0;
  struct sigaction alarm_before {};
  ASSERT_EQ(::sigaction(SIGALRM, &alarm_action, &alarm_before), 0);
  // If the call fails, the writer's last write finds no reader.
  const auto pipe_before = ::signal(SIGPIPE, SIG_IGN);
  const pid_t reader = ::gettid();
  const pthread_t reader_thread = ::pthread_self();
  // Interrupts the reader, and waits (at most five seconds) until the
  // handler has run.
  auto interrupt = [&] {
    ::pthread_kill(reader_thread, SIGALRM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (alarms == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  for (const bool in_open : {true, false}) {
    SCOPED_TRACE(in_open ? "the open interrupted" : "a read interrupted");
    temp_dir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    alarms = 0;
    std::thread writer([&] {
      if (in_open) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!thread_sleeps(reader) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        interrupt();
        feed(fifo, first, second, reader, [] {});
      } else {
        feed(fifo, first, second, reader, interrupt);
      }
    });
    unsigned char result[SEALSUM_DIGEST_LENGTH] = {};
    const int r = _tarn_sealsum_file(result, sizeof result, fifo.c_str(), key.data(), key.size());
    const int error = errno;
    writer.join();
    EXPECT_EQ(alarms, 1) << "the signal reached the waiting thread";
    EXPECT_EQ(r, SEALSUM_DIGEST_LENGTH) << std::strerror(error);
    EXPECT_EQ(
        testing_support::to_hex(std::string(reinterpret_cast<const char*>(result), sizeof result)),
        want[0]);
  }
  ::sigaction(SIGALRM, &alarm_before, nullptr);
  ::signal(SIGPIPE, pipe_before);
}

TEST(DigestFileWithThreads, DescriptorIsNotInheritedByAProgramStartedDuringTheCall) {
  if (::access("/bin/sh", X_OK) != 0 || ::access("/proc/self/fd", R_OK) != 0)
    GTEST_SKIP() << "no /bin/sh or no /proc here";
  const std::string key = "k";
  const std::string first = testing_support::pseudo_random(100, 23);
  const std::string second = testing_support::pseudo_random(5000, 24);
  ORACLE_HMAC_OR_SKIP(want, key, std::vector<std::string>{first + second});
  temp_dir dir;
  const std::string fifo = dir.file("fifo");
  const std::string marker = dir.file("marker");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing_support::write_file(marker, "");
  // What the program started during the call has open: the files its
  // descriptors name, one a line.
  std::string listing;
  const pid_t reader = ::gettid();
  std::thread writer([&] {
    feed(fifo, first, second, reader, [&] {
      // The control: a descriptor opened without O_CLOEXEC is inherited
      // and listed.
      const int marker_fd = ::open(marker.c_str(), O_RDONLY);
      int out[2];
      if (marker_fd < 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::dup2(out[1], 1);
        ::execl("/bin/sh", "sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done",
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ::close(out[1]);
      char chunk[4096];
      ssize_t n;
      while ((n = ::read(out[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) listing.append(chunk, static_cast<std::size_t>(n));
      ::close(out[0]);
      ::close(marker_fd);
      int status = 0;
      ::waitpid(pid, &status, 0);
    });
  });
  unsigned char result[SEALSUM_DIGEST_LENGTH] = {};
  const int r = _tarn_sealsum_file(result, sizeof result, fifo.c_str(), key.data(), key.size());
  const int error = errno;
  writer.join();
  ASSERT_EQ(r, SEALSUM_DIGEST_LENGTH) << std::strerror(error);
  EXPECT_EQ(
      testing_support::to_hex(std::string(reinterpret_cast<const char*>(result), sizeof result)),
      want[0]);
  // The listing's lines, each a file the started program had open.
  std::vector<std::string> open_files;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) break;
    open_files.push_back(listing.substr(at, end - at));
    at = end + 1;
  }
  auto listed = [&](const std::string& path) {
    return std::find(open_files.begin(), open_files.end(),
                     std::filesystem::canonical(path).string()) != open_files.end();
  };
  EXPECT_TRUE(listed(marker)) << "the started program lists what it inherits:\n" << listing;
  EXPECT_FALSE(listed(fifo)) << "the started program inherited the call's descriptor:\n" << listing;
}

}  // namespace
