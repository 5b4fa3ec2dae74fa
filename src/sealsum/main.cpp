// sealsum: HMAC-SHA-256 of files or standard input under a key given on the
// command line.
//
//   sealsum [--binary] [--] key [filename...]
//
// The known-answer self-test runs once, after the command line has been
// accepted and before any input is opened.  The first error ends the run;
// results already written stay written.

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
// hashing, small enough to keep the whole process within 2 MiB when it
// reads, and within 4 MiB with a mapped window (below).
constexpr std::size_t kReadSize = std::size_t{256} * 1024;

// Regular files of kMapThreshold bytes or more are hashed in place from
// the page cache, through read-only mappings of kMapWindow bytes at a
// time, each unmapped before the next, which saves the copy a read makes.
// That pays where the page cache holds the file in large pieces, as it
// does for a file read from disk or written in large writes: a window of
// 2 MiB at an offset that is a multiple of 2 MiB, which Linux places at a
// 2 MiB boundary, then takes one page-table entry and one fault.  Where
// the file is held in small pieces (written in small writes) mapping
// costs as much as the copy or more: a window that took more than
// kMapFaults faults to map (pieces under 128 KiB; one fault maps a piece,
// or 64 KiB of small ones) shows that, and the next window is read
// instead before mapping is tried again; after each further window in
// small pieces twice as much is read, up to kReadStretch, and a window in
// large pieces starts over.  The page cache may hold one file in pieces
// of every size: read back from disk, most of it in large ones.
//
// A file's size is asked for only once its first read has filled the
// buffer: an fstat for every small file costs more than mapping ever
// saves on a run over many of them (measured: 8% on 2000 files of 4 KiB).
// The first window is read, and mapping starts at the second; a file
// needs a whole window past the first to gain (measured: files of 1 MiB
// gained nothing from mapping, and those of 256 KiB lost).  A window
// counts in the resident set while it is mapped.
#if defined(SEALSUM_BENCH_READ_LOOP)
constexpr bool kMapLargeFiles = false;  // the benchmarks' build of the read loop alone
#else
constexpr bool kMapLargeFiles = true;
#endif
constexpr std::size_t kMapWindow = std::size_t{2} << 20;
constexpr off_t kMapThreshold = 2 * off_t{kMapWindow};
constexpr long kMapFaults = 16;
constexpr off_t kReadStretch = off_t{64} << 20;

alignas(4096) unsigned char buffer[kReadSize];

const char* pgm = "?";

// The key copy (or, where it could not be made, the key's argument) and
// the context of the current input, which holds the key blocks and the
// state after them: the clean-up of every path that ends the run wipes
// them all.
char* key_copy = nullptr;
char* key_argument = nullptr;
std::size_t key_copy_length = 0;
sealsum_context_t held = nullptr;

// Zero bytes through volatile stores, which the compiler may not drop.
void wipe(char* p, std::size_t n) {
  volatile char* v = p;
  while (n--) *v++ = 0;
}

// Releasing a context wipes it.
void forget_context() {
  _tarn_sealsum_release(held);  // nothing for a null context
  held = nullptr;
}

// Every exit after the key was taken comes through here, the failures
// too: a core written at exit, or a reader of the process's memory in its
// last instant, finds none of the key.
void forget_key() {
  forget_context();
  if (key_argument != nullptr) {
    wipe(key_argument, key_copy_length);
    key_argument = nullptr;
  }
  if (key_copy == nullptr) return;
  wipe(key_copy, key_copy_length);
  std::free(key_copy);
  key_copy = nullptr;
}

// The results written so far leave before a diagnostic does, so that on
// one pipe or file shared by both streams the diagnostic follows them.  A
// failure of this flush needs no report of its own: one follows anyway.
void flush_before_diagnostic() {
  std::fflush(stdout);  // NOLINT(cert-err33-c): the diagnostic that follows reports the failure
}

// A failure that concerns no file: "<pgm>: <what>: <reason>", status 1.
// The key copy and the context are wiped on the way out, as at the end of
// a good run.
[[noreturn]] void fail(const char* what) {
  const int err = errno;
  forget_key();
  flush_before_diagnostic();
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::fprintf(stderr, "%s: %s: %s\n", pgm, what, std::strerror(err));
  std::exit(1);
}

// A failure that concerns the file fname: "<pgm>: <what> `<fname>': <reason>".
[[noreturn]] void fail_file_because(const char* what, const char* fname, const char* reason) {
  forget_key();
  flush_before_diagnostic();
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::fprintf(stderr, "%s: %s `%s': %s\n", pgm, what, fname, reason);
  std::exit(1);
}

