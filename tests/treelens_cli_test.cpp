// Command-line tests of treelens: the built program run as a child process
// on small fixtures, compared byte for byte with the expected standard
// output, standard error and exit status.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace {

using testing_support::run;
using testing_support::run_options;
using testing_support::stream_mode;
using testing_support::temp_dir;

// Starts the treelens binary as a child process with chosen arguments, input and stream states,
// and checks what comes back on its two output streams and in its exit status. The rows of kCases
// pass through one parameterised test, which builds a working directory for the row, runs the
// program there and compares the three results. Separate tests follow for texts assembled by
// counting columns, for the banner and help text, and for streams that are full, closed or
// unreadable. The tests share this path and no mutable state, so they can run alone or in any
// order.
const std::string kTreelens = TREELENS_PATH;

// A byte string from a literal, embedded zero bytes included.
#define B(literal) std::string(literal, sizeof(literal) - 1)

// Spells runs of spaces as counts, so that expected text follows from the layout's arithmetic.
// Offsets take columns 0 to 7. Byte i of a line starts at column 10 + 3*i, plus 1 from the ninth
// byte on; the bar stands at column 60 and character i at 61 + i. For i = 15 that gives 56 and 76,
// where the row "caret in the last column" has its carets. n must not be negative: the cast would
// turn it into a huge size and the string constructor would throw.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// One run of the program and what it must produce. The rows fill this aggregate by position, so
// the order of the members is part of the table's format: a member added or moved in the middle
// shifts the values of the rows, while one added at the end with a default leaves them valid.
struct cli_case {
  // Doubles as the source of the test's name through case_name, so it must be non-empty and still
  // differ from the other rows' names once spaces and punctuation have become underscores.
  const char* name;
  // The arguments after the program's own name. An empty list, or options alone, makes the program
  // read standard input; file names are relative to the row's temporary directory.
  std::vector<std::string> args;
  // May hold zero bytes, which is why rows build it with B: a plain conversion from a literal
  // would stop at the first "\x00", and the row "bad and reserved characters" would then feed
  // nothing at all.
  std::string input;                                       // standard input
  // Pairs of file name and contents. A name that a row passes in args but leaves out here is
  // missing on purpose, as "nosuch" is, and draws the "can't open" message.
  std::vector<std::pair<std::string, std::string>> files;  // created in the working directory
  // Scanner errors do not raise it: a row whose dump holds "Error: reserved punctuation detected"
  // still expects 0, and so do the rows with malformed hex-dump input, though they write to
  // standard error. The rows that expect 1 have a file that cannot be opened or read, or an
  // unknown option.
  int status;
  // Holds the dump together with the scanner's error and event lines and the echoed tokens. A
  // token's characters can stand in front of an offset, as in "abc00000000", because the token is
  // written out before the dump line that contains it.
  std::string out;
  // Holds the program's own complaints, not the scanner's reports. The messages that start with
  // "treelens: " end in two line feeds, the second one an empty line; the usage text ends in one.
  std::string err;
};

