#!/usr/bin/env python3
"""Reads every register-clearing routine of the built digest library
(clear_registers.cpp) and holds each instruction against what the routine
may do: write registers that the calling convention lets a callee change,
and nothing else: no register the caller keeps (nor the kept half of a
register split between the two), no memory, no control register, no
branch.  Most of these routines run on no machine the suite runs on
(AVX-512, VFP without 32 D registers, s390x without vectors), so reading
them is the only check they get before a user's machine runs them.

Usage: clear_routines_disasm.py OBJDUMP TRIPLET LIBRARY
       clear_routines_disasm.py --self-test

OBJDUMP is the target's objdump, TRIPLET the target's GNU triplet
(x86_64-linux-gnu, arm-linux-gnueabihf, ...), LIBRARY the static library
or an object file.  Exits 0 when every routine passes, 1 when one does
not, 77 (skipped) when there is no objdump.

Each architecture has its table below: the instruction forms a routine may
use, each with the registers it writes, and the registers (or parts)
that a callee may write.  A new routine, or a new form in one, is added
here.  One thing more is allowed, at the entry and before the return: the
frame set-up that an unoptimised build (or one with frame pointers in leaf
functions) wraps around any function, which saves the frame pointer in
the routine's own frame below the stack pointer and takes it back; it is
recognised as a whole and reported; so is the jump over the type
signature that Clang's -fsanitize=function puts at the entry.  No other
branch is allowed, so the code runs straight to the first return; what
follows it (padding, POWER's traceback table) is never run and not read.
"""

import re
import shutil
import subprocess
import sys


def regs(prefix, numbers, suffix=""):
    return {f"{prefix}{n}{suffix}" for n in numbers}


# Per architecture:
#   writable: the registers, or parts ("v8.hi"), a callee may write
#   forms: (regular expression over "mnemonic operands", function of the
#          match giving the list of registers or parts written)
#   returns: the forms of the return instruction
#   noops: forms that write nothing (padding, landing pads)
#   prologue, epilogue: the frame set-up's instruction sequences
#   routines: the routines each build has (the word after clear_), and
#          those it may leave out (unused ones)
#   canon: the register names written in other ways (sub-registers, aliases)


def x86_canon(r):
    """The full register a name stands for: eax, ax and al are rax; r8d is
    r8; xmm3, ymm3 and zmm3 are the vector register vec3."""
    r = r.lstrip("%")
    m = re.fullmatch(r"[re]?([abcd])x|([abcd])[lh]", r)
    if m:
        return "r" + (m.group(1) or m.group(2)) + "x"
    m = re.fullmatch(r"[re]?(si|di|bp|sp)l?", r)
    if m:
        return "r" + m.group(1)
    m = re.fullmatch(r"r(\d+)[dwb]?", r)
    if m:
        return "r" + m.group(1)
    m = re.fullmatch(r"[xyz]mm(\d+)", r)
    if m:
        return "vec" + m.group(1)
    return r


def x86_table(bits):
    vector_count = 32 if bits == 64 else 8
    general = {"rax", "rcx", "rdx"} | ({"rsi", "rdi"} | regs("r", range(8, 12)) if bits == 64 else set())
    vectors = regs("vec", range(vector_count))
    reg = r"%[a-z0-9]+"
    return {
        "writable": general | vectors | regs("k", range(8)),
        "forms": [
            (rf"xor\s+({reg}),({reg})", lambda m: [x86_canon(m.group(2))] if m.group(1) == m.group(2) else None),
            (rf"v?(?:xorps|xorpd|pxor|pxord|pxorq)\s+(?:{reg},)*({reg})", lambda m: [x86_canon(m.group(1))]),
            (r"vzeroall|vzeroupper", lambda m: sorted(regs("vec", range(min(16, vector_count))))),
        ],
        "returns": [r"ret[lq]?", r"repz? ret[lq]?"],
        "noops": [r"endbr(32|64)", r"(data16 |cs )*nop[wlq]?( .*)?", r"xchg\s+%ax,%ax"],
        "prologue": [
            [r"push\s+%[re]bp", r"mov\s+%[re]sp,%[re]bp"],
        ],
        # Unoptimised 32-bit position-independent code computes the GOT
        # address through a thunk, into a register a callee may change,
        # even where nothing uses it.
        "pic_base": [r"call\s+[0-9a-f]+( <.*>)?", r"add\s+\$0x[0-9a-f]+,%e(ax|cx|dx)"] if bits == 32 else None,
        "epilogue": [[r"pop\s+%[re]bp"], [r"leave"]],
        "routines": {"sse", "avx", "avx512vl", "avx512f"} if bits == 64 else {"sse", "avx"},
        "optional": {"nothing"},
    }


