// What the digest module leaves on the stack.  A call that hashed key
// material must not leave any word derived from the key in the stack area
// below its caller once it has returned, whichever engine ran and whatever
// the compiler spilled there.
//
// The method: a frame of the test's own clears the area below it, the
// module is called from the same frame, and a second frame of the test's
// own, just as deep, copies the area through volatile loads before
// anything else runs there.  The copy is searched for every key block in
// every form an engine may hold it (the raw bytes, big-endian message
// words, scheduled words, words plus round constants, the working
// variables after each round) and for the chaining values after it.  A
// planted frame shows first that the search sees what callees of that
// frame leave behind.
//
// Each case runs twice: here, after a first call that warms up every path
// (the steady state of a program that makes many calls), and as the first
// keyed call of a fresh process (the residue probe, linked against the
// static and a shared build of the module without -z now), where the
// dynamic linker's lazy-binding entry and the C library's first calls run
// in the middle of the module's and save the vector registers below it.
//
// The burn reaches as deep as each engine's allowance in the engine table
// says, so each engine is also run alone over a painted area: the depth
// below its caller that it writes to must be within its allowance, in
// every build, however much the module's own frames leave to spare.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine.h"
#include "support/engine_depth.h"
#include "support/key_words.h"
#include "support/process.h"
#include "support/residue_probe.h"
#include "support/stack_scan.h"
#include "support/this_cpu.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_TEST_ASAN 1
#endif

