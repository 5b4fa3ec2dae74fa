// treelens on a terminal: with standard output a terminal, each line shows
// as soon as it is complete, and input that arrives a little at a time is
// scanned as it arrives, as an interactive user expects.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/process.h"

namespace {

// Reads from fd until want has arrived or a second has passed.
std::string read_until(int fd, const std::string& want) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(TreelensTerminal, EachLineShowsAtOnce) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave_name = ::ptsname(master);
  int input[2];
  ASSERT_EQ(::pipe(input), 0);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    termios t;
    ::tcgetattr(slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no CR before each LF
    ::tcsetattr(slave, TCSANOW, &t);
    ::dup2(input[0], 0);
    ::dup2(slave, 1);
    ::close(input[1]);
    std::vector<std::string> words = testing_support::emulated(TREELENS_PATH);
    words.push_back("--verbose");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);

  // The first byte, with the input still open: its line and event show.
  ASSERT_EQ(::write(input[1], "(", 1), 1);
  const std::string first = read_until(master, "open\n");
  EXPECT_EQ(first,
            "00000000  28                                                |(|\n"
            "          ^ open\n");
  ASSERT_EQ(::write(input[1], ")", 1), 1);
  const std::string second = read_until(master, "close\n");
  EXPECT_EQ(second,
            "00000001     29                                             | )|\n"
            "             ^ close\n");
  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(master);
}

}  // namespace
