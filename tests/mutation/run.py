#!/usr/bin/env python3
"""Mutation testing of the C++ sources under src/.

Makes single-fault mutants of src/sealsum/*.cpp and src/treelens/*.cpp by
simple rules, applies a random sample (fixed seed) one at a time in scratch
copies of the tree, rebuilds incrementally and runs the quick suite.  A
mutant the suite does not notice survives; each survivor is printed with
its diff.  Mutants listed in tests/mutation/equivalent.txt, and mutants
that compile to the very same object code, are equivalent and are set
aside in the score.

    tests/mutation/run.py                  # 300 mutants, 3 workers of 2 jobs
    tests/mutation/run.py --list --sample 0
    tests/mutation/run.py --only 1a2b3c4d5e 6f7a8b9c0d
    tests/mutation/run.py --preset debug --only 1a2b3c4d5e

Compile failures are counted apart from kills by the tests; mutants in code
this build leaves out (another CPU's engine) are named and not run.  Every
build and test process is limited in memory and file size, so a mutant that
runs away fails on its own.  Ctrl-C stops the run, reports what finished
and removes the scratch trees.

A developer tool, not a CI step.  Python 3 standard library only.
"""

import argparse
import difflib
import fnmatch
import hashlib
import json
import os
import queue
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SOURCES = ["src/sealsum/*.cpp", "src/treelens/*.cpp"]
EQUIVALENT = ROOT / "tests/mutation/equivalent.txt"
QUICK_SUITE = ("ctest --test-dir {build} -LE 'valgrind|slow|install' --stop-on-failure "
               "-j{jobs} --timeout 60")

# ---- Mutant generation ---------------------------------------------------------

# Operators written with a blank on each side (the house format puts blanks
# around every binary operator and none inside template brackets, pointer
# declarators or unary operators), and what each one becomes.
BINARY = {
    "<": ("compare", ["<=", ">="]), "<=": ("compare", ["<", ">"]),
    ">": ("compare", [">=", "<="]), ">=": ("compare", [">", "<"]),
    "==": ("compare", ["!="]), "!=": ("compare", ["=="]),
    "+": ("arith", ["-"]), "-": ("arith", ["+"]), "*": ("arith", ["/"]),
    "/": ("arith", ["*"]), "%": ("arith", ["*"]), "&": ("arith", ["|"]),
    "|": ("arith", ["&"]), "^": ("arith", ["|"]), "<<": ("arith", [">>"]),
    ">>": ("arith", ["<<"]), "+=": ("arith", ["-="]), "-=": ("arith", ["+="]),
    "*=": ("arith", ["/="]), "/=": ("arith", ["*="]), "|=": ("arith", ["&="]),
    "&=": ("arith", ["|="]), "^=": ("arith", ["|="]), "<<=": ("arith", [">>="]),
    ">>=": ("arith", ["<<="]), "&&": ("logic", ["||"]), "||": ("logic", ["&&"]),
}
OPERATOR = re.compile(r"(?<=\s)([-+*/%&|^<>=!]+)(?=\s)")
INCDEC = re.compile(r"\+\+|--")
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])")
BOOL = re.compile(r"\b(true|false)\b")
JUMP = re.compile(r"\b(break|continue);")
CONDITION = re.compile(r"\b(if|while)\s*\(")
# The start of an expression statement (a call, an assignment, an increment),
# as opposed to a declaration, which starts with a type and then a name.
STATEMENT = re.compile(r"(\+\+|--|\*|\()|[A-Za-z_][\w:]*\s*(\(|\[|\.|->|\+\+|--|[-+*/%&|^]?=[^=]|<<=|>>=)")
NOT_STATEMENT = re.compile(r"(return|break|continue|goto|case|default|using|typedef|static_assert|alignas)\b")
DECLARED = re.compile(r"=\s*(default|delete)\s*;$")  # a defaulted or deleted member
CONTROL = re.compile(r"(\}\s*)?(else\s+)?(if|for|while)\s*\(|(\}\s*)?else\b")