// The same with the text of the current error number as the reason.
[[noreturn]] void fail_file(const char* what, const char* fname) {
  fail_file_because(what, fname, std::strerror(errno));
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

// ---- Mapped input ------------------------------------------------------------
// A mapped page whose part of the file is gone (another process truncated
// the file) cannot be read: touching it raises SIGBUS, as does an I/O
// error behind a mapped page.  While a window is hashed, and only then, a
// handler for SIGBUS is in place that returns to map_fault, and SIGBUS is
// unblocked: a mask inherited from whatever started the program survives
// exec, and a fault while SIGBUS is blocked kills the process whatever its
// handler.  The disposition and the mask the program had are back as soon
// as the window is done.  They are kept here rather than in the frame of
// hash_window, which sigsetjmp returns to a second time.
sigjmp_buf map_fault;
struct sigaction bus_outside_windows {};
sigset_t mask_outside_windows;

void on_map_fault(int /*signal*/) { siglongjmp(map_fault, 1); }

// The minor page faults of the process so far; MAP_POPULATE counts one
// for every piece of the page cache it maps.
long minor_faults() {
  rusage usage{};
  return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

// The read loop's error exit for a mapped window that could not be read
// to its end: the file has shrunk below the window, or, when it has not,
// the page could not be read from the device.
[[noreturn]] void fail_mapped_read(int fd, off_t end, const char* fname) {
  struct stat st {};
  const bool shrank = ::fstat(fd, &st) == 0 && st.st_size < end;
  if (shrank) fail_file_because("error reading", fname, "file shrank while being read");
  errno = EIO;
  fail_file("error reading", fname);
}

// Hashes the next up to length bytes of fp with the read loop; returns how
// many it hashed, fewer only at the end of the file or after an error.
off_t hash_read(sealsum_context_t hd, std::FILE* fp, off_t length) {
  off_t done = 0;
  while (done < length) {
    const off_t rest = length - done;
    const std::size_t ask = rest < off_t{kReadSize} ? static_cast<std::size_t>(rest) : kReadSize;
    const std::size_t n = std::fread(buffer, 1, ask, fp);
    _tarn_sealsum_update(hd, buffer, n);
    done += static_cast<off_t>(n);
    if (n < ask) break;
  }
  return done;
}

// Hashes one mapped window: length bytes of the file on fd from offset.
// Returns false when the window cannot be mapped, with nothing hashed;
// sets small_pieces when the page cache held it in small pieces.  A window
// that cannot be read to its end ends the run.
bool hash_window(sealsum_context_t hd, int fd, off_t offset, std::size_t length, const char* fname,
                 bool& small_pieces) {
  const long faults_before = minor_faults();
  void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, offset);
  if (window == MAP_FAILED) return false;
  small_pieces = minor_faults() - faults_before > kMapFaults;
  // NOLINTNEXTLINE(cert-err33-c): advice only; the bytes are the same without it
  ::madvise(window, length, MADV_SEQUENTIAL);
  // The jump buffer is filled before the handler that jumps through it is
  // in place.  Nothing that sigsetjmp's second return reads changes from
  // here until the window is hashed.  The handler leaves the hashing code,
  // which calls nothing of the C library; the mask saved here, the one the
  // program had, is back on the way out.
  if (sigsetjmp(map_fault, 1) != 0) {
    ::sigaction(SIGBUS, &bus_outside_windows, nullptr);
    ::munmap(window, length);
    fail_mapped_read(fd, offset + static_cast<off_t>(length), fname);
  }
  struct sigaction fault {};
  fault.sa_handler = on_map_fault;
  sigemptyset(&fault.sa_mask);
  ::sigaction(SIGBUS, &fault, &bus_outside_windows);
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  ::sigprocmask(SIG_UNBLOCK, &bus, &mask_outside_windows);
  _tarn_sealsum_update(hd, window, length);
  ::sigprocmask(SIG_SETMASK, &mask_outside_windows, nullptr);
  ::sigaction(SIGBUS, &bus_outside_windows, nullptr);
  ::munmap(window, length);
  // A file cut short inside the window's last page raises no fault: that
  // page reads as zero bytes past the new end.  Only the file's size tells,
  // and it must still reach the window's end.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size < offset + static_cast<off_t>(length))
    fail_mapped_read(fd, offset + static_cast<off_t>(length), fname);
  return true;
}

// Hashes the bytes of the regular file fp from offset, where its stream
// stands, to size, in order, from mapped windows and, where mapping does
// not pay, with the read loop; then leaves fp where it stopped, for the
// read loop to read on to the end of the file (past size, if the file has
// grown).  It stops early when a window cannot be mapped or a read comes
// out short.
void hash_in_place(sealsum_context_t hd, std::FILE* fp, off_t offset, off_t size,
                   const char* fname) {
  const int fd = ::fileno(fp);
  // NOLINTNEXTLINE(cert-err33-c): advice only; the bytes are the same without it
  ::posix_fadvise(fd, offset, 0, POSIX_FADV_SEQUENTIAL);
  off_t stretch = off_t{kMapWindow};  // what is read after a window in small pieces
  while (offset < size) {
    const off_t rest = size - offset;
    const std::size_t length =
        rest < off_t{kMapWindow} ? static_cast<std::size_t>(rest) : kMapWindow;
    bool small_pieces = false;
    if (!hash_window(hd, fd, offset, length, fname, small_pieces)) break;
    offset += static_cast<off_t>(length);
    if (!small_pieces) {
      stretch = off_t{kMapWindow};
    } else if (offset < size) {
      if (::fseeko(fp, offset, SEEK_SET) != 0) fail_file("error reading", fname);
      const off_t ask = size - offset < stretch ? size - offset : stretch;
      const off_t got = hash_read(hd, fp, ask);
      offset += got;
      if (got < ask) return;  // the read loop sees the same end or error
      if (stretch < kReadStretch) stretch *= 2;
    }
  }
  if (::fseeko(fp, offset, SEEK_SET) != 0) fail_file("error reading", fname);
}

// Called once the first read of fp has filled the buffer: a regular file
// of kMapThreshold bytes or more is read on to the end of the first window
// and hashed in place from there.  Anything else is left to the read loop.
void hash_large_file_in_place(sealsum_context_t hd, std::FILE* fp, const char* fname) {
  struct stat st {};
  if (::fstat(::fileno(fp), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kMapThreshold) return;
  const off_t first_window_rest = off_t{kMapWindow} - off_t{kReadSize};
  if (hash_read(hd, fp, first_window_rest) < first_window_rest) return;
  hash_in_place(hd, fp, off_t{kMapWindow}, st.st_size, fname);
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
#if defined(__linux__)
  // From here on the process holds the key: no core dump may write it out,
  // and no other process of the same user may read it (ptrace,
  // /proc/PID/mem).  Not dumpable, a process is both, as ssh-agent makes
  // itself; its /proc/PID files then belong to root.
  // NOLINTNEXTLINE(cert-err33-c): the run is the same where the kernel refuses
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  const std::size_t keylen = std::strlen(*argv);
  key_copy = take_key(*argv, keylen);
  key_copy_length = keylen;
  if (key_copy == nullptr) key_argument = *argv;
  const char* const key = key_copy != nullptr ? key_copy : *argv;
  argc--;
  argv++;
  int use_stdin = argc == 0;

  if (sealsum::selftest() != 0) {
    forget_key();
    // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
    std::fprintf(stderr, "%s: fatal error: self-test failed\n", pgm);
    std::exit(2);
  }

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
    held = hd;

    // Read 256 KiB at a time; a file that fills the first read may be a
    // large regular file, hashed from mapped windows as far as its size
    // went at that point.  The read loop then reads on from there to the
    // end, which for a file that has not grown is one empty read.
    // Standard input is never mapped.
    bool first_read = kMapLargeFiles && !use_stdin;
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0) {
      _tarn_sealsum_update(hd, buffer, n);
      // A short read has set the end-of-file or error indicator, and once
      // it is set no read delivers more: the next one would return 0.
      if (n < sizeof buffer && (std::feof(fp) || std::ferror(fp))) break;
      if (first_read) {
        first_read = false;
        hash_large_file_in_place(hd, fp, fname);
      }
    }
    if (std::ferror(fp)) fail_file("error reading", fname);
    // NOLINTNEXTLINE(cert-err33-c): a read-only stream whose reads were checked
    if (!use_stdin) std::fclose(fp);

    std::size_t dlen = 0;
    const unsigned char* digest = _tarn_sealsum_finalize(hd, &dlen);
    if (digest == nullptr) {
      held = nullptr;  // a failed finalize has given the context up
      fail("error computing HMAC");
    }

    if (use_binary) {
      make_room(dlen);
      if (std::fwrite(digest, dlen, 1, stdout) != 1) fail("error writing output");
      forget_context();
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
      forget_context();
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
  forget_key();
  return 0;
}