def aarch64_table():
    return {
        "writable": regs("x", range(18)) | regs("v", list(range(8)) + list(range(16, 32)))
        | regs("v", range(32), ".hi"),
        "forms": [
            (r"mov\s+[xw](\d+), (?:xzr|wzr|#0x0)", lambda m: [f"x{m.group(1)}"]),
            (r"movi\s+v(\d+)\.(?:16b|2d|4s|8h), #0x0", lambda m: [f"v{m.group(1)}"]),
            (r"movi\s+d(\d+), #0x0", lambda m: [f"v{m.group(1)}"]),
            (r"eor\s+v(\d+)\.16b, v(\d+)\.16b, v(\d+)\.16b", lambda m: [f"v{m.group(1)}"]),
            # An insert into the upper doubleword writes only that half.
            (r"(?:mov|ins)\s+v(\d+)\.d\[1\], xzr", lambda m: [f"v{m.group(1)}.hi"]),
        ],
        "returns": [r"ret"],
        "noops": [r"nop", r"bti(\s+c)?", r"hint\s+#(34|36|38)"],
        "prologue": [[r"paciasp"], [r"hint\s+#25"]],
        "epilogue": [[r"autiasp"], [r"hint\s+#29"]],
        "routines": {"neon"},
        "optional": {"nothing"},
    }


def arm_table(hard_float):
    def q(n):
        return [f"d{2 * int(n)}", f"d{2 * int(n) + 1}"]

    canon = {"ip": "r12", "fp": "r11", "sl": "r10", "sb": "r9", "lr": "r14", "sp": "r13"}

    def r(name):
        return canon.get(name, name)

    return {
        "writable": {"r0", "r1", "r2", "r3", "r12"} | regs("d", list(range(8)) + list(range(16, 32))),
        "forms": [
            (r"movs?(?:\.w)?\s+(r\d+|ip|fp|sl|sb|lr), #0", lambda m: [r(m.group(1))]),
            (r"vmov\s+d(\d+), r\d+, r\d+", lambda m: [f"d{m.group(1)}"]),
            (r"vmov\.i(?:8|16|32|64)\s+q(\d+), #0", lambda m: q(m.group(1))),
            (r"vmov\.i(?:8|16|32|64)\s+d(\d+), #0", lambda m: [f"d{m.group(1)}"]),
            (r"veor\s+q(\d+), q\d+, q\d+", lambda m: q(m.group(1))),
        ],
        "returns": [r"bx\s+lr"],
        "noops": [r"nop(\.w)?"],
        "prologue": [[r"push\s+\{(r7|fp|r11)\}", r"add\s+(r7|fp|r11), sp, #0"]],
        "epilogue": [
            [r"mov\s+sp, (r7|fp|r11)", r"ldr(\.w)?\s+(r7|fp|r11), \[sp\], #4"],
            [r"add\s+sp, (r7|fp|r11), #0", r"pop\s+\{(r7|fp|r11)\}"],
        ],
        "routines": {"vfp", "neon32"} if hard_float else set(),
        "optional": {"nothing"},
    }


