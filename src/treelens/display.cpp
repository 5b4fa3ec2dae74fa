// The annotated hex display of treelens.
//
// Every input byte joins a 16-column line buffer.  A full line is printed
// only when the next byte arrives, so that a caret line can still break it
// at its last byte.  A caret line marks the byte most recently added; the
// columns up to it then count as shown, and the next dump line prints them
// as blanks, so every byte keeps the column it has in an unbroken dump.
//
// Lines are built from lookup tables directly into the output buffer.

#include <cstring>

#include "treelens.h"

namespace treelens {
namespace {

// ---- Display state: lives for the whole run, never reset between inputs.
unsigned char databuffer[16];
int databufferlen = 0;      // columns in use, 0..16
int skipdatabufferlen = 0;  // leading columns already shown by a dump line
int nbytesprinted = 0;      // columns written by the most recent dump line
// Bytes shown so far over all inputs: the offset of the next byte to show.
// 64 bits wide, so offsets stay right past 4 GiB.
std::uint64_t databufferoffset = 0;
// Digits in the offset field of the most recent dump line: 8, or more for
// an offset of 10^8 and up in decimal or 2^32 and up in hex.  The caret
// line under that dump line is indented as far, so that its caret stands
// under the byte however wide the offset.
int offsetdigits = 8;

// The longest dump line: a 20-digit offset and its blank, 16 columns of
// three, the group gap, "  |", 16 characters, "|" and the newline.
constexpr std::size_t kMaxLine = 21 + 48 + 1 + 3 + 16 + 2;
// The longest caret line, under a 20-digit offset, both carets and its
// end included.
constexpr std::size_t kMaxCaret = 21 + 48 + 1 + 3 + 16 + 1;
// What follows the second caret of an error: the end of the caret line and
// the start of the error line.  The error line keeps its ten blanks however
// wide the offset: it stands under no column, and scripts find it by this
// fixed start.
constexpr char kErrorLead[] = "\n          Error: ";

constexpr char kHexDigits[] = "0123456789abcdef";

struct tables {
  char hex[256][2];  // two lower-case hex digits per byte
  char chr[256];     // the character column: printable ASCII except "|"
};

constexpr tables make_tables() {
  tables t{};
  for (int b = 0; b < 256; ++b) {
    t.hex[b][0] = kHexDigits[b >> 4];
    t.hex[b][1] = kHexDigits[b & 15];
    t.chr[b] = (b < 0x20 || b > 0x7e || b == 0x7c) ? '.' : static_cast<char>(b);
  }
  return t;
}

constexpr tables kTables = make_tables();

// The offset field: "%08lx " or "%08lu ", at least eight digits.
char* put_offset(char* o, std::uint64_t value) {
  if (!decimal && value <= 0xffffffffu) {
    const auto v = static_cast<std::uint32_t>(value);
    std::memcpy(o + 0, kTables.hex[v >> 24], 2);
    std::memcpy(o + 2, kTables.hex[(v >> 16) & 0xff], 2);
    std::memcpy(o + 4, kTables.hex[(v >> 8) & 0xff], 2);
    std::memcpy(o + 6, kTables.hex[v & 0xff], 2);
    o[8] = ' ';
    offsetdigits = 8;
    return o + 9;
  }
  char digits[24];
  int n = 0;
  const unsigned base = decimal ? 10 : 16;
  do {
    digits[n++] = kHexDigits[value % base];
    value /= base;
  } while (value != 0);
  while (n < 8) digits[n++] = '0';
  offsetdigits = n;
  while (n > 0) *o++ = digits[--n];
  *o++ = ' ';
  return o;
}

// A full line of 16 new bytes, the common case by far.
void emit_full_line(const unsigned char* bytes) {
  char* o = out_reserve(kMaxLine);
  o = put_offset(o, databufferoffset);
  for (int i = 0; i < 16; ++i) {
    if (i == 8) *o++ = ' ';
    o[0] = ' ';
    std::memcpy(o + 1, kTables.hex[bytes[i]], 2);
    o += 3;
  }
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a piece of a line, never a C string
  std::memcpy(o, "  |", 3);
  o += 3;
  for (int j = 0; j < 16; ++j) o[j] = kTables.chr[bytes[j]];
  o[16] = '|';
  o[17] = '\n';
  out_commit(o + 18);
  databufferoffset += 16;
  nbytesprinted = 16;
  out_endline();
}

// Three blanks for each of n columns.
char* put_blank_columns(char* o, int n) {
  const std::size_t width = 3 * static_cast<std::size_t>(n);
  std::memset(o, ' ', width);
  return o + width;
}

// The caret line under the byte most recently added, then its ending:
// the event word, or the error line.  Written whole into the output buffer.
void printcursor(bool both, const char* text) {
  flushdatabuffer();
  const std::size_t textlen = std::strlen(text);
  char* o = out_reserve(kMaxCaret + sizeof kErrorLead + textlen + 1);
  // Under the offset field and its blank.
  std::memset(o, ' ', 9);
  o += 9;
  if (offsetdigits > 8) {
    const std::size_t extra = static_cast<std::size_t>(offsetdigits - 8);
    std::memset(o, ' ', extra);
    o += extra;
  }
  for (int i = 0; i < 16; ++i) {
    if (i == 8) *o++ = ' ';
    if (i + 1 == nbytesprinted) {
      std::memcpy(o, " ^ ", 3);
      o += 3;
      if (!both) break;
    } else {
      o = put_blank_columns(o, 1);
    }
  }
  if (both) {
    o = put_blank_columns(o, 1);
    for (int k = 1; k < nbytesprinted; ++k) *o++ = ' ';
    *o++ = '^';
    std::memcpy(o, kErrorLead, sizeof kErrorLead - 1);
    o += sizeof kErrorLead - 1;
  }
  std::memcpy(o, text, textlen);
  o += textlen;
  *o++ = '\n';
  out_commit(o);
  skipdatabufferlen = nbytesprinted;
  databufferlen = nbytesprinted;
  out_endline();
}

}  // namespace

void flushdatabuffer() {
  if (databufferlen == 0) return;
  if (databufferlen == 16 && skipdatabufferlen == 0) {
    emit_full_line(databuffer);
    databufferlen = 0;
    return;
  }
  char* o = out_reserve(kMaxLine);
  o = put_offset(o, databufferoffset);
  // Blank columns and the group gap first, then the bytes not yet shown.
  std::memset(o, ' ', 49 + 2);
  o[51] = '|';
  for (int i = skipdatabufferlen; i < databufferlen; ++i)
    std::memcpy(o + (3 * i + 1 + (i >= 8)), kTables.hex[databuffer[i]], 2);
  char* chars = o + 52;
  std::memset(chars, ' ', static_cast<std::size_t>(skipdatabufferlen));
  for (int j = skipdatabufferlen; j < databufferlen; ++j) chars[j] = kTables.chr[databuffer[j]];
  o = chars + databufferlen;
  *o++ = '|';
  *o++ = '\n';
  out_commit(o);
  databufferoffset += static_cast<std::uint64_t>(databufferlen - skipdatabufferlen);
  nbytesprinted = databufferlen;
  databufferlen = 0;
  skipdatabufferlen = 0;
  out_endline();
}

void addrawdata(int c) {
  if (databufferlen == 16) flushdatabuffer();
  databuffer[databufferlen++] = static_cast<unsigned char>(c);
}

void addrawdata_run(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    if (databufferlen == 16) flushdatabuffer();
    if (databufferlen == 0) {
      // Lines that the next byte will close anyway are printed straight
      // from the input; the last 1 to 16 bytes stay in the line buffer.
      while (n > 16) {
        emit_full_line(p);
        p += 16;
        n -= 16;
      }
    }
    std::size_t room = static_cast<std::size_t>(16 - databufferlen);
    std::size_t k = n < room ? n : room;
    std::memcpy(databuffer + databufferlen, p, k);
    databufferlen += static_cast<int>(k);
    p += k;
    n -= k;
  }
}

void printerr(const char* text) { printcursor(true, text); }

void count_as_shown(std::uint64_t n) { databufferoffset += n; }

bool printctl_shown() { return verbose && !advanced; }

void printctl(const char* text) {
  if (!printctl_shown()) return;
  printcursor(false, text);
}

void printchr(int c) { out_putc(c); }

void addrawdata_echo(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    if (databufferlen == 16) flushdatabuffer();
    const std::size_t room = static_cast<std::size_t>(16 - databufferlen);
    const std::size_t k = n < room ? n : room;
    std::memcpy(databuffer + databufferlen, p, k);
    out_write(reinterpret_cast<const char*>(p), k);
    databufferlen += static_cast<int>(k);
    p += k;
    n -= k;
  }
}

}  // namespace treelens
