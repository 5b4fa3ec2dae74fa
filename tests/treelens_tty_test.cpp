// treelens on a terminal: with standard output a terminal, each line shows
// as soon as it is complete, and input that arrives a little at a time is
// scanned as it arrives, as an interactive user expects.  The input comes
// through a pipe or through a second terminal (in line mode, as typed),
// raw or as a hex dump; after each piece of input the test waits for what
// that piece must show before it sends the next.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// Reads from fd until want has arrived or five seconds have passed.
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

using testing_support::open_terminal;
using testing_support::terminal;

enum class input_kind {
  pipe,      // bytes as they are written
  terminal,  // a terminal in line mode without echo: a line at a time, as typed
};

// treelens with standard output on a terminal and standard input from the
// test, which sends input piece by piece and reads what each piece shows.
class terminal_session {
 public:
  terminal_session(const std::vector<std::string>& args, input_kind kind) : kind_(kind) {
    out_ = open_terminal();
    if (out_.slave < 0) return;
    termios t;
    ::tcgetattr(out_.slave, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no CR before each LF
    ::tcsetattr(out_.slave, TCSANOW, &t);
    int child_in = -1;
    if (kind == input_kind::pipe) {
      int p[2];
      if (::pipe(p) != 0) return;
      child_in = p[0];
      input_ = p[1];
    } else {
      in_ = open_terminal();
      if (in_.slave < 0) return;
      ::tcgetattr(in_.slave, &t);
      t.c_lflag |= ICANON;
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      ::tcsetattr(in_.slave, TCSANOW, &t);
      child_in = in_.slave;
      input_ = in_.master;
    }
    std::vector<std::string> words = testing_support::emulated(TREELENS_PATH);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(child_in, 0);
      ::dup2(out_.slave, 1);
      // Only the test's ends stay open here: the input must end when the
      // test closes its end.
      for (int fd : {input_, out_.master, out_.slave, in_.master, in_.slave, child_in})
        if (fd > 2) ::close(fd);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    if (kind == input_kind::pipe) ::close(child_in);
  }

  ~terminal_session() {
    if (pid_ > 0) finish();
    for (int fd : {out_.master, out_.slave, in_.master, in_.slave})
      if (fd >= 0) ::close(fd);
  }

  bool started() const { return pid_ > 0; }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  std::string shown(const std::string& want) { return read_until(out_.master, want); }

  // Ends the input and returns the exit status.
  int finish() {
    if (kind_ == input_kind::terminal) {
      (void)!::write(input_, "\x04", 1);  // end of input, typed at the start of a line
    } else {
      ::close(input_);
    }
    input_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  input_kind kind_;
  terminal out_;
  terminal in_;
  int input_ = -1;
  pid_t pid_ = -1;
};

struct step {
  std::string send;
  std::string shows;  // what must reach the terminal before the next step
};

struct terminal_case {
  const char* name;
  std::vector<std::string> args;
  input_kind kind;
  std::vector<step> steps;
};

// The three lines of a list with a raw datum, each line shown with its
// events before the next is sent.
const std::vector<step> kListLines = {
    {"28\n",
     "00000000  28                                                |(|\n"
     "          ^ open\n"},
    {"33 3a 61 62 63\n",
     "00000001     33 3a 61                                       | 3:a|\n"
     "                   ^ begindata\n"
     "00000004              62 63                                 |    bc|\n"
     "                         ^ enddata\n"},
    {"29\n",
     "00000006                    29                              |      )|\n"
     "                            ^ close\n"},
};

const std::string kFullLine =
    "00000000  28 28 28 28 28 28 28 28  28 28 28 28 28 28 28 28  |((((((((((((((((|\n";

// clang-format off
const terminal_case kCases[] = {
    {"raw bytes through a pipe, verbose", {"--verbose"}, input_kind::pipe,
     {{"(",
       "00000000  28                                                |(|\n"
       "          ^ open\n"},
      {")",
       "00000001     29                                             | )|\n"
       "             ^ close\n"}}},
    {"hex dump lines through a pipe", {"--verbose", "--assume-hex"}, input_kind::pipe, kListLines},
    {"hex dump lines typed on a terminal", {"--verbose", "--assume-hex"}, input_kind::terminal,
     kListLines},
    // A full line shows as soon as the byte after it arrives, which decides
    // that no caret line breaks it.
    // The bytes before half a pair show while its second digit is awaited.
    {"hex line ending in half a pair", {"--verbose", "--assume-hex"}, input_kind::pipe,
     {{"28 3\n",
       "00000000  28                                                |(|\n"
       "          ^ open\n"}}},
    {"hex line ending in half a pair, typed", {"--assume-hex"}, input_kind::terminal,
     {{"61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 28 2\n",
       "abcdefghijklmnop00000000  61 62 63 64 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70  "
       "|abcdefghijklmnop|\n"}}},
    {"full line, then one byte", {}, input_kind::pipe,
     {{std::string(16, '('), ""}, {"(", kFullLine}}},
    {"full line within one read", {}, input_kind::pipe, {{std::string(20, '('), kFullLine}}},
    {"full line of echoed token characters", {"--assume-hex"}, input_kind::terminal,
     {{"61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 28\n",
       "abcdefghijklmnop00000000  61 62 63 64 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70  "
       "|abcdefghijklmnop|\n"}}},
};
// clang-format on

TEST(TreelensTerminal, EachPieceShowsBeforeTheNext) {
  if (const std::string why = testing_support::no_terminal_reason(); !why.empty())
    GTEST_SKIP() << why;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    terminal_session session(c.args, c.kind);
    ASSERT_TRUE(session.started());
    for (const auto& s : c.steps) {
      session.send(s.send);
      if (!s.shows.empty()) {
        EXPECT_EQ(session.shown(s.shows), s.shows);
      }
    }
    EXPECT_EQ(session.finish(), 0);
  }
}

}  // namespace