def mask(text):
    """The text with comments blanked, string literals filled with \\x01 and
    character literals with \\x02, so that rules only ever match code; the
    length and the line ends stay as they are."""
    out, i, n = list(text), 0, len(text)
    while i < n:
        if text.startswith("//", i) or text.startswith("/*", i):
            end = text.find("\n" if text[i + 1] == "/" else "*/", i + 2)
            end = n if end < 0 else end + (text[i + 1] == "*") * 2
            for k in range(i, end):
                out[k] = "\n" if text[k] == "\n" else " "
            i = end
        elif text[i] in "\"'":
            j = i + 1
            while j < n and text[j] not in (text[i], "\n"):
                j += 2 if text[j] == "\\" else 1
            j += j < n and text[j] == text[i]
            for k in range(i, j):
                out[k] = "\x01" if text[i] == '"' else "\x02"
            i = j
        elif text[i].isalnum() or text[i] == "_":
            while i < n and (text[i].isalnum() or text[i] == "_"):
                i += 1
        else:
            i += 1
    return "".join(out)


def closing(s, start):
    """The index just past the parenthesis that closes the one at start."""
    depth = 0
    for k in range(start, len(s)):
        depth += {"(": 1, ")": -1}.get(s[k], 0)
        if depth == 0:
            return k + 1
    return None


def balanced(s):
    return all(s.count(a) == s.count(b) for a, b in ("()", "[]", "{}"))


def line_mutants(raw, code, prev_code):
    """(column, original, replacement, kind) for one line of code."""
    found = []
    padded = code + " "
    for m in OPERATOR.finditer(padded):
        if m.group(1) in BINARY:
            kind, repls = BINARY[m.group(1)]
            found += [(m.start(), m.group(1), r, kind) for r in repls]
    for m in INCDEC.finditer(code):
        found.append((m.start(), m.group(), "--" if m.group() == "++" else "++", "arith"))
    # A row of a table of constants gives mutants of its first literal only,
    # so that tables do not crowd the code out of the sample.
    for m in list(NUMBER.finditer(code))[:None if len(NUMBER.findall(code)) <= 4 else 1]:
        digits, suffix = m.group(1), m.group(2)
        hexa = digits[:2].lower() == "0x"
        value = int(digits, 16 if hexa else 10)
        fmt = (lambda v: digits[:2] + format(v, "0%d%s" % (len(digits) - 2, "X" if digits[2:].isupper() else "x"))) if hexa else str
        repls = [(value + 1, "boundary")] + ([(value - 1, "boundary")] if value > 0 else [])
        if hexa:
            repls.append((value ^ (1 << (4 * (len(digits) - 2) - 1)), "constant"))
        elif value >= 2:
            repls.append((0, "constant"))
        for v, kind in dict((v, k) for v, k in repls).items():
            found.append((m.start(), digits + suffix, fmt(v) + suffix, kind))
    for m in re.finditer(r"'([^\\'])'", raw):
        for c in (chr(ord(m.group(1)) + 1), chr(ord(m.group(1)) - 1)):
            if code[m.start()] == "\x02" and " " < c < "\x7f" and c not in "'\\":
                found.append((m.start(), m.group(), "'%s'" % c, "boundary"))
    for m in BOOL.finditer(code):
        found.append((m.start(), m.group(), "false" if m.group() == "true" else "true", "bool"))
    for m in JUMP.finditer(code):
        found.append((m.start(), m.group(), "{}", "jump"))
    for m in CONDITION.finditer(code):
        end = closing(code, m.end() - 1)
        if end:
            cond = raw[m.end() - 1:end]
            found.append((m.end() - 1, cond, "(!" + cond + ")", "negate"))
    # A whole statement deleted: a simple statement alone on its line, or the
    # body of a control statement written on the same line.
    body = code.rstrip()
    start = len(body) - len(body.lstrip())
    head = CONTROL.match(body, start)
    if head:
        start = closing(body, head.end() - 1) if body[head.end() - 1] == "(" else head.end()
        start = start and len(body) - len(body[start:].lstrip())
    prev_ok = prev_code.rstrip()[-1:] in (";", "{", "}", ":", ")") or prev_code.rstrip().endswith("else")
    stmt = body[start:] if start else ""
    if (stmt.endswith(";") and balanced(stmt) and (head or prev_ok) and STATEMENT.match(stmt)
            and not NOT_STATEMENT.match(stmt) and not DECLARED.search(stmt) and stmt.count(";") == 1):
        found.append((start, raw[start:len(body)], "{}", "delete"))
    return found


