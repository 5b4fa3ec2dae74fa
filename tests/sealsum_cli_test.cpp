// Command-line tests of sealsum: the built program (and test builds of it
// with a broken engine or failing allocations) run on small fixtures.
// Expected digests come from python3's hmac module.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/digest_helpers.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

using testing_support::from_hex;
using testing_support::run;
using testing_support::run_options;
using testing_support::stream_mode;
using testing_support::temp_dir;

const std::string kSealsum = SEALSUM_PATH;
const std::string kBroken = SEALSUM_BROKEN_PATH;
const std::string kFailAlloc = SEALSUM_FAILALLOC_PATH;

#define B(literal) std::string(literal, sizeof(literal) - 1)

// HMAC-SHA-256 under the key "key".
const std::string kKeyAbc = "9c196e32dc0175f86f4b1cb89289d6619de6bee699e4c378e68309ed97a1a6ab";
const std::string kKeyEmpty = "5d5d139563c95b5967b9bd9a8c9b233a9dedb45072794cd232dc1b74832607d0";
const std::string kKeyParens = "d820a2162b1b9bd917689c616fcb2874e1f373a1a36cb2ba50013c9cab00a6b9";

const std::string kBanner =
    "sealsum (Tarnwick) 1.5.2\n"
    "Copyright (C) 2026 The Tarnwick developers.\n"
    "License LGPLv2.1+: GNU LGPL version 2.1 or later "
    "<https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

const std::string kUsage = "usage: sealsum [--binary] key [filename]\n";

// A name of length bytes, "./" over and over, then the file "ab" (an even
// length) or "abc".
std::string long_name(std::size_t length) {
  std::string name;
  while (name.size() + 3 < length) name += "./";
  return name + (name.size() + 2 == length ? "ab" : "abc");
}

// Lines longer than one write of results: one of 4097 bytes, whose last
// byte leaves alone, and one of 4147, that a write ends inside its name.
const std::string kLongName4097 = long_name(4030);
const std::string kLongName4147 = long_name(4080);
// A diagnostic of 4131 bytes, longer than its buffer.
const std::string kLongMissing = long_name(4080) + "x";

struct cli_case {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  // Created in the working directory; a name ending in "/" is a directory.
  std::vector<std::pair<std::string, std::string>> files;
  int status;
  std::string out;
  std::string err;
  const std::string* program = &kSealsum;
  std::string fail_alloc = "";  // which allocation the test build fails
};

