#!/usr/bin/env python3
"""Makes the benchmark inputs: a canonical S-expression holding one raw datum
of random bytes, and a structure-heavy one full of lists, tokens, strings
with escapes, hex and base64 blocks, short raw data and display hints."""
import os
import random
import sys


def canonical(path, size):
    with open(path, "wb") as f:
        f.write(b"(4:blob%d:" % size)
        f.write(os.urandom(size))
        f.write(b")")


def structured(path, size):
    rng = random.Random(1)
    tokens = [b"rsa-pkcs1", b"public-key", b"n", b"e", b"issuer", b"subject", b"a.b/c_d", b"x*y+z=w"]
    parts = []
    total = 0
    while total < size:
        kind = rng.randrange(7)
        if kind == 0:
            item = b"(" + rng.choice(tokens) + b" "
        elif kind == 1:
            item = b")\n"
        elif kind == 2:
            item = b'"hello\\n\\t\\x41\\101 \\"quoted\\" text"'
        elif kind == 3:
            n = rng.randrange(1, 24)
            item = b"#" + os.urandom(n).hex().encode() + b"#"
        elif kind == 4:
            item = b"|YWJjZGVmZ2hpamtsbW5vcA==|"
        elif kind == 5:
            n = rng.randrange(1, 20)
            item = b"%d:" % n + os.urandom(n)
        else:
            item = b"[text/plain]" + rng.choice(tokens) + b" "
        parts.append(item)
        total += len(item)
    with open(path, "wb") as f:
        f.write(b"".join(parts)[:size])


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    canonical(os.path.join(out, "canonical-64m.sexp"), 64 * 1024 * 1024)
    structured(os.path.join(out, "structured-16m.sexp"), 16 * 1024 * 1024)
