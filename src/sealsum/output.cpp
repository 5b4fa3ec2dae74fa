// Standard output of sealsum: the result lines and the escaping of the
// names in them, the buffer they wait in, when they leave, and the close
// at the end of the run.
//
// Results leave in writes of whole results, at most one pipe buffer's
// worth at a time, so that several sealsum processes writing to one pipe
// or file (xargs -P) never split each other's lines.  They wait in the
// buffer only while the inputs after them are quick: input.cpp writes
// them before it waits for an input or reads on in a long one, and on a
// terminal each one leaves at once.  The buffer is the program's own,
// written with write(2): every write is checked, the first that fails
// ends the run, and a non-blocking standard output that is full is waited
// for.

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "cli.h"
#include "sealsum.h"

namespace sealsum::cli {
namespace {

// One atomic write to a pipe: lines written in pieces of at most this many
// bytes are never split by another process's writes to the same pipe.
constexpr std::size_t kAtomicWrite = 4096;
char output_buffer[kAtomicWrite];
std::size_t unflushed = 0;

// On a terminal each result is written as soon as it is made.
bool to_terminal = false;

// Waits until a non-blocking standard output (its open file description
// shared with a program that set O_NONBLOCK) takes bytes again: such an
// output is slow, not broken, and a blocking one would wait just the same.
// poll fails only when a signal handler runs (sealsum has none outside a
// mapped window) or the kernel is short of memory; the write is then
// simply tried again.
void wait_writable() {
  pollfd p = {STDOUT_FILENO, POLLOUT, 0};
  (void)::poll(&p, 1, -1);
}

// Writes all of data to standard output; returns 0, or the error number of
// the write that failed.
int write_all(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EWOULDBLOCK is EAGAIN on Linux.
      if (errno == EAGAIN) {
        wait_writable();
        continue;
      }
      return errno;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

// A result that never reached its reader is a failure, not a success.
// What the buffer holds cannot be written either: dropped, it is not tried
// again before the diagnostic.
void flush_output() {
  const int err = write_all(output_buffer, unflushed);
  unflushed = 0;
  if (err != 0) fail("error writing output", err);
}

// The next length bytes are one result: where they do not fit behind what
// the buffer holds, that leaves first (an empty buffer writes nothing).
void make_room(std::size_t length) {
  if (unflushed + length > kAtomicWrite) flush_output();
}

// Appends n bytes to the buffer; only a result longer than the buffer (a
// name of several KiB) fills it on the way.
void put(const char* p, std::size_t n) {
  while (n > 0) {
    if (unflushed == kAtomicWrite) flush_output();
    const std::size_t room = kAtomicWrite - unflushed;
    const std::size_t take = n < room ? n : room;
    std::memcpy(output_buffer + unflushed, p, take);
    unflushed += take;
    p += take;
    n -= take;
  }
}

// ---- Names in result lines ---------------------------------------------------
// A name is written exactly as given, but a line feed in it would end the
// line and let the rest of the name pass for a line of its own: a name
// "x\n<64 digits>  important.conf" would forge a result for
// important.conf.  A name that contains a line feed is therefore written
// as sha256sum writes it: the line begins with a backslash, and in the name
// each line feed is "\n", each carriage return "\r" and each backslash
// "\\".  Every other name stays as it is: it cannot start a line, and only
// an escaped line begins with a backslash.

// The escape of a byte of a name that contains a line feed, or 0.
char name_escape(char c) {
  switch (c) {
    case '\n': return 'n';
    case '\r': return 'r';
    case '\\': return '\\';
    default: return 0;
  }
}

std::size_t escaped_length(const char* name, std::size_t length) {
  std::size_t n = length;
  for (std::size_t i = 0; i < length; ++i)
    if (name_escape(name[i]) != 0) ++n;
  return n;
}

void put_escaped(const char* name, std::size_t length) {
  std::size_t plain = 0;  // the bytes before i that need no escape, not yet put
  for (std::size_t i = 0; i < length; ++i) {
    const char e = name_escape(name[i]);
    if (e == 0) continue;
    put(name + plain, i - plain);
    const char pair[2] = {'\\', e};
    put(pair, 2);
    plain = i + 1;
  }
  put(name + plain, length - plain);
}

}  // namespace

void output_start_results() { to_terminal = ::isatty(STDOUT_FILENO) == 1; }

void write_text(const char* text, std::size_t length) { put(text, length); }

void write_result(const unsigned char* digest, std::size_t dlen, const char* fname, bool binary) {
  if (binary) {
    make_room(dlen);
    put(reinterpret_cast<const char*>(digest), dlen);
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    char hex[2 * SEALSUM_DIGEST_LENGTH];
    for (std::size_t idx = 0; idx < dlen; ++idx) {
      hex[2 * idx] = kHex[digest[idx] >> 4];
      hex[2 * idx + 1] = kHex[digest[idx] & 15];
    }
    if (fname == nullptr) {
      // The result of standard input is the only one: nothing is before it.
      put(hex, 2 * dlen);
      put("\n", 1);
    } else {
      const std::size_t length = std::strlen(fname);
      const bool escaped = std::strchr(fname, '\n') != nullptr;
      const std::size_t shown = escaped ? escaped_length(fname, length) : length;
      make_room((escaped ? 1 : 0) + 2 * dlen + 2 + shown + 1);
      if (escaped) put("\\", 1);
      put(hex, 2 * dlen);
      put("  ", 2);
      if (escaped) {
        put_escaped(fname, length);
      } else {
        put(fname, length);
      }
      put("\n", 1);
    }
  }
  if (to_terminal) write_pending();
}

// The results made so far leave now: before the program waits for an
// input, or hashes one that takes long, so that their reader need not
// wait for work still to come, and a run that is killed meanwhile leaves
// them written.
void write_pending() { flush_output(); }

// The results written so far leave before a diagnostic does, so that on
// one pipe or file shared by both streams the diagnostic follows them.  A
// failure of this flush needs no report of its own: one follows anyway.
void flush_before_diagnostic() { (void)write_all(output_buffer, unflushed); }

// The end of a run that wrote to standard output: what is left is written,
// and standard output is closed.  On NFS, SMB or FUSE a full disk, an
// exceeded quota or an I/O error may show only there, and the output is
// then as cut short as if a write had failed.
void finish_output() {
  flush_output();
  if (::close(STDOUT_FILENO) != 0) fail("error writing output", errno);
}

}  // namespace sealsum::cli
