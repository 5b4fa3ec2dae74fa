// Properties of the digest interface: however a message is split among
// calls, and whether it is fed through a context or read by the whole-file
// call, the result is the same, and the keyed result is HMAC as RFC 2104
// defines it over the plain SHA-256 of this module.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine.h"
#include "support/digest_helpers.h"
#include "support/oracle.h"
#include "support/process.h"
#include "support/this_cpu.h"

namespace {

using testing_support::digest_of;
using testing_support::from_hex;
using testing_support::hmac_sha256;
using testing_support::reference_hmac;
using testing_support::sha256;
using testing_support::temp_dir;
using testing_support::to_hex;

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

std::string finish(sealsum_context_t hd) {
  std::size_t dlen = 0;
  const unsigned char* r = _tarn_sealsum_finalize(hd, &dlen);
  std::string out(reinterpret_cast<const char*>(r), dlen);
  _tarn_sealsum_release(hd);
  return out;
}

sealsum_context_t make(const std::string* key) {
  return _tarn_sealsum_new(key ? key->data() : nullptr, key ? key->size() : 0);
}

std::string split_at(const std::string& msg, const std::string* key, std::size_t at) {
  sealsum_context_t hd = make(key);
  _tarn_sealsum_update(hd, msg.data(), at);
  _tarn_sealsum_update(hd, msg.data() + at, msg.size() - at);
  return finish(hd);
}

// Single bytes, with a zero-length call and a flush call after each.
std::string byte_by_byte(const std::string& msg, const std::string* key) {
  sealsum_context_t hd = make(key);
  for (char c : msg) {
    _tarn_sealsum_update(hd, &c, 1);
    _tarn_sealsum_update(hd, &c, 0);
    _tarn_sealsum_update(hd, nullptr, 0);
  }
  return finish(hd);
}

std::string whole_file(const std::string& msg, const std::string* key) {
  temp_dir dir;
  const std::string path = dir.file("msg");
  testing_support::write_file(path, msg);
  unsigned char result[32];
  const int n = _tarn_sealsum_file(result, sizeof result, path.c_str(), key ? key->data() : nullptr,
                                   key ? key->size() : 0);
  EXPECT_EQ(n, 32);
  return std::string(reinterpret_cast<const char*>(result), 32);
}

TEST(DigestSplits, EveryWayOfFeedingGivesOneResult) {
  std::mt19937 rng(1);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t n : {4095u, 4096u, 4097u, 8192u}) lengths.push_back(n);
  const std::vector<std::size_t> key_lengths = {0, 1, 63, 64, 65, 130};

  for (std::size_t len : lengths) {
    const std::string msg = random_bytes(rng, len);
    for (int k = -1; k < static_cast<int>(key_lengths.size()); ++k) {
      const std::string key =
          k < 0 ? "" : random_bytes(rng, key_lengths[static_cast<std::size_t>(k)]);
      const std::string* keyp = k < 0 ? nullptr : &key;
      SCOPED_TRACE("length " + std::to_string(len) +
                   (k < 0 ? ", plain" : ", key length " + std::to_string(key.size())));
      const std::string one_shot = digest_of(msg, keyp);
      ASSERT_EQ(one_shot.size(), 32u);
      if (keyp) {
        ASSERT_EQ(one_shot, reference_hmac(key, msg));
      }
      ASSERT_EQ(byte_by_byte(msg, keyp), one_shot);
      ASSERT_EQ(whole_file(msg, keyp), one_shot);
      const std::size_t step = len <= 200 ? 1 : 61;
      for (std::size_t at = 0; at <= len; at += step)
        ASSERT_EQ(split_at(msg, keyp, at), one_shot) << "split at " << at;
    }
  }
}

TEST(DigestKeys, LengthsAroundTheBlockSize) {
  std::mt19937 rng(2);
  for (std::size_t keylen = 0; keylen <= 130; ++keylen) {
    const std::string key = random_bytes(rng, keylen);
    for (std::size_t msglen : {0u, 1u, 55u, 56u, 64u, 100u}) {
      const std::string msg = random_bytes(rng, msglen);
      EXPECT_EQ(hmac_sha256(key, msg), reference_hmac(key, msg)) << keylen << " " << msglen;
    }
  }
  // A long key acts as its digest; the empty key is not the plain hash.
  const std::string long_key = random_bytes(rng, 100);
  EXPECT_EQ(hmac_sha256(long_key, "abc"), hmac_sha256(sha256(long_key), "abc"));
  EXPECT_NE(hmac_sha256("", "abc"), sha256("abc"));
  const std::string key64 = random_bytes(rng, 64);
  EXPECT_NE(hmac_sha256(key64, "abc"), hmac_sha256(sha256(key64), "abc"));
}

