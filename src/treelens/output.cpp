// The standard-output buffer of treelens.
//
// Dump lines are built straight into one large buffer and written with one
// system call per block of lines.  Writing is checked: the first failure is
// remembered, later output is dropped, and out_exit turns it into a
// diagnostic and exit status 1, so a full disk or a closed descriptor never
// ends in a silent success.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "treelens.h"

namespace treelens {
namespace {

constexpr std::size_t kOutCapacity = std::size_t{64} * 1024;

char outbuf[kOutCapacity];
std::size_t outlen = 0;
bool line_buffered = false;
int write_errno = 0;  // error number of the first failed write, or 0

void write_all(const char* data, std::size_t length) {
  while (length > 0 && write_errno == 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      write_errno = errno;
      break;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void out_init() { line_buffered = ::isatty(STDOUT_FILENO) == 1; }

void out_flush() {
  if (outlen > 0) {
    write_all(outbuf, outlen);
    outlen = 0;
  }
}

char* out_reserve(std::size_t n) {
  if (kOutCapacity - outlen < n) out_flush();
  return outbuf + outlen;
}

void out_commit(char* end) { outlen = static_cast<std::size_t>(end - outbuf); }

void out_write(const char* text, std::size_t length) {
  if (length > kOutCapacity - outlen) {
    out_flush();
    if (length >= kOutCapacity) {
      write_all(text, length);
      return;
    }
  }
  std::memcpy(outbuf + outlen, text, length);
  outlen += length;
}

void out_putc(int c) {
  if (outlen == kOutCapacity) out_flush();
  outbuf[outlen++] = static_cast<char>(c);
}

void out_endline() {
  if (line_buffered) out_flush();
}

void out_exit(int status) {
  out_flush();
  if (write_errno != 0) {
    const int err = write_errno;
    logit("error writing output: %s\n", std::strerror(err));
    status = 1;
  }
  std::exit(status);
}

}  // namespace treelens
