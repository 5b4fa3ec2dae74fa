// A program that makes one keyed call of the digest module as the first
// such call of a fresh process, and writes what it left behind to standard
// output: the vector registers as they are right after the call returns,
// or the stack area below the frame that made the call.  The residue tests
// run it once per case, so that the first call's own path (the lazy
// binding of the library functions it calls, the first call of the C
// library's memcpy and memset) is what they look at.  It is linked without
// -z now, as a program may be, against the static and against a shared
// build of the module.
//
//   digest_residue_probe registers|stack ENGINE new|finalize|file KEYLEN [FILE]
//   digest_residue_probe planted [WIDTH]
//
// Up to the call it runs no library function that the module calls
// itself (memcpy, memset, explicit_bzero, calloc, malloc, free, the stream
// functions): the key and message are made by loops, the arguments
// compared by hand, and the engine list allocates through the C++
// library.  "planted" loads a known pattern into every vector register and
// writes the registers as the store sees them, at the width this CPU has
// or at WIDTH bytes (one of vector_registers.h's kWidths).

#include <cstddef>
#include <cstdint>

#include <unistd.h>

#include "sealsum.h"
#include "support/key_words.h"
#include "support/probe_engine.h"
#include "support/stack_scan.h"
#include "support/vector_registers.h"

namespace {

namespace regs = testing_support::vector_registers;
namespace scan = testing_support::stack_scan;

enum class which { create, finalize, file };

struct probe_state {
  unsigned char key[256];
  std::size_t keylen;
  unsigned char message[100];
  const char* path;
  which call;
  sealsum_context_t hd;
  const unsigned char* digest;
  unsigned char result[32];
  int status;
  std::size_t width;  // of the vector registers
};

probe_state g;
unsigned char g_registers[regs::kMaxImage];
std::uint64_t g_stack[scan::kScanWords];

bool same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// A decimal number of at most six digits, or false.
bool number(const char* d, std::size_t& n) {
  n = 0;
  for (int i = 0; *d != '\0'; ++d, ++i) {
    if (*d < '0' || *d > '9' || i == 6) return false;
    n = n * 10 + static_cast<std::size_t>(*d - '0');
  }
  return true;
}

// The call under test, then at once the store of the vector registers.
[[gnu::noinline]] void measured_call(void*) {
  switch (g.call) {
    case which::create: g.hd = _tarn_sealsum_new(g.key, g.keylen); break;
    case which::finalize: g.digest = _tarn_sealsum_finalize(g.hd, nullptr); break;
    case which::file:
      g.status = _tarn_sealsum_file(g.result, sizeof g.result, g.path, g.key, g.keylen);
      break;
  }
  regs::store(g.width, g_registers);
}

bool write_all(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(1, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::size_t image_size() {
  return g.width * static_cast<std::size_t>(regs::register_count(g.width));
}

int planted() {
  static unsigned char pattern[regs::kMaxImage];
  testing_support::patterned_into(pattern, image_size(), 99);
  regs::plant_and_store(g.width, pattern, g_registers);
  return write_all(g_registers, image_size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  g.width = regs::register_width();
  if ((argc == 2 || argc == 3) && same(argv[1], "planted")) {
    if (argc == 3 && (!number(argv[2], g.width) || image_size() > sizeof g_registers)) return 2;
    return planted();
  }
  if (argc < 5) return 2;
  const bool stack = same(argv[1], "stack");
  if (!stack && !same(argv[1], "registers")) return 2;
  if (tarnwick_probe_select(argv[2]) != 0) return 4;
  if (same(argv[3], "new")) {
    g.call = which::create;
  } else if (same(argv[3], "finalize")) {
    g.call = which::finalize;
  } else if (same(argv[3], "file") && argc == 6) {
    g.call = which::file;
    g.path = argv[5];
  } else {
    return 2;
  }
  if (!number(argv[4], g.keylen) || g.keylen > sizeof g.key) return 2;
  testing_support::patterned_into(g.key, g.keylen, static_cast<unsigned>(g.keylen));
  testing_support::patterned_into(g.message, sizeof g.message, 7);

  if (g.call == which::finalize) {
    g.hd = _tarn_sealsum_new(g.key, g.keylen);
    if (g.hd == nullptr) return 3;
    _tarn_sealsum_update(g.hd, g.message, sizeof g.message);
  }
  scan::run_and_copy({measured_call, nullptr}, g_stack);

  const bool ok = g.call == which::create     ? g.hd != nullptr
                  : g.call == which::finalize ? g.digest != nullptr
                                              : g.status == 32;
  const bool written =
      stack ? write_all(reinterpret_cast<const unsigned char*>(g_stack), sizeof g_stack)
            : write_all(g_registers, image_size());
  _tarn_sealsum_release(g.hd);
  if (!ok) return 3;
  return written ? 0 : 1;
}