// python3's hmac module, where there is one, over random keys and messages.
TEST(DigestOracle, PythonHmac) {
  if (::access("/usr/bin/env", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/env";
  std::mt19937 rng(3);
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string key = random_bytes(rng, rng() % 200);
    const std::string msg = random_bytes(rng, rng() % 1000);
    input += to_hex(key) + " " + to_hex(msg) + "\n";
    expected.push_back(to_hex(hmac_sha256(key, msg)));
  }
  testing_support::run_options options;
  options.stdin_data = input;
  options.host_program = true;
  const auto r = testing_support::run(
      "/usr/bin/env",
      {"python3", "-c",
       "import sys, hmac, hashlib\n"
       "for line in sys.stdin:\n"
       "    k, m = line.split(' ')\n"
       "    print(hmac.new(bytes.fromhex(k), bytes.fromhex(m.strip()), hashlib.sha256).hexdigest())\n"},
      options);
  if (r.status == 127) GTEST_SKIP() << "python3 not found";
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want;
  for (const auto& e : expected) want += e + "\n";
  EXPECT_EQ(r.out, want);
}

// ---- Engine edge cases -------------------------------------------------------

TEST(DigestEngine, FlushCallTakesNoInput) {
  sealsum_context_t hd = _tarn_sealsum_new(nullptr, 0);
  _tarn_sealsum_update(hd, "abc", 3);
  _tarn_sealsum_update(hd, nullptr, 100);
  EXPECT_EQ(finish(hd), sha256("abc"));
}

// Once the engine has finished, further input and further finishing leave
// the digest where it is.
TEST(DigestEngine, NothingChangesAfterFinishing) {
  sealsum_context_t hd = _tarn_sealsum_new(nullptr, 0);
  _tarn_sealsum_update(hd, "abc", 3);
  sealsum::finalize(hd);
  const std::string digest(reinterpret_cast<const char*>(hd->buf), 32);
  EXPECT_EQ(digest, sha256("abc"));
  _tarn_sealsum_update(hd, "more", 4);
  sealsum::finalize(hd);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hd->buf), 32), digest);
  std::size_t dlen = 0;
  const unsigned char* r = _tarn_sealsum_finalize(hd, &dlen);
  EXPECT_EQ(r, hd->buf);
  EXPECT_EQ(dlen, 32u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), 32), digest);
  _tarn_sealsum_release(hd);

  // A keyed context ignores input after its result has been taken.
  const std::string key = "key";
  hd = _tarn_sealsum_new(key.data(), key.size());
  _tarn_sealsum_update(hd, "abc", 3);
  r = _tarn_sealsum_finalize(hd, nullptr);
  _tarn_sealsum_update(hd, "more", 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), 32), reference_hmac(key, "abc"));
  _tarn_sealsum_release(hd);
}

