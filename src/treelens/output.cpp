// The standard-output buffer of treelens.
//
// Dump lines are built straight into one large buffer and written with one
// system call per block of lines.  Writing is checked, and the first write
// that fails ends the program at once: the diagnostic, exit status 1, and
// no more input read.  Without that, a reader that has gone away (with
// SIGPIPE ignored or blocked) or a full disk would leave treelens scanning
// an endless input for ever.  The failure can come deep inside the display,
// called by the scanner, but all state is in memory and nothing else needs
// finishing, so the program simply ends there.  Under the default
// disposition of SIGPIPE the failed write to a closed pipe kills the
// process first, as it does every filter.
//
// A run that wrote to standard output closes it at the end, and a close
// that fails is an output error like a failed write: on NFS, SMB or FUSE,
// a full disk, a quota or an I/O error may be reported only by close(2),
// and the output is then cut short.  A run that wrote nothing leaves the
// descriptor alone: nothing of its output can be lost.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "treelens.h"

namespace treelens {
namespace {

constexpr std::size_t kOutCapacity = std::size_t{64} * 1024;

char outbuf[kOutCapacity];
std::size_t outlen = 0;
bool line_buffered = false;
bool wrote = false;  // a write to standard output has taken bytes

[[noreturn]] void write_failed(int err) {
  // What the buffer holds cannot be written either; dropping it keeps
  // logit's flush from trying again.
  outlen = 0;
  logit("error writing output: %s\n", std::strerror(err));
  std::exit(1);
}

// Waits until a non-blocking standard output (its file description shared
// with a program that set O_NONBLOCK) takes bytes again: such an output is
// slow, not broken, and blocking output would wait just the same.  poll
// fails only when a signal handler runs (treelens installs none) or the
// kernel is short of memory; the write is then simply tried again.
void wait_writable() {
  pollfd p = {STDOUT_FILENO, POLLOUT, 0};
  (void)::poll(&p, 1, -1);
}

// Out of line on purpose: inlined into out_reserve and out_putc, which the
// display calls for every line and character, its loop would give them a
// stack frame on the path that only stores into the buffer (seen: 5 to 10%
// slower on a large input).
__attribute__((noinline)) void write_all(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n < 0) {
      switch (errno) {
        case EINTR: continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          wait_writable();
          continue;
        default: write_failed(errno);
      }
    }
    wrote = true;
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

bool out_pending() { return outlen > 0; }

void out_exit(int status) {
  out_flush();
  if (wrote && ::close(STDOUT_FILENO) != 0) write_failed(errno);
  std::exit(status);
}

}  // namespace treelens
