"""Inputs for the differential test of treelens, generated from a fixed seed.

The inputs are built to drive the scanner through every state and every
transition: each state is reached by a short prefix and then given every
one of the 256 byte values; structured inputs combine lists, display hints,
tokens, strings with every escape and every cut-off, hex and base64 blocks,
length prefixes before every kind of datum, raw data and bad characters,
often with nothing between them; every input is also cut off at some point;
padding moves reports into every column of a dump line; and a few long
inputs run over many lines.  `hex_encode` writes an input as a hex dump the
way people type one (and sometimes mistypes it).
"""

import random

TOKEN_START = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-./_:*+="
TOKEN_REST = TOKEN_START + b"0123456789"
WHITE = b"\x09\x0a\x0b\x0c\x0d\x20"
HEXDIGITS = b"0123456789abcdefABCDEF"
OCTAL = b"01234567"
BAD = b"{}&\\!$%,;<>?@^`~\x00\x7f\x80\xfe\xff'"

# A prefix that leaves the scanner in each state (and, for the escapes, with
# each number of digits stored), so that the byte after it is seen there.
STATE_PREFIXES = [
    ("INIT_STATE", b""),
    ("INIT_STATE in a token", b"a"),
    ("INIT_STATE in a token of several", b"zY9:"),
    ("IN_NUMBER", b"1"),
    ("IN_NUMBER after a leading zero", b"0"),
    ("IN_NUMBER near the largest length", b"429496729"),
    ("PRE_DATA", b"1:"),
    ("IN_DATA", b"2:x"),
    ("IN_STRING", b'"'),
    ("IN_ESCAPE", b'"\\'),
    ("IN_OCT_ESC with one digit", b'"\\1'),
    ("IN_OCT_ESC with two digits", b'"\\12'),
    ("IN_HEX_ESC with no digit", b'"\\x'),
    ("IN_HEX_ESC with one digit", b'"\\x4'),
    ("CR_ESC", b'"\\\r'),
    ("LF_ESC", b'"\\\n'),
    ("IN_HEXFMT", b"#"),
    ("IN_HEXFMT with an odd count", b"#a"),
    ("IN_BASE64", b"|"),
    ("display hint open", b"[a "),
]

# Inputs worth having word for word: the behaviour's own examples and the
# shapes of faults seen before.
FIXED = [
    b"(3:abc)", b'"a\\x4', b"{", b"(abc)", b"abc123", b"a:b", b"12ab", b"3x:abc", b"0:", b"01:a",
    b"2:()", b"4294967295:", b"4294967296:", b"9999999999:", b"99999999999", b'3"abc"', b"#616#",
    b"#4g#", b"|YW Jj|", b"[a[b]", b"[a(", b"]", b")", b"&", b"\\", b"!", b"\x00", b'"\\101"',
    b'"\\x41"', b'"\\1"x', b'"a\\q"', b'"\\\rx"', b'"\\\n""', b"(&)", b"()", b"[a()", b"[a)(",
    b"(#616#  #6162#)", b"#1# #1#", b"(a 3:b c)", b"a3:bc", b'"\\18"()', b'"\\19"()', b'"\\8"()',
    b'"\\\rab"()', b'"\\\r\nab"', b'"\\\n\rab"', b"x1:y", b"x 1:y z", b'a"b"c', b"a#61#b", b"a|YQ==|b",
    b"a[b]c", b"a(b)c", b"4294967295:xyz", b"42949672950:", b"0000:", b"00:x", b"1:\x00", b"3:\"\\\"",
    b"[[[]]]", b"]]", b"[", b"(((", b")))", b"#", b"|", b'"', b"1", b"12345",
    b"", b" ", b"\x00", b"\xff",
]


