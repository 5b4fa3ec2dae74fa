// How the files of the sealsum program meet: the run and its failures
// (main.cpp), standard output (output.cpp) and the inputs (input.cpp).
// Not installed, and nothing of it is in the library: these objects are
// the program's alone (the tarnwick_sealsum_cli object library).
#ifndef SEALSUM_CLI_H
#define SEALSUM_CLI_H

#include <cstddef>

#include <unistd.h>

#include "sealsum.h"

namespace sealsum::cli {

// ---- The run (main.cpp) ----------------------------------------------------
// Every failure ends the run here: the key copy and the context are wiped,
// the results made so far leave, then one line on standard error, status 1.

// "<pgm>: <what>: <text of the error number err>".
[[noreturn]] void fail(const char* what, int err);
// "<pgm>: <what> `<fname>': <reason>".
[[noreturn]] void fail_file_because(const char* what, const char* fname, const char* reason);
// The same with the text of errno as the reason.
[[noreturn]] void fail_file(const char* what, const char* fname);

// ---- Standard output (output.cpp) ------------------------------------------
// Results leave in writes of whole results, at most 4096 bytes at a time;
// the first write that fails ends the run with "error writing output", and
// a non-blocking standard output that is full is waited for.

// Once the self-test has passed, before the first result.
void output_start_results();
// Text for standard output (the version banner).
void write_text(const char* text, std::size_t length);
// One result: the 32 raw bytes with binary, else the hexadecimal digits
// and, for a named input (fname not null), two blanks and the name (one
// that holds a line feed escaped as sha256sum escapes it).
void write_result(const unsigned char* digest, std::size_t dlen, const char* fname, bool binary);
// The results made so far leave now: before a wait, or a long input.
void write_pending();
// Before a diagnostic: what is made leaves; a failure needs no report of
// its own, since the diagnostic follows.
void flush_before_diagnostic();
// At the end of a run: everything leaves, and standard output is closed;
// a failure of either ends the run with "error writing output".
void finish_output();

// ---- Inputs (input.cpp) ----------------------------------------------------
// Standard input, or a file opened by name.
struct input {
  int fd = STDIN_FILENO;
  const char* name = "-";
  bool named = false;        // a file named on the command line
  bool nonblocking = false;  // O_NONBLOCK is still set
  bool read_any = false;     // a read has delivered bytes
  bool at_end = false;       // a read has delivered none: the end of the input
};

// Opens the file fname for reading; a failure ends the run.
input open_input(const char* fname);
// Hashes the whole input into hd; a read error ends the run.
void hash_input(sealsum_context_t hd, input& in);
// Closes a named input (standard input stays open).
void close_input(const input& in);

}  // namespace sealsum::cli

#endif
