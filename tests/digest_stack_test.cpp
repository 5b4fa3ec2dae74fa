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
#include "support/engines.h"
#include "support/process.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_TEST_ASAN 1
#endif

namespace {

using testing_support::runnable_engines;

// The stack area searched, below the frame that calls the module: much
// deeper than the module's frames reach.
constexpr std::size_t kScanWords = 4096;  // 32 KiB

// Zeroes the area below the caller's frame, so that whatever is found there
// afterwards was written by what the caller called next.  A little larger
// than the copy, so that it covers the copy's area whatever the two frames'
// fixed parts.
[[gnu::noinline]] void clear_stack_below() {
  std::uint64_t area[kScanWords + 64];
  volatile std::uint64_t* v = area;
  for (std::size_t i = 0; i < kScanWords + 64; ++i) v[i] = 0;
}

// Copies the area below the caller's frame to out (kScanWords words): the
// array is never written, so it holds what the caller's earlier callees
// left there.  Only volatile loads run before the copy is complete.
[[gnu::noinline]] void copy_stack_below(std::uint64_t* out) {
  std::uint64_t area[kScanWords];
  const volatile std::uint64_t* v = area;
  for (std::size_t i = 0; i < kScanWords; ++i) out[i] = v[i];
}

// One step run between the clear and the copy, with its argument.
struct step {
  void (*run)(void* arg);
  void* arg;
};

// Clears the area, runs s from this frame, copies the area to out.  Nothing
// else is called from here in between.
[[gnu::noinline]] void run_and_copy(const step& s, std::uint64_t* out) {
  clear_stack_below();
  s.run(s.arg);
  copy_stack_below(out);
}

// The 32-bit words of the copy at every aligned place.
std::vector<std::uint32_t> stack_words(const std::vector<std::uint64_t>& copy) {
  std::vector<std::uint32_t> words(copy.size() * 2);
  std::memcpy(words.data(), copy.data(), copy.size() * sizeof copy[0]);
  return words;
}

// ---- what is searched for ---------------------------------------------------

struct sought {
  std::string group;  // e.g. "inner key block, W+K"
  int index;          // the word's place in its group
};
using sought_words = std::unordered_multimap<std::uint32_t, sought>;

constexpr std::uint32_t kIv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

std::uint32_t load_be(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

// Adds every form of the 64-byte block hashed from cv, and the chaining
// value after it, which goes back in cv.  Only the first secret_words
// words of the block depend on the key; the rest (padding) are constants
// that any code may hold, and are not sought in their raw or message form.
void add_block(sought_words& out, const std::string& name, const unsigned char* block,
               int secret_words, std::uint32_t cv[8]) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) w[t] = load_be(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  for (int t = 0; t < 64; ++t) {
    if (t < secret_words) {
      std::uint32_t raw;
      std::memcpy(&raw, block + 4 * t, 4);
      out.insert({raw, {name + ", raw bytes", t}});
    }
    if (t < secret_words || t >= 16) {
      out.insert({w[t], {name + ", W", t}});
      out.insert({w[t] + sealsum::sha256_K[t], {name + ", W+K", t}});
    }
  }
  std::uint32_t a = cv[0], b = cv[1], c = cv[2], d = cv[3];
  std::uint32_t e = cv[4], f = cv[5], g = cv[6], h = cv[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                             ((e & f) ^ (~e & g)) + sealsum::sha256_K[t] + w[t];
    const std::uint32_t t2 =
        (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    out.insert({a, {name + ", a after round", t}});
    out.insert({e, {name + ", e after round", t}});
  }
  const std::uint32_t vars[8] = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) {
    cv[i] += vars[i];
    out.insert({cv[i], {name + ", chaining value after it", i}});
  }
}

// The message blocks of SHA-256 over message, padded.
std::vector<std::string> padded_blocks(std::string message) {
  const std::uint64_t bits = message.size() * 8;
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  for (int i = 7; i >= 0; --i) message += static_cast<char>(bits >> (8 * i));
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < message.size(); i += 64) blocks.push_back(message.substr(i, 64));
  return blocks;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Adds the blocks of SHA-256 over message (all of it secret) and returns
// the digest.
std::string add_hash(sought_words& out, const std::string& name, const std::string& message) {
  std::uint32_t cv[8];
  std::memcpy(cv, kIv, sizeof cv);
  const auto blocks = padded_blocks(message);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t left = message.size() > 64 * i ? message.size() - 64 * i : 0;
    const int secret = static_cast<int>(std::min<std::size_t>(16, (left + 3) / 4));
    add_block(out, name + " block " + std::to_string(i), bytes(blocks[i]), secret, cv);
  }
  std::string digest;
  for (std::uint32_t v : cv)
    for (int s = 24; s >= 0; s -= 8) digest += static_cast<char>(v >> s);
  return digest;
}

