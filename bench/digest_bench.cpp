// Throughput of each block function of the engine table
// (BM_blocks_<name>), in bytes per second and (on x86) in TSC cycles per
// byte, and of the keyed interface on small and large messages.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define SEALSUM_BENCH_TSC 1
#endif

#include "engine.h"

namespace {

void run_blocks(benchmark::State& state, sealsum::block_function f) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> data(bytes, 0x5a);
  std::uint32_t h[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  [[maybe_unused]] std::uint64_t cycles = 0;
  for (auto _ : state) {
#if defined(SEALSUM_BENCH_TSC)
    const std::uint64_t t0 = __rdtsc();
    f(h, data.data(), bytes / 64);
    cycles += __rdtsc() - t0;
#else
    f(h, data.data(), bytes / 64);
#endif
    benchmark::DoNotOptimize(h);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
#if defined(SEALSUM_BENCH_TSC)
  state.counters["cycles/byte"] =
      static_cast<double>(cycles) / static_cast<double>(state.iterations() * bytes);
#endif
}

void BM_hmac(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> data(bytes, 0x5a);
  for (auto _ : state) {
    sealsum_context_t hd = _tarn_sealsum_new("key", 3);
    _tarn_sealsum_update(hd, data.data(), data.size());
    benchmark::DoNotOptimize(_tarn_sealsum_finalize(hd, nullptr));
    _tarn_sealsum_release(hd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_hmac)->Arg(0)->Arg(64)->Arg(4096)->Arg(1 << 20);

// The whole-file call on a file of the given size, which stays in the page
// cache: opening and reading it, and the keyed digest.
void BM_hmac_file(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/digest_bench_XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    state.SkipWithError("cannot make a temporary file");
    return;
  }
  const std::vector<unsigned char> data(bytes, 0x5a);
  const bool written = ::write(fd, data.data(), bytes) == static_cast<ssize_t>(bytes);
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  unsigned char result[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(_tarn_sealsum_file(result, sizeof result, path.c_str(), "key", 3));
    benchmark::DoNotOptimize(result);
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_hmac_file)->Arg(64)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  // One benchmark per engine of the table; those this CPU cannot run are
  // reported as skipped.
  const sealsum::cpu_features features = sealsum::read_cpu_features();
  for (const sealsum::engine& e : sealsum::kEngines) {
    const bool runs = sealsum::usable(e, features);
    const sealsum::block_function f = e.blocks;
    benchmark::RegisterBenchmark((std::string("BM_blocks_") + e.name).c_str(),
                                 [runs, f](benchmark::State& state) {
                                   if (!runs) {
                                     state.SkipWithError("this CPU cannot run it");
                                     return;
                                   }
                                   run_blocks(state, f);
                                 })
        ->Arg(64)
        ->Arg(128)
        ->Arg(4096)
        ->Arg(1 << 20);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
