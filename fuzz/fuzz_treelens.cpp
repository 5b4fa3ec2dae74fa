// treelens's scanner and display on arbitrary bytes, in every mode.  The
// first byte picks the option flags (bit 0 verbose, 1 decimal, 2 advanced,
// 3 hex-dump input); the rest is the input.  The output, captured in
// memory, must keep the layout's invariants:
//   - every input byte is shown in hex exactly once, in order, and each
//     dump line's offset counts the bytes shown before it (over the whole
//     run: the display is not reset between inputs);
//   - each caret stands under a column in use on the line above it, and an
//     error's second caret under the same byte in the character column;
//   - every line is a dump line, a caret line or an error line, none longer
//     than the layout allows, and only token characters are echoed;
//   - the scanner never reaches a state outside the twelve (it would end
//     the process, which the fuzzer reports).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "capture.h"
#include "fuzz_target.h"
#include "hex_reference.h"
#include "treelens.h"

namespace {

constexpr std::string_view kTokenChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-./_:*+=";
// clang-format off
constexpr std::string_view kEvents[] = {"open",     "close",       "beginstring", "endstring",
                                        "beginhex", "endhex",      "beginbase64", "endbase64",
                                        "begindata", "enddata"};
constexpr std::string_view kErrors[] = {
    "unmatched display hint",  "nested display hint",        "no open display hint",
    "zero prefixed length",    "rescanning is not supported", "reserved punctuation detected",
    "bad character detected",  "overflow in data length",     "no data length",
    "invalid length specification", "invalid escape sequence", "odd number of hex digits",
    "bad hex character"};
// clang-format on

[[noreturn]] void fail(const char* what, const std::string& line) {
  std::fprintf(stderr, "invariant broken: %s\nline: [%s]\n", what, line.c_str());
  std::abort();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Column c's position on a dump or caret line whose offset field (digits
// and blank) is field wide: 9, or more past eight digits.
std::size_t column_pos(int c, std::size_t field) {
  return field + 3 * static_cast<std::size_t>(c) + (c >= 8 ? 1 : 0);
}

std::string offset_text(std::uint64_t v, bool decimal) {
  char buf[32];
  std::snprintf(buf, sizeof buf, decimal ? "%08llu " : "%08llx ",
                static_cast<unsigned long long>(v));
  return buf;
}

bool one_of(std::string_view s, const std::string_view* list, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (s == list[i]) return true;
  return false;
}

std::uint64_t shown_total = 0;  // bytes shown by all inputs so far

void check_output(const std::string& out, const std::string& input, bool decimal) {
  if (!out.empty() && out.back() != '\n')
    fail("output does not end a line", out.substr(out.size() - 20));
  std::string shown;
  int columns_above = -1;       // columns in use on the last dump line
  std::size_t field_above = 9;  // the width of its offset field
  bool expect_error_line = false;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t nl = out.find('\n', at);
    const std::string line = out.substr(at, nl - at);
    at = nl + 1;

    if (expect_error_line) {
      if (line.rfind("          Error: ", 0) != 0)
        fail("caret with two marks not followed by an error", line);
      if (!one_of(std::string_view(line).substr(17), kErrors, std::size(kErrors)))
        fail("unknown error text", line);
      expect_error_line = false;
      continue;
    }
    if (!line.empty() && line.back() == '|') {
      // A dump line: [echo][offset][blank][49 hex columns]["  |"][chars]["|"].
      const std::size_t bar = line.rfind('|', line.size() - 2);
      if (bar == std::string::npos || bar < 51) fail("dump line without its bars", line);
      const int ncols = static_cast<int>(line.size() - 2 - bar);
      if (ncols < 1 || ncols > 16) fail("character column of bad width", line);
      const std::size_t hex = bar - 2 - 49;
      if (line.compare(bar - 2, 2, "  ") != 0) fail("no blanks before the bar", line);
      const std::string offset = offset_text(shown_total + shown.size(), decimal);
      if (hex < offset.size() || line.compare(hex - offset.size(), offset.size(), offset) != 0)
        fail("wrong offset", line);
      const std::string echo = line.substr(0, hex - offset.size());
      for (char c : echo)
        if (kTokenChars.find(c) == std::string_view::npos)
          fail("echoed a non-token character", line);
      for (int i = 0; i < 16; ++i) {
        const std::size_t pos = hex + 3 * static_cast<std::size_t>(i) + (i >= 8 ? 1 : 0);
        if (line[pos] != ' ' || (i == 8 && line[pos - 1] != ' ')) fail("column separators", line);
        const int hi = hex_value(line[pos + 1]), lo = hex_value(line[pos + 2]);
        if (hi >= 0 && lo >= 0) {
          if (i >= ncols) fail("hex column past the columns in use", line);
          const char b = static_cast<char>(hi * 16 + lo);
          shown += b;
          const unsigned char u = static_cast<unsigned char>(b);
          const char want = (u < 0x20 || u > 0x7e || u == '|') ? '.' : b;
          if (line[bar + 1 + static_cast<std::size_t>(i)] != want) fail("character column", line);
        } else if (line.compare(pos + 1, 2, "  ") != 0) {
          fail("malformed hex column", line);
        } else if (i < ncols && line[bar + 1 + static_cast<std::size_t>(i)] != ' ') {
          fail("blank column shows a character", line);
        }
      }
      columns_above = ncols;
      field_above = offset.size();
      continue;
    }
    // A caret line.
    if (line.compare(0, 9, "         ") != 0) fail("unknown kind of line", line);
    const std::size_t caret = line.find('^');
    if (caret == std::string::npos) fail("caret line without a caret", line);
    int col = -1;
    for (int c = 0; c < 16; ++c)
      if (column_pos(c, field_above) + 1 == caret) col = c;
    if (col < 0) fail("caret between columns", line);
    if (col >= columns_above) fail("caret under a column not in use", line);
    if (line.size() > caret + 2 && line[caret + 1] == ' ' &&
        line.find('^', caret + 1) == std::string::npos) {
      if (!one_of(std::string_view(line).substr(caret + 2), kEvents, std::size(kEvents)))
        fail("unknown event word", line);
    } else {
      const std::size_t second = line.find('^', caret + 1);
      if (second != field_above + 49 + 3 + static_cast<std::size_t>(col) ||
          second + 1 != line.size())
        fail("second caret not under the byte", line);
      expect_error_line = true;
    }
    if (line.size() > field_above + 49 + 3 + 16) fail("caret line too long", line);
  }
  if (expect_error_line) fail("caret line at the end without its error", "");
  if (shown != input) fail("shown bytes differ from the input", shown.substr(0, 64));
  shown_total += shown.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  treelens::verbose = flags & 1;
  treelens::decimal = (flags >> 1) & 1;
  treelens::advanced = (flags >> 2) & 1;
  treelens::assume_hex = (flags >> 3) & 1;
  treelens::out_init();

  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string input =
      treelens::assume_hex ? decode_hex_reference(data + 1, size - 1).bytes : text;
  std::string output;
  int result;
  {
    fd_capture out(1);
    fd_capture err(2);
    std::FILE* fp = ::fmemopen(text.empty() ? nullptr : text.data(), text.size(), "rb");
    if (fp == nullptr) std::abort();
    result = treelens::parse_and_print(fp);
    std::fclose(fp);
    treelens::out_flush();
    output = out.text();
  }
  if (result != 0) fail("parse_and_print failed on a memory stream", "");
  check_output(output, input, treelens::decimal);
  return 0;
}