// Grouped by concern, each group under a "// ---- <concern>" line:
// options and the key, inputs and output forms, failures, the test builds
// whose self-test or allocations fail.  A new case goes at the end of its
// group.  Rows laid out by hand, one case per line or short paragraph.
// clang-format off
const cli_case kCases[] = {
    // ---- Options and the key --------------------------------------------------------------------
    {"no arguments", {}, "", {}, 1, "", kUsage},
    {"double dash alone", {"--"}, "", {}, 1, "", kUsage},
    {"binary alone", {"--binary"}, "", {}, 1, "", kUsage},
    {"version", {"--version"}, "", {}, 0, kBanner, ""},
    {"version after binary", {"--binary", "--version"}, "", {}, 0, kBanner, ""},
    {"version after the key is a file name", {"key", "--version"}, "", {}, 1, "",
     "sealsum: can't open `--version': No such file or directory\n"},
    {"double dash makes binary the key", {"--", "--binary"}, "abc", {}, 0,
     "16d9bc27b71e51a329c522f95005df5db60fce622ad545965d44b57b8b96c4a7\n", ""},
    {"unknown dashed argument is the key", {"--foo", "f"}, "", {{"f", "abc"}}, 0,
     "477df32911cc2d56519b11e7302a6c18b80a00ea83d9465c4ec2fa5e8a6cd386  f\n", ""},
    // Options match whole arguments only: a longer word is the key.
    {"binary with more after it is the key", {"--binary-key"}, "abc", {}, 0,
     "6714f09c543534f0c40fb5106a8db32e79767444e010a0bc4c9026fafff3672a\n", ""},
    {"binary with one more letter is the key", {"--binaryx"}, "abc", {}, 0,
     "6290aa61001f02a519c2f77760495eca0bf8ca8b9c38bfa9b692850ffa62e98f\n", ""},
    {"binary, then a key that begins like it", {"--binary", "--binary-key"}, "abc", {}, 0,
     from_hex("6714f09c543534f0c40fb5106a8db32e79767444e010a0bc4c9026fafff3672a"), ""},
    {"version with more after it is the key", {"--versions"}, "abc", {}, 0,
     "6464533d0fcfdd6b901b1ac226b915b0a2c16d7fa41fdc342f40d4e2fd80ac29\n", ""},
    {"three dashes are the key", {"---"}, "abc", {}, 0,
     "c6d479ca15fcd44391629a515ed8e14a3334058f3442e31fb593a6a819812f40\n", ""},
    {"empty key", {""}, "abc", {}, 0,
     "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351\n", ""},
    {"key longer than a block", {std::string(100, 'k')}, "abc", {}, 0,
     "b58b2b694fdba0dd76da3ebe99174f728d327560f36ece224e90867972479922\n", ""},

    // ---- Inputs and output forms ----------------------------------------------------------------
    {"standard input", {"key"}, "abc", {}, 0, kKeyAbc + "\n", ""},
    {"empty standard input", {"key"}, "", {}, 0, kKeyEmpty + "\n", ""},
    {"files in order", {"key", "a", "b"}, "", {{"a", "abc"}, {"b", "()"}}, 0,
     kKeyAbc + "  a\n" + kKeyParens + "  b\n", ""},
    // A name without a line feed cannot start a line: it stays as it is,
    // carriage returns, backslashes and escape characters included.
    {"names without a line feed printed byte for byte", {"key", "a b", "c\rd", "e\\f", "g\x1b[2J", "\xff\xfe"}, "",
     {{"a b", "abc"}, {"c\rd", "abc"}, {"e\\f", "abc"}, {"g\x1b[2J", "abc"}, {"\xff\xfe", "abc"}}, 0,
     kKeyAbc + "  a b\n" + kKeyAbc + "  c\rd\n" + kKeyAbc + "  e\\f\n" + kKeyAbc + "  g\x1b[2J\n" +
     kKeyAbc + "  \xff\xfe\n", ""},
    // A line feed would end the line and forge the next: the line begins
    // with a backslash, and the name's LF, CR and backslash are escaped.
    {"name with a line feed escaped", {"key", "c\nd", "x\n" + kKeyParens + "  b"}, "",
     {{"c\nd", "abc"}, {"x\n" + kKeyParens + "  b", "abc"}}, 0,
     "\\" + kKeyAbc + "  c\\nd\n" + "\\" + kKeyAbc + "  x\\n" + kKeyParens + "  b\n", ""},
    {"a line one byte longer than a write", {"key", kLongName4097}, "", {{"ab", "abc"}}, 0,
     kKeyAbc + "  " + kLongName4097 + "\n", ""},
    {"a line longer than a write, ending inside the name", {"key", kLongName4147}, "", {{"ab", "abc"}}, 0,
     kKeyAbc + "  " + kLongName4147 + "\n", ""},
    {"binary standard input", {"--binary", "key"}, "abc", {}, 0, from_hex(kKeyAbc), ""},
    {"binary repeated, two files", {"--binary", "--binary", "key", "a", "b"}, "",
     {{"a", "abc"}, {"b", "()"}}, 0, from_hex(kKeyAbc) + from_hex(kKeyParens), ""},

    // ---- Failures: the first one ends the run ---------------------------------------------------
    {"dash is a file name", {"key", "-"}, "abc", {}, 1, "",
     "sealsum: can't open `-': No such file or directory\n"},
    {"missing file stops the run", {"key", "a", "b", "c/"}, "", {{"a", "abc"}, {"c/", ""}}, 1,
     kKeyAbc + "  a\n", "sealsum: can't open `b': No such file or directory\n"},
    {"directory is a read error", {"key", "d"}, "", {{"d/", ""}}, 1, "",
     "sealsum: error reading `d': Is a directory\n"},
    // A name's control characters reach standard error as escapes: the
    // terminal shows them instead of obeying them.
    {"control characters of a name escaped in a diagnostic", {"key", "x\x1b]0;title\a\x1b[2J"}, "", {}, 1, "",
     "sealsum: can't open `x\\033]0;title\\a\\033[2J': No such file or directory\n"},
    {"every kind of control character escaped", {"key", "\x01\a\b\t\n\v\f\r\x1f\x7f\\\xff"}, "", {}, 1, "",
     "sealsum: can't open `\\001\\a\\b\\t\\n\\v\\f\\r\\037\\177\\\\\xff': No such file or directory\n"},
    {"a line feed cannot make a line of its own", {"key", "m\nsealsum: can't open `n"}, "", {}, 1, "",
     "sealsum: can't open `m\\nsealsum: can't open `n': No such file or directory\n"},
    {"name without control characters unchanged in a diagnostic", {"key", "a\\b\xe2\x80\xae"}, "", {}, 1, "",
     "sealsum: can't open `a\\b\xe2\x80\xae': No such file or directory\n"},
    {"control characters escaped in a read error", {"key", "d\x1b"}, "", {{"d\x1b/", ""}}, 1, "",
     "sealsum: error reading `d\\033': Is a directory\n"},
    {"a diagnostic longer than its buffer", {"key", kLongMissing}, "", {}, 1, "",
     "sealsum: can't open `" + kLongMissing + "': No such file or directory\n"},

    // ---- Test builds: a failing self-test, failing allocations ----------------------------------
    {"failing self-test opens nothing", {"key", "missing"}, "", {}, 2, "",
     "sealsum: fatal error: self-test failed\n", &kBroken},
    {"failing self-test, standard input", {"key"}, "abc", {}, 2, "",
     "sealsum: fatal error: self-test failed\n", &kBroken},
    {"broken build still prints its version", {"--version"}, "", {}, 0, kBanner, "", &kBroken},
    {"broken build gives the usage error first", {"--binary"}, "", {}, 1, "", kUsage, &kBroken},
    // The first allocation is the copy of the key; without it the key is
    // used where it stands, and the run goes on.
    {"key cannot be copied", {"key", "a"}, "", {{"a", "abc"}}, 0, kKeyAbc + "  a\n", "",
     &kFailAlloc, "1"},
    {"allocation failure in the self-test", {"key", "missing"}, "", {}, 2, "",
     "sealsum: fatal error: self-test failed\n", &kFailAlloc, "2"},
    // The self-test makes 14 allocations; the 16th is the input's context
    // and the 17th its outer hash.
    {"context cannot be allocated", {"key", "a"}, "", {{"a", "abc"}}, 1, "",
     "sealsum: can't allocate context: Cannot allocate memory\n", &kFailAlloc, "16"},
    {"context of a later input cannot be allocated: the results before it written", {"key", "a", "a"}, "",
     {{"a", "abc"}}, 1, kKeyAbc + "  a\n", "sealsum: can't allocate context: Cannot allocate memory\n",
     &kFailAlloc, "18"},
    {"result cannot be computed", {"key", "a"}, "", {{"a", "abc"}}, 1, "",
     "sealsum: error computing HMAC: Cannot allocate memory\n", &kFailAlloc, "17"},
    {"allocation seam that fails nothing", {"key", "a"}, "", {{"a", "abc"}}, 0, kKeyAbc + "  a\n", "",
     &kFailAlloc, "0"},
};
// clang-format on

