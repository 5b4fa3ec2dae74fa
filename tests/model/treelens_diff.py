#!/usr/bin/env python3
"""Differential test of treelens against its reference model.

    treelens_diff.py [--seed N] [--structured N] [--report-address A] [--] [EMULATOR...] TREELENS

Generates thousands of inputs (treelens_inputs.py), writes each to a file
and runs treelens once per option combination over all of them as one
command line, raw and as hex dumps (so offsets run on across the files);
then compares standard output, standard error and the exit status byte for
byte with the model (treelens_model.py).  A second part runs generated
command lines (options, "--", missing files, a directory, standard input).

On a difference it finds the first input that shows it, makes it as small
as it can while the difference remains, and prints it with both outputs.
It also fails if the inputs left any row of the scanner's tables, any
(state, byte) pair, any state at end of input, any caret column or any
branch of the hex-dump reader unvisited.
"""

import argparse
import difflib
import itertools
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import treelens_inputs  # noqa: E402
import treelens_model  # noqa: E402

FLAGS = ["--verbose", "--decimal", "--advanced"]
SHRINK_BUDGET = 400  # program runs spent on making a failing input small
RUN_TIMEOUT = 300  # seconds for one run of treelens, under an emulator too


class Runner:
    def __init__(self, command, workdir):
        self.command = command
        self.workdir = workdir
        self.runs = 0

    def start(self, args, stdin=b""):
        """Starts treelens; its output goes to files, so that it can run on
        while the model computes its own."""
        self.runs += 1
        n = self.runs
        out = open(os.path.join(self.workdir, "stdout.%d" % n), "w+b")
        err = open(os.path.join(self.workdir, "stderr.%d" % n), "w+b")
        with open(os.path.join(self.workdir, "stdin.%d" % n), "w+b") as f:
            f.write(stdin)
            f.seek(0)
            proc = subprocess.Popen(self.command + args, cwd=self.workdir, stdin=f, stdout=out, stderr=err)
        os.unlink(f.name)
        return proc, out, err

    @staticmethod
    def finish(started):
        proc, out, err = started
        try:
            status = proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            sys.exit("FAIL: treelens %s did not finish within %d s" % (" ".join(proc.args[-3:]), RUN_TIMEOUT))
        result = []
        for f in (out, err):
            f.seek(0)
            result.append(f.read())
            f.close()
            os.unlink(f.name)
        return result[0], result[1], status

    def run(self, args, stdin=b""):
        return self.finish(self.start(args, stdin))


def write_files(workdir, prefix, contents):
    names = []
    for i, data in enumerate(contents):
        name = "%s%05d" % (prefix, i)
        with open(os.path.join(workdir, name), "wb") as f:
            f.write(data)
        names.append(name)
    return names


def show(data, limit=4000):
    text = data.decode("latin-1")
    return text if len(text) <= limit else text[:limit] + "\n[... %d more bytes]" % (len(text) - limit)


def report(title, args, contents, got, want):
    print("FAIL: %s" % title)
    print("  command line: treelens %s" % " ".join(args))
    for i, data in enumerate(contents):
        print("  file %d: %r" % (i, data))
    for name, g, w in (("standard output", got[0], want[0]), ("standard error", got[1], want[1])):
        if g == w:
            print("  %s: the same (%d bytes)" % (name, len(g)))
            continue
        print("  %s of treelens:\n%s" % (name, show(g)))
        print("  %s of the model:\n%s" % (name, show(w)))
        diff = difflib.unified_diff(w.decode("latin-1").splitlines(True), g.decode("latin-1").splitlines(True),
                                    "model", "treelens", n=1)
        print("  difference:\n" + "".join(itertools.islice(diff, 60)))
    print("  exit status: treelens %d, model %d" % (got[2], want[2]))


def model_files(flags, contents, coverage=None):
    files = {"f%05d" % i: data for i, data in enumerate(contents)}
    return treelens_model.run(flags + ["--"] + sorted(files), files, coverage=coverage)


def differs(runner, flags, contents):
    """Whether treelens and the model disagree on `contents` as files."""
    names = write_files(runner.workdir, "f", contents)
    got = runner.run(flags + ["--"] + names)
    return got != model_files(flags, contents)


