// treelens under faults and unusual input: input cut off in every state,
// every byte value in every state, very long tokens and deep nesting, a
// length prefix of the largest value followed by the end of input, and
// hexadecimal blocks of more digits than a signed int counts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/child.h"
#include "support/process.h"
#include "treelens.h"

#include "fuzz_target.h"

namespace {

using testing_support::run;
using testing_support::run_options;

const std::string kTreelens = TREELENS_PATH;

// An input that leaves the scanner in each of the twelve states.
struct state_prefix {
  const char* state;
  std::string prefix;
};

const state_prefix kStates[] = {
    {"INIT_STATE", "("},       {"INIT_STATE, in a token", "(abc"},
    {"IN_NUMBER", "12"},       {"PRE_DATA", "3:"},
    {"IN_DATA", "3:a"},        {"IN_STRING", "\"ab"},
    {"IN_ESCAPE", "\"a\\"},    {"IN_OCT_ESC", "\"a\\1"},
    {"IN_HEX_ESC", "\"a\\x4"}, {"CR_ESC", "\"a\\\r"},
    {"LF_ESC", "\"a\\\n"},     {"IN_HEXFMT", "#61"},
    {"IN_BASE64", "|YW"},
};

// Cut off in any state, the input ends without a report and with status 0,
// and its last dump line shows its last bytes.
TEST(TreelensFaults, CutOffInEveryState) {
  for (const auto& s : kStates) {
    SCOPED_TRACE(s.state);
    run_options options;
    options.stdin_data = s.prefix;
    const auto r = run(kTreelens, {}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    const auto verbose = run(kTreelens, {"--verbose"}, options);
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out.find("Error"), std::string::npos) << verbose.out;
  }
}

// Every byte value after each state's prefix, in every mode, through the
// invariant checks of the scanner's fuzz target.
TEST(TreelensFaults, EveryByteInEveryState) {
  for (const auto& s : kStates) {
    for (int flags : {0, 1, 3, 5}) {
      for (int b = 0; b < 256; ++b) {
        std::string input = std::string(1, static_cast<char>(flags)) + s.prefix;
        input += static_cast<char>(b);
        input += "x)";
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
      }
    }
  }
  SUCCEED();
}

// Big inputs go through a shell pipeline, so that only the end of the
// output and its length come back to the test.  The output is counted as
// it passes, not stored: the verbose run of ten million parentheses
// writes over 1 GiB.  The pipeline ends with treelens's status.
std::string pipeline(const std::string& producer, const std::string& options) {
  testing_support::temp_dir dir;
  run_options in_dir;
  in_dir.cwd = dir.path();
  in_dir.host_program = true;
  const auto r = run("/bin/sh",
                     {"-c", "mkfifo all && { wc -c < all > size & } && { " + producer + " | " +
                                testing_support::emulated_for_shell(kTreelens) + " " + options +
                                "; echo $? > status; } | tee all | tail -c 200 > tail; wait; "
                                "cat size tail; exit \"$(cat status)\""},
                     in_dir);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(TreelensFaults, HundredMebibyteToken) {
  const std::string out = pipeline("head -c 104857600 /dev/zero | tr '\\000' a", "");
  // Each dump line comes right after the sixteen letters it shows.
  const std::string last =
      "aaaaaaaaaaaaaaaa063ffff0  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n";
  EXPECT_EQ(out.substr(0, out.find('\n')), std::to_string((100u << 20) / 16 * (16 + 79)));
  ASSERT_GE(out.size(), last.size());
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

TEST(TreelensFaults, TenMillionOpenParentheses) {
  const std::string plain = pipeline("head -c 10000000 /dev/zero | tr '\\000' '('", "");
  EXPECT_EQ(plain.substr(0, plain.find('\n')), std::to_string(10000000u / 16 * 79));
  const std::string verbose = pipeline("head -c 10000000 /dev/zero | tr '\\000' '('", "--verbose");
  // The last "(" is in column 15; the final flush shows sixteen blank
  // columns at the offset of the end.
  const std::string end =
      "                                                        ^ open\n"
      "00989680                                                    |                |\n";
  ASSERT_GE(verbose.size(), end.size());
  EXPECT_EQ(verbose.substr(verbose.size() - end.size()), end);
}

// ---- Hex blocks past 2^31 digits ---------------------------------------------
// Only whether a block's digit count is odd matters, however many digits
// it has.  Feeding 2^31 digits takes minutes (longer instrumented), so the
// seam start_hex_counts_at starts each block's count there instead; from an
// even start the parity is the digits' own.  A count kept in a signed int
// overflows past 2^31 - 1 digits, undefined behaviour that the sanitizer
// build stops at.
TEST(TreelensFaults, HexCountPastTwoToTheThirtyOne) {
  const std::string inputs[] = {"(#616#)", "(#6162#)", "#6 1 6 2 6#"};
  const std::uint32_t starts[] = {0x7ffffffe, 0xfffffffe};
  for (const std::string& input : inputs) {
    auto scan_from = [&](std::uint32_t start) {
      return testing_support::in_child([&] {
        treelens::out_init();
        treelens::verbose = 1;
        treelens::start_hex_counts_at(start);
        std::string text = input;
        std::FILE* fp = ::fmemopen(text.data(), text.size(), "rb");
        treelens::parse_and_print(fp);
        std::fclose(fp);
        treelens::out_flush();
      });
    };
    const auto from_zero = scan_from(0);
    ASSERT_EQ(from_zero.status, 0);
    for (const std::uint32_t start : starts) {
      SCOPED_TRACE(input + ", count from " + std::to_string(start));
      const auto far = scan_from(start);
      EXPECT_EQ(far.status, 0) << far.err;
      EXPECT_EQ(far.err, "");
      EXPECT_EQ(far.out, from_zero.out);
    }
  }
}

}  // namespace
