// treelens with an input that is its own output: a named file or standard
// input that is the regular file standard output writes to would be read
// while it grows, to the end of the disk.  Such an input is one treelens
// cannot read: a diagnostic, the other inputs still shown, status 1, as
// cat does.  Standard output on anything else that the input also is (a
// pipe, a device) is left alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "support/process.h"

namespace {

using testing_support::run;
using testing_support::run_options;
using testing_support::temp_dir;

const std::string kTreelens = TREELENS_PATH;

struct own_output_case {
  const char* name;
  std::string command;  // for /bin/sh in a directory with the files a, b and f; T is treelens
  std::string err;
  int status;
  std::vector<std::string> dumped;  // the files whose dump, in order, goes to f
};

TEST(TreelensSurroundings, InputThatIsItsOwnOutputIsNotRead) {
  const std::string refused = "treelens: can't read `f': input file is output file\n\n";
  // clang-format off
  const own_output_case cases[] = {
      {"appended to", "T f >> f", refused, 1, {}},
      {"between two other files", "T a f b >> f", refused, 1, {"a", "b"}},
      {"written over", "T a f > f", refused, 1, {"a"}},
      {"under another name", "ln f g && T a g >> f",
       "treelens: can't read `g': input file is output file\n\n", 1, {"a"}},
      {"standard input", "T < f >> f",
       "treelens: can't read standard input: input file is output file\n\n", 1, {}},
      {"standard input, options", "T --verbose -- < f >> f",
       "treelens: can't read standard input: input file is output file\n\n", 1, {}},
      {"another file", "T a b >> f", "", 0, {"a", "b"}},
  };
  // clang-format on
  const std::string original = "(3:abc)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    testing_support::write_file(dir.file("a"), "(1:x)");
    testing_support::write_file(dir.file("b"), "(&)");
    testing_support::write_file(dir.file("f"), original);
    // What f gets: the dump of the other files, as treelens shows them
    // together on a pipe.
    run_options here;
    here.cwd = dir.path();
    std::string expected_dump;
    if (!c.dumped.empty()) {
      const auto alone = run(kTreelens, c.dumped, here);
      ASSERT_EQ(alone.status, 0);
      expected_dump = alone.out;
    }
    const bool truncates = std::string(c.command).find(" > f") != std::string::npos;
    std::string command = c.command;
    command.replace(command.find('T'), 1, testing_support::emulated_for_shell(kTreelens));
    run_options options;
    options.cwd = dir.path();
    options.host_program = true;
    const auto r = run("/bin/sh", {"-c", command}, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(testing_support::read_file(dir.file("f")),
              (truncates ? std::string() : original) + expected_dump);
  }
}

// Where standard output is no regular file, the same object as input and
// output is read as any other: a pipe, the null device.
TEST(TreelensSurroundings, NoRegularFileNoRefusal) {
  temp_dir dir;
  const std::string treelens = testing_support::emulated_for_shell(kTreelens);
  run_options options;
  options.cwd = dir.path();
  options.host_program = true;
  const auto null = run("/bin/sh", {"-c", treelens + " /dev/null > /dev/null"}, options);
  EXPECT_EQ(null.err, "");
  EXPECT_EQ(null.status, 0);
  const auto null_stdin = run("/bin/sh", {"-c", treelens + " < /dev/null > /dev/null"}, options);
  EXPECT_EQ(null_stdin.err, "");
  EXPECT_EQ(null_stdin.status, 0);
}

}  // namespace