void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

class SealsumCli : public testing::TestWithParam<cli_case> {};

TEST_P(SealsumCli, Output) {
  const cli_case& c = GetParam();
  temp_dir dir;
  testing_support::make_files(dir, c.files);
  run_options options;
  options.stdin_data = c.input;
  options.cwd = dir.path();
  options.argv0 = "/usr/local/bin/sealsum";
  if (!c.fail_alloc.empty()) options.env.push_back("SEALSUM_TEST_FAIL_ALLOC=" + c.fail_alloc);
  const auto r = run(*c.program, c.args, options);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

std::string case_name(const testing::TestParamInfo<cli_case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SealsumCli, testing::ValuesIn(kCases), case_name);

TEST(SealsumProgramName, LastPathComponentOrQuestionMark) {
  run_options options;
  options.argv0 = "/some/dir/mysum";
  EXPECT_EQ(run(kSealsum, {}, options).err, "usage: mysum [--binary] key [filename]\n");
  options.argv0 = "plain";
  EXPECT_EQ(run(kSealsum, {}, options).err, "usage: plain [--binary] key [filename]\n");
  options.argv0.clear();
  options.no_argv0 = true;
  const auto r = run(kSealsum, {}, options);
  // Linux since 5.18 hands a program started with an empty argument
  // vector one empty argument instead, whose last path component is empty.
  EXPECT_TRUE(r.err == "usage: ? [--binary] key [filename]\n" ||
              r.err == "usage:  [--binary] key [filename]\n")
      << r.err;
  EXPECT_EQ(r.status, 1);
}

// A name that holds a line feed is written as sha256sum (GNU coreutils
// 9.1) writes it: the line begins with a backslash, and in the name each
// line feed is "\n", each carriage return "\r", each backslash "\\".
// Every other name is written as it is, carriage returns and backslashes
// included, although sha256sum escapes those too: only a line feed can
// start a line.  Where sha256sum is installed its lines for the names
// with a line feed are the same but for the digits, which python's are.
TEST(SealsumNames, ALineFeedIsEscapedAsSha256sumEscapesIt) {
  struct name_case {
    std::string name;
    bool escaped;       // the line begins with a backslash
    std::string shown;  // the name as the line shows it
  };
  const std::string forged = "x\n" + kKeyParens + "  important.conf";
  const name_case cases[] = {
      {"one\nline feed", true, "one\\nline feed"},
      {"\nfirst", true, "\\nfirst"},
      {"last\n", true, "last\\n"},
      {"two\n\nline feeds", true, "two\\n\\nline feeds"},
      {"carriage return\r\nline feed", true, "carriage return\\r\\nline feed"},
      {"back\\slash\nline feed", true, "back\\\\slash\\nline feed"},
      {"\\\n\\", true, "\\\\\\n\\\\"},
      {"esc\x1b[2J\nline feed", true, "esc\x1b[2J\\nline feed"},
      {forged, true, "x\\n" + kKeyParens + "  important.conf"},
      {"carriage return\ralone", false, "carriage return\ralone"},
      {"back\\slash alone", false, "back\\slash alone"},
      {"esc\x1b]0;title\x07 alone", false, "esc\x1b]0;title\x07 alone"},
  };
  temp_dir dir;
  std::vector<std::string> args = {"key"};
  std::vector<std::string> contents;
  for (const auto& c : cases) {
    args.push_back(c.name);
    contents.push_back("the file named " + c.name);
    testing_support::write_file(dir.file(c.name), contents.back());
  }
  ORACLE_HMAC_OR_SKIP(want, "key", contents);
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    expected += (cases[i].escaped ? "\\" : "") + want[i] + "  " + cases[i].shown + "\n";
  run_options options;
  options.cwd = dir.path();
  const auto r = run(kSealsum, args, options);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);

  // sha256sum writes the same lines but for the digits.
  if (::access("/usr/bin/sha256sum", X_OK) != 0) return;
  run_options host = options;
  host.host_program = true;
  const std::string version = run("/usr/bin/sha256sum", {"--version"}, host).out;
  const std::size_t at = version.find("(GNU coreutils) ");
  const int major = at == std::string::npos ? 0 : std::atoi(version.c_str() + at + 16);
  const int minor =
      at == std::string::npos ? 0 : std::atoi(version.c_str() + version.find('.', at) + 1);
  if (major * 100 + minor < 901) {
    std::printf("(sha256sum not compared: coreutils 9.1 or later writes the escapes)\n");
    return;
  }
  const auto theirs =
      run("/usr/bin/sha256sum", std::vector<std::string>(args.begin() + 1, args.end()), host);
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  auto lines = [](const std::string& text) {
    std::vector<std::string> all;
    for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
      all.push_back(text.substr(from, nl - from));
    return all;
  };
  const auto ours = lines(r.out);
  const auto sha = lines(theirs.out);
  ASSERT_EQ(ours.size(), std::size(cases));
  ASSERT_EQ(sha.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].escaped) continue;
    SCOPED_TRACE(cases[i].shown);
    ASSERT_EQ(sha[i].size(), ours[i].size());
    EXPECT_EQ(ours[i].substr(0, 1) + ours[i].substr(65), sha[i].substr(0, 1) + sha[i].substr(65));
  }
}

