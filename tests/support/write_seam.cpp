// A write seam for test builds only.  A program linked with -Wl,--wrap=write
// and this file has every write(2) of its own code routed through here.
// With TARNWICK_TEST_SHORT_WRITES set, writes to standard output take
// fewer bytes than asked and are interrupted now and then, the way a pipe
// does when its writer is stopped and continued, or a signal arrives:
//
//   one,SEED     each write takes a single byte; one call in three fails
//                with EINTR before writing anything
//   random,SEED  each write takes between 1 and all of the bytes asked for;
//                one call in four fails with EINTR
//
// SEED chooses the sequence, so that a run can be repeated exactly.  Other
// descriptors, and runs without the variable, are left alone.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>
#include <unistd.h>

extern "C" ssize_t __real_write(int fd, const void* data, std::size_t length);
extern "C" ssize_t __wrap_write(int fd, const void* data, std::size_t length);

namespace {

struct short_writes {
  bool on = false;
  bool single_bytes = false;
  std::uint64_t state = 0;

  short_writes() {
    const char* spec = std::getenv("TARNWICK_TEST_SHORT_WRITES");
    if (spec == nullptr) return;
    const char* comma = std::strchr(spec, ',');
    if (comma == nullptr) return;
    on = true;
    single_bytes = std::strncmp(spec, "one,", 4) == 0;
    state = std::strtoull(comma + 1, nullptr, 10) * 2 + 1;
  }

  // xorshift64*: small, fast and the same on every platform.
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dULL;
  }
} seam;

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void* data, std::size_t length) {
  if (!seam.on || fd != STDOUT_FILENO || length == 0) return __real_write(fd, data, length);
  const std::uint64_t r = seam.next();
  if (r % (seam.single_bytes ? 3 : 4) == 0) {
    errno = EINTR;
    return -1;
  }
  const std::size_t n = seam.single_bytes ? 1 : 1 + static_cast<std::size_t>((r >> 8) % length);
  return __real_write(fd, data, n);
}
