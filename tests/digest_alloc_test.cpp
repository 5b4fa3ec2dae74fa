// The digest module's failure paths, through an allocation seam that makes
// a chosen allocation fail, and its wiping: every context record freed by
// the module must be all zero bytes by then, keyed or plain, temporary or
// not, on the success paths as on the failure paths.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include <sys/resource.h>

#include "sealsum.h"
#include "selftest.h"
#include "support/alloc_seam.h"
#include "support/child.h"
#include "support/digest_helpers.h"
#include "support/process.h"

namespace {

using testing_support::hmac_sha256;
using testing_support::temp_dir;

const std::string kShortKey = "short key";
const std::string kLongKey(65, 'K');

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(DigestAllocation, NewFailsOnTheRecord) {
  alloc_seam::arm(1);
  errno = 0;
  EXPECT_EQ(_tarn_sealsum_new(kShortKey.data(), kShortKey.size()), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  const auto s = alloc_seam::disarm();
  EXPECT_EQ(s.live, 0);
}

TEST(DigestAllocation, NewFailsOnTheLongKeyContext) {
  alloc_seam::arm(2);
  errno = 0;
  EXPECT_EQ(_tarn_sealsum_new(kLongKey.data(), kLongKey.size()), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  const auto s = alloc_seam::disarm();
  EXPECT_EQ(s.calls, 2);
  EXPECT_EQ(s.live, 0) << "the record must be freed";
  EXPECT_EQ(s.dirty_context_frees, 0);
}

TEST(DigestAllocation, FinalizeFailsOnTheOuterHash) {
  for (const std::string* key : {&kShortKey, &kLongKey}) {
    SCOPED_TRACE("key length " + std::to_string(key->size()));
    // How many allocations making the context takes; the next one is the
    // outer hash's.
    alloc_seam::arm(0);
    _tarn_sealsum_release(_tarn_sealsum_new(key->data(), key->size()));
    const int made = alloc_seam::disarm().calls;

    alloc_seam::arm(made + 1);
    sealsum_context_t hd = _tarn_sealsum_new(key->data(), key->size());
    ASSERT_NE(hd, nullptr);
    _tarn_sealsum_update(hd, "message", 7);
    errno = 0;
    std::size_t dlen = 99;
    EXPECT_EQ(_tarn_sealsum_finalize(hd, &dlen), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    const auto s = alloc_seam::disarm();
    EXPECT_EQ(s.calls, made + 1);
    EXPECT_EQ(s.live, 0) << "the failed finalize releases the context";
    EXPECT_GE(s.context_frees, 1);
    EXPECT_EQ(s.dirty_context_frees, 0) << "opad and state wiped";
  }
}

TEST(DigestAllocation, PlainContextsCannotFailToFinish) {
  sealsum_context_t hd = _tarn_sealsum_new(nullptr, 0);
  alloc_seam::arm(1);
  EXPECT_NE(_tarn_sealsum_finalize(hd, nullptr), nullptr);
  EXPECT_EQ(alloc_seam::disarm().calls, 0);
  _tarn_sealsum_release(hd);
}

struct file_failure {
  const char* name;
  const std::string* key;
  int fail_at;
};

TEST(DigestAllocation, WholeFileCallFailures) {
  temp_dir dir;
  const std::string path = dir.file("data");
  testing_support::write_file(path, std::string(100000, 'd'));
  const file_failure cases[] = {
      {"context, short key", &kShortKey, 1},
      {"long key's temporary context", &kLongKey, 2},
      {"read buffer", &kShortKey, 2},
      {"outer hash when finishing", &kShortKey, 3},
      {"outer hash when finishing, long key", &kLongKey, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fds = open_descriptors();
    unsigned char result[32];
    alloc_seam::arm(c.fail_at);
    errno = 0;
    EXPECT_EQ(_tarn_sealsum_file(result, sizeof result, path.c_str(), c.key->data(), c.key->size()),
              -1);
    EXPECT_EQ(errno, ENOMEM);
    const auto s = alloc_seam::disarm();
    EXPECT_EQ(s.calls, c.fail_at);
    EXPECT_EQ(s.live, 0) << "buffer and contexts freed";
    EXPECT_EQ(s.dirty_context_frees, 0);
    EXPECT_EQ(open_descriptors(), fds) << "file closed";
  }
}

// On the paths that succeed every record is wiped too, the temporary
// context that hashes a long key and holds the effective key among them.
TEST(DigestWiping, EveryFreedRecordIsZero) {
  temp_dir dir;
  const std::string path = dir.file("data");
  testing_support::write_file(path, "content");
  for (const std::string* key : {static_cast<const std::string*>(nullptr), &kShortKey, &kLongKey}) {
    const std::string mac = key ? hmac_sha256(*key, "content") : testing_support::sha256("content");
    alloc_seam::arm(0);
    unsigned char result[32];
    ASSERT_EQ(_tarn_sealsum_file(result, 32, path.c_str(), key ? key->data() : nullptr,
                                 key ? key->size() : 0),
              32);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(result), 32), mac);
    const auto s = alloc_seam::disarm();
    EXPECT_EQ(s.live, 0);
    EXPECT_EQ(s.dirty_context_frees, 0);
    // The record, the outer hash's context, the long key's context.
    EXPECT_EQ(s.context_frees, key == nullptr ? 1 : key == &kShortKey ? 2 : 3);
  }
}

// Every way the whole-file call can fail gives its descriptor back and
// frees what it allocated, however often it is repeated.
TEST(DigestResources, FailingWholeFileCallsLeakNothing) {
  temp_dir dir;
  const std::string path = dir.file("data");
  testing_support::write_file(path, std::string(70000, 'd'));
  struct failing_call {
    const char* name;
    std::string filename;
    std::size_t resultsize;
    int fail_alloc;
    int error;
  };
  const failing_call cases[] = {
      {"missing file", dir.file("missing"), 32, 0, ENOENT},
      {"directory: read error", dir.path(), 32, 0, EISDIR},
      {"result too small", path, 31, 0, EINVAL},
      {"context", path, 32, 1, ENOMEM},
      {"read buffer", path, 32, 2, ENOMEM},
      {"outer hash", path, 32, 3, ENOMEM},
  };
  const int fds = open_descriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 20; ++i) {
      unsigned char result[32];
      std::memset(result, 0xa5, sizeof result);
      alloc_seam::arm(c.fail_alloc);
      errno = 0;
      EXPECT_EQ(_tarn_sealsum_file(result, c.resultsize, c.filename.c_str(), kShortKey.data(),
                                   kShortKey.size()),
                -1);
      EXPECT_EQ(errno, c.error);
      const auto s = alloc_seam::disarm();
      EXPECT_EQ(s.live, 0);
      EXPECT_EQ(s.dirty_context_frees, 0);
      EXPECT_EQ(result[0], 0xa5) << "result untouched";
    }
    EXPECT_EQ(open_descriptors(), fds);
  }
}

// ---- misuse of a released context ---------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TARNWICK_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNWICK_TEST_TSAN 1
#endif
#endif

// A keyed context whose finalize fails (the outer hash's allocation),
// which releases it: the documented way to a handle that is gone.
sealsum_context_t failed_finalize() {
  alloc_seam::arm(0);
  _tarn_sealsum_release(_tarn_sealsum_new(kShortKey.data(), kShortKey.size()));
  const int made = alloc_seam::disarm().calls;
  alloc_seam::arm(made + 1);
  sealsum_context_t hd = _tarn_sealsum_new(kShortKey.data(), kShortKey.size());
  _tarn_sealsum_update(hd, "message", 7);
  const unsigned char* r = _tarn_sealsum_finalize(hd, nullptr);
  alloc_seam::disarm();
  if (hd == nullptr || r != nullptr) std::abort();  // not the case under test
  return hd;
}

sealsum_context_t released() {
  sealsum_context_t hd = _tarn_sealsum_new(kShortKey.data(), kShortKey.size());
  _tarn_sealsum_update(hd, "message", 7);
  _tarn_sealsum_release(hd);
  return hd;
}

// Each misuse of a handle that is gone ends the process at once, with the
// module's one line on standard error and SIGABRT, as the C library ends a
// double free, instead of freeing the block again or writing into it (two
// later allocations would get the same block).  Under AddressSanitizer,
// which keeps freed blocks aside, its report of the use after free comes
// first and ends the process; so does ThreadSanitizer's.
TEST(DigestMisuse, ReleasedContextsEndTheProcess) {
  struct misuse {
    const char* name;
    void (*body)();
    const char* message;
  };
  const misuse cases[] = {
      {"released twice", [] { _tarn_sealsum_release(released()); },
       "_tarn_sealsum_release(): context released twice\n"},
      {"released after a failed finalize", [] { _tarn_sealsum_release(failed_finalize()); },
       "_tarn_sealsum_release(): context released twice\n"},
      {"updated after a failed finalize",
       [] { _tarn_sealsum_update(failed_finalize(), "more", 4); },
       "_tarn_sealsum_update(): context used after release\n"},
      {"flush call after release", [] { _tarn_sealsum_update(released(), nullptr, 0); },
       "_tarn_sealsum_update(): context used after release\n"},
      {"finalized after release", [] { _tarn_sealsum_finalize(released(), nullptr); },
       "_tarn_sealsum_finalize(): context used after release\n"},
      {"finalized after a failed finalize",
       [] { _tarn_sealsum_finalize(failed_finalize(), nullptr); },
       "_tarn_sealsum_finalize(): context used after release\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = testing_support::in_child([&] {
      const rlimit no_core = {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      c.body();
      // Had the misuse passed, the heap would show it here.
      void* a = std::malloc(sizeof(sealsum_context));
      void* b = std::malloc(sizeof(sealsum_context));
      if (a == b) std::fputs("the same block twice\n", stderr);
    });
#if defined(TARNWICK_TEST_ASAN) || defined(TARNWICK_TEST_TSAN)
    // A sanitizer reports the read of the freed record first and, halting
    // on its report as the presets ask, ends the process there.
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("heap-use-after-free"), std::string::npos) << r.err;
#else
    EXPECT_EQ(r.status, 128 + SIGABRT) << r.err;
    // The module's line first; qemu-user adds one of its own after it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
#endif
  }
}

}  // namespace

// The self-test under every allocation failure it can meet: the record of
// a case, the temporary context of a long key, the outer hash.  Each gives
// exactly -1 at once, with nothing left allocated and no later allocation.
TEST(SelfTestAllocation, EveryFailureGivesMinusOneAtOnce) {
  alloc_seam::arm(0);
  EXPECT_EQ(sealsum::selftest(), 0);
  const int total = alloc_seam::disarm().calls;
  ASSERT_GE(total, 6 * 2 + 2) << "a record and an outer hash per case, and two long keys";
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total) + " fails");
    alloc_seam::arm(k);
    EXPECT_EQ(sealsum::selftest(), -1);
    const auto s = alloc_seam::disarm();
    EXPECT_EQ(s.calls, k) << "the test stops at the first failure";
    EXPECT_EQ(s.live, 0);
  }
}