namespace {

using testing_support::engines_to_test;
using testing_support::found_words;
using testing_support::key_words;
using testing_support::patterned;
using testing_support::stack_scan::kScanWords;
using testing_support::stack_scan::run_and_copy;

// The 32-bit words of the copy at every aligned place.
std::vector<std::uint32_t> stack_words(const std::vector<std::uint64_t>& copy) {
  std::vector<std::uint32_t> words(copy.size() * 2);
  std::memcpy(words.data(), copy.data(), copy.size() * sizeof copy[0]);
  return words;
}

// ---- the planted frame ------------------------------------------------------

constexpr std::uint32_t kPlanted = 0x9e3779b9;

std::uint32_t planted_word(int i) { return kPlanted * static_cast<std::uint32_t>(2 * i + 1); }

// Plants 32 words below the top 384 bytes of its frame: the copying frame
// may save more registers than this one, instrumented builds more still,
// and on s390x the top holds a register save area, so that the copy's
// area may start a little lower.
[[gnu::noinline]] void plant(void*) {
  std::uint32_t frame[128];
  volatile std::uint32_t* v = frame;
  for (int i = 0; i < 32; ++i) v[i] = planted_word(i);
}

// The same, below a frame as large as the deepest engine frame in an
// unoptimised build.
[[gnu::noinline]] void plant_deep(void* arg) {
  std::uint64_t filler[512];
  volatile std::uint64_t* v = filler;
  v[0] = 0;
  plant(arg);
  v[511] = 0;
}

TEST(StackScan, SeesAPlantedFrameAndNothingElse) {
#if defined(TARNWICK_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer may move frames to a heap of its own";
#endif
  std::vector<std::uint64_t> copy(kScanWords);
  for (auto* run : {&plant, &plant_deep}) {
    SCOPED_TRACE(run == &plant ? "planted below the caller" : "planted 4 KiB deeper");
    run_and_copy({run, nullptr}, copy.data());
    std::set<int> seen;
    for (std::uint32_t w : stack_words(copy))
      for (int i = 0; i < 32; ++i)
        if (w == planted_word(i)) seen.insert(i);
    EXPECT_EQ(seen.size(), 32u);
  }
  // A step that leaves nothing: the clear has removed the planted words,
  // and below the frames' own return addresses and saved registers (the
  // top 256 bytes) everything is zero, so what is found after a step is
  // new.
  run_and_copy({[](void*) {}, nullptr}, copy.data());
  const auto words = stack_words(copy);
  for (std::size_t i = 0; i + 64 < words.size(); ++i) ASSERT_EQ(words[i], 0u) << "word " << i;
}

// ---- the module's calls -----------------------------------------------------

struct call_state {
  std::string key;
  std::string message;
  std::string path;  // for the whole-file call
  sealsum_context_t hd = nullptr;
  unsigned char result[32] = {};
  int status = 0;
};

struct module_call {
  const char* name;
  void (*prepare)(call_state&);  // runs before the clear; may be nullptr
  void (*run)(void*);            // the call under test, on a call_state
};

const module_call kCalls[] = {
    {"_tarn_sealsum_new", nullptr,
     [](void* arg) {
       auto& s = *static_cast<call_state*>(arg);
       s.hd = _tarn_sealsum_new(s.key.data(), s.key.size());
     }},
    {"_tarn_sealsum_finalize",
     [](call_state& s) {
       s.hd = _tarn_sealsum_new(s.key.data(), s.key.size());
       _tarn_sealsum_update(s.hd, s.message.data(), s.message.size());
     },
     [](void* arg) {
       auto& s = *static_cast<call_state*>(arg);
       std::memcpy(s.result, _tarn_sealsum_finalize(s.hd, nullptr), 32);
     }},
    {"_tarn_sealsum_file", nullptr,
     [](void* arg) {
       auto& s = *static_cast<call_state*>(arg);
       s.status = _tarn_sealsum_file(s.result, sizeof s.result, s.path.c_str(), s.key.data(),
                                     s.key.size());
     }},
};

class StackResidue : public testing::Test {
 protected:
  void TearDown() override { sealsum::select_blocks_for_testing(nullptr); }
};

TEST_F(StackResidue, NoKeyWordsBelowTheCallerOfAKeyedCall) {
#if defined(TARNWICK_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer may move frames to a heap of its own and runs its own code "
                  "in between; the burn still runs, checked by it";
#endif
  testing_support::temp_dir dir;
  const std::string message = patterned(100, 7);
  const std::string path = dir.file("message");
  testing_support::write_file(path, message);
  // A key shorter than a block, one that fills it, one hashed first.
  const std::size_t key_lengths[] = {20, 64, 100};

  std::vector<std::uint64_t> copy(kScanWords);
  for (const auto& e : engines_to_test()) {
    for (const auto& c : kCalls) {
      for (std::size_t len : key_lengths) {
        call_state s;
        s.key = patterned(len, static_cast<unsigned>(len));
        s.message = message;
        s.path = path;
        sealsum::select_blocks_for_testing(e.blocks);
        // Once before looking: this is the steady state of a program that
        // makes many calls; the first call of a process, with the dynamic
        // linker's lazy binding on its way, is the next test's.
        for (int pass = 0; pass < 2; ++pass) {
          _tarn_sealsum_release(s.hd);
          s.hd = nullptr;
          if (c.prepare) c.prepare(s);
          run_and_copy({c.run, &s}, copy.data());
        }
        sealsum::select_blocks_for_testing(nullptr);
        _tarn_sealsum_release(s.hd);
        if (c.run == kCalls[2].run) {
          EXPECT_EQ(s.status, 32);
        }

        const std::string found = found_words(stack_words(copy), key_words(s.key));
        EXPECT_TRUE(found.empty()) << e.name << " engine, " << c.name << ", key of " << len
                                   << " bytes: key-derived words below the caller:" << found;
      }
    }
  }
}

TEST_F(StackResidue, NoKeyWordsBelowTheCallerOfTheFirstKeyedCallOfAProcess) {
#if defined(TARNWICK_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer may move frames to a heap of its own and runs its own code "
                  "in between";
#endif
  testing_support::expect_no_residue_after_first_calls("stack", kScanWords * 8);
}

// ---- how deep each engine writes --------------------------------------------

// The burn after a keyed call reaches as deep below the block function's
// caller as the engine's allowance says; an engine that writes deeper
// leaves what it wrote there.  The allowance is the engine's row in the
// engine table, which the burn reads through selected_block_stack.
TEST_F(StackResidue, EachEngineWritesNoDeeperThanItsAllowance) {
#if defined(TARNWICK_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer may move frames to a heap of its own";
#endif
  for (const auto& e : engines_to_test()) {
    sealsum::select_blocks_for_testing(e.blocks);
    const std::size_t allowance = sealsum::selected_block_stack();
    sealsum::select_blocks_for_testing(nullptr);
    const std::size_t deepest = testing_support::engine_depth::deepest_write(e.blocks);
    std::printf("[ stack    ] %s: writes %zu bytes below its caller, allowance %zu\n", e.name,
                deepest, allowance);
    EXPECT_LE(deepest, allowance) << e.name << " engine: writes " << deepest
                                  << " bytes below its caller, its allowance is " << allowance
                                  << ": raise it in the engine table (src/sealsum/engine.h)";
    EXPECT_LE(allowance, sealsum::kMaxBlockStack) << e.name;
  }
}

}  // namespace