// Grouped by concern, each group under a "// ---- <concern>" line: the
// dump layout, events, then the scanner's reports construct by construct,
// hex-dump input, files, options.  A new case goes at the end of its
// group.  Every expected text was checked by counting columns against
// the layout in treelens(1) OUTPUT and its EXAMPLES (which
// TreelensWorkedExamples below builds by counting), not pasted from the
// program's output.
// Rows laid out by hand, one case per paragraph.
// clang-format off
const cli_case kCases[] = {
    // ---- Dump layout: lines, offsets, character column, carets, echoed tokens -------------------
    {"sixteen bytes fill one line",
     {}, B("                "), {}, 0,
     B("00000000  20 20 20 20 20 20 20 20  20 20 20 20 20 20 20 20  |                |\n"),
     B("")},
    {"seventeenth byte starts a new line",
     {}, B("                 "), {}, 0,
     B("00000000  20 20 20 20 20 20 20 20  20 20 20 20 20 20 20 20  |                |\n"
       "00000010  20                                                | |\n"),
     B("")},
    {"decimal offsets",
     {"--decimal"}, B("                 "), {}, 0,
     B("00000000  20 20 20 20 20 20 20 20  20 20 20 20 20 20 20 20  |                |\n"
       "00000016  20                                                | |\n"),
     B("")},
    {"character column",
     {}, B("8:|\n"
        "\x00\x7f\x80\xff ~"), {}, 0,
     B("00000000  38 3a 7c 0a 00 7f 80 ff  20 7e                    |8:...... ~|\n"),
     B("")},
    {"caret after the group gap",
     {}, B("        &"), {}, 0,
     B("00000000  20 20 20 20 20 20 20 20  26                       |        &|\n"
       "                                   ^                                 ^\n"
       "          Error: reserved punctuation detected\n"
       "00000009                                                    |         |\n"),
     B("")},
    {"caret in the last column",
     {}, B("               & "), {}, 0,
     B("00000000  20 20 20 20 20 20 20 20  20 20 20 20 20 20 20 26  |               &|\n"
       "                                                        ^                   ^\n"
       "          Error: reserved punctuation detected\n"
       "00000010                                                    |                |\n"
       "00000010  20                                                | |\n"),
     B("")},
    {"error then event on one byte",
     {"--verbose"}, B("[a("), {}, 0,
     B("a00000000  5b 61 28                                          |[a(|\n"
       "                ^                                              ^\n"
       "          Error: unmatched display hint\n"
       "00000003                                                    |   |\n"
       "                ^ open\n"
       "00000003                                                    |   |\n"),
     B("")},
    {"token echoed before its dump line",
     {}, B("(abc)"), {}, 0,
     B("abc00000000  28 61 62 63 29                                    |(abc)|\n"),
     B("")},
    {"token across a line break",
     {}, B("abcdefghijklmnopqrs"), {}, 0,
     B("abcdefghijklmnop00000000  61 62 63 64 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70  |abcdefghijklmnop|\n"
       "qrs00000010  71 72 73                                          |qrs|\n"),
     B("")},
    {"token starting in the last column",
     {}, B("               ab"), {}, 0,
     B("a00000000  20 20 20 20 20 20 20 20  20 20 20 20 20 20 20 61  |               a|\n"
       "b00000010  62                                                |b|\n"),
     B("")},

    // ---- Events: --verbose reports them, --advanced silences them -------------------------------
    {"raw datum with events",
     {"--verbose"}, B("(3:abc)"), {}, 0,
     B("00000000  28                                                |(|\n"
       "          ^ open\n"
       "00000001     33 3a 61                                       | 3:a|\n"
       "                   ^ begindata\n"
       "00000004              62 63                                 |    bc|\n"
       "                         ^ enddata\n"
       "00000006                    29                              |      )|\n"
       "                            ^ close\n"
       "00000007                                                    |       |\n"),
     B("")},
    {"raw datum silent without verbose",
     {}, B("(3:abc)"), {}, 0,
     B("00000000  28 33 3a 61 62 63 29                              |(3:abc)|\n"),
     B("")},
    {"advanced silences events only",
     {"--verbose", "--advanced"}, B("[a("), {}, 0,
     B("a00000000  5b 61 28                                          |[a(|\n"
       "                ^                                              ^\n"
       "          Error: unmatched display hint\n"
       "00000003                                                    |   |\n"),
     B("")},

    // ---- Lists and display hints ----------------------------------------------------------------
    {"nested display hint",
     {}, B("[a[b]"), {}, 0,
     B("a00000000  5b 61 5b                                          |[a[|\n"
       "                ^                                              ^\n"
       "          Error: nested display hint\n"
       "b00000003           62 5d                                    |   b]|\n"),
     B("")},
    {"no open display hint",
     {}, B("]"), {}, 0,
     B("00000000  5d                                                |]|\n"
       "          ^                                                  ^\n"
       "          Error: no open display hint\n"
       "00000001                                                    | |\n"),
     B("")},
    {"close without open",
     {"--verbose"}, B(")"), {}, 0,
     B("00000000  29                                                |)|\n"
       "          ^ close\n"
       "00000001                                                    | |\n"),
     B("")},

    // ---- Tokens and reserved characters ---------------------------------------------------------
    {"digits and colon continue a token",
     {}, B("abc123 a:b"), {}, 0,
     B("abc123a:b00000000  61 62 63 31 32 33 20 61  3a 62                    |abc123 a:b|\n"),
     B("")},
    {"every token character",
     {}, B("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-./_:*+= - . / _ : * + ="), {}, 0,
     B("abcdefghijklmnop00000000  61 62 63 64 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70  |abcdefghijklmnop|\n"
       "qrstuvwxyzABCDEF00000010  71 72 73 74 75 76 77 78  79 7a 41 42 43 44 45 46  |qrstuvwxyzABCDEF|\n"
       "GHIJKLMNOPQRSTUV00000020  47 48 49 4a 4b 4c 4d 4e  4f 50 51 52 53 54 55 56  |GHIJKLMNOPQRSTUV|\n"
       "WXYZ0123456789-.00000030  57 58 59 5a 30 31 32 33  34 35 36 37 38 39 2d 2e  |WXYZ0123456789-.|\n"
       "/_:*+=-./_:00000040  2f 5f 3a 2a 2b 3d 20 2d  20 2e 20 2f 20 5f 20 3a  |/_:*+= - . / _ :|\n"
       "*+=00000050  20 2a 20 2b 20 3d                                 | * + =|\n"),
     B("")},
    {"bad and reserved characters",
     {}, B("\x00!{\\&"), {}, 0,
     B("00000000  00                                                |.|\n"
       "          ^                                                  ^\n"
       "          Error: bad character detected\n"
       "00000001     21                                             | !|\n"
       "             ^                                                ^\n"
       "          Error: bad character detected\n"
       "00000002        7b                                          |  {|\n"
       "                ^                                              ^\n"
       "          Error: rescanning is not supported\n"
       "00000003           5c                                       |   \\|\n"
       "                   ^                                            ^\n"
       "          Error: reserved punctuation detected\n"
       "00000004              26                                    |    &|\n"
       "                      ^                                          ^\n"
       "          Error: reserved punctuation detected\n"
       "00000005                                                    |     |\n"),
     B("")},
    {"empty input",
     {}, B(""), {}, 0,
     B(""),
     B("")},

    // ---- Quoted strings and escapes -------------------------------------------------------------
    {"invalid escape",
     {"--verbose"}, B("\"a\\q\""), {}, 0,
     B("00000000  22                                                |\"|\n"
       "          ^ beginstring\n"
       "00000001     61 5c 71                                       | a\\q|\n"
       "                   ^                                            ^\n"
       "          Error: invalid escape sequence\n"
       "00000004              22                                    |    \"|\n"
       "                      ^ endstring\n"
       "00000005                                                    |     |\n"),
     B("")},
    {"escapes of every kind",
     {"--verbose"}, B("\"\\101\\x41\\n\\\x0d\n"
        "x\\1\"y\""), {}, 0,
     B("00000000  22                                                |\"|\n"
       "          ^ beginstring\n"
       "00000001     5c 31 30 31 5c 78 34  31 5c 6e 5c 0d 0a 78 5c  | \\101\\x41\\n\\..x\\|\n"
       "00000010  31 22 79 22                                       |1\"y\"|\n"
       "                   ^ endstring\n"
       "00000014                                                    |    |\n"),
     B("")},
    {"every single-letter escape",
     {"--verbose"}, B("\"\\b\\f\\r\\t\\v\\'\\\"\\\\\""), {}, 0,
     B("00000000  22                                                |\"|\n"
       "          ^ beginstring\n"
       "00000001     5c 62 5c 66 5c 72 5c  74 5c 76 5c 27 5c 22 5c  | \\b\\f\\r\\t\\v\\'\\\"\\|\n"
       "00000010  5c 22                                             |\\\"|\n"
       "             ^ endstring\n"
       "00000012                                                    |  |\n"),
     B("")},
    {"octal escape ends after three digits",
     {"--verbose"}, B("\"\\1234\"()"), {}, 0,
     B("00000000  22                                                |\"|\n"
       "          ^ beginstring\n"
       "00000001     5c 31 32 33 34 22                              | \\1234\"|\n"
       "                            ^ endstring\n"
       "00000007                       28                           |       (|\n"
       "                               ^ open\n"
       "00000008                           29                       |        )|\n"
       "                                   ^ close\n"
       "00000009                                                    |         |\n"),
     B("")},
    {"octal escape cut short drops the quote",
     {"--verbose"}, B("\"\\12\")"), {}, 0,
     B("00000000  22                                                |\"|\n"
       "          ^ beginstring\n"
       "00000001     5c 31 32 22 29                                 | \\12\")|\n"),
     B("")},
    {"length then string",
     {"--verbose"}, B("3\"abc\""), {}, 0,
     B("00000000  33 22                                             |3\"|\n"
       "             ^ beginstring\n"
       "00000002        61 62 63 22                                 |  abc\"|\n"
       "                         ^ endstring\n"
       "00000006                                                    |      |\n"),
     B("")},
    {"end of input in a string reports nothing",
     {"--verbose"}, B("\"a\\x4"), {}, 0,
     B("00000000  22                                                |\"|\n"
       "          ^ beginstring\n"
       "00000001     61 5c 78 34                                    | a\\x4|\n"),
     B("")},

    // ---- Hexadecimal and base64 blocks ----------------------------------------------------------
    {"length then base64 block",
     {"--verbose"}, B("3|YWJj|"), {}, 0,
     B("00000000  33 7c                                             |3.|\n"
       "             ^ beginbase64\n"
       "00000002        59 57 4a 6a 7c                              |  YWJj.|\n"
       "                            ^ endbase64\n"
       "00000007                                                    |       |\n"),
     B("")},
    {"length then hex block",
     {"--verbose"}, B("3#616263#"), {}, 0,
     B("00000000  33 23                                             |3#|\n"
       "             ^ beginhex\n"
       "00000002        36 31 36 32 36 33  23                       |  616263#|\n"
       "                                   ^ endhex\n"
       "00000009                                                    |         |\n"),
     B("")},
    {"bad hex and odd count",
     {"--verbose"}, B("#4g#"), {}, 0,
     B("00000000  23                                                |#|\n"
       "          ^ beginhex\n"
       "00000001     34 67                                          | 4g|\n"
       "                ^                                              ^\n"
       "          Error: bad hex character\n"
       "00000003           23                                       |   #|\n"
       "                   ^                                            ^\n"
       "          Error: odd number of hex digits\n"
       "00000004                                                    |    |\n"
       "                   ^ endhex\n"
       "00000004                                                    |    |\n"),
     B("")},
    {"hex block with white space",
     {"--verbose"}, B("# 61 62\x09#"), {}, 0,
     B("00000000  23                                                |#|\n"
       "          ^ beginhex\n"
       "00000001     20 36 31 20 36 32 09  23                       |  61 62.#|\n"
       "                                   ^ endhex\n"
       "00000009                                                    |         |\n"),
     B("")},
    {"base64 passes everything",
     {"--verbose"}, B("|YW Jj|"), {}, 0,
     B("00000000  7c                                                |.|\n"
       "          ^ beginbase64\n"
       "00000001     59 57 20 4a 6a 7c                              | YW Jj.|\n"
       "                            ^ endbase64\n"
       "00000007                                                    |       |\n"),
     B("")},

    // ---- Length prefixes and raw data -----------------------------------------------------------
    {"invalid length twice",
     {}, B("12ab"), {}, 0,
     B("00000000  31 32 61                                          |12a|\n"
       "                ^                                              ^\n"
       "          Error: invalid length specification\n"
       "00000003           62                                       |   b|\n"
       "                   ^                                            ^\n"
       "          Error: invalid length specification\n"
       "00000004                                                    |    |\n"),
     B("")},
    {"invalid length then datum",
     {"--verbose"}, B("3x:abc"), {}, 0,
     B("00000000  33 78                                             |3x|\n"
       "             ^                                                ^\n"
       "          Error: invalid length specification\n"
       "00000002        3a 61                                       |  :a|\n"
       "                   ^ begindata\n"
       "00000004              62 63                                 |    bc|\n"
       "                         ^ enddata\n"
       "00000006                                                    |      |\n"),
     B("")},
    {"zero prefix then no data length",
     {}, B("0:"), {}, 0,
     B("00000000  30                                                |0|\n"
       "          ^                                                  ^\n"
       "          Error: zero prefixed length\n"
       "00000001     3a                                             | :|\n"
       "             ^                                                ^\n"
       "          Error: no data length\n"
       "00000002                                                    |  |\n"),
     B("")},
    {"zero prefix then datum",
     {"--verbose"}, B("01:a"), {}, 0,
     B("00000000  30                                                |0|\n"
       "          ^                                                  ^\n"
       "          Error: zero prefixed length\n"
       "00000001     31 3a 61                                       | 1:a|\n"
       "                   ^ begindata\n"
       "00000004                                                    |    |\n"
       "                   ^ enddata\n"
       "00000004                                                    |    |\n"),
     B("")},
    {"datum holds parentheses",
     {"--verbose"}, B("2:()"), {}, 0,
     B("00000000  32 3a 28                                          |2:(|\n"
       "                ^ begindata\n"
       "00000003           29                                       |   )|\n"
       "                   ^ enddata\n"
       "00000004                                                    |    |\n"),
     B("")},
    {"largest length",
     {"--verbose"}, B("4294967295:"), {}, 0,
     B("00000000  34 32 39 34 39 36 37 32  39 35 3a                 |4294967295:|\n"),
     B("")},
    {"overflow at the exact value",
     {}, B("4294967296:"), {}, 0,
     B("00000000  34 32 39 34 39 36 37 32  39 36                    |4294967296|\n"
       "                                      ^                               ^\n"
       "          Error: overflow in data length\n"
       ":0000000a                                 3a                 |          :|\n"),
     B("")},
    {"eleven nines",
     {}, B("99999999999"), {}, 0,
     B("00000000  39 39 39 39 39 39 39 39  39 39                    |9999999999|\n"
       "                                      ^                               ^\n"
       "          Error: overflow in data length\n"
       "0000000a                                 39                 |          9|\n"),
     B("")},

    // ---- Hex-dump input (--assume-hex) ----------------------------------------------------------
    {"hex dump input",
     {"--assume-hex"}, B("4 1\n"
        "42 6162"), {}, 0,
     B("ABab00000000  41 42 61 62                                       |ABab|\n"),
     B("")},
    {"hex dump upper and lower case",
     {"--assume-hex"}, B("4a4A"), {}, 0,
     B("JJ00000000  4a 4a                                             |JJ|\n"),
     B("")},
    {"hex dump of white space only",
     {"--assume-hex"}, B(" \x09\x0d\n"
        " "), {}, 0,
     B(""),
     B("")},
    {"hex dump odd digit count",
     {"--assume-hex"}, B("414"), {}, 0,
     B("A00000000  41                                                |A|\n"),
     B("treelens: error reading second hex nibble\n"
       "\n")},
    {"hex dump 0x prefix",
     {"--assume-hex"}, B("0x41"), {}, 0,
     B(""),
     B("treelens: second hex nibble is not a hex-digit\n"
       "\n")},
    {"hex dump form feed between pairs",
     {"--assume-hex"}, B("41\x0c" "42"), {}, 0,
     B("A00000000  41                                                |A|\n"),
     B("treelens: non hex-digit encountered\n"
       "\n")},
    {"hex dump vertical tab inside a pair",
     {"--assume-hex"}, B("4\x0b" "1"), {}, 0,
     B(""),
     B("treelens: second hex nibble is not a hex-digit\n"
       "\n")},

    // ---- Files ----------------------------------------------------------------------------------
    {"offsets continue across files",
     {"a", "b"}, B(""), {{"a", B("(1:x)")}, {"b", B("(&)")}}, 0,
     B("00000000  28 31 3a 78 29                                    |(1:x)|\n"
       "00000005  28 26                                             |(&|\n"
       "             ^                                                ^\n"
       "          Error: reserved punctuation detected\n"
       "00000007        29                                          |  )|\n"),
     B("")},
    {"missing first file",
     {"nosuch", "b"}, B(""), {{"b", B("()")}}, 1,
     B("00000000  28 29                                             |()|\n"),
     B("treelens: can't open `nosuch': No such file or directory\n"
       "\n")},
    {"dash is a file name",
     {"-"}, B("()"), {}, 1,
     B(""),
     B("treelens: can't open `-': No such file or directory\n"
       "\n")},
    {"directory is a read error",
     {"."}, B(""), {}, 1,
     B(""),
     B("treelens: error reading input: Is a directory\n"
       "\n")},
    // A name with a control character shows each as an escape, and each
    // backslash doubled; one without shows as it is.
    {"file name with line feed, carriage return, backslash, ESC and DEL",
     {"x\ny\rz\\w\x1b]0;t\a\x7f"}, B(""), {}, 1,
     B(""),
     B("treelens: can't open `x\\ny\\rz\\\\w\\033]0;t\\a\\177': No such file or directory\n"
       "\n")},
    {"file name with the other control characters",
     {"\x01\b\t\v\f\x1f"}, B(""), {}, 1,
     B(""),
     B("treelens: can't open `\\001\\b\\t\\v\\f\\037': No such file or directory\n"
       "\n")},
    {"file name with a backslash and no control character",
     {"a\\nb\\"}, B(""), {}, 1,
     B(""),
     B("treelens: can't open `a\\nb\\': No such file or directory\n"
       "\n")},
    {"file name with a control character keeps bytes from 0x80",
     {"\xc3\xa9\n\x80\xff"}, B(""), {}, 1,
     B(""),
     B("treelens: can't open `\xc3\xa9\\n\x80\xff': No such file or directory\n"
       "\n")},

    // ---- Options --------------------------------------------------------------------------------
    {"option after a file name is a file name",
     {"b", "--verbose"}, B(""), {{"b", B("()")}}, 1,
     B("00000000  28 29                                             |()|\n"),
     B("treelens: can't open `--verbose': No such file or directory\n"
       "\n")},
    {"double dash ends options",
     {"--", "--help"}, B(""), {}, 1,
     B(""),
     B("treelens: can't open `--help': No such file or directory\n"
       "\n")},
    {"unknown option",
     {"--bogus"}, B(""), {}, 1,
     B(""),
     B("usage: treelens [OPTIONS] NBYTES\n"
       "       (use --help to display options)\n")},
    {"option prefix is unknown",
     {"--verb"}, B(""), {}, 1,
     B(""),
     B("usage: treelens [OPTIONS] NBYTES\n"
       "       (use --help to display options)\n")},
    {"option with more after it is unknown",
     {"--verbosex"}, B(""), {}, 1,
     B(""),
     B("usage: treelens [OPTIONS] NBYTES\n"
       "       (use --help to display options)\n")},
    {"help with more after it is unknown",
     {"--help2"}, B(""), {}, 1,
     B(""),
     B("usage: treelens [OPTIONS] NBYTES\n"
       "       (use --help to display options)\n")},
    {"version with more after it is unknown",
     {"--versions"}, B(""), {}, 1,
     B(""),
     B("usage: treelens [OPTIONS] NBYTES\n"
       "       (use --help to display options)\n")},
    {"three dashes are unknown",
     {"---"}, B(""), {}, 1,
     B(""),
     B("usage: treelens [OPTIONS] NBYTES\n"
       "       (use --help to display options)\n")},
    {"option case matters",
     {"--VERBOSE"}, B(""), {}, 1,
     B(""),
     B("usage: treelens [OPTIONS] NBYTES\n"
       "       (use --help to display options)\n")},
    {"version before unknown option",
     {"--version", "--bogus"}, B(""), {}, 0,
     B("treelens (Tarnwick) 1.5.2\n"
       "Copyright (C) 2026 The Tarnwick developers.\n"
       "License LGPLv2.1+: GNU LGPL version 2.1 or later <https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html>.\n"
       "This is free software: you are free to change and redistribute it.\n"
       "There is NO WARRANTY, to the extent permitted by law.\n"),
     B("")},
    {"unknown option before version",
     {"--bogus", "--version"}, B(""), {}, 1,
     B(""),
     B("usage: treelens [OPTIONS] NBYTES\n"
       "       (use --help to display options)\n")},
    {"repeated option",
     {"--verbose", "--verbose"}, B("()"), {}, 0,
     B("00000000  28                                                |(|\n"
       "          ^ open\n"
       "00000001     29                                             | )|\n"
       "             ^ close\n"
       "00000002                                                    |  |\n"),
     B("")},
    {"options then double dash read stdin",
     {"--verbose", "--"}, B("()"), {}, 0,
     B("00000000  28                                                |(|\n"
       "          ^ open\n"
       "00000001     29                                             | )|\n"
       "             ^ close\n"
       "00000002                                                    |  |\n"),
     B("")},
};
// clang-format on

