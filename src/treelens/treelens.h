// Internal interfaces of treelens.  Nothing here is exported beyond the
// program: the three modules (command line and input, display, scanner) and
// the output buffer meet only through these declarations.
#ifndef TREELENS_TREELENS_H
#define TREELENS_TREELENS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace treelens {

// ---- Option flags (cli.cpp) ----------------------------------------------
// Zero at start, set to 1 only while the command line is read.
extern int verbose;
extern int decimal;
extern int assume_hex;
extern int advanced;

// ---- Command line, input and diagnostics (cli.cpp) -------------------------

// The whole program: reads the options, scans each input, ends the process.
[[noreturn]] int run(int argc, char** argv);

// The next input byte (0..255), raw or decoded from a hex dump according to
// assume_hex; -1 at end of input, on a read error, or after malformed hex
// text (which has then been reported).
int my_getc(std::FILE* fp);

// Bulk form of my_getc: makes at least one byte available and hands out all
// bytes that can be had without waiting, as if my_getc had returned each of
// them in turn.  *data stays valid until the next call.  Returns 0 where
// my_getc would return -1.  Both write the buffered output before a read
// that would wait for its input.
std::size_t my_getbuf(std::FILE* fp, const unsigned char** data);

// The input's error indicator: 0, or the error number of the failed read.
int my_ferror(std::FILE* fp);

// 1 for tab, line feed, vertical tab, form feed, carriage return and blank.
int whitespace_p(int c);

// "treelens: ", the formatted text, and a newline.
void logit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Standard output (output.cpp) -----------------------------------------
// All of standard output goes through one buffer that is written in large
// blocks.  It is flushed before anything goes to standard error and, when
// standard output is a terminal, at the end of every line.  The first
// write that fails ends the program where it happens, with the diagnostic
// "error writing output: <reason>" and status 1; a non-blocking standard
// output that is full is waited for, interrupted writes are repeated.

void out_init();
void out_write(const char* text, std::size_t length);
void out_putc(int c);
// Room for at least n bytes at the end of the buffer; out_commit takes the
// end of what was written there.
char* out_reserve(std::size_t n);
void out_commit(char* end);
// Called after each completed line: flushes when line buffering is wanted.
void out_endline();
void out_flush();
// Whether the buffer holds output not yet written.
bool out_pending();
// Flushes, closes standard output if anything was written to it, and ends
// the program with status (1 instead, with the diagnostic, if the flush or
// the close fails).
[[noreturn]] void out_exit(int status);

// ---- Display (display.cpp) ------------------------------------------------
void addrawdata(int c);
// addrawdata for each of the n bytes at p, in order.
void addrawdata_run(const unsigned char* p, std::size_t n);
void flushdatabuffer();
void printerr(const char* text);
void printctl(const char* text);
void printchr(int c);
// For each of the n bytes at p in turn: addrawdata, then printchr.
void addrawdata_echo(const unsigned char* p, std::size_t n);
// True when printctl prints anything at all (verbose on, advanced off).
bool printctl_shown();
// Counts n more bytes as shown without printing them: a seam for the unit
// tests, which reach offsets of nine digits and more this way instead of
// feeding that many bytes.
void count_as_shown(std::uint64_t n);

// ---- Scanner (scanner.cpp) ------------------------------------------------
int parse_and_print(std::FILE* fp);
// The count of hex digits that each hexadecimal block starts from (0
// unless changed): a seam for the tests, which reach counts past 2^31
// this way instead of feeding that many digits.  Only its parity shows.
void start_hex_counts_at(std::uint32_t n);

}  // namespace treelens

#endif
