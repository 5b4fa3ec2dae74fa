#!/usr/bin/env python3
"""Reads the x86 vector register stores of the built residue probe
(tests/support/vector_registers.h, inlined into the probe) instruction by
instruction: at every width the store routine has (16, 32 and 64 bytes),
in the probe's measured call and in its planting routines, every register
of that width is stored whole, register n at byte n * width of the image,
each once, and the planting routine loads them the same way.  The planted
test (VectorRegisters.StoreSeesEveryRegisterAtItsPlace) runs only the
widths this CPU has; on a machine without AVX-512 the 64-byte forms run
nowhere, and this is their check.

Usage: register_store_disasm.py OBJDUMP TRIPLET PROGRAM...
       register_store_disasm.py --self-test

OBJDUMP is the target's objdump, TRIPLET the target's GNU triplet
(x86_64-linux-gnu or i686-linux-gnu), each PROGRAM a build of the residue
probe.  Exits 0 when every store and load is where it belongs, 1 when one
is not, 77 (skipped) when there is no objdump.
"""

import re
import shutil
import subprocess
import sys

# The registers of each width in each mode: (register name, bytes, count).
KINDS = {
    64: [("xmm", 16, 16), ("ymm", 32, 16), ("zmm", 64, 32)],
    32: [("xmm", 16, 8), ("ymm", 32, 8), ("zmm", 64, 8)],
}

# The functions read: the measured call stores at every width; each
# planting routine loads and stores its own.
MEASURED = "(anonymous namespace)::measured_call"
PLANTERS = {
    "xmm": "testing_support::vector_registers::plant_and_store_sse",
    "ymm": "testing_support::vector_registers::plant_and_store_avx",
    "zmm": "testing_support::vector_registers::plant_and_store_avx512",
}

MOVE = r"v?movdq[ua](?:8|16|32|64)?"
STORE = re.compile(rf"{MOVE}\s+%([xyz]mm)(\d+),(-?0x[0-9a-f]+)?\((%\w+)\)")
LOAD = re.compile(rf"{MOVE}\s+(-?0x[0-9a-f]+)?\((%\w+)\),%([xyz]mm)(\d+)")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s+(.*)$")


def functions_in(listing):
    """Each function's instructions, by its name without the parameters: a
    list of listings, one for the function and one for each of the clones
    and parts the compiler made of it (" [clone .constprop.0]", with
    link-time optimisation, say)."""
    found, current = {}, None
    for line in listing.splitlines():
        m = FUNCTION.match(line)
        if m:
            name = re.sub(r"( \[clone [^]]*\])+$", "", m.group(1))
            name = re.sub(r"\([^()]*\)$", "", name)
            current = []
            found.setdefault(name, []).append(current)
            continue
        m = INSTRUCTION.match(line)
        if current is not None and m:
            current.append(re.sub(r"\s+", " ", m.group(1).split("#")[0].strip()))
    return found


def moves(code, load):
    """The vector moves between a register and memory, in order:
    (kind, register, offset, base register)."""
    out = []
    for ins in code:
        m = (LOAD if load else STORE).fullmatch(ins)
        if not m:
            continue
        if load:
            off, base, kind, n = m.groups()
        else:
            kind, n, off, base = m.groups()
        out.append((kind, int(n), int(off or "0", 16), base))
    return out


def runs(found):
    """The moves grouped into runs of one kind and one base register."""
    out = []
    for mv in found:
        if out and out[-1][0][0] == mv[0] and out[-1][0][3] == mv[3]:
            out[-1].append(mv)
        else:
            out.append([mv])
    return out


def check_run(run, width, count, what):
    """Problems of one run: it must be registers 0 to count-1 of its kind,
    each once, register n at n * width."""
    kind = run[0][0]
    seen = sorted((n, off) for _, n, off, _ in run)
    want = [(n, n * width) for n in range(count)]
    if seen == want:
        return []
    wrong = [f"{kind}{n} at {off:#x}" for n, off in seen if off != n * width or n >= count]
    missing = sorted({n for n in range(count)} - {n for n, _ in seen})
    twice = sorted({n for n, _ in seen if [x for x, _ in seen].count(n) > 1})
    parts = []
    if wrong:
        parts.append("out of place: " + ", ".join(wrong))
    if missing:
        parts.append("missing: " + ", ".join(f"{kind}{n}" for n in missing))
    if twice:
        parts.append("twice: " + ", ".join(f"{kind}{n}" for n in twice))
    return [f"{what}: the {kind} run of {len(run)} " + "; ".join(parts)]


