// Published test vectors through the digest interface: RFC 4231, NIST CAVP
// (SHA-256 short, long and Monte Carlo messages; HMAC-SHA-256 with
// truncated tags) and Project Wycheproof (valid and modified tags).  The
// NIST and Wycheproof files are third-party data (debian/copyright); a
// test whose file is missing skips.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/digest_helpers.h"
#include "support/test_data.h"

namespace {

using testing_support::from_hex;
using testing_support::hmac_sha256;
using testing_support::missing_data;
using testing_support::sha256;
using testing_support::third_party_data;
using testing_support::to_hex;

// ---- RFC 4231 ------------------------------------------------------------------

struct rfc4231_case {
  int number;
  // Hex digits, while data holds the message bytes themselves; so case 2 passes its text key
  // through to_hex, and cases 3 and 4 pass their messages through from_hex.
  std::string key_hex;
  std::string data;
  std::string mac_hex;  // case 5 gives only the first 128 bits
};

// Works on hex digits as on any text: repeat("0b", 20) is 40 digits, a key of 20 bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Rfc4231, AllSevenCases) {
  const rfc4231_case cases[] = {
      {1, repeat("0b", 20), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {2, to_hex("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {3, repeat("aa", 20), from_hex(repeat("dd", 50)),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {4, "0102030405060708090a0b0c0d0e0f10111213141516171819", from_hex(repeat("cd", 50)),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {5, repeat("0c", 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {6, repeat("aa", 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {7, repeat("aa", 131),
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("test case " + std::to_string(c.number));
    const std::string mac = to_hex(hmac_sha256(from_hex(c.key_hex), c.data));
    // The computed tag is cut to the length of the expected one: 32 digits (16 bytes) in case 5,
    // all 64 in the others.
    EXPECT_EQ(mac.substr(0, c.mac_hex.size()), c.mac_hex);
  }
}

// ---- NIST CAVP -------------------------------------------------------------------

// The records of a .rsp file: "Name = value" lines, a record ending at a
// blank line; section headers and comments are skipped.
std::vector<std::map<std::string, std::string>> read_rsp(const std::string& path,
                                                         const std::string& section = "") {
  std::ifstream in(path);
  // Not fatal, since ASSERT_TRUE cannot be used in a function that returns a value. A file that
  // does not open yields no records, and the callers' counts then fail too.
  EXPECT_TRUE(in) << path;
  std::vector<std::map<std::string, std::string>> records;
  std::map<std::string, std::string> record;
  std::string line;
  bool in_section = section.empty();
  while (std::getline(in, line)) {
    // getline removes only the line feed. A carriage return left in place would keep blank lines
    // from ending records, section headers from matching and values from comparing equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // The whole header must equal the section asked for; any other header switches collecting
      // off again.
      if (!section.empty()) in_section = line == section;
      continue;
    }
    const auto eq = line.find(" = ");
    if (line.empty() || eq == std::string::npos) {
      // The test for an empty record keeps a run of blank lines from adding records without
      // fields.
      if (!record.empty() && in_section) records.push_back(record);
      record.clear();
      continue;
    }
    // A comment that contains " = " gets this far and is dropped without ending the record. For
    // "Len = 16", eq is 3, so the name is "Len" and the value starts at index 6.
    if (line[0] != '#') record[line.substr(0, eq)] = line.substr(eq + 3);
  }
  // The last record may end with the file instead of a blank line.
  if (!record.empty() && in_section) records.push_back(record);
  return records;
}

class NistSha256 : public testing::TestWithParam<const char*> {};

TEST_P(NistSha256, Messages) {
  const std::string name = std::string("nist-cavp/") + GetParam();
  const std::string path = third_party_data(name);
  if (path.empty()) GTEST_SKIP() << missing_data(name);
  const auto records = read_rsp(path);
  int checked = 0;
  for (const auto& r : records) {
    if (!r.count("Len")) continue;
    // Len counts bits. The record for the empty message still carries a placeholder in Msg, which
    // must not be hashed.
    const std::string msg = std::stoul(r.at("Len")) == 0 ? "" : from_hex(r.at("Msg"));
    EXPECT_EQ(to_hex(sha256(msg)), r.at("MD")) << "Len = " << r.at("Len");
    ++checked;
  }
  // Without a floor on the count, a file that parsed to nothing would pass.
  EXPECT_GT(checked, 60);
}

INSTANTIATE_TEST_SUITE_P(Files, NistSha256,
                         testing::Values("SHA256ShortMsg.rsp", "SHA256LongMsg.rsp"));

TEST(NistSha256Monte, HundredCheckpoints) {
  const std::string path = third_party_data("nist-cavp/SHA256Monte.rsp");
  if (path.empty()) GTEST_SKIP() << missing_data("nist-cavp/SHA256Monte.rsp");
  const auto records = read_rsp(path);
  std::string seed;
  int checkpoints = 0;
  for (const auto& r : records) {
    if (r.count("Seed")) {
      seed = from_hex(r.at("Seed"));
      continue;
    }
    if (!r.count("MD")) continue;
    // The first round hashes the seed three times over, 96 bytes. With i running from 3 to 1002,
    // each checkpoint takes 1000 hashes.
    std::string md[3] = {seed, seed, seed};
    for (int i = 3; i < 1003; ++i) {
      const std::string next = sha256(md[0] + md[1] + md[2]);
      md[0] = md[1];
      md[1] = md[2];
      md[2] = next;
    }
    // The next checkpoint starts from the computed digest, not from the file's MD, so one wrong
    // hash also spoils every checkpoint after it.
    seed = md[2];
    EXPECT_EQ(to_hex(seed), r.at("MD")) << "COUNT = " << r.at("COUNT");
    ++checkpoints;
  }
  EXPECT_EQ(checkpoints, 100);
}

TEST(NistHmac, Sha256Section) {
  const std::string path = third_party_data("nist-cavp/HMAC.rsp");
  if (path.empty()) GTEST_SKIP() << missing_data("nist-cavp/HMAC.rsp");
  // Other sections hold tags made with other hash functions; this one has the 32-byte digests.
  const auto records = read_rsp(path, "[L=32]");
  int checked = 0;
  for (const auto& r : records) {
    if (!r.count("Mac")) continue;
    const std::string mac = to_hex(hmac_sha256(from_hex(r.at("Key")), from_hex(r.at("Msg"))));
    const std::size_t tlen = std::stoul(r.at("Tlen"));
    // Tlen is in bytes, two hex digits each: a Tlen of 16 compares 32 digits.
    EXPECT_EQ(mac.substr(0, 2 * tlen), r.at("Mac")) << "Count = " << r.at("Count");
    ++checked;
  }
  EXPECT_EQ(checked, 225);
}

// ---- Wycheproof ----------------------------------------------------------------------

TEST(Wycheproof, ValidAndModifiedTags) {
  const std::string path = third_party_data("wycheproof_hmac_sha256_test.json");
  if (path.empty()) GTEST_SKIP() << missing_data("wycheproof_hmac_sha256_test.json");
  std::ifstream in(path);
  ASSERT_TRUE(in);
  // The iterators below point into this string, so it must outlive the loop unchanged. The
  // parentheses around the first argument keep the line from being parsed as a function
  // declaration.
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is regular: each group names its tagSize before its tests,
  // and each test gives key, msg, tag and result in this order.
  const std::regex item(
      R"re("tagSize"\s*:\s*(\d+)|"key"\s*:\s*"([0-9a-f]*)"|"msg"\s*:\s*"([0-9a-f]*)"|"tag"\s*:\s*"([0-9a-f]*)"|"result"\s*:\s*"(\w+)")re");
  std::size_t tag_bytes = 32;
  std::string key, msg, tag;
  int valid = 0, invalid = 0;
  // Each match fills one of the five groups, so a test's fields arrive over several turns and stay
  // in the variables above until its result comes.
  for (std::sregex_iterator it(json.begin(), json.end(), item), end; it != end; ++it) {
    const auto& m = *it;
    // tagSize is in bits and holds for the whole group: 128 gives 16 bytes, so 32 hex digits are
    // compared.
    if (m[1].matched) tag_bytes = std::stoul(m[1]) / 8;
    if (m[2].matched) key = from_hex(m[2]);
    // Asking whether the group matched, not whether it has text, lets an empty msg replace the one
    // from the test before.
    if (m[3].matched) msg = from_hex(m[3]);
    if (m[4].matched) tag = m[4];
    if (m[5].matched) {
      const std::string mac = to_hex(hmac_sha256(key, msg)).substr(0, 2 * tag_bytes);
      if (m[5] == "valid") {
        EXPECT_EQ(mac, tag);
        ++valid;
      } else {
        EXPECT_NE(mac, tag);
        ++invalid;
      }
    }
  }
  // The exact counts catch a pattern that no longer finds some of the tests, which would otherwise
  // go unnoticed.
  EXPECT_EQ(valid, 66);
  EXPECT_EQ(invalid, 108);
}

}  // namespace
