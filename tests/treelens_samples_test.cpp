// treelens over the S-expression samples of tests/data/sexp-samples
// (advanced, canonical and transport forms, fragments and invalid ones),
// in default and verbose mode.  Whatever the syntax, the run succeeds and
// the dump shows every input byte in hexadecimal exactly once, in order,
// with offsets that count the bytes shown before; the errors reported are
// those the data's README lists for each sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_data.h"

namespace {

namespace fs = std::filesystem;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the bytes back out of the dump lines of treelens output; fails the
// test on a dump line whose layout or offset is wrong.
std::string bytes_shown(const std::string& out) {
  std::string shown;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t nl = out.find('\n', at);
    EXPECT_NE(nl, std::string::npos) << "output ends without a newline";
    if (nl == std::string::npos) break;
    const std::string line = out.substr(at, nl - at);
    at = nl + 1;
    if (line.empty() || line.back() != '|') continue;  // caret or error line
    // The character column never holds a bar, so the one before the last
    // opens it; the hex columns are the 49 characters before "  |".
    const std::size_t bar = line.rfind('|', line.size() - 2);
    EXPECT_TRUE(bar != std::string::npos && bar >= 2 + 49 + 9) << line;
    if (bar == std::string::npos || bar < 2 + 49 + 9) continue;
    const std::size_t hex = bar - 2 - 49;
    const std::string offset = line.substr(hex - 9, 8);
    EXPECT_EQ(line[hex - 1], ' ') << line;
    EXPECT_EQ(std::stoul(offset, nullptr, 16), shown.size()) << line;
    for (int i = 0; i < 16; ++i) {
      const std::size_t pos = hex + static_cast<std::size_t>(3 * i + (i >= 8 ? 1 : 0));
      EXPECT_EQ(line[pos], ' ') << line;
      const int hi = hex_digit(line[pos + 1]), lo = hex_digit(line[pos + 2]);
      if (hi >= 0 && lo >= 0) {
        shown += static_cast<char>(hi * 16 + lo);
      } else {
        EXPECT_EQ(line.substr(pos + 1, 2), "  ") << line;
      }
    }
  }
  return shown;
}

std::vector<std::string> sample_files() {
  std::vector<std::string> files;
  for (const auto& entry :
       fs::directory_iterator(fs::path(testing_support::test_data_dir()) / "sexp-samples"))
    if (entry.is_regular_file() && entry.path().extension() != ".json")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(TreelensSamples, EveryByteShownOnceInOrder) {
  const auto files = sample_files();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    const std::string input = testing_support::read_file(file);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--verbose"}}) {
      SCOPED_TRACE(file + (options.empty() ? "" : " --verbose"));
      auto args = options;
      args.push_back(file);
      const auto r = testing_support::run(TREELENS_PATH, args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(bytes_shown(r.out), input);
    }
  }
}

// The samples that must draw error reports, each with the error texts it
// must draw, as listed in the data's README ("Which samples treelens
// reports errors for"): lines "- `NAME`: TEXT, TEXT" up to the next section.
std::map<std::string, std::set<std::string>> samples_with_errors() {
  const std::string readme =
      testing_support::read_file(testing_support::test_data_dir() + "/README.md");
  const std::size_t section = readme.find("### 3d. Which samples treelens reports errors for");
  EXPECT_NE(section, std::string::npos);
  std::map<std::string, std::set<std::string>> listed;
  if (section == std::string::npos) return listed;
  const std::size_t next = readme.find("\n### ", section);
  for (std::size_t at = section, nl; (nl = readme.find('\n', at)) != std::string::npos && at < next;
       at = nl + 1) {
    const std::string line = readme.substr(at, nl - at);
    if (line.rfind("- `", 0) != 0) continue;
    const std::size_t end = line.find("`: ", 3);
    if (end == std::string::npos) continue;
    auto& texts = listed[line.substr(3, end - 3)];
    for (std::size_t from = end + 3, comma;; from = comma + 2) {
      comma = line.find(", ", from);
      texts.insert(line.substr(from, comma == std::string::npos ? comma : comma - from));
      if (comma == std::string::npos) break;
    }
  }
  return listed;
}

// The texts of the error lines in treelens output.
std::set<std::string> error_texts(const std::string& out) {
  const std::string mark = "\n          Error: ";
  std::set<std::string> texts;
  for (std::size_t at = 0; (at = out.find(mark, at)) != std::string::npos;) {
    at += mark.size();
    texts.insert(out.substr(at, out.find('\n', at) - at));
  }
  return texts;
}

// Valid samples draw no error report; the listed ones the listed errors.
TEST(TreelensSamples, ErrorsOnlyWhereTheSyntaxCallsForThem) {
  auto listed = samples_with_errors();
  ASSERT_FALSE(listed.empty());
  for (const auto& file : sample_files()) {
    const std::string name = fs::path(file).filename();
    SCOPED_TRACE(name);
    const auto r = testing_support::run(TREELENS_PATH, {file});
    const auto it = listed.find(name);
    EXPECT_EQ(error_texts(r.out), it == listed.end() ? std::set<std::string>{} : it->second)
        << r.out;
    if (it != listed.end()) listed.erase(it);
  }
  EXPECT_TRUE(listed.empty()) << "listed but missing: " << listed.begin()->first;
}

// All samples in one run: offsets continue from file to file.
TEST(TreelensSamples, OffsetsContinueAcrossAllSamples) {
  const auto files = sample_files();
  std::string all;
  for (const auto& file : files) all += testing_support::read_file(file);
  const auto r = testing_support::run(TREELENS_PATH, files);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bytes_shown(r.out), all);
}

}  // namespace
