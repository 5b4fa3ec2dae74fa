#!/usr/bin/env python3
"""The S-expression samples of tests/data/sexp-samples against two oracles.

    treelens_samples.py SAMPLES_DIR README [--] [EMULATOR...] TREELENS

1. Each sample is read by a strict reader of the S-expression syntax
   written here (advanced and canonical forms, display hints, the {base64}
   transport), which knows nothing of treelens: the samples that the
   README lists as invalid or as fragments must fail to read, every other
   sample must read as exactly one S-expression, and every length prefix
   must match its datum.  Each canonical sample (each with "canonical" in
   its name) must be in canonical form: re-encoding what was read gives the
   same bytes.  Each `transport-NAME.txt` and
   `advanced-NAME.txt` must stand for the same S-expression as
   `canonical-NAME.canonical`.
2. treelens runs over all samples at once, plain and with --verbose, and
   its output must equal the reference model's (treelens_model.py) byte for
   byte; on a difference the first sample that shows it is named.
3. Together the samples must take every row of the scanner's tables and
   draw each of its thirteen error texts.
"""

import base64
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import treelens_model  # noqa: E402

WHITESPACE = b" \t\r\n\x0b\x0c"
ALPHA = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
DIGITS = b"0123456789"
PUNCTUATION = b"-./_:*+="
BASE64 = ALPHA + DIGITS + b"+/"
HEX = b"0123456789abcdefABCDEF"
ERROR_TEXTS = [
    "unmatched display hint", "nested display hint", "no open display hint", "zero prefixed length",
    "rescanning is not supported", "reserved punctuation detected", "bad character detected",
    "overflow in data length", "no data length", "invalid length specification",
    "invalid escape sequence", "odd number of hex digits", "bad hex character",
]


class Bad(Exception):
    pass