void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the gtest base, which supplies GetParam. Whatever a row needs is built inside
// the test body, so no set-up is shared and no row can see the files of another.
class TreelensCli : public testing::TestWithParam<cli_case> {};

// Carries out one row: files first, then the child, then the comparisons. The files have to exist
// before the child starts, since it opens them by name while it runs.
TEST_P(TreelensCli, Output) {
  const cli_case& c = GetParam();
  // Declared ahead of the run and alive until the end of the body, so the directory object
  // outlasts the child that works in it.
  temp_dir dir;
  // Does nothing for rows without files. The contents go in as a std::string with its length, so
  // zero bytes in a fixture are kept by the pair that carries them.
  for (const auto& [name, bytes] : c.files) testing_support::write_file(dir.file(name), bytes);
  run_options options;
  // Set for rows that name files too. The row "dash is a file name" relies on that: it offers "()"
  // here and expects an empty dump, which shows that "-" was looked up as a file and did not stand
  // for standard input.
  options.stdin_data = c.input;
  // Lets rows use short relative names, so that messages such as "can't open `nosuch'" can be
  // compared exactly, without the temporary path in them. It also makes "." a directory that
  // surely exists, for the read error row.
  options.cwd = dir.path();
  const auto r = run(kTreelens, c.args, options);
  // The three checks are EXPECT, not ASSERT, so a failing row shows its output, its messages and
  // its status together. Comparing std::string objects takes in length and zero bytes, so a
  // missing final line feed fails as well.
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

// Turns a row's name into one that gtest accepts, which allows ASCII letters, digits and
// underscores: "hex dump 0x prefix" becomes "hex_dump_0x_prefix". Two names that differ merely in
// punctuation, such as "a-b" and "a b", would both become "a_b", and gtest rejects duplicates.
std::string case_name(const testing::TestParamInfo<cli_case>& info) {
  std::string name;
  // Walks to the terminating zero and replaces characters one for one, so the result has the
  // length of the name. The cast to unsigned char is needed because isalnum is undefined for
  // negative values, which a plain char above 0x7f can have.
  for (const char* p = info.param.name; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Makes one test of each row, named after it, for example Cases/TreelensCli.Output/empty_input, so
// that a single row can be picked with --gtest_filter. A new row in kCases is taken up without any
// change here.
INSTANTIATE_TEST_SUITE_P(Cases, TreelensCli, testing::ValuesIn(kCases), case_name);

// The two worked examples, built from their descriptions by counting.
TEST(TreelensWorkedExamples, ReservedPunctuation) {
  // clang-format off
  const std::string expected =
      "00000000" + blanks(2) + "28" + blanks(1) + "26" + blanks(45) + "|(&|\n" +
      blanks(13) + "^" + blanks(48) + "^\n" +
      blanks(10) + "Error: reserved punctuation detected\n" +
      "00000002" + blanks(8) + "29" + blanks(42) + "|" + blanks(2) + ")|\n";
  // clang-format on
  run_options options;
  // The second byte, at offset 1, is the reserved one. Its carets therefore belong at column 10 +
  // 3 = 13 and at column 61 + 1 = 62, which is 48 blanks after the first caret. The dump then
  // resumes at offset 2 with ")" in its own column, 10 + 6 = 16, instead of at the left edge.
  options.stdin_data = "(&)";
  // The empty argument list makes the program read standard input. No working directory is set, as
  // the run names no files.
  const auto r = run(kTreelens, {}, options);
  EXPECT_EQ(r.out, expected);
  // The report about "&" is part of the dump on standard output, so standard error stays empty and
  // the status below is 0 in spite of the word "Error".
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Events differ from errors in layout: they have one caret, under the hexadecimal column, with the
// event's name after it on the same line, where an error has two carets and a line of its own for
// the text.
TEST(TreelensWorkedExamples, VerboseList) {
  // clang-format off
  const std::string expected =
      "00000000" + blanks(2) + "28" + blanks(48) + "|(|\n" +
      blanks(10) + "^" + blanks(1) + "open\n" +
      "00000001" + blanks(5) + "29" + blanks(45) + "|" + blanks(1) + ")|\n" +
      blanks(13) + "^" + blanks(1) + "close\n" +
      "00000002" + blanks(52) + "|" + blanks(2) + "|\n";
  // clang-format on
  run_options options;
  // Both bytes cause an event, and an event ends the current dump line. So "(" and ")" get a line
  // each, and after the close event a last line without bytes shows the end position, 00000002.
  // Its bar is 52 blanks after the offset, because 8 + 52 = 60.
  options.stdin_data = "()";
  const auto r = run(kTreelens, {"--verbose"}, options);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
}

// ---- Version, help and usage ----------------------------------------------

TEST(TreelensTexts, HelpFollowsTheBanner) {
  // The banner is taken from the program itself and then used to cut up the help text, so the
  // check that help begins with it holds whatever the banner says. Its fixed wording is checked
  // separately below.
  const auto version = run(kTreelens, {"--version"});
  const auto help = run(kTreelens, {"--help"});
  // ASSERT, because the rest of the test cuts strings by the sizes of these outputs, and the
  // output of a failed run would give misleading follow-on failures.
  ASSERT_EQ(version.status, 0);
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // If help.out is shorter than the banner, substr returns what there is and the comparison fails.
  // Once this has passed, help.out is known to be at least as long as version.out, so the later
  // substr that starts at that size cannot throw.
  ASSERT_EQ(help.out.substr(0, version.out.size()), version.out);

  // Five banner lines, the fixed ones exactly.
  std::vector<std::string> lines;
  // Splits at line feeds: nl is assigned in the condition before it is read, and the next search
  // starts one past it. "a\nb\n" gives "a" and "b"; the search from position 4 then finds nothing
  // and the loop ends. Text after the last line feed is not collected, so a banner whose fifth
  // line lacked its line feed would count as four lines.
  for (std::size_t at = 0, nl; (nl = version.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(version.out.substr(at, nl - at));
  // Must stop the test on failure, since the checks below index lines up to 4. It also rules out
  // an empty banner, which the prefix comparison above would have let through.
  ASSERT_EQ(lines.size(), 5u);
  // The version is written out here and again in the row "version before unknown option", so a
  // release that changes it has to change both.
  EXPECT_EQ(lines[0], "treelens (Tarnwick) 1.5.2");
  // rfind with position 0 can match at the very start alone, which makes this a prefix test
  // without a search through the whole line. The year and the holder are left open here, and the
  // licence line at index 2 is not looked at; the table's version row compares both in full.
  EXPECT_EQ(lines[1].rfind("Copyright", 0), 0u);
  EXPECT_EQ(lines[3], "This is free software: you are free to change and redistribute it.");
  EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");

  // Starts right behind the banner's last line feed, so what is left begins with the empty line
  // that separates the banner from the usage text.
  const std::string text = help.out.substr(version.out.size());
  // Stops just after "<", so that the report address can change without touching the test. The
  // options are compared with their order, spacing and descriptions, so a new or reworded option
  // has to be entered here.
  const std::string expected_head =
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
      "Report bugs to <";
  // Besides comparing the text, this guarantees that text is at least as long as expected_head,
  // which the next substr needs in order not to throw.
  ASSERT_EQ(text.substr(0, expected_head.size()), expected_head);
  const std::string tail = text.substr(expected_head.size());
  // Three characters for the closing ">.\n" and at least one for the address. Without this check,
  // a tail of 2 characters would make tail.size() - 3 wrap around to a huge position, and substr
  // would throw instead of reporting a failure.
  ASSERT_GE(tail.size(), 4u);
  EXPECT_EQ(tail.substr(tail.size() - 3), ">.\n");
  // Looks for the sign anywhere in the tail, so it tells a mail address from a web address but
  // does not check the form of the address.
  EXPECT_NE(tail.find('@'), std::string::npos) << "the report address is a mail address";
}

// ---- Failed output and unusable standard streams ---------------------------

struct broken_output_case {
  // Goes into the failure trace, not into a test name, so spaces are fine and it needs no
  // conversion.
  const char* name;
  std::vector<std::string> args;
  // The state that the child finds its standard output in. The output is therefore expected to be
  // lost, and the test judges the run by its messages and its status.
  stream_mode out;
  // The system's text for the error that the failed write leaves: ENOSPC for stream_mode::full,
  // EBADF for stream_mode::closed. It has to match the mode in the same row.
  const char* reason;
};

// Covers the dump as well as the fixed texts of --version and --help, because a program can easily
// check its writes on one of these paths and forget the other. The two failures reach both kinds
// of output.
TEST(TreelensOutputErrors, AreReportedWithStatusOne) {
  const broken_output_case cases[] = {
      {"dump to a full disk", {}, stream_mode::full, "No space left on device"},
      {"dump to a closed descriptor", {}, stream_mode::closed, "Bad file descriptor"},
      {"version to a full disk", {"--version"}, stream_mode::full, "No space left on device"},
      {"help to a closed descriptor", {"--help"}, stream_mode::closed, "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    // Adds the case's name to any failure in this pass of the loop. Without it the four cases
    // would fail at the same lines and could not be told apart.
    SCOPED_TRACE(c.name);
    // Built anew in each pass, so no stream mode or input carries over from the case before.
    run_options options;
    // Well-formed input that the table shows being dumped with status 0, so the status 1 expected
    // below can come from the failed output and not from the input.
    options.stdin_data = "(3:abc)";
    options.stdout_mode = c.out;
    const auto r = run(kTreelens, c.args, options);
    // Compares the whole of standard error, so a second message, or a scanner report that strayed
    // there, fails the case too.
    EXPECT_EQ(r.err, std::string("treelens: error writing output: ") + c.reason + "\n\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(TreelensOutputErrors, LargeOutputToFullDiskIsReportedOnce) {
  run_options options;
  // 1 << 20 is 1048576 blanks, or 65536 full dump lines. At 79 characters a line, counting the
  // line feed, that makes 5177344 bytes of output, far more than a usual output buffer holds, so
  // the error can appear in the middle of the dump and not just when the last bytes are flushed.
  options.stdin_data = std::string(1 << 20, ' ');
  options.stdout_mode = stream_mode::full;
  const auto r = run(kTreelens, {}, options);
  // Exact equality is what proves "once": if the program went on and complained again for later
  // lines or at exit, the text would be longer.
  EXPECT_EQ(r.err, "treelens: error writing output: No space left on device\n\n");
  EXPECT_EQ(r.status, 1);
}

TEST(TreelensInputErrors, ClosedStandardInputIsAReadError) {
  run_options options;
  // A closed descriptor is different from empty input. The table's row "empty input" expects no
  // output and status 0, whereas here the read itself fails with EBADF and has to be reported.
  options.stdin_mode = stream_mode::closed;
  const auto r = run(kTreelens, {}, options);
  // Not even an offset line may appear, as no byte was read before the failure.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "treelens: error reading input: Bad file descriptor\n\n");
  EXPECT_EQ(r.status, 1);
}

// A read error on one argument must not end the run: the files after it are still dumped, and the
// failure is remembered for the exit status.
TEST(TreelensInputErrors, ADirectoryAmongFilesFailsOnlyItself) {
  temp_dir dir;
  testing_support::write_file(dir.file("a"), "()");
  run_options options;
  options.cwd = dir.path();
  // The order matters. With the directory first, the dump of "a" shows that the program carried on
  // after the error; the other way round, it would have been written before the error came up.
  const auto r = run(kTreelens, {".", "a"}, options);
  EXPECT_EQ(r.err, "treelens: error reading input: Is a directory\n\n");
  // The offset starts at 00000000 because the directory contributed no bytes. Offsets run on from
  // one file to the next, so anything counted for "." would show up here.
  EXPECT_EQ(r.out, "00000000  28 29                                             |()|\n");
  // Stays 1 although the last file was read without trouble, so a later success does not reset the
  // status.
  EXPECT_EQ(r.status, 1);
}

}  // namespace