def ppc64_table():
    return {
        "writable": {"r0"} | regs("r", range(3, 13)) | regs("vs", list(range(14)) + list(range(32, 52)))
        | regs("vs", range(32), ".dw1"),
        "forms": [
            (r"li\s+r(\d+),0", lambda m: [f"r{m.group(1)}"]),
            (r"xxlxor\s+vs(\d+),vs(\d+),vs(\d+)", lambda m: [f"vs{m.group(1)}"]),
            (r"vxor\s+v(\d+),v\d+,v\d+", lambda m: [f"vs{32 + int(m.group(1))}"]),
            # The first doubleword of the target taken from the target itself
            # (the caller's floating-point register), the second from the
            # other source: only the second is written.
            (r"xxmrghd\s+vs(\d+),vs(\d+),vs\d+", lambda m: [f"vs{m.group(1)}.dw1"] if m.group(1) == m.group(2) else None),
            (r"xxpermdi\s+vs(\d+),vs(\d+),vs\d+,0", lambda m: [f"vs{m.group(1)}.dw1"] if m.group(1) == m.group(2) else None),
        ],
        "returns": [r"blr"],
        "noops": [r"nop", r"ori\s+r2,r2,0"],
        "prologue": [[r"std\s+r31,-8\(r1\)", r"stdu\s+r1,-\d+\(r1\)", r"mr\s+r31,r1"]],
        "epilogue": [[r"addi\s+r1,r31,\d+", r"ld\s+r31,-8\(r1\)"]],
        "routines": {"vsx"},
        "optional": {"nothing"},
    }


def riscv64_table():
    return {
        "writable": regs("t", range(7)) | regs("a", range(8)) | regs("ft", range(12)) | regs("fa", range(8)),
        "forms": [
            (r"li\s+([a-z]+\d+),0", lambda m: [m.group(1)]),
            (r"mv\s+([a-z]+\d+),zero", lambda m: [m.group(1)]),
            (r"fmv\.d\.x\s+(f[a-z]+\d+),zero", lambda m: [m.group(1)]),
        ],
        "returns": [r"ret"],
        "noops": [r"nop"],
        "prologue": [[r"addi?\s+sp,sp,-\d+", r"sd\s+s0,\d+\(sp\)", r"addi?\s+s0,sp,\d+"]],
        "epilogue": [[r"ld\s+s0,\d+\(sp\)", r"addi?\s+sp,sp,\d+"]],
        "routines": {"rv64"},
        "optional": {"nothing"},
    }


def s390x_table():
    return {
        "writable": regs("r", range(6)) | regs("f", range(8)) | regs("v", list(range(8)) + list(range(16, 32)))
        | regs("v", range(32), ".right"),
        "forms": [
            (r"lghi\s+%r(\d+),0", lambda m: [f"r{m.group(1)}"]),
            (r"lzdr\s+%f(\d+)", lambda m: [f"f{m.group(1)}"]),
            (r"vzero\s+%v(\d+)", lambda m: [f"v{m.group(1)}"]),
            # An element of the right doubleword only.
            (r"vleig\s+%v(\d+),-?\d+,1", lambda m: [f"v{m.group(1)}.right"]),
        ],
        "returns": [r"br\s+%r14"],
        "noops": [r"nopr(\s+%r\d+)?", r"nop(\s+0)?"],
        # The frame pointer r11 kept in the caller's save area or, in a
        # leaf function, in f0.
        "prologue": [[r"stg\s+%r11,\d+\(%r15\)", r"lgr\s+%r11,%r15"], [r"ldgr\s+%f0,%r11", r"lgr\s+%r11,%r15"]],
        "epilogue": [[r"lg\s+%r11,\d+\(%r11\)"], [r"lgdr\s+%r11,%f0"]],
        "routines": {"fpr", "vx"},
        "optional": {"nothing"},
    }


def table_for(triplet):
    arch = triplet.split("-")[0]
    if arch == "x86_64":
        return x86_table(64), "#"
    if re.fullmatch(r"i[3-6]86", arch):
        return x86_table(32), "#"
    if arch == "aarch64":
        return aarch64_table(), "//"
    if arch.startswith("arm"):
        return arm_table(triplet.endswith("hf")), "@"
    if arch == "powerpc64le":
        return ppc64_table(), "#"
    if arch == "riscv64":
        return riscv64_table(), "#"
    if arch == "s390x":
        return s390x_table(), "#"
    return None, None


ROUTINE = re.compile(r"^[0-9a-f]+ <sealsum::\(anonymous namespace\)::clear_(\w+)\(\)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")


def routines_in(listing, comment):
    found = {}
    current = None
    for line in listing.splitlines():
        m = ROUTINE.match(line)
        if m:
            current = m.group(1)
            found.setdefault(current, [])
            continue
        if not line.strip() or line.endswith(">:"):
            current = None
            continue
        m = INSTRUCTION.match(line)
        if current is not None and m:
            text = m.group(2).split(comment)[0].strip() if comment else m.group(2).strip()
            text = re.sub(r"\s+", " ", text)
            if text:
                found[current].append((int(m.group(1), 16), text))
    return found


