// treelens: a debugging aid for S-expressions.
//
// This file holds the command line (run, called by main), the input reader (raw bytes or a hex
// dump decoded to bytes) and the diagnostics writer.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "treelens.h"
#include "version.h"

namespace treelens {

int verbose = 0;
int decimal = 0;
int assume_hex = 0;
int advanced = 0;

namespace {

// ---- Fixed texts ------------------------------------------------------------
constexpr char kBanner[] = "treelens (Tarnwick) " TARNWICK_VERSION
                           "\n"
                           "Copyright (C) 2026 The Tarnwick developers.\n"
                           "License LGPLv2.1+: GNU LGPL version 2.1 or later "
                           "<https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html>.\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr char kHelp[] =
    "\n"
    "Usage: treelens [OPTIONS] [file]\n"
    "Debug tool for S-expressions\n"
    "\n"
    "  --decimal     Print offsets using decimal notation\n"
    "  --assume-hex  Assume input is a hex dump\n"
    "  --advanced    Print file in advanced format\n"
    "  --verbose     Show what we are doing\n"
    "  --version     Print version of the program and exit\n"
    "  --help        Display this help and exit\n"
    "\n"
    "Report bugs to <" TARNWICK_BUG_REPORT_ADDRESS ">.\n";

// The reason given for an input that is the file standard output writes to.
constexpr char kInputIsOutput[] = "input file is output file";

constexpr char kUsage[] =
    "usage: treelens [OPTIONS] NBYTES\n"
    "       (use --help to display options)\n";

[[noreturn]] void print_version(int with_help) {
  out_write(kBanner, sizeof kBanner - 1);
  if (with_help) out_write(kHelp, sizeof kHelp - 1);
  out_exit(0);
}

[[noreturn]] int print_usage() {
  out_flush();
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::fputs(kUsage, stderr);
  out_exit(1);
}

// ---- Input reader -----------------------------------------------------------
// One input is read at a time.  Bytes are read in blocks with read(2) on the
// stream's descriptor, which returns what a pipe or terminal has without
// waiting for a full block; a stream without a descriptor (a memory stream)
// is read with fread.  The reader starts afresh when it is handed another
// stream, or the same one after it has delivered the end of input.
//
// What is finished leaves before a read that would wait: the output buffer
// may hold up to 64 KiB of dump lines, caret lines and echoes, which an
// interrupt (Ctrl-C, timeout, SIGTERM) would lose while a slow pipe, a FIFO
// or a terminal keeps treelens waiting.  How the reader knows that a read
// would wait depends on the input:
//
// - A named file is opened by run with O_NONBLOCK on a file description of
//   its own.  Opening a FIFO whose writer has not come then does not wait,
//   and reads as empty at once; any other read that would wait fails with
//   EAGAIN instead.  Either way the buffer is written, and poll(2) waits
//   until the read can be made as the plain open and read would have it.
//   A regular file never waits: the flag changes nothing for it, and its
//   reads cost no call more (a stat(2) of each name before its open, the
//   other way to tell a FIFO, made a run over many small files a fifth
//   slower; fdopen's fcntl(2) costs a few per cent).
// - Standard input's file description is shared with other processes,
//   whose reads its flags would change too: it is left as it is.  Before
//   each read, while output is buffered, poll(2) tells without waiting
//   whether the read would wait, and if so the buffer is written first.
//   A regular file is read without the look.

constexpr std::size_t kReadSize = std::size_t{64} * 1024;

// How an input is read: what tells that a read would wait.
enum class input_kind {
  may_wait,  // poll(2) before each read while output is buffered
  regular,   // a regular file: its reads never wait
  named,     // opened by run with O_NONBLOCK: the reads tell
};

struct input_reader {
  std::FILE* fp = nullptr;
  bool ended = true;  // the end of input has been delivered
  bool eof = false;
  input_kind kind = input_kind::may_wait;
  bool read_any = false;        // a read has delivered bytes
  bool writer_awaited = false;  // an empty FIFO has been waited for once
  int error = 0;                // error number of a failed read, or 0
  int pending_report = 0;       // hex-dump fault to report once its bytes are used
  std::size_t pos = 0;
  std::size_t len = 0;
  unsigned char raw[kReadSize];
  unsigned char decoded[kReadSize / 2];
};

input_reader in;

// How the next input that run hands over is read; any input the reader is
// handed otherwise (by the unit tests) counts as one that may wait.
input_kind next_input = input_kind::may_wait;

void begin_input(std::FILE* fp) {
  if (fp == in.fp && !in.ended) return;
  in.fp = fp;
  in.ended = false;
  in.eof = false;
  in.kind = next_input;
  next_input = input_kind::may_wait;
  in.read_any = false;
  in.writer_awaited = false;
  in.error = 0;
  in.pending_report = 0;
  in.pos = 0;
  in.len = 0;
}

// Writes the buffered output if a read of fd would wait for its input.
// poll fails only when the kernel is short of memory (treelens has no
// signal handlers to interrupt it); the output is then written all the same.
void before_reading(int fd) {
  if (!out_pending()) return;
  pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) out_flush();
}

// A read of the named input fd would wait: writes the buffered output and
// waits until fd has bytes, or its writer has gone.  false, with the error
// number kept, where poll fails.
bool wait_for_input(int fd) {
  out_flush();
  pollfd p = {fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) {
      in.error = errno;
      return false;
    }
  }
  return true;
}