def mutants_of(rel, text):
    """Every mutant of one source file, as dictionaries."""
    lines = text.split("\n")
    codes = mask(text).split("\n")
    result, seen, directive, assertion, prev = [], {}, False, False, ""
    for no, (raw, code) in enumerate(zip(lines, codes), 1):
        stripped = code.strip()
        skip = directive or stripped.startswith("#") or assertion or "static_assert" in code
        directive = (directive or stripped.startswith("#")) and raw.rstrip().endswith("\\")
        assertion = ("static_assert" in code or assertion) and ";" not in code
        key = raw.strip()
        dup = seen[key] = seen.get(key, -1) + 1
        if skip or not stripped:
            prev = code if stripped and not skip else prev
            continue
        indent = len(raw) - len(raw.lstrip())
        for col, orig, repl, kind in line_mutants(raw, code, prev):
            ident = "\0".join([rel, key, str(dup), str(col - indent), orig, repl])
            result.append({"id": hashlib.sha1(ident.encode()).hexdigest()[:10], "file": rel,
                           "line": no, "col": col + 1, "kind": kind, "original": orig,
                           "replacement": repl})
        prev = code
    return result


def apply(text, m):
    lines = text.split("\n")
    line, col = lines[m["line"] - 1], m["col"] - 1
    assert line[col:col + len(m["original"])] == m["original"], m
    lines[m["line"] - 1] = line[:col] + m["replacement"] + line[col + len(m["original"]):]
    return "\n".join(lines)


def diff(text, m):
    return "".join(difflib.unified_diff(text.splitlines(True), apply(text, m).splitlines(True),
                                        "a/" + m["file"], "b/" + m["file"], n=3))


# ---- Which lines the compiler sees -------------------------------------------------

