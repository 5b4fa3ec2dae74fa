// The S-expression scanner of treelens.
//
// A twelve-state machine follows the input one byte at a time.  Every byte
// joins the display before the scanner acts on it, so each report points at
// the byte that caused it.  The display is fed lazily: bytes that cause no
// output collect in a pending run that is handed over in one piece just
// before the next report or echo, or at the end of each input block.  The
// display's output does not depend on how its input is split, so this gives
// the same bytes on standard output as feeding it byte by byte, while raw
// data, string and base64 content and white space pass without per-byte
// calls.

#include <cstdlib>
#include <cstring>

#include "treelens.h"

namespace treelens {
namespace {

enum scan_state {
  INIT_STATE = 0,
  IN_NUMBER = 1,
  PRE_DATA = 2,
  IN_DATA = 3,
  IN_STRING = 4,
  IN_ESCAPE = 5,
  IN_OCT_ESC = 6,
  IN_HEX_ESC = 7,
  CR_ESC = 8,
  LF_ESC = 9,
  IN_HEXFMT = 10,
  IN_BASE64 = 11,
};

constexpr char tokenchars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-./_:*+=";
static_assert(sizeof tokenchars == 71);

// ---- Byte classes ----------------------------------------------------------
enum : unsigned char {
  kToken = 1,   // member of tokenchars
  kDigit = 2,   // "0" to "9"
  kWhite = 4,   // whitespace_p
  kHex = 8,     // "0"-"9", "A"-"F", "a"-"f"
  kOctal = 16,  // "0"-"7"
};

struct class_table {
  unsigned char of[256];
};

// What each hexadecimal block's digit count starts from (start_hex_counts_at).
std::uint32_t hexcount_origin = 0;

// Built on the first scan, from tokenchars and whitespace_p.
class_table classes;
bool classes_ready = false;

void make_classes() {
  class_table& t = classes;
  for (const char* s = tokenchars; *s; ++s) t.of[static_cast<unsigned char>(*s)] |= kToken;
  for (int c = '0'; c <= '9'; ++c) t.of[c] |= kDigit | kHex;
  for (int c = '0'; c <= '7'; ++c) t.of[c] |= kOctal;
  for (int c = 'a'; c <= 'f'; ++c) t.of[c] |= kHex;
  for (int c = 'A'; c <= 'F'; ++c) t.of[c] |= kHex;
  for (int c = 0; c < 256; ++c)
    if (whitespace_p(c)) t.of[c] |= kWhite;
  classes_ready = true;
}

int hex_value(int c) {
  if (c <= '9') return c - '0';
  if (c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// ---- Data hooks ------------------------------------------------------------
// They mark out the content of each datum.  This program only shows the
// syntax, so they keep nothing.
void init_data() {}
void push_data(int) {}
void flush_data() {}

// ---- Error texts and event words -------------------------------------------
constexpr const char* kUnmatchedHint = "unmatched display hint";
constexpr const char* kNestedHint = "nested display hint";
constexpr const char* kNoOpenHint = "no open display hint";
constexpr const char* kZeroPrefixed = "zero prefixed length";
constexpr const char* kRescanning = "rescanning is not supported";
constexpr const char* kReservedPunct = "reserved punctuation detected";
constexpr const char* kBadChar = "bad character detected";
constexpr const char* kOverflow = "overflow in data length";
constexpr const char* kNoDataLength = "no data length";
constexpr const char* kInvalidLength = "invalid length specification";
constexpr const char* kInvalidEscape = "invalid escape sequence";
constexpr const char* kOddHex = "odd number of hex digits";
constexpr const char* kBadHex = "bad hex character";

struct scanner {
  const class_table& cls;
  const bool events;  // whether printctl shows anything

  int state = INIT_STATE;
  int tokenc = 0;    // 0 outside a token
  int disphint = 0;  // 0, or the "[" that opened the display hint
  std::uint32_t datalen = 0;
  // Hex digits of the current block.  Only its parity matters, so it is
  // unsigned: past 2^32 digits it wraps to an even count, keeping the
  // parity, where a signed count would overflow.
  std::uint32_t hexcount = 0;
  char quote_buf[10] = {};
  int quote_idx = 0;

  // The current byte, and the first byte not yet handed to the display.
  const unsigned char* cur = nullptr;
  const unsigned char* pending = nullptr;

  // Hands every byte up to and including the current one to the display.
  void show() {
    addrawdata_run(pending, static_cast<std::size_t>(cur + 1 - pending));
    pending = cur + 1;
  }
  void event(const char* word) {
    if (events) {
      show();
      printctl(word);
    }
  }
  void error(const char* text) {
    show();
    printerr(text);
  }
  void echo(int c) {
    show();
    printchr(c);
  }
  // Echoes the run of n token characters that starts at the current byte.
  void echo_run(std::size_t n) {
    addrawdata_run(pending, static_cast<std::size_t>(cur - pending));
    addrawdata_echo(cur, n);
    pending = cur + n;
  }

  void dispatch(int c);
  // Acts on the byte at cur; returns the number of bytes consumed (at least
  // one), so that states that merely pass content can take whole runs.
  std::size_t step(const unsigned char* end);
};

void scanner::dispatch(int c) {
  switch (c) {
    case '(':
    case ')':
      if (disphint) {
        error(kUnmatchedHint);
        disphint = 0;
      }
      event(c == '(' ? "open" : "close");
      state = INIT_STATE;
      return;
    case '"':
      event("beginstring");
      init_data();
      state = IN_STRING;
      return;
    case '#':
      hexcount = hexcount_origin;
      event("beginhex");
      init_data();
      state = IN_HEXFMT;
      return;
    case '|':
      event("beginbase64");
      init_data();
      state = IN_BASE64;
      return;
    case '[':
      if (disphint) error(kNestedHint);
      disphint = c;
      state = INIT_STATE;
      return;
    case ']':
      if (!disphint) error(kNoOpenHint);
      disphint = 0;
      state = INIT_STATE;
      return;
    default: break;
  }
  const unsigned char k = cls.of[c];
  if (k & kDigit) {
    if (c == '0') error(kZeroPrefixed);
    datalen = static_cast<std::uint32_t>(c - '0');
    state = IN_NUMBER;
  } else if (k & kToken) {
    echo(c);
    tokenc = c;
    state = INIT_STATE;
  } else if (k & kWhite) {
    state = INIT_STATE;
  } else if (c == '{') {
    error(kRescanning);
  } else if (c == '&' || c == '\\') {
    error(kReservedPunct);
  } else {
    error(kBadChar);
  }
}

std::size_t scanner::step(const unsigned char* end) {
  const int c = *cur;
  switch (state) {
    case INIT_STATE:
      if (tokenc) {
        if (cls.of[c] & kToken) {
          const unsigned char* q = cur + 1;
          while (q < end && (cls.of[*q] & kToken)) ++q;
          echo_run(static_cast<std::size_t>(q - cur));
          return static_cast<std::size_t>(q - cur);
        }
        tokenc = 0;
      } else if (cls.of[c] & kWhite) {
        // A run of white space between items reports nothing.
        const unsigned char* q = cur + 1;
        while (q < end && (cls.of[*q] & kWhite)) ++q;
        return static_cast<std::size_t>(q - cur);
      }
      dispatch(c);
      return 1;

    case IN_NUMBER:
      if (cls.of[c] & kDigit) {
        const std::uint64_t longer = std::uint64_t{datalen} * 10 + static_cast<unsigned>(c - '0');
        if (longer > 0xffffffffu) {
          error(kOverflow);
          datalen = 0;
          state = INIT_STATE;
        } else {
          datalen = static_cast<std::uint32_t>(longer);
        }
      } else if (c == ':') {
        if (datalen == 0) {
          error(kNoDataLength);
          state = INIT_STATE;
        } else {
          state = PRE_DATA;
        }
      } else if (c == '"' || c == '#' || c == '|') {
        dispatch(c);
      } else {
        error(kInvalidLength);
      }
      return 1;

    case PRE_DATA:
      event("begindata");
      init_data();
      state = IN_DATA;
      [[fallthrough]];
    case IN_DATA: {
      // All but the last byte of a datum only count down.
      const std::size_t avail = static_cast<std::size_t>(end - cur);
      if (datalen > 1 && avail > 1) {
        const std::size_t run = datalen - 1 < avail ? datalen - 1 : avail;
        for (std::size_t i = 0; i < run; ++i) push_data(cur[i]);
        datalen -= static_cast<std::uint32_t>(run);
        return run;
      }
      push_data(c);
      if (--datalen == 0) {
        event("enddata");
        flush_data();
        state = INIT_STATE;
      }
      return 1;
    }

    case IN_STRING:
      if (c == '"') {
        event("endstring");
        flush_data();
        state = INIT_STATE;
      } else if (c == '\\') {
        state = IN_ESCAPE;
      } else {
        const unsigned char* q = cur;
        while (q < end && *q != '"' && *q != '\\') push_data(*q++);
        return static_cast<std::size_t>(q - cur);
      }
      return 1;

    case IN_ESCAPE:
      state = IN_STRING;
      switch (c) {
        case '"': push_data(0x22); break;
        case '\'': push_data(0x27); break;
        case '\\': push_data(0x5c); break;
        case 'b': push_data(0x08); break;
        case 'f': push_data(0x0c); break;
        case 'n': push_data(0x0a); break;
        case 'r': push_data(0x0d); break;
        case 't': push_data(0x09); break;
        case 'v': push_data(0x0b); break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
          quote_buf[0] = static_cast<char>(c);
          quote_idx = 1;
          state = IN_OCT_ESC;
          break;
        case 'x':
          quote_idx = 0;
          state = IN_HEX_ESC;
          break;
        case '\r': state = CR_ESC; break;
        case '\n': state = LF_ESC; break;
        default: error(kInvalidEscape); break;
      }
      return 1;

    case IN_OCT_ESC:
      if (cls.of[c] & kOctal) {
        quote_buf[quote_idx++] = static_cast<char>(c);
        if (quote_idx < 3) return 1;
        push_data((quote_buf[0] - '0') * 64 + (quote_buf[1] - '0') * 8 + (quote_buf[2] - '0'));
      }
      state = IN_STRING;  // any other byte ends the escape and is dropped
      return 1;

    case IN_HEX_ESC:
      if (cls.of[c] & kHex) {
        quote_buf[quote_idx++] = static_cast<char>(c);
        if (quote_idx < 2) return 1;
        push_data(16 * hex_value(quote_buf[0]) + hex_value(quote_buf[1]));
      }
      state = IN_STRING;
      return 1;

    case CR_ESC:
    case LF_ESC:
      state = IN_STRING;  // the byte after the line end is dropped
      return 1;

    case IN_HEXFMT:
      if (cls.of[c] & kHex) {
        push_data(c);
        ++hexcount;
      } else if (c == '#') {
        if (hexcount % 2u != 0) error(kOddHex);
        event("endhex");
        flush_data();
        state = INIT_STATE;
      } else if (!(cls.of[c] & kWhite)) {
        error(kBadHex);
      }
      return 1;

    case IN_BASE64:
      if (c == '|') {
        event("endbase64");
        flush_data();
        state = INIT_STATE;
        return 1;
      } else {
        const unsigned char* q = cur;
        while (q < end && *q != '|') push_data(*q++);
        return static_cast<std::size_t>(q - cur);
      }

    default:
      show();
      logit("invalid state %d detected", state);
      out_exit(1);
  }
}

}  // namespace

void start_hex_counts_at(std::uint32_t n) { hexcount_origin = n; }

int parse_and_print(std::FILE* fp) {
  if (!classes_ready) make_classes();
  scanner s{classes, printctl_shown()};

  const unsigned char* block;
  std::size_t n;
  while ((n = my_getbuf(fp, &block)) != 0) {
    const unsigned char* const end = block + n;
    s.cur = block;
    s.pending = block;
    while (s.cur < end) s.cur += s.step(end);
    addrawdata_run(s.pending, static_cast<std::size_t>(end - s.pending));
  }
  flushdatabuffer();
  if (const int err = my_ferror(fp)) {
    logit("error reading input: %s\n", std::strerror(err));
    return -1;
  }
  return 0;
}

}  // namespace treelens
