// Chooses the engine once per process from the table in engine.h: of the
// engines whose feature bits the CPU and the operating system all have,
// the one of the highest speed (the portable one needs none).  The choice
// itself is a pure function of the feature words, so that tests can check
// it for CPUs other than the one they run on; only read_cpu_features asks
// the CPU and the system.

#include <atomic>
#include <cstring>
#include <string_view>

#include "engine.h"

#if defined(SEALSUM_HAVE_X86)
#include <cpuid.h>
#endif
#if (defined(SEALSUM_HAVE_ARM) || defined(SEALSUM_HAVE_PPC)) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace sealsum {
namespace {

[[maybe_unused]] bool all(std::uint64_t word, std::uint64_t bits) { return (word & bits) == bits; }

constexpr std::size_t kEngineCount = sizeof kEngines / sizeof kEngines[0];

// Every engine the choice may take has its own speed, and the slowest of
// them is the portable one, which runs anywhere: the choice is never
// ambiguous and always finds one.  By index and by name: sanitizer builds
// do not take pointer comparisons as constant.
constexpr bool table_is_sound() {
  std::size_t slowest = kEngineCount;
  for (std::size_t i = 0; i < kEngineCount; ++i) {
    if (kEngines[i].stack > kMaxBlockStack) return false;
    if (kEngines[i].speed <= 0) continue;
    for (std::size_t j = 0; j < kEngineCount; ++j)
      if (j != i && kEngines[j].speed == kEngines[i].speed) return false;
    if (slowest == kEngineCount || kEngines[i].speed < kEngines[slowest].speed) slowest = i;
  }
  return slowest < kEngineCount && std::string_view(kEngines[slowest].name) == "portable";
}
static_assert(table_is_sound(),
              "engine table: speeds must differ, the slowest must be the portable engine, and "
              "no allowance may pass kMaxBlockStack");

const engine& choose(const cpu_features& f) {
  const engine* best = &kEngines[0];
  for (const engine& e : kEngines)
    if (e.speed > best->speed && usable(e, f)) best = &e;
  return *best;
}

}  // namespace

#if defined(SEALSUM_HAVE_X86)
cpu_features read_cpu_features() {
  x86_features f;
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) f.leaf1_ecx = ecx;
  // __get_cpuid_count fails where the CPU has no leaf 7.
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) f.leaf7_ebx = ebx;
  if (f.leaf1_ecx & x86::kOsxsave) {
    std::uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    f.xcr0 = std::uint64_t{hi} << 32 | lo;
  }
  return f;
}

bool usable(const engine& e, const cpu_features& f) {
  return all(f.leaf1_ecx, e.needs.leaf1_ecx) && all(f.leaf7_ebx, e.needs.leaf7_ebx) &&
         all(f.xcr0, e.needs.xcr0);
}

const engine& choose_x86(const x86_features& f) { return choose(f); }

#elif defined(SEALSUM_HAVE_ARM)
cpu_features read_cpu_features() {
  arm_features f;
#if defined(__linux__)
  f.hwcap = getauxval(AT_HWCAP);
  f.hwcap2 = getauxval(AT_HWCAP2);
#endif
  return f;
}

bool usable(const engine& e, const cpu_features& f) {
  return all(f.hwcap, e.needs.hwcap) && all(f.hwcap2, e.needs.hwcap2);
}

const engine& choose_arm(const arm_features& f) { return choose(f); }

#elif defined(SEALSUM_HAVE_PPC)
cpu_features read_cpu_features() {
  ppc_features f;
  f.hwcap = getauxval(AT_HWCAP);
  f.hwcap2 = getauxval(AT_HWCAP2);
  return f;
}

bool usable(const engine& e, const cpu_features& f) {
  return all(f.hwcap, e.needs.hwcap) && all(f.hwcap2, e.needs.hwcap2);
}

const engine& choose_ppc(const ppc_features& f) { return choose(f); }

#else
cpu_features read_cpu_features() { return {}; }

bool usable(const engine&, const cpu_features&) { return true; }
#endif

const engine* find_engine(const char* name) {
  for (const engine& e : kEngines)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

namespace {

// Contexts may be used from several threads at once, each its own; the
// choice is the same whichever thread makes it.
std::atomic<const engine*> chosen{nullptr};

}  // namespace

const engine& selected_engine() {
  const engine* e = chosen.load(std::memory_order_relaxed);
  if (e == nullptr) {
    e = &choose(read_cpu_features());
    chosen.store(e, std::memory_order_relaxed);
  }
  return *e;
}

block_function selected_blocks() { return selected_engine().blocks; }

std::size_t selected_block_stack() { return selected_engine().stack; }

void select_blocks_for_testing(block_function f) {
  const engine* e = nullptr;
  for (const engine& row : kEngines)
    if (row.blocks == f) e = &row;
  chosen.store(e, std::memory_order_relaxed);
}

}  // namespace sealsum