CONDITIONAL = re.compile(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b")


def live_lines(path, entry):
    """Line numbers of path outside preprocessor branches that this build
    leaves out: a marker after each conditional directive is kept or dropped
    by the preprocessor along with the lines that follow it."""
    lines = path.read_bytes().decode().split("\n")
    if entry is None:
        return set()
    marked, opens = [], []
    for no, line in enumerate(lines, 1):
        marked.append(line)
        if CONDITIONAL.match(line):
            marked.append("__tarnwick_live_%d__" % no)
            opens.append(no)
    words = shlex.split(entry["command"])
    cmd, skip = [], False
    for w in words:
        if skip or w == "-c" or w in ("-o",) or Path(entry["directory"], w).resolve() == path.resolve():
            skip = w == "-o"
            continue
        cmd.append(w)
    cmd += ["-E", "-P", "-iquote", str(path.parent), "-x", "c++", "-"]
    out = subprocess.run(cmd, input="\n".join(marked), capture_output=True, text=True,
                         cwd=entry["directory"], check=True).stdout
    kept = {no for no in opens if "__tarnwick_live_%d__" % no in out}
    live, region = set(), 0
    for no in range(1, len(lines) + 1):
        if no in opens:
            region = no
        elif region == 0 or region in kept:
            live.add(no)
    return live


# ---- Running ----------------------------------------------------------------------

children, children_lock, stopping, threads = set(), threading.Lock(), threading.Event(), []


def kill_group(p):
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run(cmd, cwd, timeout, env):
    """Runs a shell command in a process group of its own; (status, output),
    with status None after a timeout.  The output goes to a file, not a pipe,
    so that a process the command leaves behind cannot hold up the reading.
    Whatever is left in the group when the command ends is killed; the
    command is reaped only after that, so the group's id cannot have been
    handed on to a stranger."""
    with tempfile.TemporaryFile() as log:
        with children_lock:
            if stopping.is_set():
                raise SystemExit(130)
            p = subprocess.Popen(cmd, shell=True, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                 stderr=subprocess.STDOUT, start_new_session=True)
            children.add(p)
        deadline, timed_out = time.time() + timeout, False
        try:
            while os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
                if time.time() > deadline:
                    timed_out = True
                    break
                time.sleep(0.1)
        finally:
            with children_lock:
                children.discard(p)
                kill_group(p)
            p.wait()
        log.seek(0)
        return None if timed_out else p.returncode, log.read().decode(errors="replace")


def remove_stale_scratch():
    """Removes the scratch trees of earlier runs that were killed outright
    (SIGKILL gives no chance to clean up): those whose run is gone."""
    for old in (ROOT / "build").glob("mutation-*/pid"):
        try:
            os.kill(int(old.read_text()), 0)
        except (ProcessLookupError, ValueError):
            print("removing the scratch tree of a run that was killed: " + str(old.parent))
            shutil.rmtree(old.parent, ignore_errors=True)
        except PermissionError:
            pass


def stop():
    """Starts nothing new and kills whatever runs."""
    with children_lock:
        stopping.set()
        for p in children:
            kill_group(p)


def parallel(fn, items):
    """fn(item) for each item, each in a thread of its own; the main thread
    stays free to take an interrupt.  Re-raises the first failure."""
    results, errors = [None] * len(items), []

    def call(i, item):
        try:
            results[i] = fn(item)
        except BaseException as e:  # noqa: B036 - handed to the main thread
            errors.append(e)

    mine = [threading.Thread(target=call, args=(i, x), daemon=True) for i, x in enumerate(items)]
    threads.extend(mine)
    for t in mine:
        t.start()
    for t in mine:
        while t.is_alive():
            t.join(0.5)
    if errors:
        raise errors[0]
    return results


def first_failure(output):
    """The first failed test named in ctest's output, with the reason."""
    m = (re.search(r"^\s*\d+ - (.*?)(?:  # .*)? \(([^()]*)\)$", output.split("tests FAILED:")[-1], re.M)
         or re.search(r"Test\s+#\d+: (.*?)(?:  # .*?)? \.+\s*\*+(\w+)", output))
    return "%s (%s)" % m.groups() if m else (output.strip().splitlines() or [""])[-1]


class Worker:
    """A copy of the tree with its own build directory."""

    def __init__(self, base, idx, args, env):
        self.tree = base / ("w%d" % idx)
        self.build = self.tree / "build" / args.preset
        self.args, self.env = args, env
        shutil.copytree(ROOT, self.tree, symlinks=True, ignore=lambda d, names: [
            n for n in names if Path(d) == ROOT and n in ("build", ".git", "out")])

    def sh(self, cmd):
        return run(cmd, self.tree, self.args.timeout, self.env)

    def configure(self):
        status, out = self.sh("cmake --preset %s %s" % (self.args.preset, self.args.configure_args))
        if status != 0:
            sys.exit("configure failed:\n" + out)
        self.entries = {}
        for e in json.loads((self.build / "compile_commands.json").read_text()):
            self.entries.setdefault(Path(e["file"]).resolve(), []).append(e)

    def build_tree(self):
        return self.sh("cmake --build %s -j%d" % (self.build, self.args.build_jobs))

    def test_suite(self):
        return self.sh(self.args.test_command.format(build=shlex.quote(str(self.build)),
                                                     jobs=self.args.build_jobs))

    def objects(self, rel):
        """Hashes of the object files that the build makes from rel."""
        outs = []
        for e in self.entries.get((self.tree / rel).resolve(), []):
            o = re.search(r"(?:^|\s)-o\s+(\S+)", e["command"]).group(1)
            outs.append(hashlib.sha1(Path(e["directory"], o).read_bytes()).hexdigest())
        return outs

    def baseline(self, files):
        status, out = self.build_tree()
        if status != 0:
            sys.exit("the unchanged tree does not build:\n" + out)
        self.clean = {rel: self.objects(rel) for rel in files}
        t = time.time()
        status, out = self.test_suite()
        if status != 0:
            sys.exit("the quick suite fails on the unchanged tree: " + first_failure(out))
        return time.time() - t

    def mutant(self, m):
        """Applies m, builds, tests, puts the file back: (status, detail)."""
        path = self.tree / m["file"]
        original = path.read_bytes()
        path.write_bytes(apply(original.decode(), m).encode())
        try:
            status, out = self.build_tree()
            if status != 0:
                errors = [l.strip().replace(str(self.tree) + "/", "") for l in out.splitlines() if "error:" in l]
                return "compile", "build timed out" if status is None else (errors or ["does not build"])[0]
            if self.objects(m["file"]) == self.clean[m["file"]]:
                return "same-code", "identical object code"
            status, out = self.test_suite()
            if status is None:
                return "timeout", "the quick suite timed out"
            if status != 0:
                failed = first_failure(out)
                return "timeout" if failed.endswith("(Timeout)") else "killed", failed
            return "survived", ""
        finally:
            path.write_bytes(original)


# ---- Main -------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", type=int, default=15, help="sampling seed (default 15)")
    ap.add_argument("--sample", type=int, default=300, help="mutants to run; 0 for all (default 300)")
    ap.add_argument("--jobs", type=int, default=3, help="parallel workers (default 3)")
    ap.add_argument("--build-jobs", type=int, default=2, help="build and ctest jobs per worker (default 2)")
    ap.add_argument("--list", action="store_true", help="print the chosen mutants and stop")
    ap.add_argument("--only", nargs="+", metavar="ID", help="run just these mutants")
    ap.add_argument("--files", default="*", help="glob: only mutate the matching src/ paths")
    ap.add_argument("--timeout", type=float, default=600, help="seconds per build or suite run (default 600)")
    # Address space, not memory in use: each thread of the thread test
    # reserves a malloc arena of 64 MiB, so 1 GiB is too little there.
    ap.add_argument("--memory", type=int, default=4096,
                    help="MiB of address space for each process of a build or test run (default 4096)")
    ap.add_argument("--file-size", type=int, default=4096,
                    help="MiB that each process may write to one file (default 4096)")
    ap.add_argument("--preset", "--build-preset", default="release", help="configure preset (default release)")
    ap.add_argument("--configure-args", default="-DTARNWICK_BENCH=OFF", help="more configure arguments")
    ap.add_argument("--test-command", default=QUICK_SUITE,
                    help="the quick suite, run in the tree copy; {build} and {jobs} are filled in")
    ap.add_argument("--out", default=str(ROOT / "build/mutation-results.json"), help="JSON results file")
    args = ap.parse_args()
    args.interrupted = False

    env = dict(os.environ)
    env.pop("CI", None)  # warnings stay warnings: a mutant is judged by the tests
    # A mutant can make a program loop on output or allocation, and a test
    # collect all of it; on a shared machine that must end in this run's
    # process, not in the kernel's choice of whom to kill.  The limits are
    # this process's own and every command inherits them.
    for limit, mib in ((resource.RLIMIT_AS, args.memory), (resource.RLIMIT_FSIZE, args.file_size)):
        hard = resource.getrlimit(limit)[1]
        resource.setrlimit(limit, (mib << 20 if hard == resource.RLIM_INFINITY else min(mib << 20, hard), hard))
    equivalent = {}
    if EQUIVALENT.exists():
        for line in EQUIVALENT.read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                ident, _, reason = line.partition(" ")
                equivalent[ident] = reason.strip()

    (ROOT / "build").mkdir(exist_ok=True)
    remove_stale_scratch()
    base = Path(tempfile.mkdtemp(prefix="mutation-", dir=ROOT / "build"))
    (base / "pid").write_text(str(os.getpid()))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    signal.signal(signal.SIGINT, signal.default_int_handler)
    started = time.time()
    try:
        first = Worker(base, 0, args, env)
        first.configure()
        everything, dead = [], {}
        for pattern in SOURCES:
            for path in sorted((first.tree).glob(pattern)):
                rel = str(path.relative_to(first.tree))
                if not fnmatch.fnmatch(rel, args.files) and not fnmatch.fnmatch(rel, "src/" + args.files):
                    continue
                entries = first.entries.get(path.resolve())
                live = live_lines(path, entries[0] if entries else None)
                found = mutants_of(rel, path.read_bytes().decode())
                everything += [m for m in found if m["line"] in live]
                if any(m["line"] not in live for m in found):
                    dead[rel] = sum(m["line"] not in live for m in found)
        if args.only:
            chosen = [m for m in everything if m["id"] in args.only]
            missing = set(args.only) - {m["id"] for m in chosen}
            if missing:
                sys.exit("no such mutant: " + " ".join(sorted(missing)))
        else:
            # Ordered by a hash of seed and id, so that a change to one part of
            # the sources leaves the sample of the other parts as it was.
            order = sorted(everything, key=lambda m: hashlib.sha1(b"%d %s" % (args.seed, m["id"].encode())).digest())
            chosen = order[:args.sample] if args.sample > 0 else order
        print("%d mutants, and %d in code that this build leaves out; %d chosen (seed %d)"
              % (len(everything), sum(dead.values()), len(chosen), args.seed), flush=True)
        print("not run (left out of this build): " + ", ".join("%s %d" % kv for kv in sorted(dead.items())))
        if args.list:
            for m in chosen:
                print("%s %s:%d:%d %-8s %r -> %r" % (m["id"], m["file"], m["line"], m["col"], m["kind"],
                                                     m["original"], m["replacement"]))
            return 0

        workers = [first] + parallel(lambda i: Worker(base, i, args, env), range(1, min(args.jobs, len(chosen))))
        parallel(Worker.configure, workers[1:])
        files = {m["file"] for m in chosen}
        cost = max(parallel(lambda w: w.baseline(files), workers))
        print("set-up %.0f s; the quick suite takes %.1f s on the unchanged tree" % (time.time() - started, cost),
              flush=True)

        todo, results, lock = queue.Queue(), [], threading.Lock()
        for m in sorted(chosen, key=lambda m: (m["file"], m["line"])):
            todo.put(m)

        def work(w):
            while not stopping.is_set():
                try:
                    m = todo.get_nowait()
                except queue.Empty:
                    return
                t = time.time()
                status, detail = w.mutant(m)
                if status == "survived" and m["id"] in equivalent:
                    status, detail = "equivalent", equivalent[m["id"]]
                m.update(status=status, detail=detail, seconds=round(time.time() - t, 1))
                if status in ("survived", "equivalent"):
                    m["diff"] = diff((w.tree / m["file"]).read_bytes().decode(), m)
                with lock:
                    if stopping.is_set():  # cut short by an interrupt: no result
                        return
                    results.append(m)
                    print("[%3d/%d] %s %-10s %s:%d %s %r -> %r  %s (%.0f s)" % (
                        len(results), len(chosen), m["id"], status, m["file"], m["line"], m["kind"],
                        m["original"], m["replacement"], detail, m["seconds"]), flush=True)

        try:
            parallel(work, workers)
        except KeyboardInterrupt:
            stop()
            args.interrupted = True
            print("\ninterrupted: what follows covers the %d mutants finished so far" % len(results))
        report(results, equivalent, args, time.time() - started)
        return 0
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)  # a second Ctrl-C must not stop the clean-up
        stop()
        for t in threads:  # each puts its file back and starts nothing new
            t.join(30)
        shutil.rmtree(base, ignore_errors=True)


