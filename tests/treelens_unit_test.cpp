// In-process tests of treelens's reader and display.  The display keeps its
// state for the whole run, so each scenario runs in a child process of its
// own and hands back what it wrote to standard output and standard error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "support/child.h"
#include "treelens.h"

namespace {

using testing_support::captured;

// The scenario runs in a child of its own, with a fresh display.
captured in_child(const std::function<void()>& body) {
  captured c = testing_support::in_child([&] {
    treelens::out_init();
    body();
    treelens::out_flush();
  });
  EXPECT_EQ(c.status, 0);
  return c;
}

// ---- my_getc -----------------------------------------------------------------

struct getc_case {
  const char* name;
  std::string text;
  int hex;
  std::vector<int> bytes;  // what my_getc returns before -1
  std::string err;
};

const getc_case kGetcCases[] = {
    {"raw bytes of any value", std::string("a\0\xff", 3), 0, {0x61, 0x00, 0xff}, ""},
    {"hex digit, blank, digit", "4 1", 1, {0x41}, ""},
    {"hex digit, line feed, digit", "4\n1", 1, {0x41}, ""},
    {"two pairs", "41 42", 1, {0x41, 0x42}, ""},
    {"upper and lower case", "aBAb", 1, {0xab, 0xab}, ""},
    {"only skipped characters", " \t\r\n", 1, {}, ""},
    {"odd digit count", "414", 1, {0x41}, "treelens: error reading second hex nibble\n\n"},
    {"zero x prefix", "0x41", 1, {}, "treelens: second hex nibble is not a hex-digit\n\n"},
    {"form feed between pairs", "41\f42", 1, {0x41}, "treelens: non hex-digit encountered\n\n"},
    {"vertical tab inside a pair",
     "4\v1",
     1,
     {},
     "treelens: second hex nibble is not a hex-digit\n\n"},
};

void PrintTo(const getc_case& c, std::ostream* os) { *os << c.name; }

class MyGetc : public testing::TestWithParam<getc_case> {};

// The same text through a memory stream (read with fread) and through a
// pipe (read with read(2)), byte by byte and in bulk.
TEST_P(MyGetc, DecodesTheText) {
  const getc_case& c = GetParam();
  for (int source = 0; source < 2; ++source) {
    for (int bulk = 0; bulk < 2; ++bulk) {
      SCOPED_TRACE((source ? "pipe" : "memory stream") + std::string(bulk ? ", bulk" : ""));
      const captured got = in_child([&] {
        treelens::assume_hex = c.hex;
        std::FILE* fp;
        std::string text = c.text;
        if (source == 0) {
          fp = ::fmemopen(text.data(), text.size(), "rb");
        } else {
          int fds[2];
          if (::pipe(fds) != 0) return;
          (void)!::write(fds[1], text.data(), text.size());
          ::close(fds[1]);
          fp = ::fdopen(fds[0], "rb");
        }
        std::string bytes;
        if (bulk) {
          const unsigned char* p;
          std::size_t n;
          while ((n = treelens::my_getbuf(fp, &p)) != 0)
            bytes.append(reinterpret_cast<const char*>(p), n);
        } else {
          int b;
          while ((b = treelens::my_getc(fp)) >= 0) bytes += static_cast<char>(b);
          if (b != -1) std::printf("ended with %d, not -1: ", b);
        }
        std::fclose(fp);
        for (char b : bytes) std::printf("%02x ", static_cast<unsigned char>(b));
        std::fflush(stdout);
      });
      std::string expected;
      for (int b : c.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", b);
        expected += hex;
      }
      EXPECT_EQ(got.out, expected);
      EXPECT_EQ(got.err, c.err);
    }
  }
}

std::string getc_case_name(const testing::TestParamInfo<getc_case>& param) {
  std::string n;
  for (const char* p = param.param.name; *p; ++p)
    n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, MyGetc, testing::ValuesIn(kGetcCases), getc_case_name);

// A fault met after decoded bytes waits until those bytes are used: the
// next call reports it and ends the input, whichever of the two it is.
TEST(MyGetbuf, AFaultAfterDecodedBytesComesWithTheNextCall) {
  for (int next_by_getc = 0; next_by_getc < 2; ++next_by_getc) {
    SCOPED_TRACE(next_by_getc ? "then my_getc" : "then my_getbuf");
    const captured got = in_child([&] {
      treelens::assume_hex = 1;
      char text[] = "61zz";
      std::FILE* fp = ::fmemopen(text, 4, "rb");
      const unsigned char* p;
      const std::size_t n = treelens::my_getbuf(fp, &p);
      std::printf("%zu bytes, %02x; ", n, n > 0 ? p[0] : 0);
      std::fflush(stdout);
      if (next_by_getc) {
        std::printf("then %d", treelens::my_getc(fp));
      } else {
        std::printf("then %zu", treelens::my_getbuf(fp, &p));
      }
      std::fclose(fp);
    });
    EXPECT_EQ(got.out, next_by_getc ? "1 bytes, 61; then -1" : "1 bytes, 61; then 0");
    EXPECT_EQ(got.err, "treelens: non hex-digit encountered\n\n");
  }
}

TEST(WhitespaceP, SixCharactersOnly) {
  for (int c = -1; c < 256; ++c) {
    const bool white = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
    EXPECT_EQ(treelens::whitespace_p(c), white ? 1 : 0) << c;
  }
}

// ---- Output buffer -------------------------------------------------------------

// Single characters and pieces written around the point where the buffer
// is full (it holds 64 KiB) all arrive, once and in order.
TEST(OutputBuffer, FillingItExactlyLosesNothing) {
  for (std::size_t fill = 65530; fill <= 65537; ++fill) {
    SCOPED_TRACE("a piece of " + std::to_string(fill) + " bytes first");
    const std::string piece(fill, 'x');
    const captured got = in_child([&] {
      treelens::out_write(piece.data(), piece.size());
      for (char c : std::string("abc")) treelens::out_putc(c);
      treelens::out_write("de", 2);
      treelens::out_putc('f');
    });
    EXPECT_EQ(got.out.size(), fill + 6);
    EXPECT_TRUE(got.out == piece + "abcdef")
        << "the bytes after the piece: " << got.out.substr(std::min(fill, got.out.size()));
  }
}

// A flush writes whatever is buffered, a single byte too, so that what
// follows on the descriptor (a diagnostic on a shared pipe) comes after it.
TEST(OutputBuffer, FlushWritesEvenOneByte) {
  const captured got = in_child([] {
    treelens::out_putc('a');
    treelens::out_flush();
    (void)!::write(STDOUT_FILENO, "|", 1);
    treelens::out_write("bc", 2);
    treelens::out_flush();
    (void)!::write(STDOUT_FILENO, "|", 1);
  });
  EXPECT_EQ(got.out, "a|bc|");
}

// ---- Display -----------------------------------------------------------------

// A random script of display calls: runs of bytes with reports between.
struct display_step {
  std::string bytes;
  int report;  // 0 none, 1 error, 2 event
};

std::vector<display_step> random_script(std::mt19937& rng) {
  std::vector<display_step> script;
  const int steps = std::uniform_int_distribution<int>(1, 40)(rng);
  for (int i = 0; i < steps; ++i) {
    display_step s;
    const int len = std::uniform_int_distribution<int>(1, 70)(rng);
    for (int k = 0; k < len; ++k) s.bytes += static_cast<char>(rng() & 0xff);
    s.report = std::uniform_int_distribution<int>(0, 2)(rng);
    script.push_back(s);
  }
  return script;
}

// Feeding a run in one piece or byte by byte gives the same output: the
// scanner relies on this to hand over bytes lazily.
TEST(Display, RunsAndSingleBytesGiveTheSameOutput) {
  std::mt19937 rng(20261220);
  for (int trial = 0; trial < 200; ++trial) {
    const auto script = random_script(rng);
    const bool verbose = trial % 2 == 0;
    auto play = [&](bool runs) {
      return in_child([&] {
        treelens::verbose = verbose;
        for (const auto& s : script) {
          const auto* p = reinterpret_cast<const unsigned char*>(s.bytes.data());
          if (runs) {
            treelens::addrawdata_run(p, s.bytes.size());
          } else {
            for (std::size_t i = 0; i < s.bytes.size(); ++i) treelens::addrawdata(p[i]);
          }
          if (s.report == 1) treelens::printerr("bad character detected");
          if (s.report == 2) treelens::printctl("open");
        }
        treelens::flushdatabuffer();
      });
    };
    const captured a = play(true), b = play(false);
    ASSERT_EQ(a.out, b.out) << "trial " << trial;
  }
}

// ---- Offsets of more than eight digits -----------------------------------------
// A dump line whose offset needs more than eight digits (10^8 and up in
// decimal, 2^32 and up in hex) is that much wider, and so is the caret
// line under it: every caret stands under its byte.  The error line keeps
// its ten blanks.  count_as_shown starts the offsets there without feeding
// that many bytes.

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Counted from the layout: below 10^8 the familiar lines; from the dump
// line at 100000000 on, one more blank ahead of each caret.
TEST(WideOffsets, CaretLineTakesTheExtraDigit) {
  const captured c = in_child([] {
    treelens::decimal = 1;
    treelens::count_as_shown(99999998);
    for (int b : {'(', '&'}) treelens::addrawdata(b);
    treelens::printerr("reserved punctuation detected");
    for (int b : {')', '&'}) treelens::addrawdata(b);
    treelens::printerr("reserved punctuation detected");
    treelens::flushdatabuffer();
  });
  EXPECT_EQ(c.out, "99999998" + blanks(2) + "28" + blanks(1) + "26" + blanks(45) + "|(&|\n" +
                       blanks(13) + "^" + blanks(48) + "^\n" + blanks(10) +
                       "Error: reserved punctuation detected\n" + "100000000" + blanks(8) + "29" +
                       blanks(1) + "26" + blanks(39) + "|" + blanks(2) + ")&|\n" + blanks(20) +
                       "^" + blanks(44) + "^\n" + blanks(10) +
                       "Error: reserved punctuation detected\n" + "100000002" + blanks(52) + "|" +
                       blanks(4) + "|\n");
}

struct wide_offset_case {
  const char* name;
  int decimal;
  std::uint64_t start;  // the offset of the first byte
};

// clang-format off
const wide_offset_case kWideOffsets[] = {
    {"decimal, eight digits", 1, 0},
    {"decimal, across 10^8", 1, 99999970},
    {"decimal, twelve digits", 1, 123456789012},
    {"decimal, the largest offsets", 1, 18446744073709551000u},
    {"hex, eight digits", 0, 0},
    {"hex, across 4 GiB", 0, 0xffffffd0u},
    {"hex, sixteen digits", 0, 0xfedcba9876543210u},
};
// clang-format on

// Each line the display printed, and what the test knows of it.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  EXPECT_EQ(at, out.size()) << "output ends in the middle of a line";
  return lines;
}

