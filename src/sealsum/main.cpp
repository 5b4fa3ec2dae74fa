// sealsum: HMAC-SHA-256 of files or standard input under a key given on the
// command line.
//
//   sealsum [--binary] [--] key [filename...]
//
// The known-answer self-test runs once, after the command line has been
// accepted and before any input is opened.  The first error ends the run;
// results already written stay written.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sealsum.h"
#include "selftest.h"
#include "version.h"

namespace {

constexpr char kBanner[] = "sealsum (Tarnwick) " TARNWICK_VERSION
                           "\n"
                           "Copyright (C) 2026 The Tarnwick developers.\n"
                           "License LGPLv2.1+: GNU LGPL version 2.1 or later "
                           "<https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html>.\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n";

// Reads of 256 KiB: large enough that system calls cost little next to the
// hashing, small enough to keep the whole process within 2 MiB.
constexpr std::size_t kReadSize = std::size_t{256} * 1024;

const char* pgm = "?";

// The results written so far leave before a diagnostic does, so that on
// one pipe or file shared by both streams the diagnostic follows them.  A
// failure of this flush needs no report of its own: one follows anyway.
void flush_before_diagnostic() {
  std::fflush(stdout);  // NOLINT(cert-err33-c): the diagnostic that follows reports the failure
}

// A failure that concerns no file: "<pgm>: <what>: <reason>", status 1.
[[noreturn]] void fail(const char* what) {
  const int err = errno;
  flush_before_diagnostic();
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::fprintf(stderr, "%s: %s: %s\n", pgm, what, std::strerror(err));
  std::exit(1);
}

// A failure that concerns the file fname: "<pgm>: <what> `<fname>': <reason>".
[[noreturn]] void fail_file(const char* what, const char* fname) {
  const int err = errno;
  flush_before_diagnostic();
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::fprintf(stderr, "%s: %s `%s': %s\n", pgm, what, fname, std::strerror(err));
  std::exit(1);
}

// Standard output must have taken everything: a result that never reached
// its reader is a failure, not a success.
void check_output() {
  if (std::ferror(stdout)) fail("error writing output");
}

void flush_output() {
  if (std::fflush(stdout) != 0) fail("error writing output");
  check_output();
}

// Results leave in writes of whole results, at most one pipe buffer's
// worth at a time, so that several sealsum processes writing to one pipe
// or file (xargs -P) never split each other's lines.
constexpr std::size_t kAtomicWrite = 4096;
std::size_t unflushed = 0;

void make_room(std::size_t length) {
  if (unflushed + length > kAtomicWrite && unflushed > 0) {
    flush_output();
    unflushed = 0;
  }
  unflushed += length;
}

// Zero bytes through volatile stores, which the compiler may not drop.
void wipe(char* p, std::size_t n) {
  volatile char* v = p;
  while (n--) *v++ = 0;
}

// The key leaves the argument vector as soon as it has been read: it is
// copied, and its argument is overwritten in place with zero bytes, so
// that process listings (ps, /proc/PID/cmdline) show blanks for the rest
// of the run.  This cannot hide the key in the instant before, nor from
// a shell's history.  Returns the copy, or null when it cannot be
// allocated: the run then goes on with the key where it is.
char* take_key(char* arg, std::size_t keylen) {
  auto* copy = static_cast<char*>(std::malloc(keylen + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, arg, keylen + 1);
  wipe(arg, keylen);
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) {
    const char* slash = std::strrchr(argv[0], '/');
    pgm = slash ? slash + 1 : argv[0];
    argc--;
    argv++;
  }

  int use_binary = 0;
  int last_argc = -1;
  while (argc > 0 && argc != last_argc) {
    last_argc = argc;
    if (std::strcmp(*argv, "--") == 0) {
      argc--;
      argv++;
      break;
    } else if (std::strcmp(*argv, "--version") == 0) {
      // NOLINTNEXTLINE(cert-err33-c): flush_output checks the stream's error indicator
      std::fwrite(kBanner, sizeof kBanner - 1, 1, stdout);
      flush_output();
      std::exit(0);
    } else if (std::strcmp(*argv, "--binary") == 0) {
      argc--;
      argv++;
      use_binary = 1;
    }
  }

  if (argc == 0) {
    // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
    std::fprintf(stderr, "usage: %s [--binary] key [filename]\n", pgm);
    std::exit(1);
  }
  const std::size_t keylen = std::strlen(*argv);
  char* const key_copy = take_key(*argv, keylen);
  const char* const key = key_copy != nullptr ? key_copy : *argv;
  argc--;
  argv++;
  int use_stdin = argc == 0;

  if (sealsum::selftest() != 0) {
    // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
    std::fprintf(stderr, "%s: fatal error: self-test failed\n", pgm);
    std::exit(2);
  }

  alignas(4096) static unsigned char buffer[kReadSize];
  for (; argc > 0 || use_stdin; argc--, argv++) {
    const char* fname = use_stdin ? "-" : *argv;
    std::FILE* fp = use_stdin ? stdin : std::fopen(fname, "rb");
    if (fp == nullptr) fail_file("can't open", fname);
    // Reads are large, so the stream needs no buffer of its own: fread
    // reads straight into ours.
    // NOLINTNEXTLINE(cert-err33-c): a stream that keeps its buffer reads the same bytes
    if (!use_stdin) std::setvbuf(fp, nullptr, _IONBF, 0);

    sealsum_context_t hd = _tarn_sealsum_new(key, keylen);
    if (hd == nullptr) fail("can't allocate context");

    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0) {
      _tarn_sealsum_update(hd, buffer, n);
      // A short read has set the end-of-file or error indicator, and once
      // it is set no read delivers more: the next one would return 0.
      if (n < sizeof buffer && (std::feof(fp) || std::ferror(fp))) break;
    }
    if (std::ferror(fp)) fail_file("error reading", fname);
    // NOLINTNEXTLINE(cert-err33-c): a read-only stream whose reads were checked
    if (!use_stdin) std::fclose(fp);

    std::size_t dlen = 0;
    const unsigned char* digest = _tarn_sealsum_finalize(hd, &dlen);
    if (digest == nullptr) fail("error computing HMAC");

    if (use_binary) {
      make_room(dlen);
      if (std::fwrite(digest, dlen, 1, stdout) != 1) fail("error writing output");
      _tarn_sealsum_release(hd);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      char hex[2 * SEALSUM_DIGEST_LENGTH];
      for (std::size_t idx = 0; idx < dlen; ++idx) {
        hex[2 * idx] = kHex[digest[idx] >> 4];
        hex[2 * idx + 1] = kHex[digest[idx] & 15];
      }
      make_room(2 * dlen + (use_stdin ? 1 : 2 + std::strlen(fname) + 1));
      // NOLINTNEXTLINE(cert-err33-c): check_output checks the stream's error indicator
      std::fwrite(hex, 1, 2 * dlen, stdout);
      _tarn_sealsum_release(hd);
      if (use_stdin) {
        std::putchar('\n');
      } else {
        std::printf("  %s\n", fname);
      }
    }
    check_output();
    if (use_stdin) break;
  }
  flush_output();
  if (key_copy != nullptr) {
    wipe(key_copy, keylen);
    std::free(key_copy);
  }
  return 0;
}