def check(functions, bits):
    """Returns (problems, notes)."""
    problems, notes = [], []
    kinds = KINDS[bits]
    if MEASURED not in functions:
        return [f"{MEASURED} not found"], notes
    stored = [r for code in functions[MEASURED] for r in runs(moves(code, load=False))]
    for kind, width, count in kinds:
        mine = [r for r in stored if r[0][0] == kind]
        if not mine:
            problems.append(f"{MEASURED}: no store of the {kind} registers ({width} bytes)")
        for r in mine:
            problems += check_run(r, width, count, MEASURED)
        if mine:
            notes.append(f"{MEASURED}: {kind}0-{count - 1} at n * {width}, {len(mine)} time(s)")
    for kind, width, count in kinds:
        name = PLANTERS[kind]
        if name not in functions:
            problems.append(f"{name} not found")
            continue
        # Each copy that moves registers at all (not a clone's cold part).
        copies = [code for code in functions[name] if moves(code, True) or moves(code, False)]
        if not copies:
            problems.append(f"{name}: no vector moves")
        for code in copies:
            for load in (True, False):
                what = f"{name} ({'loads' if load else 'stores'})"
                found = runs(moves(code, load))
                if len(found) != 1 or found[0][0][0] != kind:
                    problems.append(f"{what}: want one run of {kind} moves, found "
                                    + (", ".join(f"{len(r)} {r[0][0]}" for r in found) or "none"))
                    continue
                problems += check_run(found[0], width, count, what)
        notes.append(f"{name}: {kind}0-{count - 1} loaded and stored at n * {width}, "
                     f"{len(copies)} cop{'y' if len(copies) == 1 else 'ies'}")
    return problems, notes


def listing(functions):
    """An objdump-like listing of the given functions' instructions."""
    lines, at = [], 0
    for name, code in functions.items():
        clone = " [clone .constprop.0]" if "avx" in name else ""
        lines.append(f"{at:08x} <{name}(unsigned char const*, unsigned char*){clone}>:")
        for ins in code:
            lines.append(f"    {at:x}:\t{ins}")
            at += 4
        lines.append("")
    return "\n".join(lines)


def good_functions(bits):
    out = {}
    kinds = {k: (w, c) for k, w, c in KINDS[bits]}
    base = "%eax" if bits == 32 else "%rdi"

    def block(kind, load):
        w, c = kinds[kind]
        op = "vmovdqu64" if kind == "zmm" else "vmovdqu" if kind == "ymm" else "movdqu"
        return [f"{op} {n * w:#x}({base}),%{kind}{n}" if load else f"{op} %{kind}{n},{n * w:#x}({base})"
                for n in range(c)]

    out[MEASURED] = ["push %ebx"] + block("xmm", False) + ["ret"] + block("ymm", False) + ["ret"] + \
        block("zmm", False) + ["ret"]
    for kind, name in PLANTERS.items():
        out[name] = block(kind, True) + block(kind, False) + ["ret"]
    return out


def self_test():
    """The check against listings with one fault each: each must be refused,
    and the listings without it passed."""
    failures = 0
    for bits in (32, 64):
        good = good_functions(bits)
        problems, _ = check(functions_in(listing(good)), bits)
        if problems:
            print(f"FAIL: {bits}-bit: a right listing refused: {problems}")
            failures += 1
        zmm_count = KINDS[bits][2][2]

        def without(name, pred):
            bad = dict(good)
            bad[name] = [i for i in good[name] if not pred(i)]
            return bad

        def replaced(name, old, new):
            bad = dict(good)
            bad[name] = [i.replace(old, new) if old in i else i for i in good[name]]
            return bad

        faults = [
            ("no 64-byte store in the measured call", without(MEASURED, lambda i: "zmm" in i), "no store of the zmm"),
            ("the 64-byte plant missing", {k: v for k, v in good.items() if k != PLANTERS["zmm"]}, "not found"),
            ("the 64-byte plant by the XMM forms", {**good, PLANTERS["zmm"]: good[PLANTERS["xmm"]]},
             "want one run of zmm"),
            ("the last ZMM register not stored",
             without(MEASURED, lambda i: f"%zmm{zmm_count - 1}," in i), "missing: zmm"),
            ("a register stored at the place of another",
             replaced(MEASURED, "%ymm1,0x20", "%ymm1,0x40"), "out of place"),
            ("ZMM registers at a 16-byte stride",
             replaced(MEASURED, f"%zmm1,{64:#x}", f"%zmm1,{16:#x}"), "out of place"),
        ]
        for what, bad, reason in faults:
            problems, _ = check(functions_in(listing(bad)), bits)
            if not any(reason in p for p in problems):
                print(f"FAIL: {bits}-bit: {what}: not refused for '{reason}': {problems}")
                failures += 1
        if not failures:
            print(f"{bits}-bit: a right listing passed, {len(faults)} wrong ones refused")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[0])
        print("usage: register_store_disasm.py OBJDUMP TRIPLET PROGRAM...", file=sys.stderr)
        return 2
    objdump, triplet, programs = argv[1], argv[2], argv[3:]
    arch = triplet.split("-")[0]
    if arch == "x86_64":
        bits = 64
    elif re.fullmatch(r"i[3-6]86", arch):
        bits = 32
    else:
        print(f"no x86 target: {triplet}")
        return 2
    if shutil.which(objdump) is None:
        print(f"SKIP: no {objdump} to read the probe with")
        return 77
    failed = False
    for program in programs:
        text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", program], check=True,
                              capture_output=True, text=True).stdout
        problems, notes = check(functions_in(text), bits)
        print(f"{'FAIL' if problems else 'ok'}: {program}")
        for n in notes:
            print(f"    {n}")
        for p in problems:
            print(f"    {p}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