def full(pattern, text):
    return re.fullmatch(pattern, text) is not None


def match_sequence(seqs, code, at_end):
    """The first sequence of seqs found at the start (or the end) of code."""
    for seq in seqs or []:
        n = len(seq)
        part = code[-n:] if at_end else code[:n]
        if len(part) == n and all(full(p, t) for p, t in zip(seq, part)):
            return n
    return 0


# Writes of the floating-point and vector control registers: MXCSR and the
# x87 control word, FPCR, FPSCR, the FPC, fcsr, VSCR, VRSAVE and CR.
CONTROL_WRITES = (
    r"(v?ldmxcsr|fldcw|fldenv|frstor|fxrstor|xrstor|msr|vmsr|fmxr|mtfsf|mtfsfi|mtfsb[01]|mtvscr|mtspr"
    r"|mtvrsave|mtcrf?|mtocrf|sfpc|lfpc|srnm|srnmb|sfasr|lfas|fsrm|fsrmi|fscsr|fsflags|csrw|csrs|csrc)\b"
)


def writes_memory(ins):
    """Whether an instruction not in the table stores: x86's forms whose
    last operand is in memory, and every architecture's store mnemonics."""
    mnemonic, _, operands = ins.partition(" ")
    if re.search(r"\([^)]*\)$", operands) and "%" in operands and "," in operands:
        return True  # x86: the destination, last in AT&T order, is in memory
    return re.match(r"(st|push|vst|vpush|s[bhwd]$|c\.s[wd]|fs[wd]$|mvc|stos|movs)", mnemonic) is not None


# Clang's -fsanitize=function (in -fsanitize=undefined) puts the function's
# type signature at its entry: a jump over eight bytes of data to the code.
SIGNATURE_JUMP = re.compile(r"jmp [0-9a-f]+ <.*::clear_\w+\(\)\+0x([0-9a-f]+)>")


def check_routine(name, listing, t):
    """Returns (problems, notes, written registers)."""
    problems, notes, written = [], [], set()
    if listing:
        m = SIGNATURE_JUMP.fullmatch(listing[0][1])
        target = listing[0][0] + int(m.group(1), 16) if m else None
        if target is not None and any(a == target for a, _ in listing):
            notes.append(f"the sanitizer's type signature jumped over: {listing[0][1]}")
            listing = [(a, ins) for a, ins in listing if a >= target]
    code = [ins for _, ins in listing]
    # Up to the first return; nothing before it may branch.
    end = next((i for i, ins in enumerate(code) if any(full(r, ins) for r in t["returns"])), None)
    if end is None:
        return [f"no return instruction ({t['returns']})"], notes, written
    body = code[:end]
    # Landing pads and padding at the entry.
    lead = 0
    while lead < len(body) and any(full(p, body[lead]) for p in t["noops"]):
        lead += 1
    body = body[lead:]
    n = match_sequence(t["prologue"], body, False)
    if n:
        notes.append("frame set-up: " + "; ".join(body[:n]))
        body = body[n:]
        k = match_sequence([t["pic_base"]] if t.get("pic_base") else None, body, False)
        if k:
            notes.append("PIC base by thunk: " + "; ".join(body[:k]))
            written.add(x86_canon(re.search(r"%e[a-z]+$", body[1]).group(0)))
            body = body[k:]
        trail = len(body)
        while trail > 0 and any(full(p, body[trail - 1]) for p in t["noops"]):
            trail -= 1
        m = match_sequence(t["epilogue"], body[:trail], True)
        if not m:
            problems.append("a frame set up at the entry is not taken down before the return: " + "; ".join(body[-3:]))
        else:
            notes.append("frame taken down: " + "; ".join(body[trail - m:trail]))
            body = body[: trail - m] + body[trail:]
    for ins in body:
        if any(full(p, ins) for p in t["noops"]):
            continue
        writes = None
        for pattern, what in t["forms"]:
            m = re.fullmatch(pattern, ins)
            if m:
                writes = what(m)
                if writes is not None:
                    break
        if writes is None:
            if writes_memory(ins):
                problems.append(f"'{ins}' writes memory")
            elif re.match(CONTROL_WRITES, ins):
                problems.append(f"'{ins}' writes a control register, whose modes are the caller's")
            elif re.match(r"(b|j|call|bl|br|jal|cb|tb)", ins):
                problems.append(f"'{ins}' branches: the routine must run straight to its return")
            else:
                problems.append(f"'{ins}' is not an instruction this table knows (add its form, with what it writes)")
            continue
        for w in writes:
            written.add(w)
            if w not in t["writable"]:
                problems.append(f"'{ins}' writes {w}, which the caller keeps")
    return problems, notes, written


