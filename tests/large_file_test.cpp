// Files past the 2 GiB and 4 GiB marks, where 32-bit file offsets end:
// sealsum, _tarn_sealsum_file and treelens each read a sparse file a little
// over 4 GiB with data on both sides of each mark.  Run on 32-bit builds,
// natively, where a build without 64-bit file offsets fails to open it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sealsum.h"
#include "support/digest_helpers.h"
#include "support/process.h"

namespace {

// A raw datum of the largest length treelens takes, 2^32 - 1 bytes, and
// blanks after it to the end: a well-formed S-expression text, so that
// treelens shows only the dump.
const std::string kPrefix = "4294967295:";
constexpr std::uint64_t kFileSize = 0x100000073U;
constexpr std::uint64_t kDatumEnd = std::uint64_t{11} + 4294967295U;  // 0x10000000a
const std::string kKey = "large-file key";

// Printable bytes on both sides of 2 GiB and of 4 GiB (two full dump lines
// each), and the blanks from there to the end.
struct mark {
  std::uint64_t offset;
  std::string bytes;
};
const mark kMarks[] = {
    {0x7ffffff0U, "<<< below 2 GiB >>> above 2 GiB "},
    {0xfffffff0U, "<<< below 4 GiB >>> 4 GiB!" + std::string(kFileSize - kDatumEnd, ' ')},
};

// treelens's line for the bytes at offset (at most 16, the start of a line).
std::string dump_line(std::uint64_t offset, const std::string& bytes) {
  char number[32];
  std::snprintf(number, sizeof number, "%08llx", static_cast<unsigned long long>(offset));
  std::string hex;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x ", static_cast<unsigned char>(bytes[i]));
    hex += pair;
    if (i == 7) hex += ' ';
  }
  hex.resize(49, ' ');
  return std::string(number) + "  " + hex + " |" + bytes + "|";
}

class LargeFile : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::temp_dir;
    path_ = dir_->file("big.img");
    // The 64-bit calls by name, so that the file is made right whatever
    // the offsets of the build under test.
    const int fd = ::open64(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::pwrite64(fd, kPrefix.data(), kPrefix.size(), 0),
              static_cast<ssize_t>(kPrefix.size()));
    for (const mark& m : kMarks)
      ASSERT_EQ(::pwrite64(fd, m.bytes.data(), m.bytes.size(), static_cast<off64_t>(m.offset)),
                static_cast<ssize_t>(m.bytes.size()))
          << std::strerror(errno);
    ASSERT_EQ(::close(fd), 0);

    // The expected code from python3's hmac, which reads the file itself.
    testing_support::run_options options;
    options.host_program = true;
    const auto r = testing_support::run("python3",
                                        {"-c",
                                         "import hmac, sys\n"
                                         "h = hmac.new(sys.argv[1].encode(), digestmod='sha256')\n"
                                         "n = 0\n"
                                         "with open(sys.argv[2], 'rb') as f:\n"
                                         "    while block := f.read(1 << 20):\n"
                                         "        h.update(block)\n"
                                         "        n += len(block)\n"
                                         "print(n, h.hexdigest())\n",
                                         kKey, path_},
                                        options);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.substr(0, r.out.find(' ')), std::to_string(kFileSize));
    want_ = r.out.substr(r.out.find(' ') + 1);
    if (!want_.empty() && want_.back() == '\n') want_.pop_back();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (want_.empty()) GTEST_SKIP() << "the file or its oracle could not be made";
  }

  static testing_support::temp_dir* dir_;
  static std::string path_;
  static std::string want_;
};
testing_support::temp_dir* LargeFile::dir_ = nullptr;
std::string LargeFile::path_;
std::string LargeFile::want_;

TEST_F(LargeFile, SealsumHashesIt) {
  const auto r = testing_support::run(SEALSUM_PATH, {kKey, path_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want_ + "  " + path_ + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(LargeFile, LibraryHashesIt) {
  unsigned char result[SEALSUM_DIGEST_LENGTH];
  errno = 0;
  const int n = _tarn_sealsum_file(result, sizeof result, path_.c_str(), kKey.data(), kKey.size());
  ASSERT_EQ(n, SEALSUM_DIGEST_LENGTH) << std::strerror(errno);
  EXPECT_EQ(
      testing_support::to_hex(std::string(reinterpret_cast<const char*>(result), sizeof result)),
      want_);
}

// The dump's lines on both sides of each mark, the last line, and nothing
// on standard error; the offsets are part of each line.
TEST_F(LargeFile, TreelensDumpsPastBothMarks) {
  std::string pattern;
  std::string want;
  for (const mark& m : kMarks) {
    for (std::size_t at = 0; at < m.bytes.size(); at += 16) {
      const std::string line = dump_line(m.offset + at, m.bytes.substr(at, 16));
      want += line + "\n";
      if (!pattern.empty()) pattern += '|';
      pattern.append(line, 0, line.find(' ') + 1);
    }
  }
  testing_support::run_options options;
  options.host_program = true;
  const auto r =
      testing_support::run("/bin/sh",
                           {"-c",
                            "{ " + testing_support::emulated_for_shell(TREELENS_PATH) +
                                " \"$1\"; echo \"status $?\"; } | grep -E \"^($2)|^status \"",
                            "sh", path_, pattern},
                           options);
  EXPECT_EQ(r.out, want + "status 0\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