// sealsum reads its input 256 KiB at a time.  Inputs one byte short of a
// read, exactly one, one byte over, and several reads with a remainder must
// all give python's values, from a pipe, from a file, and as several files
// of one run.
TEST(SealsumInputSizes, AroundAndBeyondTheReadSize) {
  constexpr std::size_t kRead = 256 * 1024;
  std::vector<std::string> inputs;
  std::uint32_t x = 12345;
  for (std::size_t n : {kRead - 1, kRead, kRead + 1, 3 * kRead + 12345}) {
    std::string data(n, '\0');
    for (auto& c : data) {
      x = x * 1103515245 + 12345;
      c = static_cast<char>(x >> 24);
    }
    inputs.push_back(std::move(data));
  }
  ORACLE_HMAC_OR_SKIP(want, "key", inputs);

  temp_dir dir;
  std::vector<std::string> all = {"key"};
  std::string all_out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].size());
    const std::string name = dir.file("in" + std::to_string(i));
    testing_support::write_file(name, inputs[i]);
    run_options options;
    options.stdin_data = inputs[i];
    EXPECT_EQ(run(kSealsum, {"key"}, options).out, want[i] + "\n");
    EXPECT_EQ(run(kSealsum, {"key", name}).out, want[i] + "  " + name + "\n");
    all.push_back(name);
    all_out += want[i] + "  " + name + "\n";
  }
  const auto r = run(kSealsum, all);
  EXPECT_EQ(r.out, all_out);
  EXPECT_EQ(r.status, 0);
}