def compact(written):
    def key(w):
        m = re.match(r"([a-z]+)(\d+)(.*)", w)
        return (m.group(1), m.group(3), int(m.group(2))) if m else (w, "", 0)

    out, run = [], []
    for w in sorted(written, key=key) + [None]:
        if run and (w is None or key(w)[:2] != key(run[-1])[:2] or key(w)[2] != key(run[-1])[2] + 1):
            first, last = key(run[0]), key(run[-1])
            out.append(run[0] if len(run) == 1 else f"{first[0]}{first[2]}-{last[2]}{last[1]}")
            run = []
        if w is not None:
            run.append(w)
    return " ".join(out)


# The tables against routines with one wrong instruction each, as objdump
# shows them: each must be refused for its reason, and the same routines
# without it passed.  Guards the tables themselves (an allow-list made too
# wide passes every routine).
SELF_TEST = {
    "x86_64-linux-gnu": (["xor %eax,%eax", "xor %r11d,%r11d", "xorps %xmm15,%xmm15", "vzeroall",
                          "vpxord %xmm31,%xmm31,%xmm31"],
                         [("xor %ebx,%ebx", "writes rbx"), ("xor %r12d,%r12d", "writes r12"),
                          ("xor %ebp,%ebp", "writes rbp"), ("mov %rax,-0x8(%rsp)", "writes memory"),
                          ("push %rbx", "writes memory"), ("ldmxcsr -0x4(%rsp)", "control register"),
                          ("fldcw -0x2(%rsp)", "control register"), ("jmp 10 <f+0x10>", "branches")]),
    "i686-linux-gnu": (["xor %eax,%eax", "xor %edx,%edx", "xorps %xmm7,%xmm7", "vzeroall"],
                       [("xor %ebx,%ebx", "writes rbx"), ("xor %esi,%esi", "writes rsi"),
                        ("xor %edi,%edi", "writes rdi"), ("mov %eax,(%esp)", "writes memory")]),
    "aarch64-linux-gnu": (["mov x17, xzr", "movi v7.16b, #0x0", "movi v16.16b, #0x0", "mov v8.d[1], xzr"],
                          [("movi v8.16b, #0x0", "writes v8"), ("movi d15, #0x0", "writes v15"),
                           ("mov x19, xzr", "writes x19"), ("mov x29, xzr", "writes x29"),
                           ("mov x30, xzr", "writes x30"), ("str q0, [sp, #16]", "writes memory"),
                           ("stp x0, x1, [sp, #-16]!", "writes memory"), ("msr fpcr, xzr", "control register")]),
    "arm-linux-gnueabihf": (["mov.w r0, #0", "mov.w ip, #0", "vmov d7, r0, r1", "vmov.i32 q8, #0"],
                            [("mov.w r4, #0", "writes r4"), ("mov r11, #0", "writes r11"),
                             ("vmov d8, r0, r1", "writes d8"), ("vmov.i32 q4, #0", "writes d8"),
                             ("vmov.i32 q7, #0", "writes d15"), ("vpush {d8}", "writes memory"),
                             ("vmsr fpscr, r0", "control register")]),
    "powerpc64le-linux-gnu": (["li r12,0", "xxlxor vs13,vs13,vs13", "xxlxor vs51,vs51,vs51",
                               "xxmrghd vs31,vs31,vs0"],
                              [("li r14,0", "writes r14"), ("li r2,0", "writes r2"), ("li r13,0", "writes r13"),
                               ("xxlxor vs14,vs14,vs14", "writes vs14"), ("xxlxor vs52,vs52,vs52", "writes vs52"),
                               ("xxmrghd vs52,vs52,vs0", "writes vs52.dw1"),
                               ("xxmrghd vs14,vs0,vs0", "not an instruction"),
                               ("stxvd2x vs0,0,r1", "writes memory"), ("mtfsf 255,f0", "control register")]),
    "riscv64-linux-gnu": (["li t6,0", "li a7,0", "fmv.d.x ft11,zero", "fmv.d.x fa7,zero"],
                          [("li s1,0", "writes s1"), ("li s0,0", "writes s0"), ("fmv.d.x fs0,zero", "writes fs0"),
                           ("fmv.d.x fs11,zero", "writes fs11"), ("sd a0,0(sp)", "writes memory"),
                           ("fsrm a0", "control register")]),
    "s390x-linux-gnu": (["lghi %r5,0", "lzdr %f7", "vzero %v7", "vzero %v16", "vleig %v15,0,1"],
                        [("lghi %r6,0", "writes r6"), ("lghi %r13,0", "writes r13"), ("lzdr %f8", "writes f8"),
                         ("vzero %v8", "writes v8"), ("vleig %v8,0,0", "not an instruction"),
                         ("std %f0,0(%r15)", "writes memory"), ("sfpc %r0", "control register")]),
}


