// A mapping seam for test builds only.  A program linked with
// -Wl,--wrap=mmap and this file has every mmap(2) of its own code routed
// through here; mappings made inside the C library are not.  Two switches
// in the environment, for tests of a file that changes while the program
// hashes it from a mapping, and of a mapping that cannot be made:
//
//   TARNWICK_TEST_STOP_AFTER_MAP=n  right after the n-th mapping of a file,
//       write "map_seam: stopped at offset O, length L\n" to standard error
//       and stop the process with SIGSTOP; the test changes the file, then
//       continues the process with SIGCONT
//   TARNWICK_TEST_FAIL_MAP=n        the n-th mapping of a file fails with
//       ENOMEM, without being made
//   TARNWICK_TEST_FAIL_SEEK=n       the n-th lseek of the program fails
//       with EIO, without moving the read position (linked with
//       --wrap=lseek64)
//
// Runs without the variables are left alone.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

// Built with 64-bit file offsets (cmake/LargeFiles.cmake), the program's
// calls of mmap go to mmap64 on every target, and that is the symbol
// wrapped (tests/CMakeLists.txt).
#define __real_mmap __real_mmap64
#define __wrap_mmap __wrap_mmap64
extern "C" void* __real_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                             off_t offset);
extern "C" void* __wrap_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                             off_t offset);
// The same for lseek, which is lseek64 on every target.
extern "C" off_t __real_lseek64(int fd, off_t offset, int whence);
extern "C" off_t __wrap_lseek64(int fd, off_t offset, int whence);

namespace {

long from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtol(value, nullptr, 10) : 0;
}

const long stop_after = from_environment("TARNWICK_TEST_STOP_AFTER_MAP");
const long fail_at = from_environment("TARNWICK_TEST_FAIL_MAP");
const long fail_seek_at = from_environment("TARNWICK_TEST_FAIL_SEEK");
long file_maps = 0;
long seeks = 0;

}  // namespace

extern "C" void* __wrap_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                             off_t offset) {
  if (fd < 0 || (flags & MAP_ANONYMOUS) != 0)
    return __real_mmap(address, length, protection, flags, fd, offset);
  ++file_maps;
  if (file_maps == fail_at) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  void* p = __real_mmap(address, length, protection, flags, fd, offset);
  if (p != MAP_FAILED && file_maps == stop_after) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "map_seam: stopped at offset %lld, length %zu\n",
                                static_cast<long long>(offset), length);
    (void)!::write(2, line, static_cast<std::size_t>(n));
    ::raise(SIGSTOP);
  }
  return p;
}

extern "C" off_t __wrap_lseek64(int fd, off_t offset, int whence) {
  if (++seeks == fail_seek_at) {
    errno = EIO;
    return -1;
  }
  return __real_lseek64(fd, offset, whence);
}