// While sealsum runs, its key is no longer in its argument vector: a
// process listing (/proc/PID/cmdline) shows everything but the key.  The
// program waits on a FIFO that the test holds, so that the listing is
// read while it runs; then the input arrives and the result must be right.
TEST(SealsumKey, GoneFromTheProcessListingWhileRunning) {
  if (testing_support::emulated(kSealsum).size() > 1)
    GTEST_SKIP() << "under an emulator the host's listing shows the emulator's own arguments";
  struct key_case {
    const char* name;
    std::vector<std::string> before;  // arguments before the key
    std::string key;
  };
  const key_case cases[] = {
      {"plain key", {}, "s3cret-key"},
      {"key after double dash", {"--"}, "--binary"},
      {"key that looks like an option", {}, "--looks-like-an-option"},
      {"binary output", {"--binary"}, "another secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ORACLE_HMAC_OR_SKIP(want, c.key, std::vector<std::string>{"abc"});
    temp_dir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args = {kSealsum};
    args.insert(args.end(), c.before.begin(), c.before.end());
    args.push_back(c.key);
    args.push_back(fifo);
    const auto child = testing_support::start_with_output_pipe(args);
    ASSERT_GE(child.pid, 0);
    const pid_t pid = child.pid;
    // The FIFO opens for writing once sealsum has opened it, which it does
    // only after it has taken the key.  Opened without waiting, and tried
    // again, so that a sealsum that ends first fails the case at once.
    int writer = -1;
    int status = 0;
    bool ended = false;
    while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      ::usleep(1000);
    }
    ASSERT_FALSE(ended) << "sealsum ended before it opened its input, status " << status;
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::fcntl(writer, F_SETFL, 0), 0);
    const std::string cmdline =
        testing_support::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string expected_cmdline;
    for (std::size_t i = 0; i < args.size(); ++i) {
      expected_cmdline +=
          args[i] == c.key && i == c.before.size() + 1 ? std::string(c.key.size(), '\0') : args[i];
      expected_cmdline += '\0';
    }
    EXPECT_EQ(cmdline, expected_cmdline) << "the key's bytes are zero, the rest unchanged";
    EXPECT_EQ(cmdline.find(c.key), std::string::npos);

    ASSERT_EQ(::write(writer, "abc", 3), 3);
    ::close(writer);
    std::string got;
    char chunk[256];
    for (ssize_t n; (n = ::read(child.out_fd, chunk, sizeof chunk)) > 0;)
      got.append(chunk, static_cast<std::size_t>(n));
    ::close(child.out_fd);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const bool binary = !c.before.empty() && c.before[0] == "--binary";
    EXPECT_EQ(got, binary ? from_hex(want[0]) : want[0] + "  " + fifo + "\n");
  }
}

