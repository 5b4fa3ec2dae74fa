// The digest module from many threads at once: separate contexts are
// independent, and the engine is chosen on first use by whichever thread
// comes first.  Sixteen threads are released together by a barrier right
// after the choice has been reset, so that they race for it; each works
// on contexts of its own, plain and keyed (a short key and one longer than
// a block), fed in pieces of its own size.  Every result must equal the
// one computed alone afterwards.  Under ThreadSanitizer (the tsan preset)
// any race inside the module is reported as well.

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "engine.h"
#include "support/digest_helpers.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 6;

// What one thread computes in one round: the three results of its
// message, plain, under a short key and under a long key.
struct work {
  std::string message;
  std::string short_key;
  std::string long_key;
  std::size_t piece;
};

work work_for(int thread, int round) {
  static constexpr std::size_t kPieces[] = {1, 3, 31, 63, 64, 65, 100, 1000};
  const auto t = static_cast<unsigned>(thread), r = static_cast<unsigned>(round);
  work w;
  w.piece = kPieces[(t + r) % std::size(kPieces)];
  const std::size_t length = 500 + 97 * t + 13 * r;
  w.message.resize(length);
  for (std::size_t i = 0; i < length; ++i) w.message[i] = static_cast<char>(i * 7 + t * 31 + r);
  w.short_key = "key " + std::to_string(thread) + "/" + std::to_string(round);
  w.long_key = std::string(65 + t, static_cast<char>('a' + t)) + std::to_string(round);
  return w;
}

// The three results, from three contexts fed the message side by side in
// pieces of w.piece bytes.
std::vector<std::string> compute(const work& w) {
  sealsum_context_t hd[3] = {
      _tarn_sealsum_new(nullptr, 0),
      _tarn_sealsum_new(w.short_key.data(), w.short_key.size()),
      _tarn_sealsum_new(w.long_key.data(), w.long_key.size()),
  };
  for (std::size_t at = 0; at < w.message.size(); at += w.piece) {
    const std::size_t n = std::min(w.piece, w.message.size() - at);
    for (auto* h : hd) _tarn_sealsum_update(h, w.message.data() + at, n);
  }
  std::vector<std::string> results;
  for (auto* h : hd) {
    const unsigned char* r = _tarn_sealsum_finalize(h, nullptr);
    results.emplace_back(reinterpret_cast<const char*>(r), SEALSUM_DIGEST_LENGTH);
    _tarn_sealsum_release(h);
  }
  return results;
}

TEST(DigestThreads, SixteenThreadsRacingForTheEngineGetTheResultsOfOneAlone) {
  std::vector<std::vector<std::string>> got(kThreads * kRounds);
  // Before each round, once every thread has arrived: the engine is to be
  // chosen again by whichever thread needs it first.
  std::barrier start(kThreads, []() noexcept { sealsum::select_blocks_for_testing(nullptr); });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const work w = work_for(t, r);
        start.arrive_and_wait();
        got[static_cast<std::size_t>(r * kThreads + t)] = compute(w);
      }
    });
  }
  for (auto& th : threads) th.join();

  for (int r = 0; r < kRounds; ++r) {
    for (int t = 0; t < kThreads; ++t) {
      const work w = work_for(t, r);
      const auto alone = compute(w);
      const auto& raced = got[static_cast<std::size_t>(r * kThreads + t)];
      ASSERT_EQ(raced.size(), 3u);
      const char* kinds[] = {"plain", "short key", "long key"};
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(testing_support::to_hex(raced[k]), testing_support::to_hex(alone[k]))
            << "thread " << t << ", round " << r << ", " << kinds[k] << ", pieces of " << w.piece;
    }
  }
  // The choice made in the race is the one made alone.
  const sealsum::block_function raced_choice = sealsum::selected_blocks();
  sealsum::select_blocks_for_testing(nullptr);
  EXPECT_EQ(sealsum::selected_blocks(), raced_choice);
}

}  // namespace
