// The inputs of sealsum: opening a named file, waiting for an input that
// has nothing to read yet, the read loop, and large regular files hashed
// from mapped windows of the page cache, with the SIGBUS handler that
// turns a window that cannot be read into a read error.
//
// An input is standard input or a file opened by name.  A file is opened
// with O_NONBLOCK: the open of a FIFO whose writer has not come yet then
// returns at once, and a read that would wait for its input fails with
// EAGAIN instead (regular files never wait for their input: the flag
// changes nothing for them).  Before the first wait, the results made so
// far are written, and the flag is cleared: from there on the input is
// read as a plain open would have it.  No system call is added for a file
// that never waits, which on a run over many small files would cost as
// much as an fstat (below).  Standard input, whose open file description
// the program shares with whoever gave it, is read as it comes.

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"
#include "sealsum.h"

namespace sealsum::cli {
namespace {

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

// A regular file of kLongFile bytes or more takes long enough to hash that
// the results made before it are written first, once its first read has
// filled the buffer (only then is its size asked for, as above).  Measured
// on an AMD EPYC (Zen 4) virtual machine: one write(2) of 4 KiB of results
// costs 1.0 us to /dev/null, 4.0 us to a file and 6.3 us to a pipe that
// cat drains; hashing 1 MiB takes 0.65 ms with the SHA extensions (2.4 ms
// with AVX2, 3.4 ms with the portable engine).  From 1 MiB on, the write
// thus costs at most 1% of the file's time even with the fastest engine;
// below it, the results wait at most that long per file.
constexpr off_t kLongFile = off_t{1} << 20;

alignas(4096) unsigned char buffer[kReadSize];

// ---- Reading ------------------------------------------------------------------

// The input is about to be waited for: the results made so far leave
// first, and the input is read waiting from here on.
void before_waiting(input& in) {
  write_pending();
  const int flags = ::fcntl(in.fd, F_GETFL);
  if (flags < 0 || ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    fail_file("error reading", in.name);
  in.nonblocking = false;
}

bool is_fifo(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Waits until the writer of a FIFO opened without one has come and
// written, or come and gone, as a plain open and read would have.  Linux
// reports neither for a FIFO that no writer has opened since it was
// opened for reading, so poll(2) waits for it.
void wait_for_writer(const input& in) {
  pollfd p = {in.fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0)
    if (errno != EINTR) fail_file("error reading", in.name);
}

// One read(2) of up to n bytes into p; returns how many it delivered, 0 at
// the end of the input.  A read interrupted by a signal is made again.  A
// read error ends the run.
std::size_t read_some(input& in, unsigned char* p, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(in.fd, p, n);
    if (got > 0) {
      in.read_any = true;
      return static_cast<std::size_t>(got);
    }
    if (got == 0) {
      // Opened without waiting, a FIFO whose writer has not come reads as
      // empty at once; a plain open would have waited for the writer.
      if (in.nonblocking && !in.read_any && is_fifo(in.fd)) {
        before_waiting(in);
        wait_for_writer(in);
        continue;
      }
      in.at_end = true;
      return 0;
    }
    // EWOULDBLOCK is EAGAIN on Linux.
    if (errno == EAGAIN && in.nonblocking) {
      before_waiting(in);
    } else if (errno != EINTR) {
      fail_file("error reading", in.name);
    }
  }
}

// Reads n bytes into p, fewer only at the end of the input; returns how
// many.
std::size_t read_full(input& in, unsigned char* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n && !in.at_end) done += read_some(in, p + done, n - done);
  return done;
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

// Hashes the next up to length bytes of in with the read loop; returns how
// many it hashed, fewer only at the end of the input.
off_t hash_read(sealsum_context_t hd, input& in, off_t length) {
  off_t done = 0;
  while (done < length && !in.at_end) {
    const off_t rest = length - done;
    const std::size_t ask = rest < off_t{kReadSize} ? static_cast<std::size_t>(rest) : kReadSize;
    const std::size_t n = read_full(in, buffer, ask);
    _tarn_sealsum_update(hd, buffer, n);
    done += static_cast<off_t>(n);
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

// Hashes the bytes of the regular file in from offset, where its read
// position stands, to size, in order, from mapped windows and, where
// mapping does not pay, with the read loop; then leaves the position where
// it stopped, for the read loop to read on to the end of the file (past
// size, if the file has grown).  It stops early when a window cannot be
// mapped or a read comes out short.
void hash_in_place(sealsum_context_t hd, input& in, off_t offset, off_t size) {
  // NOLINTNEXTLINE(cert-err33-c): advice only; the bytes are the same without it
  ::posix_fadvise(in.fd, offset, 0, POSIX_FADV_SEQUENTIAL);
  off_t stretch = off_t{kMapWindow};  // what is read after a window in small pieces
  while (offset < size) {
    const off_t rest = size - offset;
    const std::size_t length =
        rest < off_t{kMapWindow} ? static_cast<std::size_t>(rest) : kMapWindow;
    bool small_pieces = false;
    if (!hash_window(hd, in.fd, offset, length, in.name, small_pieces)) break;
    offset += static_cast<off_t>(length);
    if (!small_pieces) {
      stretch = off_t{kMapWindow};
    } else if (offset < size) {
      if (::lseek(in.fd, offset, SEEK_SET) < 0) fail_file("error reading", in.name);
      const off_t ask = size - offset < stretch ? size - offset : stretch;
      const off_t got = hash_read(hd, in, ask);
      offset += got;
      if (got < ask) return;  // the end of the file: the read loop reads no more
      if (stretch < kReadStretch) stretch *= 2;
    }
  }
  if (::lseek(in.fd, offset, SEEK_SET) < 0) fail_file("error reading", in.name);
}

// Called once the first read of a named input has filled the buffer: the
// input may be long.  Unless it is a regular file of less than kLongFile
// bytes, the results made so far are written before the rest is read.  A
// regular file of kMapThreshold bytes or more is read on to the end of the
// first window and hashed in place from there.  Anything else is left to
// the read loop.
void after_full_first_read(sealsum_context_t hd, input& in) {
  struct stat st {};
  const bool regular = ::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular || st.st_size >= kLongFile) write_pending();
  if (!kMapLargeFiles || !regular || st.st_size < kMapThreshold) return;
  const off_t first_window_rest = off_t{kMapWindow} - off_t{kReadSize};
  if (hash_read(hd, in, first_window_rest) < first_window_rest) return;
  hash_in_place(hd, in, off_t{kMapWindow}, st.st_size);
}

}  // namespace

// Opens the file fname for reading.  Where a lease held on the file makes
// an open without waiting fail, the results made so far are written and
// the file is opened again, waiting until the lease is given up.
input open_input(const char* fname) {
  input in;
  in.name = fname;
  in.named = true;
  in.fd = ::open(fname, O_RDONLY | O_NONBLOCK);
  in.nonblocking = true;
  if (in.fd < 0 && errno == EAGAIN) {
    write_pending();
    in.fd = ::open(fname, O_RDONLY);
    in.nonblocking = false;
  }
  if (in.fd < 0) fail_file("can't open", fname);
  return in;
}

// Read 256 KiB at a time; a named input that fills the first read may be
// long (a large regular file, or a stream), and a large regular file is
// hashed from mapped windows as far as its size went at that point.  The
// read loop then reads on from there to the end, which for a file that
// has not grown is one empty read.  Standard input is never mapped, and
// no result is made before it.
void hash_input(sealsum_context_t hd, input& in) {
  bool first_read = in.named;
  while (!in.at_end) {
    const std::size_t n = read_full(in, buffer, sizeof buffer);
    _tarn_sealsum_update(hd, buffer, n);
    if (first_read && n == sizeof buffer) after_full_first_read(hd, in);
    first_read = false;
  }
}

void close_input(const input& in) {
  // NOLINTNEXTLINE(cert-err33-c): a read-only descriptor whose reads were checked
  if (in.named) ::close(in.fd);
}

}  // namespace sealsum::cli