// sealsum blanks only its own copy of the key: a program that starts it
// keeps its arguments for its whole run.  The parallel example of
// sealsum(1) hands the key to xargs in its environment, and a shell puts
// it on the command line of the sealsum it becomes.  The xargs part of the
// example runs here on a file and a FIFO the test holds; while sealsum
// waits for the FIFO's writer, no process's command line holds the key.
TEST(SealsumKey, ParallelExampleKeepsTheKeyOffOtherCommandLines) {
  if (testing_support::emulated(kSealsum).size() > 1)
    GTEST_SKIP() << "the example starts sealsum by name, natively";
  for (const char* tool : {"/bin/sh", "/usr/bin/xargs"})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool;
  // The example line, after the comment that names this test, from the
  // first "|" on, its roff escapes undone.
  const std::string page = testing_support::read_file(SEALSUM_MAN_PAGE);
  const std::size_t named = page.find("ParallelExampleKeepsTheKeyOffOtherCommandLines");
  ASSERT_NE(named, std::string::npos);
  const std::size_t line_at = page.find("\n$ ", named);
  ASSERT_NE(line_at, std::string::npos);
  const std::string line = page.substr(line_at + 3, page.find('\n', line_at + 1) - line_at - 3);
  ASSERT_NE(line.find(" | "), std::string::npos) << line;
  std::string command;
  for (std::size_t i = line.find(" | ") + 3; i < line.size(); ++i) {
    if (line.compare(i, 2, "\\-") == 0) {
      command += '-';
      ++i;
    } else if (line.compare(i, 4, "\\(aq") == 0) {
      command += '\'';
      i += 3;
    } else {
      command += line[i];
    }
  }
  const std::string key = "parallel-example-key-" + std::to_string(::getpid());
  ORACLE_HMAC_OR_SKIP(want, key, std::vector<std::string>{"abc", "late"});
  temp_dir dir;
  testing_support::write_file(dir.file("a"), "abc");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string bin = kSealsum.substr(0, kSealsum.rfind('/'));
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {"KEY=" + key,
                                  "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")};
  // NOLINTNEXTLINE(cert-err33-c): only so that the child does not repeat the test's buffered output
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (auto& e : env) ::putenv(e.data());
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // The shell, xargs and sealsum are one process group, ended with the
  // test however it ends.
  ::setpgid(pid, pid);
  struct group_ender {
    pid_t group;
    bool ended = false;
    ~group_ender() {
      if (!ended) ::kill(-group, SIGKILL);
    }
  } ender{pid};
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_EQ(::write(in[1], "a\0fifo\0", 7), 7);
  ::close(in[1]);
  // The FIFO opens for writing once sealsum has opened it, after it has
  // taken the key.
  int writer = -1;
  for (int tries = 0; tries < 10000 && writer < 0; ++tries) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) ::usleep(1000);
  }
  ASSERT_GE(writer, 0) << "sealsum did not open the FIFO within ten seconds";
  std::string holding;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(proc)) {
      if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
      // A process may end between the listing and the look.
      std::string cmdline;
      const int fd = ::open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY);
      if (fd < 0) continue;
      char chunk[4096];
      for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        cmdline.append(chunk, static_cast<std::size_t>(n));
      ::close(fd);
      if (cmdline.find(key) == std::string::npos) continue;
      for (auto& c : cmdline) c = c == '\0' ? ' ' : c;
      holding += std::string("\n  ") + e->d_name + ": " + cmdline;
    }
    ::closedir(proc);
  }
  EXPECT_EQ(holding, "") << "the command lines that hold the key, while sealsum runs: " << command;
  ::fcntl(writer, F_SETFL, 0);
  EXPECT_EQ(::write(writer, "late", 4), 4);
  ::close(writer);
  std::string got;
  char chunk[4096];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
    got.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  const int status = testing_support::wait_or_kill(pid, 10);
  ender.ended = status == 0;  // the shell ends after xargs, xargs after sealsum
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, want[0] + "  a\n" + want[1] + "  fifo\n");
}

