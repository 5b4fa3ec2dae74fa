// The engine table's speed order, measured: times every engine of the
// table (src/sealsum/engine.h) that this CPU runs, in one process, on
// 1 MiB, best of many runs taken in turn (so that a busy machine slows
// each engine alike), prints the figures and fails (status 1) where the
// order the table claims is not what the CPU does:
//  - an engine the choice may take is more than 1.3 times slower than one
//    its `speed` outranks, or
//  - any engine, test-only ones (speed 0) included, is more than 3 times
//    slower than the portable one (a transition penalty, a slowed loop).
// A benchmark, not a test: CI runs it where the engines run natively
// (amd64 and i386); under an emulator speeds mean nothing.
//   build/release/bench/engine_speeds [--runs N]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define SEALSUM_BENCH_TSC 1
#endif

#include "engine.h"

namespace {

constexpr std::size_t kBytes = std::size_t{1} << 20;
constexpr double kOrderFactor = 1.3;     // outranked engine faster by more: the order is wrong
constexpr double kPortableFactor = 3.0;  // slower than the portable one by more: a fault

struct timing {
  const sealsum::engine* e;
  double ns = 1e300;      // best nanoseconds per byte
  double cycles = 1e300;  // best TSC cycles per byte (x86)
};

// The processor's model name, as /proc/cpuinfo gives it.
std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "unknown CPU";
}

void time_once(timing& t, const unsigned char* data) {
  std::uint32_t h[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto t0 = std::chrono::steady_clock::now();
#if defined(SEALSUM_BENCH_TSC)
  const std::uint64_t c0 = __rdtsc();
#endif
  t.e->blocks(h, data, kBytes / 64);
#if defined(SEALSUM_BENCH_TSC)
  const std::uint64_t c1 = __rdtsc();
  t.cycles = std::min(t.cycles, static_cast<double>(c1 - c0) / kBytes);
#endif
  const auto t1 = std::chrono::steady_clock::now();
  t.ns = std::min(t.ns, std::chrono::duration<double, std::nano>(t1 - t0).count() / kBytes);
  // The result must not be thrown away: the loop above would be removed.
  volatile std::uint32_t sink = h[0];
  (void)sink;
}

// The figure compared: TSC cycles where there are any (steadier under a
// changing clock), else nanoseconds.
double figure(const timing& t) {
#if defined(SEALSUM_BENCH_TSC)
  return t.cycles;
#else
  return t.ns;
#endif
}

#if defined(SEALSUM_BENCH_TSC)
constexpr const char* kUnit = "cycles/byte";
#else
constexpr const char* kUnit = "ns/byte";
#endif

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
    runs = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: engine_speeds [--runs N]\n");
    return 2;
  }
  if (runs < 1) runs = 1;

  const sealsum::cpu_features f = sealsum::read_cpu_features();
  const sealsum::engine& chosen = sealsum::selected_engine();
  std::vector<timing> timings;
  for (const sealsum::engine& e : sealsum::kEngines)
    if (sealsum::usable(e, f)) timings.push_back({&e});
  std::sort(timings.begin(), timings.end(),
            [](const timing& a, const timing& b) { return a.e->speed > b.e->speed; });

  std::vector<unsigned char> data(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  for (timing& t : timings) time_once(t, data.data());  // warm-up: caches, clock
  for (timing& t : timings) t = {t.e};
  for (int r = 0; r < runs; ++r)
    for (timing& t : timings) time_once(t, data.data());

  std::printf("engine speeds on %s: 1 MiB, best of %d runs\n", cpu_model().c_str(), runs);
  std::printf("  %-16s %5s %9s %12s\n", "engine", "speed", "ns/byte", "cycles/byte");
  for (const timing& t : timings) {
    char cycles[32] = "-";
#if defined(SEALSUM_BENCH_TSC)
    std::snprintf(cycles, sizeof cycles, "%.2f", t.cycles);
#endif
    std::printf("  %-16s %5d %9.3f %12s%s%s\n", t.e->name, t.e->speed, t.ns, cycles,
                t.e->speed == 0 ? "  (test only)" : "", t.e == &chosen ? "  chosen" : "");
  }

  const timing* portable = nullptr;
  for (const timing& t : timings)
    if (std::strcmp(t.e->name, "portable") == 0) portable = &t;
  int faults = 0;
  for (const timing& a : timings) {
    if (portable != nullptr && figure(a) > kPortableFactor * figure(*portable)) {
      std::printf(
          "engine_speeds: %s takes %.2f %s, %.2f times the portable engine's %.2f "
          "(at most %.1f times)\n",
          a.e->name, figure(a), kUnit, figure(a) / figure(*portable), figure(*portable),
          kPortableFactor);
      ++faults;
    }
    if (a.e->speed == 0) continue;
    for (const timing& b : timings) {
      if (b.e->speed == 0 || b.e->speed >= a.e->speed) continue;
      if (figure(a) > kOrderFactor * figure(b)) {
        std::printf(
            "engine_speeds: %s (speed %d) takes %.2f %s, %.2f times the %.2f of %s (speed %d), "
            "which it outranks (at most %.1f times): the table's speed order in "
            "src/sealsum/engine.h is wrong for this CPU, or %s is slowed\n",
            a.e->name, a.e->speed, figure(a), kUnit, figure(a) / figure(b), figure(b), b.e->name,
            b.e->speed, kOrderFactor, a.e->name);
        ++faults;
      }
    }
  }
  return faults == 0 ? 0 : 1;
}
