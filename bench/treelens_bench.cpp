// The scanner and the display together on canonical and structured input
// held in memory, with standard output sent to /dev/null.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "treelens.h"

namespace {

// The length prefix must equal the count of random bytes appended: for n = 4194304 the text is
// "(4:blob4194304:", that many bytes, then ")". The fixed seed repeats the same bytes on every
// run.
std::string canonical_input(std::size_t n) {
  std::mt19937 rng(1);
  std::string s = "(4:blob" + std::to_string(n) + ":";
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(rng());
  return s + ")";
}

// Appends whole items until at least n bytes are there, so the result can run past n by up to 21
// bytes, and parentheses need not balance.
std::string structured_input(std::size_t n) {
  static const char* const items[] = {
      "(rsa-pkcs1 ",      ")\n",        "\"hello\\n\\x41\\101 text\"",
      "#616263 6465#",    "|YWJjZGVm|", "3:abc",
      "[text/plain]name "};
  std::mt19937 rng(2);
  std::string s;
  while (s.size() < n) s += items[rng() % 7];
  return s;
}

void scan(benchmark::State& state, const std::string& input, int verbose) {
  const int null = ::open("/dev/null", O_WRONLY);
  const int saved = ::dup(1);
  ::dup2(null, 1);
  treelens::out_init();
  treelens::verbose = verbose;
  std::string copy = input;
  for (auto _ : state) {
    std::FILE* fp = ::fmemopen(copy.data(), copy.size(), "rb");
    benchmark::DoNotOptimize(treelens::parse_and_print(fp));
    std::fclose(fp);
  }
  // Must come before descriptor 1 is restored, or output still buffered would land in the
  // benchmark's own report.
  treelens::out_flush();
  ::dup2(saved, 1);
  ::close(null);
  ::close(saved);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_canonical(benchmark::State& state) { scan(state, canonical_input(1 << 22), 0); }
void BM_structured(benchmark::State& state) { scan(state, structured_input(1 << 22), 0); }
// Same seed and size as BM_structured, so only the verbose setting differs between the two.
void BM_structured_verbose(benchmark::State& state) { scan(state, structured_input(1 << 22), 1); }
BENCHMARK(BM_canonical);
BENCHMARK(BM_structured);
BENCHMARK(BM_structured_verbose);

}  // namespace

BENCHMARK_MAIN();