// The copy of the key is wiped before it is freed.  The allocation seam of
// the test build shows what each block of the copy's size held when it was
// freed; the key's length is one no other block of the run has.
TEST(SealsumKey, CopyHoldsOnlyZeroBytesWhenFreed) {
  const std::string key = "a key of forty-five bytes, used only here....";
  ASSERT_EQ(key.size(), 45u);
  const std::string freed = "alloc_seam: freed 46 bytes: " + std::string(2 * 46, '0') + "\n";
  struct wipe_case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  ORACLE_HMAC_OR_SKIP(want, key, std::vector<std::string>{"abc"});
  const wipe_case cases[] = {
      {"standard input", {key}, want[0] + "\n"},
      {"two files", {key, "a", "a"}, want[0] + "  a\n" + want[0] + "  a\n"},
      {"binary output", {"--binary", key}, from_hex(want[0])},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("a"), "abc");
    run_options options;
    options.stdin_data = "abc";
    options.cwd = dir.path();
    options.env = {"SEALSUM_TEST_FAIL_ALLOC=0", "SEALSUM_TEST_SHOW_FREED=46"};
    const auto r = run(kFailAlloc, c.args, options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, freed) << "the copy, freed once, zero bytes only";
    EXPECT_EQ(r.status, 0);
  }
}

struct broken_stream_case {
  const char* name;
  std::vector<std::string> args;
  stream_mode in;
  stream_mode out;
  std::string err;
};

TEST(SealsumStreams, FailuresOfTheStandardStreams) {
  // clang-format off
  const broken_stream_case cases[] = {
      {"hex to a full disk", {"key"}, stream_mode::pipe, stream_mode::full,
       "sealsum: error writing output: No space left on device\n"},
      {"binary to a full disk", {"--binary", "key"}, stream_mode::pipe, stream_mode::full,
       "sealsum: error writing output: No space left on device\n"},
      {"hex to a closed descriptor", {"key"}, stream_mode::pipe, stream_mode::closed,
       "sealsum: error writing output: Bad file descriptor\n"},
      {"binary to a closed descriptor", {"--binary", "key"}, stream_mode::pipe, stream_mode::closed,
       "sealsum: error writing output: Bad file descriptor\n"},
      {"version to a full disk", {"--version"}, stream_mode::pipe, stream_mode::full,
       "sealsum: error writing output: No space left on device\n"},
      {"closed standard input", {"key"}, stream_mode::closed, stream_mode::pipe,
       "sealsum: error reading `-': Bad file descriptor\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_options options;
    options.stdin_data = "abc";
    options.stdin_mode = c.in;
    options.stdout_mode = c.out;
    options.argv0 = "sealsum";
    const auto r = run(kSealsum, c.args, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
