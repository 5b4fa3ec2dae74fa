// What the digest module must not do to its caller: every register that
// the calling convention makes a callee keep holds the caller's value again
// when a public call returns, with every engine this CPU runs, keyed and
// plain; and so does every register-clearing routine this CPU can run,
// called on its own.
//
// The method: tarnwick_call_planted (support/callee_saved.S) loads a
// distinct known value into each such register (general, floating-point,
// vector and the mode bits of the control registers), stores them once to
// show that they hold what was planted, makes the call and stores them
// again.  A clearing routine that writes a register it must keep, past the
// compiler's knowledge (an instruction its clobber list does not name, or
// a whole register where only a half is free), shows up here.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"
#include "sealsum.h"
#include "support/callee_saved.h"
#include "support/cpu_words.h"
#include "support/key_words.h"
#include "support/process.h"
#include "support/this_cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if (defined(__s390x__) || (defined(__arm__) && defined(__ARM_PCS_VFP))) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

namespace cs = testing_support::callee_saved;
using testing_support::patterned;

std::string hex(std::uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

std::string hex_bytes(const unsigned char* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Plants the known values: a distinct word in every general,
// floating-point and vector register, the chosen mode in each control
// register; the arguments that the call does not use get distinct words
// too.  On s390x the fifth argument register, r6, is one the callee keeps:
// it is planted with the fifth argument.
void plant(cs::call_frame& f) {
  for (const cs::reg& r : cs::registers()) {
    if (r.k == cs::kind::control) {
      cs::set_value(f.planted, r, r.plant);
    } else if (r.k != cs::kind::stack_pointer) {
      for (std::size_t at = 0; at < r.size; at += 8) {
        const cs::reg part = {r.name, r.offset + at, r.size < 8 ? r.size : 8, r.k};
        cs::set_value(f.planted, part, cs::planted_word(part.offset, part.size));
      }
    }
  }
  for (std::size_t i = 0; i < 5; ++i)
    f.args[i] = static_cast<std::uintptr_t>(cs::planted_word(1000 + 8 * i, sizeof(void*)));
}

void plant_fifth_argument(cs::call_frame& f) {
  if (cs::kFifthArgumentRegister < 0) return;
  const cs::reg r6 = {"r6", static_cast<std::size_t>(cs::kFifthArgumentRegister), 8,
                      cs::kind::general};
  cs::set_value(f.planted, r6, f.args[4]);
}

// Every kept register after the call against what it held before; and
// what it held before against what was planted, which shows that the
// trampoline loads and stores each one at its place.
void expect_kept(const cs::call_frame& f) {
  for (const cs::reg& r : cs::registers()) {
    if (r.size == 16) {
      EXPECT_EQ(hex_bytes(f.before + r.offset, 16), hex_bytes(f.planted + r.offset, 16))
          << r.name << " does not hold what was planted";
      EXPECT_EQ(hex_bytes(f.after + r.offset, 16), hex_bytes(f.before + r.offset, 16))
          << r.name << " changed by the call";
      continue;
    }
    const std::uint64_t before = cs::value(f.before, r) & r.mask;
    const std::uint64_t after = cs::value(f.after, r) & r.mask;
    if (r.k != cs::kind::stack_pointer) {
      EXPECT_EQ(hex(before), hex(cs::value(f.planted, r) & r.mask))
          << r.name << " does not hold what was planted";
    }
    EXPECT_EQ(hex(after), hex(before)) << r.name << " changed by the call";
  }
}

using any_function = void (*)();
template <typename F>
any_function function(F* f) {
  return reinterpret_cast<any_function>(f);
}
template <typename T>
std::uintptr_t word(T* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// What the calls work on: a key shorter than a block, a message of three
// blocks and a bit, the same message in a file.
struct call_state {
  std::string key = patterned(37, 37);
  std::string message = patterned(200, 11);
  std::string path;
  sealsum_context_t ctx = nullptr;
  std::size_t dlen = 0;
  unsigned char result[32] = {};
};

sealsum_context_t context(const call_state& s, bool keyed, bool fed, bool finished) {
  sealsum_context_t hd = _tarn_sealsum_new(keyed ? s.key.data() : nullptr, s.key.size());
  if (hd != nullptr && fed) _tarn_sealsum_update(hd, s.message.data(), s.message.size());
  if (hd != nullptr && finished && _tarn_sealsum_finalize(hd, nullptr) == nullptr) return nullptr;
  return hd;
}

// One public call: what it needs made first (prepare sets the function and
// its arguments), and what is checked and released after it.
struct public_call {
  const char* name;
  void (*prepare)(call_state&, cs::call_frame&);
  void (*finish)(call_state&, const cs::call_frame&);
};

void release_result(call_state&, const cs::call_frame& f) {
  auto hd = reinterpret_cast<sealsum_context_t>(f.result);
  ASSERT_NE(hd, nullptr);
  _tarn_sealsum_release(hd);
}
void release_context(call_state& s, const cs::call_frame&) { _tarn_sealsum_release(s.ctx); }
void finalized(call_state& s, const cs::call_frame& f) {
  EXPECT_NE(f.result, 0u);
  EXPECT_EQ(s.dlen, 32u);
  _tarn_sealsum_release(s.ctx);
}
void hashed_file(call_state&, const cs::call_frame& f) { EXPECT_EQ(f.result, 32u); }
void nothing_left(call_state&, const cs::call_frame&) {}

void new_call(call_state& s, cs::call_frame& f, bool keyed) {
  f.fn = function(&_tarn_sealsum_new);
  f.args[0] = keyed ? word(s.key.data()) : 0;
  f.args[1] = s.key.size();
}
void update_call(call_state& s, cs::call_frame& f, bool keyed) {
  s.ctx = context(s, keyed, false, false);
  ASSERT_NE(s.ctx, nullptr);
  f.fn = function(&_tarn_sealsum_update);
  f.args[0] = word(s.ctx);
  f.args[1] = word(s.message.data());
  f.args[2] = s.message.size();
}
void finalize_call(call_state& s, cs::call_frame& f, bool keyed) {
  s.ctx = context(s, keyed, true, false);
  ASSERT_NE(s.ctx, nullptr);
  f.fn = function(&_tarn_sealsum_finalize);
  f.args[0] = word(s.ctx);
  f.args[1] = word(&s.dlen);
}
void file_call(call_state& s, cs::call_frame& f, bool keyed) {
  f.fn = function(&_tarn_sealsum_file);
  f.args[0] = word(s.result);
  f.args[1] = sizeof s.result;
  f.args[2] = word(s.path.c_str());
  f.args[3] = keyed ? word(s.key.data()) : 0;
  // The length is read only with a key.
  if (keyed) f.args[4] = s.key.size();
}
void release_call(call_state& s, cs::call_frame& f, bool keyed) {
  s.ctx = context(s, keyed, true, true);
  ASSERT_NE(s.ctx, nullptr);
  f.fn = function(&_tarn_sealsum_release);
  f.args[0] = word(s.ctx);
}

// clang-format off
const public_call kCalls[] = {
    {"_tarn_sealsum_new with a key", [](call_state& s, cs::call_frame& f) { new_call(s, f, true); }, release_result},
    {"_tarn_sealsum_new without a key", [](call_state& s, cs::call_frame& f) { new_call(s, f, false); }, release_result},
    {"_tarn_sealsum_update, keyed", [](call_state& s, cs::call_frame& f) { update_call(s, f, true); }, release_context},
    {"_tarn_sealsum_update, plain", [](call_state& s, cs::call_frame& f) { update_call(s, f, false); }, release_context},
    {"_tarn_sealsum_finalize, keyed", [](call_state& s, cs::call_frame& f) { finalize_call(s, f, true); }, finalized},
    {"_tarn_sealsum_finalize, plain", [](call_state& s, cs::call_frame& f) { finalize_call(s, f, false); }, finalized},
    {"_tarn_sealsum_file with a key", [](call_state& s, cs::call_frame& f) { file_call(s, f, true); }, hashed_file},
    {"_tarn_sealsum_file without a key", [](call_state& s, cs::call_frame& f) { file_call(s, f, false); }, hashed_file},
    {"_tarn_sealsum_release, keyed", [](call_state& s, cs::call_frame& f) { release_call(s, f, true); }, nothing_left},
    {"_tarn_sealsum_release, plain", [](call_state& s, cs::call_frame& f) { release_call(s, f, false); }, nothing_left},
};
// clang-format on

bool trampoline_runs_here() {
#if defined(__i386__)
  // It keeps MXCSR, which needs SSE.
  unsigned eax, ebx, ecx, edx;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 25));
#else
  return true;
#endif
}

class CalleeSaved : public testing::Test {
 protected:
  void TearDown() override { sealsum::select_blocks_for_testing(nullptr); }
};

TEST_F(CalleeSaved, EveryPublicCallKeepsThemWithEveryEngine) {
  if (!trampoline_runs_here()) GTEST_SKIP() << "no SSE: MXCSR cannot be planted";
  testing_support::temp_dir dir;
  call_state s;
  s.path = dir.file("message");
  testing_support::write_file(s.path, s.message);
  for (const auto& e : testing_support::engines_to_test()) {
    sealsum::select_blocks_for_testing(e.blocks);
    for (const public_call& c : kCalls) {
      SCOPED_TRACE(std::string(cs::convention()) + ", " + e.name + " engine, " + c.name);
      cs::call_frame f;
      plant(f);
      c.prepare(s, f);
      if (f.fn == nullptr) continue;  // prepare failed and said so
      plant_fifth_argument(f);
      cs::tarnwick_call_planted(&f);
      expect_kept(f);
      c.finish(s, f);
    }
  }
}

// The routines this CPU can run: the one chosen for it, and those chosen
// for the same CPU with features taken away (on x86-64 with AVX, the SSE
// routine too; on armhf the VFP one; on s390x the one without vectors).
std::vector<const sealsum::register_clear*> clears_this_cpu_runs() {
  std::vector<const sealsum::register_clear*> v = {&sealsum::selected_register_clear()};
  [[maybe_unused]] auto add = [&v](const sealsum::register_clear& c) {
    for (const auto* have : v)
      if (have == &c) return;
    v.push_back(&c);
  };
#if defined(__x86_64__) || defined(__i386__)
  const sealsum::x86_register_features f = testing_support::this_cpu_register_features();
  for (const auto& lesser :
       {f,
        sealsum::x86_register_features{f.leaf1_ecx, f.leaf1_edx, f.leaf7_ebx & ~(1u << 31), f.xcr0},
        sealsum::x86_register_features{f.leaf1_ecx, f.leaf1_edx, 0, f.xcr0},
        sealsum::x86_register_features{0, f.leaf1_edx, 0, 0}})
    add(sealsum::choose_register_clear_x86(lesser));
#elif defined(__arm__) && defined(__ARM_PCS_VFP) && defined(__linux__)
  const unsigned long hwcap = ::getauxval(AT_HWCAP);
  add(sealsum::choose_register_clear_arm32(hwcap));
  add(sealsum::choose_register_clear_arm32(hwcap & ~(1ul << 19)));
#elif defined(__s390x__)
  const unsigned long hwcap = ::getauxval(AT_HWCAP);
  add(sealsum::choose_register_clear_s390x(hwcap));
  add(sealsum::choose_register_clear_s390x(hwcap & ~(1ul << 11)));
#endif
  return v;
}

TEST(CalleeSavedClearing, EveryRoutineThisCpuRunsKeepsThem) {
  if (!trampoline_runs_here()) GTEST_SKIP() << "no SSE: MXCSR cannot be planted";
  for (const sealsum::register_clear* c : clears_this_cpu_runs()) {
    SCOPED_TRACE(std::string(cs::convention()) + ", clearing routine " + c->name);
    cs::call_frame f;
    plant(f);
    f.fn = c->clear;
    plant_fifth_argument(f);
    cs::tarnwick_call_planted(&f);
    expect_kept(f);
  }
}

}  // namespace
