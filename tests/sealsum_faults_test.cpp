// sealsum under faults and unusual input: files it may not read, the
// longest key one argument can carry, very many file arguments, and an
// input long enough that its length needs the high word of the length field.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/digest_helpers.h"
#include "support/oracle.h"
#include "support/process.h"

namespace {

using testing_support::run;
using testing_support::run_options;
using testing_support::temp_dir;
using testing_support::to_hex;

const std::string kSealsum = SEALSUM_PATH;

TEST(SealsumFaults, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  temp_dir dir;
  testing_support::write_file(dir.file("secret"), "abc");
  ::chmod(dir.file("secret").c_str(), 0);
  const auto r = run(kSealsum, {"key", dir.file("secret")});
  std::string want = "sealsum: can't open `";
  want.append(dir.file("secret")).append("': Permission denied\n");
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(r.status, 1);
}

// Linux lets one argument be at most 32 pages long, terminator included.
TEST(SealsumFaults, LongestKeyOfOneArgument) {
  const std::string key(131071, 'k');
  ORACLE_HMAC_OR_SKIP(want, key, std::vector<std::string>{"message"});
  run_options options;
  options.stdin_data = "message";
  const auto r = run(kSealsum, {key}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want[0] + "\n");
}

TEST(SealsumFaults, TenThousandFiles) {
  temp_dir dir;
  std::vector<std::string> args = {"key"};
  std::vector<std::string> contents;
  for (int i = 0; i < 10000; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    contents.push_back(std::to_string(i * 7919));
    testing_support::write_file(dir.file(name), contents.back());
    args.push_back(name);
  }
  ORACLE_HMAC_OR_SKIP(digests, "key", contents);
  std::string want;
  for (int i = 0; i < 10000; ++i)
    want +=
        digests[static_cast<std::size_t>(i)] + "  " + args[static_cast<std::size_t>(i) + 1] + "\n";
  run_options options;
  options.cwd = dir.path();
  const auto r = run(kSealsum, args, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, want);
}

// Several sealsum processes at once on one output (xargs -P): every line
// arrives whole, because each write holds whole lines only.
TEST(SealsumFaults, ParallelRunsKeepLinesWhole) {
  temp_dir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    names.push_back("some-longer-file-name-" + std::to_string(i));
    testing_support::write_file(dir.file(names.back()), names.back());
  }
  ORACLE_HMAC_OR_SKIP(digests, "key", names);
  std::map<std::string, std::string> want;
  for (std::size_t i = 0; i < names.size(); ++i) want[names[i]] = digests[i];
  run_options options;
  options.cwd = dir.path();
  options.host_program = true;
  const auto r = run("/bin/sh",
                     {"-c", "ls | xargs -P 8 -n 150 " +
                                testing_support::emulated_for_shell(kSealsum) + " key | cat"},
                     options);
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < r.out.size(); ++lines) {
    const std::size_t nl = r.out.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    const std::string line = r.out.substr(at, nl - at);
    at = nl + 1;
    ASSERT_GT(line.size(), 66u) << line;
    const std::string name = line.substr(66);
    ASSERT_EQ(want.count(name), 1u) << line;
    ASSERT_EQ(line.substr(0, 66), want[name] + "  ") << line;
    want.erase(name);
  }
  EXPECT_EQ(lines, 3000u);
  EXPECT_TRUE(want.empty()) << "every file once";
}

// 2^29 bytes: the message length in bits is 2^32, so the high word of the
// length field is 1 and the low word 0.  The value is python's hashlib's.
TEST(SealsumFaults, LengthFieldHighWord) {
  const std::vector<unsigned char> zeros(1 << 20, 0);
  sealsum_context_t hd = _tarn_sealsum_new(nullptr, 0);
  for (int i = 0; i < 512; ++i) _tarn_sealsum_update(hd, zeros.data(), zeros.size());
  const unsigned char* r = _tarn_sealsum_finalize(hd, nullptr);
  EXPECT_EQ(to_hex(std::string(reinterpret_cast<const char*>(r), 32)),
            "9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767");
  _tarn_sealsum_release(hd);
}

}  // namespace