def shrink(runner, flags, data):
    """The smallest input found, by deleting pieces, that still differs."""
    budget = SHRINK_BUDGET
    chunk = max(1, len(data) // 2)
    while chunk >= 1 and budget > 0:
        at = 0
        while at < len(data) and budget > 0:
            candidate = data[:at] + data[at + chunk:]
            budget -= 1
            if candidate != data and differs(runner, flags, [candidate]):
                data = candidate
            else:
                at += chunk
        chunk //= 2
    return data


def first_failing(runner, flags, names, model):
    """The index of the first file whose output differs: the shortest
    prefix of the batch's files that treelens and the model disagree on.
    The model's output for a prefix is the start of its output for all."""
    out, err = bytes(model.out), bytes(model.err)

    def prefix_differs(k):
        out_end, err_end, status = model.marks[k]
        return runner.run(flags + ["--"] + names[: k + 1]) != (out[:out_end], err[:err_end], status)

    lo, hi = 0, len(names) - 1  # the prefix up to hi is known to differ
    while lo < hi:
        mid = (lo + hi) // 2
        if prefix_differs(mid):
            hi = mid
        else:
            lo = mid + 1
    return lo


def investigate(runner, flags, names, contents, model):
    """Reports the first failing input of a batch, made small."""
    k = first_failing(runner, flags, names, model)
    alone = contents[k]
    if differs(runner, flags, [alone]):
        small = shrink(runner, flags, alone)
        names = write_files(runner.workdir, "f", [small])
        report("input %d of the batch (shrunk from %d to %d bytes)" % (k, len(alone), len(small)),
               flags + ["--"] + names, [small], runner.run(flags + ["--"] + names), model_files(flags, [small]))
    else:
        # Only with the files before it: show it with its predecessor.
        context = contents[max(0, k - 1): k + 1]
        if not differs(runner, flags, context):
            context = contents[: k + 1]
        names = write_files(runner.workdir, "f", context)
        report("input %d of the batch, differing only after the %d inputs before it" % (k, len(context) - 1),
               flags + ["--"] + names, context if len(context) < 5 else context[-2:],
               runner.run(flags + ["--"] + names), model_files(flags, context))


def batch_part(runner, gen, inputs, coverage):
    """Every option combination over all inputs, raw and as hex dumps."""
    hex_inputs = [gen.hex_encode(data) for data in inputs]
    raw_names = write_files(runner.workdir, "r", inputs)
    hex_names = write_files(runner.workdir, "h", hex_inputs)
    combos = []
    for n in range(len(FLAGS) + 1):
        combos += [list(c) for c in itertools.combinations(FLAGS, n)]
    jobs = [(flags, raw_names, inputs) for flags in combos]
    jobs += [(["--assume-hex"] + flags, hex_names, hex_inputs) for flags in combos]
    failures = 0
    for flags, names, contents in jobs:
        started = runner.start(flags + ["--"] + names)
        # The model runs while treelens does; its files are named in the
        # same order.
        files = dict(zip(names, contents))
        model, status = treelens_model.run_program(flags + ["--"] + names, files, coverage=coverage)
        want = bytes(model.out), bytes(model.err), status
        got = runner.finish(started)
        label = " ".join(flags) or "(no options)"
        if got == want:
            print("ok   %-40s %5d inputs, %8d bytes out" % (label, len(names), len(got[0])))
            continue
        print("FAIL %-40s" % label)
        failures += 1
        investigate(runner, flags, names, contents, model)
        break  # one failure, made small, says enough
    return failures


def command_line_part(runner, rng, coverage):
    """Generated command lines: options in any order, "--", option-like file
    names, missing files, a directory, standard input."""
    files = {"a": b"(3:abc)[x(", "b": b'"\\12"#4g#', "hx": b" 4 1\n28 29\r\n\t0", "d": None}
    for name, data in files.items():
        path = os.path.join(runner.workdir, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            with open(path, "wb") as f:
                f.write(data)
    words = ["--verbose", "--decimal", "--advanced", "--assume-hex", "--", "--verbose", "--assume-hex",
             "a", "b", "hx", "d", "nosuch", "-", "--bogus", "--verb", "--VERBOSE", "--verbose=1", "---",
             "-v", "--version", "--help"]
    cases = [[], ["--"], ["--", "--help"], ["--version", "--bogus"], ["--bogus", "--version"], ["a", "--verbose"],
             ["-"], ["d", "a"], ["nosuch", "b"], ["--assume-hex", "hx", "a"], ["--help", "--"]]
    while len(cases) < 60:
        case = [rng.choice(words) for _ in range(rng.randint(1, 6))]
        # The version and help texts end everything: keep them rare.
        if ("--version" in case or "--help" in case) and rng.random() < 0.7:
            continue
        cases.append(case)
    stdin = b"(1:x[y)"
    failures = 0
    for args in cases:
        got = runner.run(args, stdin)
        want = treelens_model.run(args, files, stdin, coverage=coverage)
        if got != want:
            failures += 1
            report("command line", args, [], got, want)
            break
    if not failures:
        print("ok   %d generated command lines" % len(cases))
    return failures


def coverage_part(coverage):
    failures = 0
    for what, seen, total, missing in coverage.report():
        print("coverage: %-30s %5d of %5d" % (what, seen, total))
        if missing:
            failures += 1
            print("  never visited (%d): %s" % (len(missing), ", ".join(repr(m) for m in missing[:40])))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--structured", type=int, default=2500, help="number of structured inputs")
    parser.add_argument("--report-address", default=treelens_model.Program.REPORT_ADDRESS,
                        help="the address for bug reports that the help text names")
    parser.add_argument("command", nargs="+", help="emulator words, if any, then the treelens program")
    options = parser.parse_args()

    treelens_model.Program.REPORT_ADDRESS = options.report_address
    started = time.monotonic()
    gen = treelens_inputs.Generator(options.seed)
    inputs = gen.inputs(structured_count=options.structured)
    coverage = treelens_model.Coverage()
    with tempfile.TemporaryDirectory(prefix="treelens_diff.") as workdir:
        command = options.command[:-1] + [os.path.abspath(options.command[-1])]
        runner = Runner(command, workdir)
        print("%d inputs, %d bytes, seed %d" % (len(inputs), sum(map(len, inputs)), options.seed))
        failures = batch_part(runner, gen, inputs, coverage)
        failures += command_line_part(runner, random.Random(options.seed), coverage)
        if not failures:
            failures += coverage_part(coverage)
        print("%d runs of treelens, %.1f s" % (runner.runs, time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