def self_test():
    failures = 0
    for triplet, (good, bad) in SELF_TEST.items():
        before = failures
        t, _ = table_for(triplet)
        ret = {"x86_64": "ret", "i686": "ret", "aarch64": "ret", "arm": "bx lr", "powerpc64le": "blr",
               "riscv64": "ret", "s390x": "br %r14"}[triplet.split("-")[0]]
        problems, _, _ = check_routine("good", [(4 * i, ins) for i, ins in enumerate(good + [ret])], t)
        if problems:
            print(f"FAIL: {triplet}: allowed forms refused: {problems}")
            failures += 1
        for ins, reason in bad:
            code = good[:2] + [ins] + good[2:] + [ret]
            problems, _, _ = check_routine("bad", [(4 * i, x) for i, x in enumerate(code)], t)
            if not any(reason in p for p in problems):
                print(f"FAIL: {triplet}: '{ins}' not refused for '{reason}': {problems}")
                failures += 1
        if failures == before:
            print(f"{triplet}: the allowed forms passed, {len(bad)} wrong instructions refused")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[0])
        print("usage: clear_routines_disasm.py OBJDUMP TRIPLET LIBRARY", file=sys.stderr)
        return 2
    objdump, triplet, library = argv[1:]
    if shutil.which(objdump) is None:
        print(f"SKIP: no {objdump} to read the library with")
        return 77
    t, comment = table_for(triplet)
    if t is None:
        print(f"no table of what a clearing routine may write on {triplet}: add one")
        return 1
    run = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", library], capture_output=True, text=True)
    if run.returncode != 0:
        # LLVM bitcode (Clang's -flto) is no object file objdump can read.
        print(f"FAIL: {objdump} cannot read {library} as machine code: {run.stderr.strip()}")
        return 1
    found = routines_in(run.stdout, comment)
    failed = False
    missing = t["routines"] - set(found)
    if missing:
        print(f"FAIL: routines not found in {library}: {', '.join(sorted(missing))}")
        sections = subprocess.run([objdump, "-h", library], capture_output=True, text=True).stdout
        if ".gnu.lto_" in sections:
            print("    its objects hold GCC's intermediate code for link-time optimisation;"
                  " without -ffat-lto-objects they hold no machine code")
        failed = True
    unknown = set(found) - t["routines"] - t["optional"]
    if unknown:
        print(f"FAIL: routines this table does not know: {', '.join(sorted(unknown))} (add them)")
        failed = True
    if not found:
        print("FAIL: no clearing routine found at all")
        failed = True
    for name in sorted(found):
        problems, notes, written = check_routine(name, found[name], t)
        status = "FAIL" if problems else "ok"
        print(f"{status}: clear_{name}: {len(found[name])} instructions read; writes {compact(written) or 'nothing'}")
        for n in notes:
            print(f"    allowed: {n}")
        for p in problems:
            print(f"    {p}")
        failed = failed or bool(problems)
    print(f"{triplet}: {len(found)} routine{'' if len(found) == 1 else 's'}, " + ("a routine writes what it must not" if failed else "each writes only what a callee may"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