// Runs of bytes, each followed by an error or an event on its last byte,
// that put carets in columns 0, 7, 8 and 15 and elsewhere, across dump
// lines; a run of 0 bytes reports again on the same byte.
TEST(WideOffsets, EveryCaretStandsUnderItsByte) {
  struct step {
    int bytes;
    bool error;
  };
  const step script[] = {{1, true},  {7, false}, {1, true},  {7, false}, {0, true},
                         {20, true}, {9, false}, {40, true}, {3, false}, {16, true}};
  for (const auto& w : kWideOffsets) {
    SCOPED_TRACE(w.name);
    const captured c = in_child([&] {
      treelens::decimal = w.decimal;
      treelens::verbose = 1;
      treelens::count_as_shown(w.start);
      unsigned char next = 0x30;
      for (const auto& s : script) {
        for (int k = 0; k < s.bytes; ++k) treelens::addrawdata(next++);
        if (s.error) {
          treelens::printerr("bad character detected");
        } else {
          treelens::printctl("open");
        }
      }
      treelens::flushdatabuffer();
    });
    const std::vector<std::string> lines = lines_of(c.out);
    std::uint64_t offset = w.start;  // of the next byte to be shown
    unsigned char next = 0x30;       // the next byte to be shown
    unsigned char last = 0;          // the byte most recently shown
    std::string above;               // the dump line above
    std::size_t carets = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      SCOPED_TRACE("line " + std::to_string(i) + ": [" + line + "]");
      ASSERT_FALSE(line.empty());
      if (line.back() == '|') {
        // A dump line: the offset of its first new byte, then the columns.
        char field[32];
        std::snprintf(field, sizeof field, w.decimal ? "%08llu " : "%08llx ",
                      static_cast<unsigned long long>(offset));
        ASSERT_EQ(line.compare(0, std::strlen(field), field), 0) << "offset field " << field;
        const std::size_t start = std::strlen(field);
        for (int col = 0; col < 16; ++col) {
          const std::size_t at = start + 3 * static_cast<std::size_t>(col) + (col >= 8) + 1;
          ASSERT_LT(at + 1, line.size());
          if (line[at] != ' ') {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", next);
            EXPECT_EQ(line.substr(at, 2), hex) << "column " << col;
            last = next++;
            ++offset;
          }
        }
        above = line;
        continue;
      }
      if (line.rfind("          Error: ", 0) == 0) {
        EXPECT_EQ(line, "          Error: bad character detected");
        continue;
      }
      // A caret line: its carets under the last column in use above, in
      // the hex columns and, for an error, in the character column.
      ASSERT_FALSE(above.empty());
      ++carets;
      const std::size_t bar = above.find('|');
      const int col = static_cast<int>(above.size() - bar - 2) - 1;
      const std::size_t field = above.find(' ') + 1;
      const std::size_t hex = field + 3 * static_cast<std::size_t>(col) + (col >= 8) + 1;
      const std::size_t first = line.find('^');
      EXPECT_EQ(first, hex) << "caret under column " << col;
      EXPECT_EQ(line.find_first_not_of(' '), first);
      if (above[hex] != ' ') {
        char shown[3];
        std::snprintf(shown, sizeof shown, "%02x", last);
        EXPECT_EQ(above.substr(hex, 2), shown) << "the marked byte";
      }
      if (line.compare(first, std::string::npos, "^ open") == 0) continue;
      const std::size_t second = line.find('^', first + 1);
      EXPECT_EQ(second, bar + 1 + static_cast<std::size_t>(col)) << "second caret";
      EXPECT_EQ(second + 1, line.size());
    }
    EXPECT_EQ(carets, std::size(script));
    EXPECT_EQ(next, 0x30 + 104) << "every byte shown once";
  }
}