// A finished context, plain or keyed, with every engine this CPU runs:
// finishing it again returns the same result, and so does finishing after
// more input or a flush call; the 32 bytes behind the first call's pointer
// stay as they were all along.  The messages leave 56 bytes waiting in the
// buffer once finished ("abc") and none (56 bytes, finished in two
// blocks), so that input after finishing would land on the result.
TEST(DigestFinished, ResultStaysUntilTheRelease) {
  const std::string key = "key";
  const std::vector<std::string> messages = {
      "abc", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"};
  // FIPS 180-4's examples for the plain results, python3's hmac for the
  // keyed ones.
  const std::vector<std::string> plain = {
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"};
  ORACLE_HMAC_OR_SKIP(keyed, key, messages);
  const std::string more(100, 'z');

  struct after_finishing {
    const char* name;
    void (*act)(sealsum_context_t hd, const std::string& more);
  };
  const after_finishing actions[] = {
      {"finalize again", [](sealsum_context_t, const std::string&) {}},
      {"update, then finalize",
       [](sealsum_context_t hd, const std::string& m) {
         _tarn_sealsum_update(hd, m.data(), m.size());
         _tarn_sealsum_update(hd, m.data(), 1);
       }},
      {"flush call, then finalize",
       [](sealsum_context_t hd, const std::string& m) {
         _tarn_sealsum_update(hd, nullptr, m.size());
       }},
  };
  for (const auto& e : testing_support::engines_to_test()) {
    sealsum::select_blocks_for_testing(e.blocks);
    for (std::size_t i = 0; i < messages.size(); ++i) {
      for (const std::string* k : {static_cast<const std::string*>(nullptr), &key}) {
        for (const auto& a : actions) {
          SCOPED_TRACE(std::string(e.name) + " engine, " + (k ? "keyed" : "plain") +
                       ", message of " + std::to_string(messages[i].size()) + " bytes, " + a.name);
          const std::string want = k ? keyed[i] : plain[i];
          sealsum_context_t hd = make(k);
          _tarn_sealsum_update(hd, messages[i].data(), messages[i].size());
          std::size_t dlen = 0;
          const unsigned char* first = _tarn_sealsum_finalize(hd, &dlen);
          ASSERT_NE(first, nullptr);
          EXPECT_EQ(to_hex(std::string(reinterpret_cast<const char*>(first), dlen)), want);
          a.act(hd, more);
          dlen = 0;
          const unsigned char* again = _tarn_sealsum_finalize(hd, &dlen);
          ASSERT_NE(again, nullptr);
          EXPECT_EQ(dlen, 32u);
          EXPECT_EQ(to_hex(std::string(reinterpret_cast<const char*>(again), 32)), want);
          EXPECT_EQ(to_hex(std::string(reinterpret_cast<const char*>(first), 32)), want)
              << "the first call's result changed";
          _tarn_sealsum_release(hd);
        }
      }
    }
  }
  sealsum::select_blocks_for_testing(nullptr);
}

TEST(DigestEngine, NewContexts) {
  sealsum_context_t plain = _tarn_sealsum_new(nullptr, 12345);
  EXPECT_EQ(plain->nblocks, 0u);
  EXPECT_EQ(plain->count, 0);
  EXPECT_EQ(plain->use_hmac, 0u);
  EXPECT_EQ(to_hex(finish(plain)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sealsum_context_t keyed = _tarn_sealsum_new("", 0);
  EXPECT_EQ(keyed->nblocks, 1u);  // the inner pad, compressed at once
  EXPECT_EQ(keyed->count, 0);
  EXPECT_EQ(keyed->use_hmac, 1u);
  _tarn_sealsum_update(keyed, "x", 1);
  _tarn_sealsum_update(keyed, std::string(100, 'y').data(), 100);
  EXPECT_LT(keyed->count, 64);
  EXPECT_EQ(keyed->nblocks, 2u);
  _tarn_sealsum_release(keyed);
  _tarn_sealsum_release(nullptr);
}

// The length field, for message lengths no test could feed quickly: a
// context is set to the state it would have after nblocks blocks, and its
// finish is compared with the padding built here by hand.
TEST(DigestEngine, LengthFieldOfLongMessages) {
  struct length_case {
    std::uint64_t nblocks;
    int count;
  };
  const length_case cases[] = {
      {0, 0},
      {1u << 23, 0},                // 2^29 bytes: high word 1, low word 0
      {(1u << 23) - 1, 63},         // just below, finished in two blocks
      {0xffffffffu, 63},            // the last length a 32-bit count could hold
      {std::uint64_t{1} << 32, 0},  // 2^38 bytes: past a 32-bit count
      {(std::uint64_t{1} << 32) + 5, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nblocks) + " blocks + " + std::to_string(c.count));
    sealsum_context_t hd = _tarn_sealsum_new(nullptr, 0);
    hd->nblocks = c.nblocks;
    std::string tail(static_cast<std::size_t>(c.count), 'x');
    _tarn_sealsum_update(hd, tail.data(), tail.size());
    std::uint32_t state[8] = {hd->h0, hd->h1, hd->h2, hd->h3, hd->h4, hd->h5, hd->h6, hd->h7};
    const std::string got = finish(hd);

    const std::uint64_t bits = (c.nblocks * 64 + static_cast<std::uint64_t>(c.count)) * 8;
    std::string pad = tail + '\x80';
    while (pad.size() % 64 != 56) pad += '\0';
    for (int shift = 56; shift >= 0; shift -= 8) pad += static_cast<char>(bits >> shift);
    sealsum::blocks_portable(state, reinterpret_cast<const unsigned char*>(pad.data()),
                             pad.size() / 64);
    std::string want;
    for (std::uint32_t w : state)
      for (int shift = 24; shift >= 0; shift -= 8) want += static_cast<char>(w >> shift);
    EXPECT_EQ(to_hex(got), to_hex(want));
  }
}

// ---- The whole-file call -------------------------------------------------------

TEST(DigestFile, ResultSizeAndErrors) {
  temp_dir dir;
  const std::string path = dir.file("data");
  testing_support::write_file(path, "some file content");
  const std::string key = "k";

  unsigned char result[40];
  std::memset(result, 0xaa, sizeof result);
  errno = 0;
  EXPECT_EQ(_tarn_sealsum_file(result, 31, path.c_str(), key.data(), key.size()), -1);
  EXPECT_EQ(errno, EINVAL);
  for (unsigned char b : result) ASSERT_EQ(b, 0xaa) << "result touched";

  EXPECT_EQ(_tarn_sealsum_file(result, sizeof result, path.c_str(), key.data(), key.size()), 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), 32),
            hmac_sha256(key, "some file content"));
  for (std::size_t i = 32; i < sizeof result; ++i)
    EXPECT_EQ(result[i], 0xaa) << "wrote past 32 bytes";

  EXPECT_EQ(_tarn_sealsum_file(result, 32, path.c_str(), nullptr, 99), 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), 32), sha256("some file content"));

  testing_support::write_file(path, "");
  EXPECT_EQ(_tarn_sealsum_file(result, 32, path.c_str(), key.data(), key.size()), 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(result), 32), hmac_sha256(key, ""));

  errno = 0;
  EXPECT_EQ(_tarn_sealsum_file(result, 32, dir.file("missing").c_str(), nullptr, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(_tarn_sealsum_file(result, 32, dir.path().c_str(), nullptr, 0), -1);
  EXPECT_EQ(errno, EISDIR);
}

// The size of the result is tested only after the whole file has been read:
// a file that cannot be opened or read reports its own error whatever the
// size, and a good file with too small a result reports EINVAL.  A failing
// call leaves the result untouched.
TEST(DigestFile, FileErrorsComeBeforeTheResultSize) {
  temp_dir dir;
  testing_support::write_file(dir.file("good"), "some file content");
  testing_support::write_file(dir.file("unreadable"), "some file content");
  ::chmod(dir.file("unreadable").c_str(), 0);
  const bool root = ::geteuid() == 0;  // root reads every file
  struct file_kind {
    const char* name;
    std::string path;
    int error;  // 0: readable
  };
  const file_kind files[] = {
      {"good file", dir.file("good"), 0},
      {"missing file", dir.file("missing"), ENOENT},
      {"directory", dir.path(), EISDIR},
      {"unreadable file", dir.file("unreadable"), root ? 0 : EACCES},
  };
  const std::string key = "k";
  const std::string want = hmac_sha256(key, "some file content");
  for (const auto& f : files) {
    for (std::size_t size : {0u, 1u, 31u, 32u, 33u}) {
      SCOPED_TRACE(std::string(f.name) + ", result of " + std::to_string(size) + " bytes");
      unsigned char result[40];
      std::memset(result, 0xaa, sizeof result);
      errno = 0;
      const int n = _tarn_sealsum_file(result, size, f.path.c_str(), key.data(), key.size());
      if (f.error == 0 && size >= 32) {
        EXPECT_EQ(n, 32);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(result), 32), want);
        continue;
      }
      EXPECT_EQ(n, -1);
      EXPECT_EQ(errno, f.error != 0 ? f.error : EINVAL) << std::strerror(errno);
      for (unsigned char b : result) ASSERT_EQ(b, 0xaa) << "result touched";
    }
  }
}

}  // namespace