def report(results, equivalent, args, elapsed):
    count = {s: sum(m["status"] == s for m in results) for s in
             ("killed", "timeout", "compile", "survived", "equivalent", "same-code")}
    total, equiv = len(results), count["equivalent"] + count["same-code"]
    by_tests = count["killed"] + count["timeout"]
    score = (by_tests + count["compile"]) / max(1, total - equiv)
    score_tests = by_tests / max(1, total - equiv - count["compile"])
    survivors = sorted((m for m in results if m["status"] == "survived"), key=lambda m: (m["file"], m["line"]))
    for m in survivors:
        print("\nsurvived %s  %s:%d  %s\n%s" % (m["id"], m["file"], m["line"], m["kind"], m["diff"]), end="")
    print("\n%d mutants in %.0f min: %d killed by the tests (%d of them by a timeout), %d by the compiler, "
          "%d survived, %d equivalent (%d listed, %d with identical object code)"
          % (total, elapsed / 60, by_tests, count["timeout"], count["compile"], count["survived"], equiv,
             count["equivalent"], count["same-code"]))
    print("score %.1f%% = killed / (total - equivalent); %.1f%% by the tests alone (compile failures left out)"
          % (100 * score, 100 * score_tests))
    stale = [m["id"] for m in results if m["id"] in equivalent and m["status"] not in ("equivalent", "same-code")]
    if stale:
        print("listed as equivalent but not surviving (take them off the list): " + " ".join(stale))
    Path(args.out).write_text(json.dumps({
        "seed": args.seed, "sample": args.sample, "interrupted": args.interrupted, "preset": args.preset, "test_command": args.test_command,
        "minutes": round(elapsed / 60, 1), "counts": count, "score": round(score, 4),
        "score_by_tests": round(score_tests, 4), "mutants": sorted(results, key=lambda m: m["id"])},
        indent=1) + "\n")
    print("results in " + args.out)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit("interrupted")