class Generator:
    def __init__(self, seed):
        self.r = random.Random(seed)

    # -- small pieces ------------------------------------------------------------

    def choice(self, seq):
        return self.r.choice(seq)

    def byte(self):
        return bytes([self.r.randrange(256)])

    def some_bytes(self, n):
        return bytes(self.r.randrange(256) for _ in range(n))

    def white(self):
        return bytes(self.choice(WHITE) for _ in range(self.r.randint(1, 3)))

    def token(self):
        rest = bytes(self.choice(TOKEN_REST) for _ in range(self.r.randint(0, 6)))
        return bytes([self.choice(TOKEN_START)]) + rest

    def bad(self):
        return bytes([self.choice(BAD)])

    # -- strings -------------------------------------------------------------------

    def after_escape(self):
        """A byte that may or may not continue a numeric escape."""
        return self.choice([b"8", b"9", b'"', b"\\", b"0", b"7", b"a", b"F", b"g", b"x", b" ", b"\x00",
                            b"\r", b"\n", self.byte()])

    def escape(self):
        kind = self.r.randrange(9)
        if kind == 0:
            return b"\\" + bytes([self.choice(b"\"'\\bfnrtv")])
        if kind == 1:  # octal, complete or cut short by anything
            digits = bytes(self.choice(OCTAL) for _ in range(self.r.randint(1, 3)))
            return b"\\" + digits + (self.after_escape() if len(digits) < 3 or self.r.random() < 0.3 else b"")
        if kind == 2:  # hex, complete or cut short by anything
            digits = bytes(self.choice(HEXDIGITS) for _ in range(self.r.randint(0, 2)))
            return b"\\x" + digits + (self.after_escape() if len(digits) < 2 or self.r.random() < 0.3 else b"")
        if kind == 3:  # continuation after a carriage return
            return b"\\\r" + self.choice([b"\n", b'"', b"\\", b"\r", b"1", b"x", self.byte()])
        if kind == 4:  # continuation after a line feed
            return b"\\\n" + self.choice([b"\n", b'"', b"\\", b"\r", b"1", b"x", self.byte()])
        if kind == 5:  # an invalid escape
            return b"\\" + self.choice([b"q", b"8", b"9", b"X", b"a", b" ", b"\x00", b"\xff", self.byte()])
        if kind == 6:
            return b"\\" + self.byte()
        return b""

    def string(self):
        body = b""
        for _ in range(self.r.randint(0, 5)):
            if self.r.random() < 0.5:
                body += self.escape()
            else:
                body += bytes(b for b in self.some_bytes(self.r.randint(1, 4)) if b not in b'"\\')
        return b'"' + body + (b'"' if self.r.random() < 0.9 else b"")

    # -- blocks ------------------------------------------------------------------------

    def hexblock(self):
        body = b""
        for _ in range(self.r.randint(0, 8)):
            p = self.r.random()
            if p < 0.7:
                body += bytes([self.choice(HEXDIGITS)])
            elif p < 0.85:
                body += bytes([self.choice(WHITE)])
            else:
                body += self.choice([self.bad(), b"g", b"x", b"|", b'"', b"(", self.byte()])
        return b"#" + body + (b"#" if self.r.random() < 0.9 else b"")

    def base64(self):
        body = bytes(b for b in self.some_bytes(self.r.randint(0, 8)) if b != 0x7C)
        if self.r.random() < 0.5:
            body = bytes(self.choice(b"ABCxyz019+/= \n") for _ in range(self.r.randint(0, 8)))
        return b"|" + body + (b"|" if self.r.random() < 0.9 else b"")

    # -- length prefixes -------------------------------------------------------------

    def length(self):
        p = self.r.random()
        if p < 0.6:
            return str(self.r.randint(1, 6)).encode()
        if p < 0.7:
            return b"0" + str(self.r.randint(0, 5)).encode()
        if p < 0.8:
            return self.choice([b"4294967295", b"4294967296", b"4294967299", b"9999999999", b"99999999999",
                                b"42949672950", b"429496729" + bytes([self.choice(b"0123456789")])])
        if p < 0.9:  # a bad character inside
            n = str(self.r.randint(1, 99)).encode()
            at = self.r.randint(1, len(n))
            return n[:at] + self.choice([b"x", b" ", b"\x00", b"(", b")", b"[", b"&", b"\n", self.byte()]) + n[at:]
        return b"0"

    def prefixed(self):
        n = self.length()
        kind = self.r.randrange(6)
        if kind == 0:
            return n + b'"' + b"abc"[: self.r.randint(0, 3)] + b'"'
        if kind == 1:
            return n + self.hexblock()
        if kind == 2:
            return n + self.base64()
        if kind == 3:  # a colon without a usable length
            return n + b":"
        # Raw data of the length, if it can be read as one: anything at all.
        digits = b"".join(bytes([b]) for b in n if 0x30 <= b <= 0x39)
        value = int(digits) if digits else 0
        if value > 64:
            return n + b":"
        content = self.some_bytes(value)
        if self.r.random() < 0.5:
            content = bytes(self.choice(b'()[]"#|\\:0123456789 \n\r\x00\xff') for _ in range(value))
        return n + b":" + content

    # -- structure ---------------------------------------------------------------------

    def hint(self, depth):
        kind = self.r.randrange(6)
        if kind == 0:
            return b"[" + self.item(depth + 1) + b"]"
        if kind == 1:  # nested
            return b"[" + self.token() + b"[" + self.item(depth + 1) + b"]" + self.choice([b"]", b""])
        if kind == 2:  # unmatched by a parenthesis
            return b"[" + self.item(depth + 1) + self.choice([b"(", b")", b"()", b")("])
        if kind == 3:  # never closed
            return b"[" + self.item(depth + 1)
        if kind == 4:  # closed without one open
            return b"]"
        return b"[" + self.token() + b"]" + self.item(depth + 1)

    def lst(self, depth):
        body = self.sequence(depth + 1, self.r.randint(0, 4))
        close = self.choice([b")", b")", b")", b"", b"))"])
        return b"(" + body + close

    def item(self, depth=0):
        kinds = ["token", "string", "hex", "base64", "prefixed", "bad", "white", "raw", "close"]
        if depth < 3:
            kinds += ["list", "list", "hint"]
        kind = self.choice(kinds)
        if kind == "token":
            return self.token()
        if kind == "string":
            return self.string()
        if kind == "hex":
            return self.hexblock()
        if kind == "base64":
            return self.base64()
        if kind == "prefixed":
            return self.prefixed()
        if kind == "bad":
            return self.bad()
        if kind == "white":
            return self.white()
        if kind == "raw":
            return self.some_bytes(self.r.randint(1, 3))
        if kind == "close":
            return self.choice([b")", b"]", b"("])
        if kind == "list":
            return self.lst(depth)
        return self.hint(depth)

    def sequence(self, depth, count):
        out = b""
        for _ in range(count):
            if out and self.r.random() < 0.6:
                out += self.choice([b" ", b"\n", b"\t", b"  ", b"\r\n"])
            out += self.item(depth)
        return out

    def structured(self):
        return self.sequence(0, self.r.randint(1, 10))

    # -- all inputs ----------------------------------------------------------------------

    def inputs(self, structured_count=2500, long_count=12):
        """The whole list of inputs, each a bytes object."""
        out = list(FIXED)
        # Every state given every byte, followed by something or by nothing.
        for _, prefix in STATE_PREFIXES:
            for b in range(256):
                tail = self.item() if self.r.random() < 0.75 else b""
                pad = b" " * self.r.randint(0, 15) if self.r.random() < 0.3 else b""
                out.append(pad + prefix + bytes([b]) + tail)
        # Each construct right after and right before a token, without a
        # separator.
        for _ in range(300):
            thing = self.item()
            out.append(self.token() + thing)
            out.append(thing + self.token())
        # Reports and events in every column of a line, on either side of a
        # line break, one report or two on one byte.
        for col in range(34):
            for thing in [b"&", b"(", b"[a(", b"1:x", b'"a\\q"', b"#1#", b"|x|", b"]", b"ab&", b"3:abc"]:
                out.append(b" " * col + thing)
        # Structured inputs, and each sometimes cut off at some byte.
        for _ in range(structured_count):
            text = self.structured()
            out.append(text)
            if len(text) > 1 and self.r.random() < 0.4:
                out.append(text[: self.r.randrange(1, len(text))])
        # Long inputs over many lines, two of them longer than the 4 KiB
        # in which input is often read.
        for i in range(long_count):
            size = self.r.randint(9000, 12000) if i < 2 else self.r.randint(600, 3000)
            text = b""
            while len(text) < size:
                text += self.structured()
            out.append(text)
        return out

    # -- hex-dump text ------------------------------------------------------------------

    def hex_gap(self):
        if self.r.random() < 0.6:
            return b""
        return bytes(self.choice(b" \t\n\r") for _ in range(self.r.randint(1, 3)))

    def hex_digit_text(self, value):
        digit = b"0123456789abcdef"[value : value + 1]
        return digit.upper() if self.r.random() < 0.5 else digit

    def hex_encode(self, data):
        """`data` as a hex dump, with blanks, tabs and line ends between and
        inside the digit pairs; about one in eight is malformed."""
        parts = []
        for b in data:
            pair = self.hex_digit_text(b >> 4) + self.hex_gap() + self.hex_digit_text(b & 15)
            parts.append(self.hex_gap() + pair)
        text = b"".join(parts) + self.hex_gap()
        if self.r.random() < 0.125:
            kind = self.r.randrange(4)
            if kind == 0:  # an odd number of digits
                text += self.hex_gap() + self.hex_digit_text(self.r.randrange(16)) + self.hex_gap()
            else:
                # Among them the neighbours of each digit range: / and :,
                # @ and G, ` and g.
                bad = self.choice([b"\x0c", b"\x0b", b"x", b"g", b"G", b"-", b"\x00", b"\xff", b":",
                                   b"0x", b"/", b"@", b"`", b"[", b"{"])
                at = self.r.randint(0, len(parts))
                inside = kind == 2 and at < len(parts)
                if inside:  # between the two digits of a pair
                    pair = parts[at]
                    parts[at] = pair[:-1] + bad + pair[-1:]
                else:
                    parts.insert(at, bad)
                text = b"".join(parts) + self.hex_gap()
        return text