// Each dump line and caret line is given its room in the output buffer
// before it is written there.  The longest of them, under a 20-digit offset
// with the caret in the last column, written at every point near the
// buffer's end (it holds 64 KiB), arrive whole and after what came before.
TEST(WideOffsets, LongestLinesAtTheEndOfTheBuffer) {
  auto play = [](std::size_t fill) {
    return in_child([fill] {
      const std::string before(fill, 'x');
      treelens::out_write(before.data(), before.size());
      treelens::decimal = 1;
      treelens::count_as_shown(18446744073709551000u);
      for (int b = 0; b < 16; ++b) treelens::addrawdata(b);
      treelens::printerr("invalid length specification");
      treelens::flushdatabuffer();
    });
  };
  const captured alone = play(0);
  ASSERT_GT(alone.out.size(), 200u);
  for (std::size_t fill = 65536 - alone.out.size() - 16; fill <= 65536; ++fill) {
    const captured c = play(fill);
    ASSERT_EQ(c.out.size(), fill + alone.out.size()) << "after " << fill << " bytes";
    ASSERT_TRUE(c.out == std::string(fill, 'x') + alone.out) << "after " << fill << " bytes";
  }
}

// The offset counter is wider than 32 bits: past 4 GiB the offsets go on
// growing instead of starting again at zero.
TEST(Display, OffsetsPastFourGibibytes) {
  const captured c = in_child([] {
    static unsigned char chunk[1 << 16];
    // The first 4 GiB of dump lines go to /dev/null.
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << 32) / sizeof chunk; ++i)
      treelens::addrawdata_run(chunk, sizeof chunk);
    treelens::flushdatabuffer();
    treelens::out_flush();
    ::dup2(saved, 1);
    treelens::addrawdata_run(chunk, 17);
    treelens::flushdatabuffer();
  });
  EXPECT_EQ(c.out,
            "100000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "100000010  00                                                |.|\n");
}

}  // namespace