bool is_fifo(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// One read(2) of the input's descriptor; returns how many bytes it gave,
// 0 at the end of input, -1 on a read error (in.error set).
ssize_t read_block(int fd) {
  if (in.kind == input_kind::may_wait) before_reading(fd);
  for (;;) {
    const ssize_t r = ::read(fd, in.raw, sizeof in.raw);
    if (r > 0) {
      in.read_any = true;
      return r;
    }
    if (r == 0) {
      // Opened without waiting, a FIFO whose writer has not come reads as
      // empty; the plain open would have waited for the writer.  poll(2)
      // waits for it (Linux reports no hang-up of a FIFO opened so before
      // a writer has come) until it has written, or gone without writing.
      if (in.kind != input_kind::named || in.read_any || in.writer_awaited || !is_fifo(fd))
        return 0;
      in.writer_awaited = true;
      if (!wait_for_input(fd)) return -1;
      continue;
    }
    // EWOULDBLOCK is EAGAIN on Linux.
    if (errno == EAGAIN && in.kind == input_kind::named) {
      if (!wait_for_input(fd)) return -1;
    } else if (errno != EINTR) {
      in.error = errno;
      return -1;
    }
  }
}

// Reads the next block; false at end of input or on a read error.
bool refill() {
  if (in.eof || in.error) return false;
  std::size_t got = 0;
  const int fd = ::fileno(in.fp);
  if (fd >= 0) {
    const ssize_t r = read_block(fd);
    if (r < 0) return false;
    got = static_cast<std::size_t>(r);
  } else {
    got = std::fread(in.raw, 1, sizeof in.raw, in.fp);
    if (got == 0 && std::ferror(in.fp)) {
      in.error = errno != 0 ? errno : EIO;
      return false;
    }
  }
  if (got == 0) {
    in.eof = true;
    return false;
  }
  in.pos = 0;
  in.len = got;
  return true;
}

int next_char() {
  if (in.pos == in.len && !refill()) return -1;
  return in.raw[in.pos++];
}

// The four characters a hex dump may have between and inside byte pairs.
bool hex_skip_p(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int next_hex_char() {
  int c;
  do {
    c = next_char();
  } while (hex_skip_p(c));
  return c;
}

// Hex-dump faults, in the order my_getc can meet them.
enum : int { kEnd = -1, kNonHex = -2, kNoSecond = -3, kBadSecond = -4 };

void report(int fault) {
  switch (fault) {
    case kNonHex: logit("non hex-digit encountered\n"); break;
    case kNoSecond: logit("error reading second hex nibble\n"); break;
    case kBadSecond: logit("second hex nibble is not a hex-digit\n"); break;
    default: break;
  }
}

// One byte from two hex digits, or one of the faults above.
int decode_pair() {
  const int first = next_hex_char();
  if (first < 0) return kEnd;
  const int high = hex_digit_value(first);
  if (high < 0) return kNonHex;
  const int second = next_hex_char();
  if (second < 0) return kNoSecond;
  const int low = hex_digit_value(second);
  if (low < 0) return kBadSecond;
  return high * 16 + low;
}

// Whether the text read so far holds enough for decode_pair to finish
// without reading more: a pair, or a character that is not a hex digit.
bool pair_available() {
  std::size_t p = in.pos;
  while (p < in.len && hex_skip_p(in.raw[p])) ++p;
  if (p == in.len) return false;
  if (hex_digit_value(in.raw[p]) < 0) return true;
  ++p;
  while (p < in.len && hex_skip_p(in.raw[p])) ++p;
  return p < in.len;
}

std::size_t end_of_input() {
  in.ended = true;
  return 0;
}

}  // namespace

int my_getc(std::FILE* fp) {
  begin_input(fp);
  if (!assume_hex) {
    if (in.pos == in.len && !refill()) return static_cast<int>(end_of_input()) - 1;
    return in.raw[in.pos++];
  }
  if (in.pending_report) {
    report(in.pending_report);
    in.pending_report = 0;
    end_of_input();
    return -1;
  }
  const int b = decode_pair();
  if (b < 0) {
    report(b);
    end_of_input();
    return -1;
  }
  return b;
}

std::size_t my_getbuf(std::FILE* fp, const unsigned char** data) {
  begin_input(fp);
  if (!assume_hex) {
    if (in.pos == in.len && !refill()) return end_of_input();
    *data = in.raw + in.pos;
    const std::size_t n = in.len - in.pos;
    in.pos = in.len;
    return n;
  }
  if (in.pending_report) {
    report(in.pending_report);
    in.pending_report = 0;
    return end_of_input();
  }
  // Decode what the text read so far holds; wait for more only when not a
  // single byte could be decoded, so interactive input shows at once.
  std::size_t n = 0;
  while (n < sizeof in.decoded) {
    // Bytes already decoded are handed out rather than held back while
    // the rest of a pair is awaited: a line may end in half a pair.
    if (n > 0 && !pair_available()) break;
    const int b = decode_pair();
    if (b < 0) {
      if (n > 0) {
        in.pending_report = b;
        break;
      }
      report(b);
      return end_of_input();
    }
    in.decoded[n++] = static_cast<unsigned char>(b);
  }
  *data = in.decoded;
  return n;
}

int my_ferror(std::FILE* fp) { return fp == in.fp ? in.error : 0; }

int whitespace_p(int c) { return (c >= 0x09 && c <= 0x0d) || c == 0x20; }

// NOLINTNEXTLINE(cert-dcl50-cpp): printf-style on purpose; the format attribute checks callers
void logit(const char* format, ...) {
  out_flush();
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::fputs("treelens: ", stderr);
  va_list ap;
  va_start(ap, format);
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::putc('\n', stderr);
}

namespace {

// ---- File names in diagnostics ----------------------------------------------
// A file name reaches standard error as given unless it holds a control
// character (0x01 to 0x1f, 0x7f), which on a terminal could move the
// cursor, set the window title or clear the screen, and could begin a
// line of its own that looks like one of ours.  Such a name is shown with
// every control character as an escape that reads as what it is: \a \b
// \t \n \v \f \r for the seven that C names, a backslash and three
// octal digits for the others (ESC as \033, DEL as \177); each backslash
// of the name is doubled, so that the escapes read back unambiguously.
// All other bytes, 0x80 and up included, stay as they are.

bool control_p(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The name as a diagnostic shows it.  When that is not the name itself, it
// is in memory for the caller to give back with std::free (*made).  Where
// that memory cannot be had, each control character of the name becomes
// "?" in place: no control character reaches standard error either way.
const char* shown_name(char* name, char** made) {
  *made = nullptr;
  std::size_t length = 0;
  std::size_t extra = 0;
  bool any_control = false;
  for (const char* p = name; *p != '\0'; ++p, ++length) {
    const auto c = static_cast<unsigned char>(*p);
    if (control_p(c)) {
      any_control = true;
      extra += 3;
    } else if (c == '\\') {
      extra += 1;
    }
  }
  if (!any_control) return name;
  auto* out = static_cast<char*>(std::malloc(length + extra + 1));
  if (out == nullptr) {
    for (char* p = name; *p != '\0'; ++p)
      if (control_p(static_cast<unsigned char>(*p))) *p = '?';
    return name;
  }
  constexpr char kNamed[] = "abtnvfr";  // 0x07 to 0x0d
  char* o = out;
  for (const char* p = name; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      *o++ = '\\';
      *o++ = '\\';
    } else if (c >= 0x07 && c <= 0x0d) {
      *o++ = '\\';
      *o++ = kNamed[c - 0x07];
    } else if (control_p(c)) {
      *o++ = '\\';
      *o++ = static_cast<char>('0' + (c >> 6));
      *o++ = static_cast<char>('0' + ((c >> 3) & 7));
      *o++ = static_cast<char>('0' + (c & 7));
    } else {
      *o++ = static_cast<char>(c);
    }
  }
  *o = '\0';
  *made = out;
  return out;
}

// The diagnostic "<what> `<name>': <reason>", the name as shown_name
// shows it.
void logit_file(const char* what, char* name, const char* reason) {
  char* made = nullptr;
  const char* shown = shown_name(name, &made);
  logit("%s `%s': %s\n", what, shown, reason);
  std::free(made);
}

// An input that is the regular file standard output writes to would be
// read while it grows (treelens f >> f), to the end of the disk: it is an
// input that cannot be read, as cat refuses it too.  A terminal, pipe or
// device on both sides is read as any other input.
struct stat output_file {};
bool output_is_file = false;

bool is_output_file(std::FILE* fp) {
  struct stat st {};
  return output_is_file && ::fstat(::fileno(fp), &st) == 0 && st.st_dev == output_file.st_dev &&
         st.st_ino == output_file.st_ino;
}

// Opens the named input for the reader (see "Input reader" above): with
// O_NONBLOCK, so that the open of a FIFO whose writer has not come does not
// wait.  Where a lease that another process holds on the file makes an
// open without waiting fail, what is finished is written and the file is
// opened again, waiting until the lease is given up; its reads then never
// wait (leases are held on regular files only).  nullptr, errno set, where
// the file cannot be opened.
std::FILE* open_named(const char* name, input_kind* kind) {
  int fd = ::open(name, O_RDONLY | O_NONBLOCK);
  *kind = input_kind::named;
  if (fd < 0 && errno == EAGAIN) {
    out_flush();
    fd = ::open(name, O_RDONLY);
    *kind = input_kind::regular;
  }
  if (fd < 0) return nullptr;
  std::FILE* fp = ::fdopen(fd, "rb");
  if (fp == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return fp;
}

}  // namespace

int run(int argc, char** argv) {
  out_init();

  int i = argc != 0 ? 1 : 0;  // drop the program name
  while (i < argc && std::strncmp(argv[i], "--", 2) == 0) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      ++i;
      break;
    } else if (std::strcmp(arg, "--version") == 0) {
      print_version(0);
    } else if (std::strcmp(arg, "--help") == 0) {
      print_version(1);
    } else if (std::strcmp(arg, "--verbose") == 0) {
      verbose = 1;
    } else if (std::strcmp(arg, "--decimal") == 0) {
      decimal = 1;
    } else if (std::strcmp(arg, "--assume-hex") == 0) {
      assume_hex = 1;
    } else if (std::strcmp(arg, "--advanced") == 0) {
      advanced = 1;
    } else {
      print_usage();
    }
    ++i;
  }

  output_is_file = ::fstat(1, &output_file) == 0 && S_ISREG(output_file.st_mode);
  int rc;
  if (i >= argc) {
    struct stat st {};
    if (is_output_file(stdin)) {
      logit("can't read standard input: %s\n", kInputIsOutput);
      rc = 1;
    } else {
      const bool regular = ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
      next_input = regular ? input_kind::regular : input_kind::may_wait;
      rc = parse_and_print(stdin);
    }
  } else {
    rc = 0;
    for (; i < argc; ++i) {
      input_kind kind = input_kind::named;
      std::FILE* fp = open_named(argv[i], &kind);
      if (!fp) {
        const int err = errno;
        logit_file("can't open", argv[i], std::strerror(err));
        rc = 1;
        continue;
      }
      if (is_output_file(fp)) {
        logit_file("can't read", argv[i], kInputIsOutput);
        rc = 1;
      } else {
        next_input = kind;
        if (parse_and_print(fp) != 0) rc = 1;
      }
      // NOLINTNEXTLINE(cert-err33-c): a read-only stream whose reads were checked
      std::fclose(fp);
    }
  }
  out_exit(rc != 0 ? 1 : 0);
}

}  // namespace treelens
