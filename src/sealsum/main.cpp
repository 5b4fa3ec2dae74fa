// sealsum: HMAC-SHA-256 of files or standard input under a key given on the
// command line.
//
//   sealsum [--binary] [--] key [filename...]
//
// The known-answer self-test runs once, after the command line has been
// accepted and before any input is opened.  The first error ends the run;
// results already written stay written.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "cli.h"
#include "sealsum.h"
#include "selftest.h"
#include "version.h"

namespace {

namespace cli = sealsum::cli;

constexpr char kBanner[] = "sealsum (Tarnwick) " TARNWICK_VERSION
                           "\n"
                           "Copyright (C) 2026 The Tarnwick developers.\n"
                           "License LGPLv2.1+: GNU LGPL version 2.1 or later "
                           "<https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html>.\n"
                           "This is free software: you are free to change and redistribute it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n";

const char* pgm = "?";

// The key copy (or, where it could not be made, the key's argument) and
// the context of the current input, which holds the key blocks and the
// state after them: the clean-up of every path that ends the run wipes
// them all.
char* key_copy = nullptr;
char* key_argument = nullptr;
std::size_t key_copy_length = 0;
sealsum_context_t held = nullptr;

// Zero bytes through volatile stores, which the compiler may not drop.
void wipe(char* p, std::size_t n) {
  volatile char* v = p;
  while (n--) *v++ = 0;
}

// Releasing a context wipes it.
void forget_context() {
  _tarn_sealsum_release(held);  // nothing for a null context
  held = nullptr;
}

// Every exit after the key was taken comes through here, the failures
// too: a core written at exit, or a reader of the process's memory in its
// last instant, finds none of the key.
void forget_key() {
  forget_context();
  if (key_argument != nullptr) {
    wipe(key_argument, key_copy_length);
    key_argument = nullptr;
  }
  if (key_copy == nullptr) return;
  wipe(key_copy, key_copy_length);
  std::free(key_copy);
  key_copy = nullptr;
}

// The key leaves the argument vector as soon as it has been read: it is
// copied, and its argument is overwritten in place with zero bytes, so
// that process listings (ps, /proc/PID/cmdline) show blanks for the rest
// of the run.  This cannot hide the key in the instant before, nor from
// a shell's history.  Returns the copy, or null when it cannot be
// allocated: the run then goes on with the key where it is.
char* take_key(char* arg, std::size_t keylen) {
  auto* copy = static_cast<char*>(std::malloc(keylen + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, arg, keylen + 1);
  wipe(arg, keylen);
  return copy;
}

// ---- File names in diagnostics ---------------------------------------------------
// A diagnostic most often reaches a terminal, and a file name is anyone's
// choice: its control characters would be obeyed there (an escape sequence
// that sets the window's title or clears the screen), and a line feed
// would start a line that looks like one of the program's own.  A name
// that holds a control character (0x01 to 0x1f, 0x7f) is written with
// them visible: \a \b \t \n \v \f \r for those that have a letter, a
// backslash and three octal digits for the others (ESC is \033), and each
// backslash doubled, so that the escapes read back unambiguously.  Every
// other name is written as it is, bytes from 0x80 up included.

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool has_control(const char* name) {
  for (; *name != '\0'; ++name)
    if (is_control(static_cast<unsigned char>(*name))) return true;
  return false;
}

// The text of one diagnostic, gathered so that it leaves in one write:
// standard error has no buffer.  Only a text longer than the buffer (a
// name of several KiB) leaves in pieces.
struct diagnostic {
  char text[4096];
  std::size_t length = 0;

  void put(const char* p, std::size_t n) {
    while (n > 0) {
      if (length == sizeof text) send();
      const std::size_t take = n < sizeof text - length ? n : sizeof text - length;
      std::memcpy(text + length, p, take);
      length += take;
      p += take;
      n -= take;
    }
  }
  void put(const char* s) { put(s, std::strlen(s)); }

  void put_name(const char* name) {
    if (!has_control(name)) {
      put(name);
      return;
    }
    for (; *name != '\0'; ++name) {
      const auto c = static_cast<unsigned char>(*name);
      if (c == '\\') {
        put("\\\\", 2);
      } else if (c >= '\a' && c <= '\r') {
        const char escape[2] = {'\\', "abtnvfr"[c - '\a']};
        put(escape, 2);
      } else if (is_control(c)) {
        const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                               static_cast<char>('0' + ((c >> 3) & 7)),
                               static_cast<char>('0' + (c & 7))};
        put(octal, 4);
      } else {
        put(name, 1);
      }
    }
  }

  void send() {
    // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
    std::fwrite(text, 1, length, stderr);
    length = 0;
  }
};

}  // namespace

