"""A plain reference model of treelens, for differential testing.

Everything treelens does that a user can observe is modelled here, as
directly as possible: the command line, the raw and hex-dump input readers
with their diagnostics, the hex display with its caret and error lines, and
the twelve-state S-expression scanner, one function per state.

The model never looks at the program: it is written from what treelens is
meant to do, so that a disagreement between the two points at a fault in
one of them.  Offsets are Python integers, so an offset that needs more
than eight digits is printed in full, as the program does with its 64-bit
counter, and the caret line under it moves right as far.

While it runs, the scanner records which row of which table it took
(`Coverage`), so that a test can tell whether its inputs reached every
transition.
"""

import errno
import os

# ---- character sets -----------------------------------------------------------

TOKENCHARS = frozenset(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-./_:*+=")
DIGITS = frozenset(b"0123456789")
OCTAL_DIGITS = frozenset(b"01234567")
HEX_DIGITS = frozenset(b"0123456789abcdefABCDEF")
WHITESPACE = frozenset(b"\x09\x0a\x0b\x0c\x0d\x20")  # whitespace_p
HEXDUMP_SKIPPED = frozenset(b" \n\r\t")  # what the hex-dump reader skips


def whitespace_p(c):
    return 1 if c in WHITESPACE else 0


def hex_value(c):
    if 0x30 <= c <= 0x39:
        return c - 0x30
    if 0x41 <= c <= 0x46:
        return c - 0x41 + 10
    return c - 0x61 + 10


# ---- scanner states -----------------------------------------------------------

INIT_STATE = 0
IN_NUMBER = 1
PRE_DATA = 2
IN_DATA = 3
IN_STRING = 4
IN_ESCAPE = 5
IN_OCT_ESC = 6
IN_HEX_ESC = 7
CR_ESC = 8
LF_ESC = 9
IN_HEXFMT = 10
IN_BASE64 = 11

STATE_NAMES = [
    "INIT_STATE", "IN_NUMBER", "PRE_DATA", "IN_DATA", "IN_STRING", "IN_ESCAPE",
    "IN_OCT_ESC", "IN_HEX_ESC", "CR_ESC", "LF_ESC", "IN_HEXFMT", "IN_BASE64",
]

# Every row of the scanner's tables, as (table, row).  The state table's
# rows are named after their state; the top-level dispatch and the escape
# table have their own names.  A row with a condition inside ("if a display
# hint is open") counts once for each outcome of the condition.
TABLE_ROWS = [
    ("INIT_STATE", "token character, tokenc not 0"),
    ("INIT_STATE", "any other byte, tokenc not 0"),
    ("INIT_STATE", "any byte, tokenc 0"),
    ("dispatch", '1 "(" with a display hint open'),
    ("dispatch", '1 "(" with no display hint open'),
    ("dispatch", '2 ")" with a display hint open'),
    ("dispatch", '2 ")" with no display hint open'),
    ("dispatch", "3 double quote"),
    ("dispatch", '4 "#"'),
    ("dispatch", "5 vertical bar"),
    ("dispatch", '6 "[" with a display hint open'),
    ("dispatch", '6 "[" with no display hint open'),
    ("dispatch", '7 "]" with a display hint open'),
    ("dispatch", '7 "]" with no display hint open'),
    ("dispatch", '8 "0"'),
    ("dispatch", '8 "1" to "9"'),
    ("dispatch", "9 any other token character"),
    ("dispatch", "10 white space"),
    ("dispatch", '11 "{"'),
    ("dispatch", '12 "&" or backslash'),
    ("dispatch", "13 any other byte"),
    ("IN_NUMBER", '"0" to "9", new length at most 4294967295'),
    ("IN_NUMBER", '"0" to "9", new length above 4294967295'),
    ("IN_NUMBER", '":", datalen 0'),
    ("IN_NUMBER", '":", datalen not 0'),
    ("IN_NUMBER", "double quote"),
    ("IN_NUMBER", '"#"'),
    ("IN_NUMBER", "vertical bar"),
    ("IN_NUMBER", "any other byte"),
    ("PRE_DATA", "any byte"),
    ("IN_DATA", "any byte, datalen now 0"),
    ("IN_DATA", "any byte, datalen not yet 0"),
    ("IN_STRING", "double quote"),
    ("IN_STRING", "backslash"),
    ("IN_STRING", "any other byte"),
    ("escape", "double quote"),
    ("escape", "'"),
    ("escape", "backslash"),
    ("escape", '"b"'),
    ("escape", '"f"'),
    ("escape", '"n"'),
    ("escape", '"r"'),
    ("escape", '"t"'),
    ("escape", '"v"'),
    ("escape", '"0" to "7"'),
    ("escape", '"x"'),
    ("escape", "carriage return"),
    ("escape", "line feed"),
    ("escape", "any other byte"),
    ("IN_OCT_ESC", "octal digit, fewer than 2 digits stored"),
    ("IN_OCT_ESC", "octal digit, 2 digits stored"),
    ("IN_OCT_ESC", "any other byte"),
    ("IN_HEX_ESC", "hex digit, no digit stored"),
    ("IN_HEX_ESC", "hex digit, 1 digit stored"),
    ("IN_HEX_ESC", "any other byte"),
    ("CR_ESC", "any byte"),
    ("LF_ESC", "any byte"),
    ("IN_HEXFMT", "hex digit"),
    ("IN_HEXFMT", '"#" with an odd hexcount'),
    ("IN_HEXFMT", '"#" with an even hexcount'),
    ("IN_HEXFMT", "white space"),
    ("IN_HEXFMT", "any other byte"),
    ("IN_BASE64", "vertical bar"),
    ("IN_BASE64", "any other byte"),
]

# The branches of the hex-dump reader, for its own coverage.
HEXDUMP_BRANCHES = [
    "skipped before a first digit: blank", "skipped before a first digit: line feed",
    "skipped before a first digit: carriage return", "skipped before a first digit: tab",
    "skipped before a second digit: blank", "skipped before a second digit: line feed",
    "skipped before a second digit: carriage return", "skipped before a second digit: tab",
    "end before a first digit", "first character not a hex digit",
    "end before a second digit", "second character not a hex digit",
    "byte decoded", "upper-case digit", "lower-case digit",
]


class Coverage:
    """What the model went through: table rows, (state, byte) pairs, the
    state at each end of input, caret columns and hex-dump reader branches."""

    def __init__(self):
        self.rows = set()
        self.state_bytes = set()  # (state name, tokenc != 0 in INIT_STATE, byte)
        self.end_states = set()
        self.carets = set()  # (column, both)
        self.hexdump = set()

    def required_state_bytes(self):
        keys = set()
        for state, name in enumerate(STATE_NAMES):
            variants = [False, True] if state == INIT_STATE else [False]
            for in_token in variants:
                for b in range(256):
                    keys.add((name, in_token, b))
        return keys

    def required_end_states(self):
        return {(name, in_token) for name in STATE_NAMES for in_token in [False, True]
                if in_token is False or name == "INIT_STATE"}

    def required_carets(self):
        return {(col, both) for col in range(16) for both in (0, 1)}

    def report(self):
        """A list of (what, visited, total, missing) for every kind."""
        parts = [
            ("table rows", self.rows, set(TABLE_ROWS)),
            ("(state, byte) pairs", self.state_bytes, self.required_state_bytes()),
            ("states at end of input", self.end_states, self.required_end_states()),
            ("caret columns (column, both)", self.carets, self.required_carets()),
            ("hex-dump reader branches", self.hexdump, set(HEXDUMP_BRANCHES)),
        ]
        return [(what, len(seen & need), len(need), sorted(need - seen))
                for what, seen, need in parts]


# ---- display --------------------------------------------------------------------


class Display:
    """The hex dump with caret lines; lives for the whole run, so that
    offsets continue from one input to the next."""

    def __init__(self, out, verbose, decimal, advanced, coverage):
        self.out = out  # a bytearray: standard output
        self.verbose = verbose
        self.decimal = decimal
        self.advanced = advanced
        self.coverage = coverage
        self.databuffer = [0] * 16
        self.databufferlen = 0
        self.skipdatabufferlen = 0
        self.nbytesprinted = 0
        self.databufferoffset = 0
        # The offset field of the most recent dump line, its blank
        # included: the caret line under it is indented as far.
        self.offsetfield = 9

    def write(self, text):
        self.out += text.encode("latin-1")

    def addrawdata(self, c):
        if self.databufferlen == 16:
            self.flushdatabuffer()
        self.databuffer[self.databufferlen] = c & 0xFF
        self.databufferlen += 1

    def flushdatabuffer(self):
        if self.databufferlen == 0:
            return
        self.nbytesprinted = 0
        line = []
        if self.decimal:
            line.append("%08d " % self.databufferoffset)
        else:
            line.append("%08x " % self.databufferoffset)
        self.offsetfield = len(line[0])
        for i in range(self.databufferlen):
            if i == 8:
                line.append(" ")
            if i < self.skipdatabufferlen:
                line.append("   ")
            else:
                line.append(" %02x" % self.databuffer[i])
                self.databufferoffset += 1
            self.nbytesprinted += 1
        for i in range(self.databufferlen, 16):
            if i == 8:
                line.append(" ")
            line.append("   ")
        line.append("  |")
        for j in range(self.databufferlen):
            b = self.databuffer[j]
            if j < self.skipdatabufferlen:
                line.append(" ")
            elif b < 0x20 or b > 0x7E or b == 0x7C:
                line.append(".")
            else:
                line.append(chr(b))
        line.append("|\n")
        self.write("".join(line))
        self.databufferlen = 0
        self.skipdatabufferlen = 0

    def printcursor(self, both):
        self.flushdatabuffer()
        self.coverage.carets.add((self.nbytesprinted - 1, 1 if both else 0))
        line = [" " * self.offsetfield]
        for i in range(16):
            if i == 8:
                line.append(" ")
            if i + 1 == self.nbytesprinted:
                line.append(" ^ ")
                if not both:
                    break
            else:
                line.append("   ")
        if both:
            line.append("   ")
            line.append(" " * (self.nbytesprinted - 1))
            line.append("^")
        self.write("".join(line))
        self.skipdatabufferlen = self.nbytesprinted
        self.databufferlen = self.nbytesprinted

    def printerr(self, text):
        self.printcursor(1)
        self.write("\n          Error: %s\n" % text)

    def printctl(self, text):
        if not self.verbose or self.advanced:
            return
        self.printcursor(0)
        self.write("%s\n" % text)

    def printchr(self, c):
        self.out.append(c)


# ---- scanner --------------------------------------------------------------------


class Scanner:
    """One call of the scanner: the state machine over one input."""

    def __init__(self, display, coverage):
        self.d = display
        self.coverage = coverage
        self.state = INIT_STATE
        self.tokenc = 0
        self.disphint = 0
        self.datalen = 0
        self.hexcount = 0
        self.quote_buf = [0] * 10
        self.quote_idx = 0

    def took(self, table, row):
        self.coverage.rows.add((table, row))

    # The data hooks have no effect.
    def init_data(self):
        pass

    def push_data(self, c):
        pass

    def flush_data(self):
        pass

    def event(self, word):
        self.d.printctl(word)

    def error(self, text):
        self.d.printerr(text)

    def echo(self, c):
        self.d.printchr(c)

    # -- the top level -------------------------------------------------------

    def in_init_state(self, c):
        if self.tokenc != 0 and c in TOKENCHARS:
            self.took("INIT_STATE", "token character, tokenc not 0")
            self.echo(c)
        elif self.tokenc != 0:
            self.took("INIT_STATE", "any other byte, tokenc not 0")
            self.tokenc = 0
            self.dispatch(c)
        else:
            self.took("INIT_STATE", "any byte, tokenc 0")
            self.dispatch(c)

    def dispatch(self, c):
        if c == ord("("):
            if self.disphint:
                self.took("dispatch", '1 "(" with a display hint open')
                self.error("unmatched display hint")
                self.disphint = 0
            else:
                self.took("dispatch", '1 "(" with no display hint open')
            self.event("open")
            self.state = INIT_STATE
        elif c == ord(")"):
            if self.disphint:
                self.took("dispatch", '2 ")" with a display hint open')
                self.error("unmatched display hint")
                self.disphint = 0
            else:
                self.took("dispatch", '2 ")" with no display hint open')
            self.event("close")
            self.state = INIT_STATE
        elif c == ord('"'):
            self.took("dispatch", "3 double quote")
            self.event("beginstring")
            self.init_data()
            self.state = IN_STRING
        elif c == ord("#"):
            self.took("dispatch", '4 "#"')
            self.hexcount = 0
            self.event("beginhex")
            self.init_data()
            self.state = IN_HEXFMT
        elif c == ord("|"):
            self.took("dispatch", "5 vertical bar")
            self.event("beginbase64")
            self.init_data()
            self.state = IN_BASE64
        elif c == ord("["):
            if self.disphint:
                self.took("dispatch", '6 "[" with a display hint open')
                self.error("nested display hint")
            else:
                self.took("dispatch", '6 "[" with no display hint open')
            self.disphint = c
            self.state = INIT_STATE
        elif c == ord("]"):
            if not self.disphint:
                self.took("dispatch", '7 "]" with no display hint open')
                self.error("no open display hint")
            else:
                self.took("dispatch", '7 "]" with a display hint open')
            self.disphint = 0
            self.state = INIT_STATE
        elif c in DIGITS:
            if c == ord("0"):
                self.took("dispatch", '8 "0"')
                self.error("zero prefixed length")
            else:
                self.took("dispatch", '8 "1" to "9"')
            self.datalen = c - ord("0")
            self.state = IN_NUMBER
        elif c in TOKENCHARS:
            self.took("dispatch", "9 any other token character")
            self.echo(c)
            self.tokenc = c
            self.state = INIT_STATE
        elif whitespace_p(c):
            self.took("dispatch", "10 white space")
            self.state = INIT_STATE
        elif c == ord("{"):
            self.took("dispatch", '11 "{"')
            self.error("rescanning is not supported")
            self.state = INIT_STATE
        elif c == ord("&") or c == ord("\\"):
            self.took("dispatch", '12 "&" or backslash')
            self.error("reserved punctuation detected")
            self.state = INIT_STATE
        else:
            self.took("dispatch", "13 any other byte")
            self.error("bad character detected")
            self.state = INIT_STATE

    # -- length prefixes and raw data -----------------------------------------

    def in_number(self, c):
        if c in DIGITS:
            new_length = self.datalen * 10 + (c - ord("0"))
            if new_length <= 4294967295:
                self.took("IN_NUMBER", '"0" to "9", new length at most 4294967295')
                self.datalen = new_length
            else:
                self.took("IN_NUMBER", '"0" to "9", new length above 4294967295')
                self.error("overflow in data length")
                self.datalen = 0
                self.state = INIT_STATE
        elif c == ord(":"):
            if self.datalen == 0:
                self.took("IN_NUMBER", '":", datalen 0')
                self.error("no data length")
                self.state = INIT_STATE
            else:
                self.took("IN_NUMBER", '":", datalen not 0')
                self.state = PRE_DATA
        elif c == ord('"'):
            self.took("IN_NUMBER", "double quote")
            self.dispatch(c)
        elif c == ord("#"):
            self.took("IN_NUMBER", '"#"')
            self.dispatch(c)
        elif c == ord("|"):
            self.took("IN_NUMBER", "vertical bar")
            self.dispatch(c)
        else:
            self.took("IN_NUMBER", "any other byte")
            self.error("invalid length specification")

    def in_pre_data(self, c):
        self.took("PRE_DATA", "any byte")
        self.event("begindata")
        self.init_data()
        self.in_data(c)

    def in_data(self, c):
        self.push_data(c)
        self.datalen -= 1
        if self.datalen == 0:
            self.took("IN_DATA", "any byte, datalen now 0")
            self.event("enddata")
            self.flush_data()
            self.state = INIT_STATE
        else:
            self.took("IN_DATA", "any byte, datalen not yet 0")
            self.state = IN_DATA

    # -- quoted strings ---------------------------------------------------------

    def in_string(self, c):
        if c == ord('"'):
            self.took("IN_STRING", "double quote")
            self.event("endstring")
            self.flush_data()
            self.state = INIT_STATE
        elif c == ord("\\"):
            self.took("IN_STRING", "backslash")
            self.state = IN_ESCAPE
        else:
            self.took("IN_STRING", "any other byte")
            self.push_data(c)

    SIMPLE_ESCAPES = {
        ord('"'): ("double quote", 0x22),
        ord("'"): ("'", 0x27),
        ord("\\"): ("backslash", 0x5C),
        ord("b"): ('"b"', 0x08),
        ord("f"): ('"f"', 0x0C),
        ord("n"): ('"n"', 0x0A),
        ord("r"): ('"r"', 0x0D),
        ord("t"): ('"t"', 0x09),
        ord("v"): ('"v"', 0x0B),
    }

    def in_escape(self, c):
        if c in self.SIMPLE_ESCAPES:
            row, value = self.SIMPLE_ESCAPES[c]
            self.took("escape", row)
            self.push_data(value)
            self.state = IN_STRING
        elif c in OCTAL_DIGITS:
            self.took("escape", '"0" to "7"')
            self.quote_buf[0] = c
            self.quote_idx = 1
            self.state = IN_OCT_ESC
        elif c == ord("x"):
            self.took("escape", '"x"')
            self.quote_idx = 0
            self.state = IN_HEX_ESC
        elif c == 0x0D:
            self.took("escape", "carriage return")
            self.state = CR_ESC
        elif c == 0x0A:
            self.took("escape", "line feed")
            self.state = LF_ESC
        else:
            self.took("escape", "any other byte")
            self.error("invalid escape sequence")
            self.state = IN_STRING

    def in_oct_esc(self, c):
        if c in OCTAL_DIGITS and self.quote_idx < 2:
            self.took("IN_OCT_ESC", "octal digit, fewer than 2 digits stored")
            self.quote_buf[self.quote_idx] = c
            self.quote_idx += 1
        elif c in OCTAL_DIGITS:
            self.took("IN_OCT_ESC", "octal digit, 2 digits stored")
            self.quote_buf[self.quote_idx] = c
            self.quote_idx += 1
            d1, d2, d3 = (self.quote_buf[i] - ord("0") for i in range(3))
            self.push_data(d1 * 64 + d2 * 8 + d3)
            self.state = IN_STRING
        else:
            self.took("IN_OCT_ESC", "any other byte")
            self.state = IN_STRING

    def in_hex_esc(self, c):
        if c in HEX_DIGITS and self.quote_idx == 0:
            self.took("IN_HEX_ESC", "hex digit, no digit stored")
            self.quote_buf[0] = c
            self.quote_idx = 1
        elif c in HEX_DIGITS:
            self.took("IN_HEX_ESC", "hex digit, 1 digit stored")
            self.quote_buf[1] = c
            self.quote_idx = 2
            self.push_data(16 * hex_value(self.quote_buf[0]) + hex_value(self.quote_buf[1]))
            self.state = IN_STRING
        else:
            self.took("IN_HEX_ESC", "any other byte")
            self.state = IN_STRING

    def in_cr_esc(self, c):
        self.took("CR_ESC", "any byte")
        self.state = IN_STRING

    def in_lf_esc(self, c):
        self.took("LF_ESC", "any byte")
        self.state = IN_STRING

    # -- hexadecimal and base64 blocks ------------------------------------------

    def in_hexfmt(self, c):
        if c in HEX_DIGITS:
            self.took("IN_HEXFMT", "hex digit")
            self.push_data(c)
            self.hexcount += 1
        elif c == ord("#"):
            if self.hexcount % 2 == 1:
                self.took("IN_HEXFMT", '"#" with an odd hexcount')
                self.error("odd number of hex digits")
            else:
                self.took("IN_HEXFMT", '"#" with an even hexcount')
            self.event("endhex")
            self.flush_data()
            self.state = INIT_STATE
        elif whitespace_p(c):
            self.took("IN_HEXFMT", "white space")
        else:
            self.took("IN_HEXFMT", "any other byte")
            self.error("bad hex character")

    def in_base64(self, c):
        if c == ord("|"):
            self.took("IN_BASE64", "vertical bar")
            self.event("endbase64")
            self.flush_data()
            self.state = INIT_STATE
        else:
            self.took("IN_BASE64", "any other byte")
            self.push_data(c)

    STATE_FUNCTIONS = [
        in_init_state, in_number, in_pre_data, in_data, in_string, in_escape,
        in_oct_esc, in_hex_esc, in_cr_esc, in_lf_esc, in_hexfmt, in_base64,
    ]

    def step(self, c):
        """One byte: first to the display, then through the state machine."""
        self.coverage.state_bytes.add(
            (STATE_NAMES[self.state], self.state == INIT_STATE and self.tokenc != 0, c))
        self.d.addrawdata(c)
        self.STATE_FUNCTIONS[self.state](self, c)

    def end(self):
        self.coverage.end_states.add(
            (STATE_NAMES[self.state], self.state == INIT_STATE and self.tokenc != 0))
        self.d.flushdatabuffer()


# ---- input ----------------------------------------------------------------------


class Program:
    """One run of treelens: its flags, its display and its two streams."""

    BANNER = ("treelens (Tarnwick) 1.5.2\n"
              "Copyright (C) 2026 The Tarnwick developers.\n"
              "License LGPLv2.1+: GNU LGPL version 2.1 or later"
              " <https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n")
    HELP = ("\n"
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
            "Report bugs to <%s>.\n")
    REPORT_ADDRESS = "bugs@tarnwick.org"  # chosen when the program is built
    USAGE = ("usage: treelens [OPTIONS] NBYTES\n"
             "       (use --help to display options)\n")

    def __init__(self, coverage=None):
        self.coverage = coverage if coverage is not None else Coverage()
        self.out = bytearray()
        self.err = bytearray()
        self.verbose = self.decimal = self.assume_hex = self.advanced = 0
        self.display = None
        # After each input: the lengths of the two streams and the status
        # the run would end with if it ended there.
        self.marks = []

    def logit(self, text):
        self.err += b"treelens: " + text.encode("latin-1") + b"\n"

    def hexdump_bytes(self, data):
        """The hex-dump reader: yields decoded bytes until the text ends or
        is malformed (then after its diagnostic)."""
        cov = self.coverage.hexdump
        i, n = 0, len(data)
        while True:
            while i < n and data[i] in HEXDUMP_SKIPPED:
                cov.add("skipped before a first digit: " + SKIPPED_NAMES[data[i]])
                i += 1
            if i == n:
                cov.add("end before a first digit")
                return
            first = data[i]
            i += 1
            if first not in HEX_DIGITS:
                cov.add("first character not a hex digit")
                self.logit("non hex-digit encountered\n")
                return
            while i < n and data[i] in HEXDUMP_SKIPPED:
                cov.add("skipped before a second digit: " + SKIPPED_NAMES[data[i]])
                i += 1
            if i == n:
                cov.add("end before a second digit")
                self.logit("error reading second hex nibble\n")
                return
            second = data[i]
            i += 1
            if second not in HEX_DIGITS:
                cov.add("second character not a hex digit")
                self.logit("second hex nibble is not a hex-digit\n")
                return
            for digit in (first, second):
                if 0x41 <= digit <= 0x46:
                    cov.add("upper-case digit")
                elif 0x61 <= digit <= 0x66:
                    cov.add("lower-case digit")
            cov.add("byte decoded")
            yield hex_value(first) * 16 + hex_value(second)

    def parse_and_print(self, data, read_error=None):
        """Scans one input, `data` being the bytes the stream delivers before
        it ends; `read_error` an errno if it then fails.  Returns 0 or -1."""
        scanner = Scanner(self.display, self.coverage)
        source = self.hexdump_bytes(data) if self.assume_hex else data
        for c in source:
            scanner.step(c)
        scanner.end()
        if read_error is not None:
            self.logit("error reading input: %s\n" % os.strerror(read_error))
            return -1
        return 0

    def mark(self, rc):
        self.marks.append((len(self.out), len(self.err), 1 if rc != 0 else 0))

    def main(self, args, open_file, stdin=b""):
        """Runs the command line `args` (without the program name).
        `open_file(name)` returns (bytes, read errno or None) for a file it
        can open and raises OSError for one it cannot.  Returns the status."""
        args = list(args)
        while args and args[0].startswith("--"):
            arg = args.pop(0)
            if arg == "--":
                break
            if arg == "--version":
                self.out += self.BANNER.encode()
                return 0
            if arg == "--help":
                self.out += (self.BANNER + self.HELP % self.REPORT_ADDRESS).encode()
                return 0
            if arg == "--verbose":
                self.verbose = 1
            elif arg == "--decimal":
                self.decimal = 1
            elif arg == "--assume-hex":
                self.assume_hex = 1
            elif arg == "--advanced":
                self.advanced = 1
            else:
                self.err += self.USAGE.encode()
                return 1
        self.display = Display(self.out, self.verbose, self.decimal, self.advanced, self.coverage)
        if not args:
            rc = self.parse_and_print(stdin)
            self.mark(rc)
            return 1 if rc != 0 else 0
        rc = 0
        for name in args:
            try:
                data, read_error = open_file(name)
            except OSError as e:
                self.logit("can't open `%s': %s\n" % (shown_name(name), os.strerror(e.errno)))
                rc = 1
            else:
                if self.parse_and_print(data, read_error) != 0:
                    rc = 1
            self.mark(rc)
        return 1 if rc != 0 else 0


NAMED_CONTROLS = {0x07: "a", 0x08: "b", 0x09: "t", 0x0A: "n", 0x0B: "v", 0x0C: "f", 0x0D: "r"}


def shown_name(name):
    """A file name as diagnostics show it: as given unless it holds a control
    character (0x01-0x1f, 0x7f); then each backslash doubled, the seven
    controls C names as \\a .. \\r, the others as a backslash and three octal
    digits, every other character as it is."""
    if not any(ord(ch) < 0x20 or ord(ch) == 0x7F for ch in name):
        return name
    out = []
    for ch in name:
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif c in NAMED_CONTROLS:
            out.append("\\" + NAMED_CONTROLS[c])
        elif c < 0x20 or c == 0x7F:
            out.append("\\%03o" % c)
        else:
            out.append(ch)
    return "".join(out)


SKIPPED_NAMES = {0x20: "blank", 0x0A: "line feed", 0x0D: "carriage return", 0x09: "tab"}


def run_program(args, files=None, stdin=b"", coverage=None):
    """The model run on `args` (a Program, with its streams and marks, and
    the status), the named files given as a dict of name -> bytes (a name
    missing from it cannot be opened, a value of None is a directory)."""
    files = files or {}

    def open_file(name):
        if name not in files:
            raise OSError(errno.ENOENT, os.strerror(errno.ENOENT))
        if files[name] is None:
            return b"", errno.EISDIR
        return files[name], None

    p = Program(coverage)
    status = p.main(args, open_file, stdin)
    return p, status


def run(args, files=None, stdin=b"", coverage=None):
    """The model's (stdout, stderr, status) for `args`, as run_program."""
    p, status = run_program(args, files, stdin, coverage)
    return bytes(p.out), bytes(p.err), status