class Reader:
    """A strict reader: an atom is (hint or None, octets), a list a Python
    list."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def peek(self):
        return self.data[self.at] if self.at < len(self.data) else None

    def take(self):
        c = self.peek()
        if c is None:
            raise Bad("input ends at %d" % self.at)
        self.at += 1
        return c

    def skip_space(self):
        while self.peek() is not None and self.peek() in WHITESPACE:
            self.at += 1

    def whole(self):
        self.skip_space()
        value = self.sexp()
        self.skip_space()
        if self.at != len(self.data):
            raise Bad("more after the S-expression, at %d" % self.at)
        return value

    def sexp(self):
        c = self.peek()
        if c == ord("("):
            self.at += 1
            items = []
            while True:
                self.skip_space()
                if self.peek() == ord(")"):
                    self.at += 1
                    return items
                items.append(self.sexp())
        if c == ord("{"):
            self.at += 1
            end = self.data.find(b"}", self.at)
            if end < 0:
                raise Bad("{ without }")
            inner = decode_base64(self.data[self.at:end])
            self.at = end + 1
            reader = Reader(inner)
            value = reader.sexp()
            reader.skip_space()  # a line end after it, as some writers add
            if reader.at != len(inner):
                raise Bad("more after the S-expression inside {...}")
            return value
        hint = None
        if c == ord("["):
            self.at += 1
            self.skip_space()
            hint = self.string()
            self.skip_space()
            if self.take() != ord("]"):
                raise Bad("display hint not closed at %d" % (self.at - 1))
            self.skip_space()
        return (hint, self.string())

    def string(self):
        start = self.at
        c = self.peek()
        if c is not None and (c in ALPHA or c in PUNCTUATION):
            while self.peek() is not None and (self.peek() in ALPHA + DIGITS + PUNCTUATION):
                self.at += 1
            return self.data[start:self.at]
        length = None
        if c is not None and c in DIGITS:
            while self.peek() is not None and self.peek() in DIGITS:
                self.at += 1
            digits = self.data[start:self.at]
            if len(digits) > 1 and digits[0] == ord("0"):
                raise Bad("length with a leading zero at %d" % start)
            length = int(digits)
            if self.peek() == ord(":"):
                self.at += 1
                value = self.data[self.at:self.at + length]
                if len(value) != length:
                    raise Bad("verbatim datum shorter than its length")
                self.at += length
                return value
        c = self.take()
        if c == ord('"'):
            value = self.quoted()
        elif c == ord("#"):
            value = self.block(b"#", HEX, lambda text: bytes.fromhex(text.decode()))
        elif c == ord("|"):
            value = self.block(b"|", BASE64 + b"=", decode_base64)
        else:
            raise Bad("no octet-string at %d" % (self.at - 1))
        if length is not None and length != len(value):
            raise Bad("length %d for %d octets at %d" % (length, len(value), start))
        return value

    def block(self, end, alphabet, decode):
        text = bytearray()
        while True:
            c = self.take()
            if c == end[0]:
                break
            if c in WHITESPACE:
                continue
            if c not in alphabet:
                raise Bad("bad character %r in a block at %d" % (chr(c), self.at - 1))
            text.append(c)
        if end == b"#" and len(text) % 2:
            raise Bad("odd number of hex digits")
        return decode(bytes(text))

    def quoted(self):
        value = bytearray()
        simple = {ord("b"): 8, ord("t"): 9, ord("v"): 11, ord("n"): 10, ord("f"): 12, ord("r"): 13,
                  ord('"'): 0x22, ord("'"): 0x27, ord("\\"): 0x5C}
        while True:
            c = self.take()
            if c == ord('"'):
                return bytes(value)
            if c != ord("\\"):
                value.append(c)
                continue
            c = self.take()
            if c in simple:
                value.append(simple[c])
            elif c in b"01234567":
                digits = bytes([c, self.take(), self.take()])
                if any(d not in b"01234567" for d in digits) or int(digits, 8) > 255:
                    raise Bad("bad octal escape at %d" % self.at)
                value.append(int(digits, 8))
            elif c == ord("x"):
                digits = bytes([self.take(), self.take()])
                if any(d not in HEX for d in digits):
                    raise Bad("bad hex escape at %d" % self.at)
                value.append(int(digits, 16))
            elif c in b"\r\n":
                # A line continuation: backslash and CR, LF, CR LF or LF CR.
                if self.peek() is not None and self.peek() in b"\r\n" and self.peek() != c:
                    self.at += 1
            else:
                raise Bad("invalid escape at %d" % (self.at - 1))


def decode_base64(text):
    text = bytes(c for c in text if c not in WHITESPACE)
    if any(c not in BASE64 + b"=" for c in text):
        raise Bad("not base64")
    body = text.rstrip(b"=")
    # Padding may be left out, but padding given must be complete.
    if b"=" in body or len(body) % 4 == 1 or (len(text) != len(body) and len(text) % 4 != 0):
        raise Bad("bad base64 padding")
    try:
        return base64.b64decode(body + b"=" * (-len(body) % 4), validate=True)
    except ValueError as e:
        raise Bad("base64: %s" % e) from None


def canonical(value):
    if isinstance(value, list):
        return b"(" + b"".join(canonical(v) for v in value) + b")"
    hint, octets = value
    out = b"" if hint is None else b"[%d:%s]" % (len(hint), hint)
    return out + b"%d:%s" % (len(octets), octets)


def readme_lists(readme):
    """The README's lists of samples with errors ({name: [error text]},
    invalid ones and those in valid forms apart) and of samples that are
    not S-expressions though they draw no report."""
    errors, invalid, fragments = {}, set(), set()
    section = None
    for line in readme.splitlines():
        if line.startswith("### "):
            section = line.split(".")[0][4:]
            kind = None
            continue
        if section == "3d" and line.startswith("Invalid S-expressions"):
            kind = "invalid"
        elif section == "3d" and line.startswith("Valid S-expressions"):
            kind = "valid"
        if not line.startswith("- `"):
            continue
        name, _, rest = line[3:].partition("`")
        if section == "3d":
            errors[name] = sorted(t.strip() for t in rest.lstrip(":").split(","))
            if kind == "invalid":
                invalid.add(name)
        elif section == "3e":
            fragments.add(name)
    return errors, invalid, fragments


def main():
    samples_dir, readme_path = sys.argv[1], sys.argv[2]
    command = [a for a in sys.argv[3:] if a != "--"]
    names = sorted(n for n in os.listdir(samples_dir) if os.path.isfile(os.path.join(samples_dir, n)))
    data = {n: open(os.path.join(samples_dir, n), "rb").read() for n in names}
    with open(readme_path, encoding="utf-8") as f:
        errors, invalid, fragments = readme_lists(f.read())
    failures = []

    # 1. The strict reader.
    for name in sorted(set(errors) | fragments):
        if name not in data:
            failures.append("%s: listed in the README but missing" % name)
    values = {}
    for name in names:
        try:
            values[name] = Reader(data[name]).whole()
            problem = None
        except Bad as e:
            problem = str(e)
        if name in invalid or name in fragments:
            if problem is None:
                failures.append("%s: listed as not an S-expression, but reads as one" % name)
        elif problem is not None:
            failures.append("%s: not an S-expression: %s" % (name, problem))
        elif "canonical" in name and \
                canonical(values[name]) != data[name]:
            failures.append("%s: not in canonical form" % name)
    for name in names:
        for prefix in ("transport-", "advanced-"):
            stem = name[len(prefix):-len(".txt")]
            partner = "canonical-%s.canonical" % stem
            if name.startswith(prefix) and partner in values and name in values:
                if canonical(values[name]) != data[partner]:
                    failures.append("%s: not the S-expression of %s" % (name, partner))

    # 2. treelens against the model.
    paths = [os.path.join(samples_dir, n) for n in names]
    for options in ([], ["--verbose"]):
        run = subprocess.run(command + options + paths, capture_output=True, timeout=600, check=False)
        want_out, want_err, want_status = treelens_model.run(options + paths, dict(zip(paths, (data[n] for n in names))))
        if (run.stdout, run.stderr, run.returncode) != (want_out, want_err, want_status):
            culprit = "all samples together"
            for path, name in zip(paths, names):
                one = subprocess.run(command + options + [path], capture_output=True, timeout=600, check=False)
                if (one.stdout, one.stderr, one.returncode) != treelens_model.run(options + [path], {path: data[name]}):
                    culprit = name
                    break
            failures.append("treelens %s differs from the model: first at %s" % (" ".join(options), culprit))

    # 3. What the samples reach together, and what each one reports.
    coverage = treelens_model.Coverage()
    drawn = set()
    for path, name in zip(paths, names):
        out, _, _ = treelens_model.run([path], {path: data[name]}, coverage=coverage)
        texts = sorted({line.split("Error: ", 1)[1] for line in out.decode("latin-1").split("\n")
                        if line.startswith("          Error: ")})
        drawn.update(texts)
        if texts != errors.get(name, []):
            failures.append("%s: the model reports %s, the README lists %s" % (name, texts, errors.get(name, [])))
    for what, seen, total, missing in coverage.report()[:1]:
        if missing:
            failures.append("the samples leave %d of %d %s unvisited: %s" % (len(missing), total, what, missing))
    for text in ERROR_TEXTS:
        if text not in drawn:
            failures.append("no sample draws the error '%s'" % text)

    for line in failures:
        print("FAILED:", line)
    print("%d samples, %d read as S-expressions, %d failures" % (len(names), len(values), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
