// Standard output of sealsum: the result lines, the buffer they wait in,
// and when they leave.
//
// Results leave in writes of whole results, at most one pipe buffer's
// worth at a time, so that several sealsum processes writing to one pipe
// or file (xargs -P) never split each other's lines.  They wait in the
// buffer only while the inputs after them are quick: input.cpp writes
// them before it waits for an input or reads on in a long one, and on a
// terminal each one leaves at once.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "cli.h"
#include "sealsum.h"

namespace sealsum::cli {
namespace {

// Standard output must have taken everything: a result that never reached
// its reader is a failure, not a success.
void check_output() {
  if (std::ferror(stdout)) fail("error writing output");
}

void flush_output() {
  if (std::fflush(stdout) != 0) fail("error writing output");
  check_output();
}

// Standard output has a buffer of one atomic write of its own, whatever
// the block size of what it is: the C library would choose that size,
// which may be smaller.
constexpr std::size_t kAtomicWrite = 4096;
char output_buffer[kAtomicWrite];
std::size_t unflushed = 0;

// On a terminal each result is written as soon as it is made.
bool to_terminal = false;

void make_room(std::size_t length) {
  if (unflushed + length > kAtomicWrite && unflushed > 0) {
    flush_output();
    unflushed = 0;
  }
  unflushed += length;
}

}  // namespace

void output_init() {
  // NOLINTNEXTLINE(cert-err33-c): a stream that keeps the C library's buffer writes the same bytes
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

void output_start_results() { to_terminal = ::isatty(STDOUT_FILENO) == 1; }

void write_text(const char* text, std::size_t length) {
  // NOLINTNEXTLINE(cert-err33-c): finish_output checks the stream's error indicator
  std::fwrite(text, length, 1, stdout);
}

void write_result(const unsigned char* digest, std::size_t dlen, const char* fname, bool binary) {
  if (binary) {
    make_room(dlen);
    if (std::fwrite(digest, dlen, 1, stdout) != 1) fail("error writing output");
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    char hex[2 * SEALSUM_DIGEST_LENGTH];
    for (std::size_t idx = 0; idx < dlen; ++idx) {
      hex[2 * idx] = kHex[digest[idx] >> 4];
      hex[2 * idx + 1] = kHex[digest[idx] & 15];
    }
    make_room(2 * dlen + (fname == nullptr ? 1 : 2 + std::strlen(fname) + 1));
    // NOLINTNEXTLINE(cert-err33-c): check_output checks the stream's error indicator
    std::fwrite(hex, 1, 2 * dlen, stdout);
    if (fname == nullptr) {
      std::putchar('\n');
    } else {
      std::printf("  %s\n", fname);
    }
  }
  check_output();
  if (to_terminal) write_pending();
}

// The results made so far leave now: before the program waits for an
// input, or hashes one that takes long, so that their reader need not
// wait for work still to come, and a run that is killed meanwhile leaves
// them written.
void write_pending() {
  if (unflushed == 0) return;
  flush_output();
  unflushed = 0;
}

// The results written so far leave before a diagnostic does, so that on
// one pipe or file shared by both streams the diagnostic follows them.  A
// failure of this flush needs no report of its own: one follows anyway.
void flush_before_diagnostic() {
  std::fflush(stdout);  // NOLINT(cert-err33-c): the diagnostic that follows reports the failure
}

void finish_output() { flush_output(); }

}  // namespace sealsum::cli