namespace sealsum::cli {

// A failure that concerns no file: "<pgm>: <what>: <reason>", status 1,
// the reason the text of the error number err (taken before the clean-up
// can change errno).  The key copy and the context are wiped on the way
// out, as at the end of a good run.
[[noreturn]] void fail(const char* what, int err) {
  forget_key();
  flush_before_diagnostic();
  // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
  std::fprintf(stderr, "%s: %s: %s\n", pgm, what, std::strerror(err));
  std::exit(1);
}

// A failure that concerns the file fname: "<pgm>: <what> `<fname>': <reason>",
// the name's control characters made visible.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): in the order the message shows them
[[noreturn]] void fail_file_because(const char* what, const char* fname, const char* reason) {
  forget_key();
  flush_before_diagnostic();
  diagnostic d;
  d.put(pgm);
  d.put(": ");
  d.put(what);
  d.put(" `");
  d.put_name(fname);
  d.put("': ");
  d.put(reason);
  d.put("\n");
  d.send();
  std::exit(1);
}

// The same with the text of the current error number as the reason.
[[noreturn]] void fail_file(const char* what, const char* fname) {
  fail_file_because(what, fname, std::strerror(errno));
}

}  // namespace sealsum::cli

int main(int argc, char** argv) {
  if (argc > 0) {
    const char* slash = std::strrchr(argv[0], '/');
    pgm = slash ? slash + 1 : argv[0];
    argc--;
    argv++;
  }

  int use_binary = 0;
  int last_argc = -1;
  while (argc > 0 && argc != last_argc) {
    last_argc = argc;
    if (std::strcmp(*argv, "--") == 0) {
      argc--;
      argv++;
      break;
    } else if (std::strcmp(*argv, "--version") == 0) {
      cli::write_text(kBanner, sizeof kBanner - 1);
      cli::finish_output();
      std::exit(0);
    } else if (std::strcmp(*argv, "--binary") == 0) {
      argc--;
      argv++;
      use_binary = 1;
    }
  }

  if (argc == 0) {
    // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
    std::fprintf(stderr, "usage: %s [--binary] key [filename]\n", pgm);
    std::exit(1);
  }
#if defined(__linux__)
  // From here on the process holds the key: no core dump may write it out,
  // and no other process of the same user may read it (ptrace,
  // /proc/PID/mem).  Not dumpable, a process is both, as ssh-agent makes
  // itself; its /proc/PID files then belong to root.
  // NOLINTNEXTLINE(cert-err33-c): the run is the same where the kernel refuses
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  const std::size_t keylen = std::strlen(*argv);
  key_copy = take_key(*argv, keylen);
  key_copy_length = keylen;
  if (key_copy == nullptr) key_argument = *argv;
  const char* const key = key_copy != nullptr ? key_copy : *argv;
  argc--;
  argv++;
  int use_stdin = argc == 0;

  if (sealsum::selftest() != 0) {
    forget_key();
    // NOLINTNEXTLINE(cert-err33-c): nothing is left to tell if standard error fails
    std::fprintf(stderr, "%s: fatal error: self-test failed\n", pgm);
    std::exit(2);
  }

  cli::output_start_results();
  for (; argc > 0 || use_stdin; argc--, argv++) {
    cli::input in;  // standard input
    if (!use_stdin) in = cli::open_input(*argv);

    sealsum_context_t hd = _tarn_sealsum_new(key, keylen);
    if (hd == nullptr) cli::fail("can't allocate context", errno);
    held = hd;
    cli::hash_input(hd, in);
    cli::close_input(in);

    std::size_t dlen = 0;
    const unsigned char* digest = _tarn_sealsum_finalize(hd, &dlen);
    if (digest == nullptr) {
      held = nullptr;  // a failed finalize has given the context up
      cli::fail("error computing HMAC", errno);
    }
    cli::write_result(digest, dlen, use_stdin ? nullptr : in.name, use_binary != 0);
    forget_context();
    if (use_stdin) break;
  }
  cli::finish_output();
  forget_key();
  return 0;
}
