#include "alloc_seam.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <unistd.h>

#include "engine.h"
#include "sealsum.h"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t n, std::size_t size);
extern "C" void __real_free(void* p);
extern "C" void* __wrap_malloc(std::size_t size);
extern "C" void* __wrap_calloc(std::size_t n, std::size_t size);
extern "C" void __wrap_free(void* p);
extern "C" void __real_explicit_bzero(void* p, std::size_t n);
extern "C" void __real___explicit_bzero_chk(void* p, std::size_t n, std::size_t room);
extern "C" void __wrap_explicit_bzero(void* p, std::size_t n);
extern "C" void __wrap___explicit_bzero_chk(void* p, std::size_t n, std::size_t room);

namespace alloc_seam {
namespace {

bool armed = false;
int fail_at_call = 0;
stats seen;

// Blocks allocated while armed; a fixed table, since this code cannot
// itself allocate.
struct block {
  void* p;
  std::size_t size;
};
block blocks[64];

// Test builds of the command line take the failing allocation from the
// environment: SEALSUM_TEST_FAIL_ALLOC=n makes the n-th one fail.
struct from_environment {
  from_environment() {
    if (const char* n = std::getenv("SEALSUM_TEST_FAIL_ALLOC")) arm(std::atoi(n));
  }
} environment_hook;

}  // namespace

void arm(int fail_at) {
  seen = stats{};
  fail_at_call = fail_at;
  armed = true;
}

stats disarm() {
  armed = false;
  return seen;
}

}  // namespace alloc_seam

namespace alloc_seam {
namespace {

// The common part of malloc and calloc: count, maybe fail, record.
void* allocate(std::size_t size, bool zeroed) {
  if (!armed) return zeroed ? __real_calloc(1, size) : __real_malloc(size);
  if (++seen.calls == fail_at_call) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = zeroed ? __real_calloc(1, size) : __real_malloc(size);
  if (p != nullptr) {
    ++seen.live;
    for (auto& b : blocks) {
      if (b.p == nullptr) {
        b = {p, size};
        break;
      }
    }
  }
  return p;
}

}  // namespace
}  // namespace alloc_seam

extern "C" void* __wrap_malloc(std::size_t size) { return alloc_seam::allocate(size, false); }

extern "C" void* __wrap_calloc(std::size_t n, std::size_t size) {
  if (size != 0 && n > static_cast<std::size_t>(-1) / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return alloc_seam::allocate(n * size, true);
}

namespace alloc_seam {
namespace {

// Test builds of the command line can show what a block held when it was
// freed: with SEALSUM_TEST_SHOW_FREED=n, every block of n bytes (at most
// 128) allocated while armed is written to standard error as it is freed,
// as "alloc_seam: freed n bytes: " and its bytes in hex.  A block that held
// a secret must show zero bytes only.
const std::size_t show_freed_size = [] {
  const char* n = std::getenv("SEALSUM_TEST_SHOW_FREED");
  return n != nullptr ? std::strtoul(n, nullptr, 10) : 0;
}();

void show_freed(const void* p, std::size_t size) {
  if (show_freed_size == 0 || size != show_freed_size || size > 128) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  char line[64 + 2 * 128];
  const int lead = std::snprintf(line, 64, "alloc_seam: freed %zu bytes: ", size);
  char* o = line + lead;
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < size; ++i) {
    *o++ = kDigits[bytes[i] >> 4];
    *o++ = kDigits[bytes[i] & 15];
  }
  *o++ = '\n';
  (void)!::write(2, line, static_cast<std::size_t>(o - line));
}

}  // namespace
}  // namespace alloc_seam

extern "C" void __wrap_free(void* p) {
  using namespace alloc_seam;
  if (p != nullptr) {
    for (auto& b : blocks) {
      if (b.p != p) continue;
      --seen.live;
      show_freed(p, b.size);
      if (b.size == sizeof(sealsum_context)) {
        ++seen.context_frees;
        // Zero bytes but for the released mark the module leaves in the
        // count (kReleasedCount), which must be there.
        sealsum_context wiped{};
        wiped.count = sealsum::kReleasedCount;
        if (std::memcmp(p, &wiped, sizeof wiped) != 0) ++seen.dirty_context_frees;
      }
      b = {nullptr, 0};
      break;
    }
  }
  __real_free(p);
}

namespace alloc_seam {
namespace {

// Records what the memory held, lets the real wipe run, then checks it.
template <typename Wipe>
void observe_wipe(void* p, std::size_t n, Wipe real_wipe) {
  wipe* w = nullptr;
  if (armed && seen.wipe_count++ < static_cast<int>(std::size(seen.wipes))) {
    w = &seen.wipes[seen.wipe_count - 1];
    w->size = n;
    std::memcpy(w->before, p, n < sizeof w->before ? n : sizeof w->before);
  }
  real_wipe();
  if (w != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    w->zero_after = true;
    for (std::size_t i = 0; i < n; ++i) w->zero_after = w->zero_after && bytes[i] == 0;
  }
}

}  // namespace
}  // namespace alloc_seam

extern "C" void __wrap_explicit_bzero(void* p, std::size_t n) {
  alloc_seam::observe_wipe(p, n, [&] { __real_explicit_bzero(p, n); });
}

extern "C" void __wrap___explicit_bzero_chk(void* p, std::size_t n, std::size_t room) {
  alloc_seam::observe_wipe(p, n, [&] { __real___explicit_bzero_chk(p, n, room); });
}