// Everything derived from key that a keyed context hashes: a long key's
// own blocks, the key block raw, and the inner and outer key blocks with
// the chaining values after them.
sought_words key_words(const std::string& key) {
  sought_words out;
  std::string block = key;
  if (key.size() > 64) block = add_hash(out, "long key", key);
  const int secret = static_cast<int>((block.size() + 3) / 4);
  block.resize(64, '\0');
  std::uint32_t unused[8];
  std::memcpy(unused, kIv, sizeof unused);
  add_block(out, "key block before the pads", bytes(block), secret, unused);
  for (const auto& [pad, name] : {std::pair{0x36, "inner key block"}, {0x5c, "outer key block"}}) {
    std::string padded = block;
    for (auto& ch : padded) ch = static_cast<char>(ch ^ pad);
    std::uint32_t cv[8];
    std::memcpy(cv, kIv, sizeof cv);
    add_block(out, name, bytes(padded), secret, cv);
  }
  return out;
}

// The sought words found in the copy, by group: which places of each group.
std::string found_words(const std::vector<std::uint32_t>& words, const sought_words& targets) {
  std::map<std::string, std::set<int>> found;
  for (std::uint32_t w : words) {
    const auto [first, last] = targets.equal_range(w);
    for (auto it = first; it != last; ++it) found[it->second.group].insert(it->second.index);
  }
  std::string report;
  for (const auto& [group, places] : found) {
    report += "\n  " + group + ": " + std::to_string(places.size()) + " (";
    for (int p : places) {
      if (p != *places.begin()) report += ' ';
      report += std::to_string(p);
    }
    report += ")";
  }
  return report;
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

std::string patterned(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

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
  for (const auto& e : runnable_engines()) {
    for (const auto& c : kCalls) {
      for (std::size_t len : key_lengths) {
        call_state s;
        s.key = patterned(len, static_cast<unsigned>(len));
        s.message = message;
        s.path = path;
        sealsum::select_blocks_for_testing(e.blocks);
        // Once before looking: the first call of a library function through
        // a lazily bound entry runs the dynamic linker, which saves the
        // vector registers, key bytes among them, 12 KiB down, beyond any
        // burn.  Programs linked with -z now, as sealsum is, never do.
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

// ---- how deep each engine writes --------------------------------------------

// The stack pointer where this is inlined.
[[gnu::always_inline]] inline std::uintptr_t stack_pointer() {
  std::uintptr_t sp;
#if defined(__x86_64__)
  __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#elif defined(__i386__)
  __asm__ volatile("mov %%esp, %0" : "=r"(sp));
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ volatile("mov %0, sp" : "=r"(sp));
#elif defined(__s390x__)
  __asm__ volatile("lgr %0, %%r15" : "=d"(sp));
#else
  // Above the stack pointer by this frame's size: the depths come out
  // larger than they are, never smaller.
  sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
  return sp;
}

constexpr std::uint64_t kPaint = 0xa5c3'96e1'5a3c'691eull;

// Fills the area below the caller's frame with kPaint, as clear_stack_below
// does with zeros: a word the engine writes differs from it, a zero word too.
[[gnu::noinline]] void paint_stack_below() {
  std::uint64_t area[kScanWords + 64];
  volatile std::uint64_t* v = area;
  for (std::size_t i = 0; i < kScanWords + 64; ++i) v[i] = kPaint;
}

struct engine_run {
  sealsum::block_function blocks;
  std::uint32_t state[8];
  const unsigned char* data;
  std::size_t n;
  std::uintptr_t sp;  // the stack pointer at the engine's call
};

// Calls the engine from a frame of its own and notes where its stack
// starts.  The frame is made deeper than the copying frame's return address
// and saved registers, which would hide the engine's top words.
[[gnu::noinline]] void run_engine(engine_run& r) {
  std::uint64_t deeper[32];
  volatile std::uint64_t* v = deeper;
  v[0] = 0;
  r.sp = stack_pointer();
  r.blocks(r.state, r.data, r.n);
  v[31] = 0;
}

// Copies the area below the caller's frame to out (kScanWords words), as
// copy_stack_below does, and returns the area's address.
[[gnu::noinline]] std::uintptr_t copy_stack_below_at(std::uint64_t* out) {
  std::uint64_t area[kScanWords];
  const volatile std::uint64_t* v = area;
  for (std::size_t i = 0; i < kScanWords; ++i) out[i] = v[i];
  return reinterpret_cast<std::uintptr_t>(v);
}

// The depth below its caller's stack pointer that the engine writes to, in
// bytes: how far below it the lowest word lies that no longer holds kPaint.
// run_engine and copy_stack_below_at are called from the same frame, so
// that the area copied is the one the engine used.
[[gnu::noinline]] std::size_t engine_depth(engine_run& r, std::uint64_t* copy) {
  paint_stack_below();
  run_engine(r);
  const std::uintptr_t area = copy_stack_below_at(copy);
  for (std::size_t i = 0; i < kScanWords; ++i) {
    if (copy[i] == kPaint) continue;
    const std::uintptr_t at = area + i * sizeof copy[0];
    return at < r.sp ? r.sp - at : 0;
  }
  return 0;
}

// The burn after a keyed call reaches as deep below the block function's
// caller as the engine's allowance says; an engine that writes deeper
// leaves what it wrote there.  The allowance is the engine's row in the
// engine table, which the burn reads through selected_block_stack.
TEST_F(StackResidue, EachEngineWritesNoDeeperThanItsAllowance) {
#if defined(TARNWICK_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer may move frames to a heap of its own";
#endif
  const std::string data = patterned(64 * 3, 11);
  std::vector<std::uint64_t> copy(kScanWords);
  for (const auto& e : runnable_engines()) {
    sealsum::select_blocks_for_testing(e.blocks);
    const std::size_t allowance = sealsum::selected_block_stack();
    sealsum::select_blocks_for_testing(nullptr);
    // One block, a pair and an odd run: engines that take blocks in pairs
    // go down other paths for each.
    std::size_t deepest = 0;
    for (std::size_t n : {1u, 2u, 3u}) {
      engine_run r{e.blocks, {}, bytes(data), n, 0};
      for (int i = 0; i < 8; ++i) r.state[i] = kIv[i];
      deepest = std::max(deepest, engine_depth(r, copy.data()));
    }
    std::printf("[ stack    ] %s: writes %zu bytes below its caller, allowance %zu\n", e.name,
                deepest, allowance);
    EXPECT_LE(deepest, allowance) << e.name << " engine: writes " << deepest
                                  << " bytes below its caller, its allowance is " << allowance
                                  << ": raise it in the engine table (src/sealsum/engine.h)";
    EXPECT_LE(allowance, sealsum::kMaxBlockStack) << e.name;
  }
}

}  // namespace
