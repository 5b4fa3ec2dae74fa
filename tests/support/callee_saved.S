/* tarnwick_call_planted(struct call_frame *f): loads f->planted into every
 * register that the calling convention makes a callee keep, stores them
 * to f->before, calls f->fn with the arguments f->args[0..4], keeps the
 * result in f->result and stores the same registers to f->after; then
 * gives its own caller back the values it had.  The layout of the frame
 * and of the images (the offset of each register) is in callee_saved.h,
 * which the two must agree with: images of 640 bytes at 0 (planted),
 * 640 (before) and 1280 (after), then fn at 1920, the five arguments and
 * the result, each a pointer wide.  Registers of 32 bits or fewer lie in
 * the first bytes of their slot. */

#if defined(__x86_64__)
        .text
        .globl  tarnwick_call_planted
        .type   tarnwick_call_planted, @function
/* rbx rbp r12-r15, rsp, MXCSR at 56, the x87 control word at 64. */
#define STORE_ALL(b)                                                        \
        movq    %rbx, 0(b);  movq %rbp, 8(b);  movq %r12, 16(b);            \
        movq    %r13, 24(b); movq %r14, 32(b); movq %r15, 40(b);            \
        movq    %rsp, 48(b); stmxcsr 56(b); fnstcw 64(b)
tarnwick_call_planted:
#if defined(__CET__)
        endbr64
#endif
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $40, %rsp               /* f at 0, own MXCSR at 8, own CW at 16 */
        movq    %rdi, (%rsp)
        stmxcsr 8(%rsp)
        fnstcw  16(%rsp)
        movq    0(%rdi), %rbx
        movq    8(%rdi), %rbp
        movq    16(%rdi), %r12
        movq    24(%rdi), %r13
        movq    32(%rdi), %r14
        movq    40(%rdi), %r15
        ldmxcsr 56(%rdi)
        fldcw   64(%rdi)
        leaq    640(%rdi), %rax
        STORE_ALL(%rax)
        movq    1920(%rdi), %rax
        movq    1936(%rdi), %rsi
        movq    1944(%rdi), %rdx
        movq    1952(%rdi), %rcx
        movq    1960(%rdi), %r8
        movq    1928(%rdi), %rdi
        call    *%rax
        movq    (%rsp), %rdi
        movq    %rax, 1968(%rdi)
        leaq    1280(%rdi), %rax
        STORE_ALL(%rax)
        ldmxcsr 8(%rsp)
        fldcw   16(%rsp)
        addq    $40, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .size   tarnwick_call_planted, .-tarnwick_call_planted

#elif defined(__i386__)
        .text
        .globl  tarnwick_call_planted
        .type   tarnwick_call_planted, @function
/* ebx esi edi ebp, esp, MXCSR at 40, the x87 control word at 48. */
#define STORE_ALL(b)                                                        \
        movl    %ebx, 0(b); movl %esi, 8(b); movl %edi, 16(b);              \
        movl    %ebp, 24(b); movl %esp, 32(b); stmxcsr 40(b); fnstcw 48(b)
tarnwick_call_planted:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $44, %esp               /* arguments at 0-19, f at 20, own MXCSR 24, CW 28 */
        movl    64(%esp), %eax
        movl    %eax, 20(%esp)
        stmxcsr 24(%esp)
        fnstcw  28(%esp)
        movl    0(%eax), %ebx
        movl    8(%eax), %esi
        movl    16(%eax), %edi
        movl    24(%eax), %ebp
        ldmxcsr 40(%eax)
        fldcw   48(%eax)
        leal    640(%eax), %ecx
        STORE_ALL(%ecx)
        movl    1924(%eax), %ecx
        movl    %ecx, 0(%esp)
        movl    1928(%eax), %ecx
        movl    %ecx, 4(%esp)
        movl    1932(%eax), %ecx
        movl    %ecx, 8(%esp)
        movl    1936(%eax), %ecx
        movl    %ecx, 12(%esp)
        movl    1940(%eax), %ecx
        movl    %ecx, 16(%esp)
        call    *1920(%eax)
        movl    20(%esp), %ecx
        movl    %eax, 1944(%ecx)
        leal    1280(%ecx), %ecx
        STORE_ALL(%ecx)
        ldmxcsr 24(%esp)
        fldcw   28(%esp)
        addl    $44, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   tarnwick_call_planted, .-tarnwick_call_planted

#elif defined(__aarch64__)
        .text
        .globl  tarnwick_call_planted
        .type   tarnwick_call_planted, %function
/* x19-x29 at 0-80, sp at 88, d8-d15 at 96-152, FPCR at 160. */
#define STORE_ALL(b)                                                        \
        stp     x19, x20, [b, #0];  stp x21, x22, [b, #16];                 \
        stp     x23, x24, [b, #32]; stp x25, x26, [b, #48];                 \
        stp     x27, x28, [b, #64]; str x29, [b, #80];                      \
        mov     x10, sp; str x10, [b, #88];                                 \
        stp     d8, d9, [b, #96];   stp d10, d11, [b, #112];                \
        stp     d12, d13, [b, #128]; stp d14, d15, [b, #144];               \
        mrs     x10, fpcr; str x10, [b, #160]
#define LOAD_ALL(b)                                                         \
        ldp     x19, x20, [b, #0];  ldp x21, x22, [b, #16];                 \
        ldp     x23, x24, [b, #32]; ldp x25, x26, [b, #48];                 \
        ldp     x27, x28, [b, #64]; ldr x29, [b, #80];                      \
        ldp     d8, d9, [b, #96];   ldp d10, d11, [b, #112];                \
        ldp     d12, d13, [b, #128]; ldp d14, d15, [b, #144];               \
        ldr     x10, [b, #160]; msr fpcr, x10
tarnwick_call_planted:
        stp     x29, x30, [sp, #-192]!
        mov     x29, sp
        add     x9, sp, #16             /* own registers in the image layout at 16 */
        STORE_ALL(x9)
        str     x0, [sp, #184]
        LOAD_ALL(x0)
        add     x9, x0, #640
        STORE_ALL(x9)
        add     x9, x0, #1920
        ldr     x16, [x9, #0]
        ldp     x1, x2, [x9, #16]
        ldp     x3, x4, [x9, #32]
        ldr     x0, [x9, #8]
        blr     x16
        ldr     x9, [sp, #184]
        str     x0, [x9, #1968]
        add     x9, x9, #1280
        STORE_ALL(x9)
        add     x9, sp, #16
        LOAD_ALL(x9)
        ldp     x29, x30, [sp], #192
        ret
        .size   tarnwick_call_planted, .-tarnwick_call_planted

#elif defined(__arm__)
        .syntax unified
        .arm
        .text
        .globl  tarnwick_call_planted
        .type   tarnwick_call_planted, %function
/* r4-r11 at 0-56, sp at 64, and with hardware floating point d8-d15 at
 * 72-128 and FPSCR at 136. */
#if defined(__ARM_PCS_VFP)
#define STORE_VFP(b) add r3, b, #72; vstmia r3, {d8-d15}; vmrs r3, fpscr; str r3, [b, #136]
#define LOAD_VFP(b) add r3, b, #72; vldmia r3, {d8-d15}; ldr r3, [b, #136]; vmsr fpscr, r3
#else
#define STORE_VFP(b)
#define LOAD_VFP(b)
#endif
#define STORE_ALL(b)                                                        \
        str     r4, [b, #0];  str r5, [b, #8];  str r6, [b, #16];           \
        str     r7, [b, #24]; str r8, [b, #32]; str r9, [b, #40];           \
        str     r10, [b, #48]; str r11, [b, #56];                           \
        mov     r3, sp; str r3, [b, #64]; STORE_VFP(b)
tarnwick_call_planted:
        push    {r4-r11, lr}
        sub     sp, sp, #148            /* 5th argument at 0, f at 4, own FPSCR at 8, own d8-d15 at 16 */
        str     r0, [sp, #4]
#if defined(__ARM_PCS_VFP)
        add     r3, sp, #16
        vstmia  r3, {d8-d15}
        vmrs    r3, fpscr
        str     r3, [sp, #8]
#endif
        ldr     r4, [r0, #0]
        ldr     r5, [r0, #8]
        ldr     r6, [r0, #16]
        ldr     r7, [r0, #24]
        ldr     r8, [r0, #32]
        ldr     r9, [r0, #40]
        ldr     r10, [r0, #48]
        ldr     r11, [r0, #56]
        LOAD_VFP(r0)
        add     r1, r0, #640
        STORE_ALL(r1)
        ldr     r12, [r0, #1920]
        ldr     r1, [r0, #1940]
        str     r1, [sp, #0]
        ldr     r1, [r0, #1928]
        ldr     r2, [r0, #1932]
        ldr     r3, [r0, #1936]
        ldr     r0, [r0, #1924]
        blx     r12
        ldr     r1, [sp, #4]
        str     r0, [r1, #1944]
        add     r1, r1, #1280
        STORE_ALL(r1)
#if defined(__ARM_PCS_VFP)
        add     r3, sp, #16
        vldmia  r3, {d8-d15}
        ldr     r3, [sp, #8]
        vmsr    fpscr, r3
#endif
        add     sp, sp, #148
        pop     {r4-r11, pc}
        .size   tarnwick_call_planted, .-tarnwick_call_planted

#elif defined(__powerpc64__) && defined(_CALL_ELF) && _CALL_ELF == 2
        .abiversion 2
        .text
        .globl  tarnwick_call_planted
        .type   tarnwick_call_planted, @function
/* r14-r31 at 0-136, r1 at 144, f14-f31 at 152-288, v20-v31 at 304-480,
 * CR at 496, VRSAVE at 504, FPSCR at 512, VSCR at 528.  r12, f0 and v0
 * are the scratch registers. */
#define GPR8(op, b, o, first) op first, o(b); op first+1, o+8(b); op first+2, o+16(b); \
        op first+3, o+24(b); op first+4, o+32(b); op first+5, o+40(b);     \
        op first+6, o+48(b); op first+7, o+56(b)
#define VR4(op, b, o, first) li 12, o; op first, b, 12; li 12, o+16; op first+1, b, 12; \
        li 12, o+32; op first+2, b, 12; li 12, o+48; op first+3, b, 12
#define STORE_ALL(b)                                                        \
        GPR8(std, b, 0, 14); GPR8(std, b, 64, 22); std 30, 128(b); std 31, 136(b); \
        std 1, 144(b);                                                      \
        GPR8(stfd, b, 152, 14); GPR8(stfd, b, 216, 22); stfd 30, 280(b); stfd 31, 288(b); \
        VR4(stvx, b, 304, 20); VR4(stvx, b, 368, 24); VR4(stvx, b, 432, 28); \
        mfcr 12; std 12, 496(b); mfvrsave 12; std 12, 504(b);               \
        mffs 0; stfd 0, 512(b); mfvscr 0; li 12, 528; stvx 0, b, 12
#define LOAD_ALL(b)                                                         \
        GPR8(ld, b, 0, 14); GPR8(ld, b, 64, 22); ld 30, 128(b); ld 31, 136(b); \
        GPR8(lfd, b, 152, 14); GPR8(lfd, b, 216, 22); lfd 30, 280(b); lfd 31, 288(b); \
        VR4(lvx, b, 304, 20); VR4(lvx, b, 368, 24); VR4(lvx, b, 432, 28);   \
        ld 12, 496(b); mtcrf 0x38, 12; ld 12, 504(b); mtvrsave 12;          \
        lfd 0, 512(b); mtfsf 0xff, 0; li 12, 528; lvx 0, b, 12; mtvscr 0
tarnwick_call_planted:
        mflr    0
        std     0, 16(1)
        stdu    1, -608(1)              /* f at 32, own registers in the image layout at 48 */
        std     3, 32(1)
        addi    4, 1, 48
        STORE_ALL(4)
        LOAD_ALL(3)
        addi    4, 3, 640
        STORE_ALL(4)
        ld      12, 1920(3)
        ld      4, 1936(3)
        ld      5, 1944(3)
        ld      6, 1952(3)
        ld      7, 1960(3)
        ld      3, 1928(3)
        std     2, 24(1)
        mtctr   12
        bctrl
        ld      2, 24(1)
        ld      4, 32(1)
        std     3, 1968(4)
        addi    4, 4, 1280
        STORE_ALL(4)
        addi    4, 1, 48
        LOAD_ALL(4)
        addi    1, 1, 608
        ld      0, 16(1)
        mtlr    0
        blr
        .size   tarnwick_call_planted, .-tarnwick_call_planted

#elif defined(__riscv) && __riscv_xlen == 64
        .text
        .globl  tarnwick_call_planted
        .type   tarnwick_call_planted, @function
/* s0-s11 at 0-88, sp at 96, fs0-fs11 at 104-192, frm at 200. */
#define STORE_ALL(b)                                                        \
        sd s0, 0(b); sd s1, 8(b); sd s2, 16(b); sd s3, 24(b); sd s4, 32(b); \
        sd s5, 40(b); sd s6, 48(b); sd s7, 56(b); sd s8, 64(b); sd s9, 72(b); \
        sd s10, 80(b); sd s11, 88(b); sd sp, 96(b);                         \
        fsd fs0, 104(b); fsd fs1, 112(b); fsd fs2, 120(b); fsd fs3, 128(b); \
        fsd fs4, 136(b); fsd fs5, 144(b); fsd fs6, 152(b); fsd fs7, 160(b); \
        fsd fs8, 168(b); fsd fs9, 176(b); fsd fs10, 184(b); fsd fs11, 192(b); \
        frrm t0; sd t0, 200(b)
#define LOAD_ALL(b)                                                         \
        ld s0, 0(b); ld s1, 8(b); ld s2, 16(b); ld s3, 24(b); ld s4, 32(b); \
        ld s5, 40(b); ld s6, 48(b); ld s7, 56(b); ld s8, 64(b); ld s9, 72(b); \
        ld s10, 80(b); ld s11, 88(b);                                       \
        fld fs0, 104(b); fld fs1, 112(b); fld fs2, 120(b); fld fs3, 128(b); \
        fld fs4, 136(b); fld fs5, 144(b); fld fs6, 152(b); fld fs7, 160(b); \
        fld fs8, 168(b); fld fs9, 176(b); fld fs10, 184(b); fld fs11, 192(b); \
        ld t0, 200(b); fsrm t0
tarnwick_call_planted:
        addi    sp, sp, -240            /* ra at 0, f at 8, own registers in the image layout at 16 */
        sd      ra, 0(sp)
        sd      a0, 8(sp)
        addi    t1, sp, 16
        STORE_ALL(t1)
        LOAD_ALL(a0)
        addi    t1, a0, 640
        STORE_ALL(t1)
        addi    t1, a0, 1920
        ld      t2, 0(t1)
        ld      a1, 16(t1)
        ld      a2, 24(t1)
        ld      a3, 32(t1)
        ld      a4, 40(t1)
        ld      a0, 8(t1)
        jalr    t2
        ld      t1, 8(sp)
        sd      a0, 1968(t1)
        addi    t1, t1, 1280
        STORE_ALL(t1)
        addi    t1, sp, 16
        LOAD_ALL(t1)
        ld      ra, 0(sp)
        addi    sp, sp, 240
        ret
        .size   tarnwick_call_planted, .-tarnwick_call_planted

#elif defined(__s390x__)
        .text
        .globl  tarnwick_call_planted
        .type   tarnwick_call_planted, @function
/* r6-r13 at 0-56, r15 at 64, f8-f15 at 72-128, FPC at 136.  r6 carries
 * the fifth argument too: the caller plants that value in it. */
#define STORE_ALL(b)                                                        \
        stmg %r6, %r13, 0(b); stg %r15, 64(b);                              \
        std %f8, 72(b); std %f9, 80(b); std %f10, 88(b); std %f11, 96(b);   \
        std %f12, 104(b); std %f13, 112(b); std %f14, 120(b); std %f15, 128(b); \
        stfpc 136(b)
#define LOAD_FP(b)                                                          \
        ld %f8, 72(b); ld %f9, 80(b); ld %f10, 88(b); ld %f11, 96(b);       \
        ld %f12, 104(b); ld %f13, 112(b); ld %f14, 120(b); ld %f15, 128(b); \
        lfpc 136(b)
tarnwick_call_planted:
        stmg    %r6, %r15, 48(%r15)
        lgr     %r1, %r15
        aghi    %r15, -320              /* save area 0-159, f at 160, own registers at 168 */
        stg     %r1, 0(%r15)
        stg     %r2, 160(%r15)
        la      %r1, 168(%r15)
        STORE_ALL(%r1)
        lmg     %r6, %r13, 0(%r2)
        LOAD_FP(%r2)
        la      %r1, 640(%r2)
        STORE_ALL(%r1)
        lg      %r1, 1920(%r2)
        lg      %r3, 1936(%r2)
        lg      %r4, 1944(%r2)
        lg      %r5, 1952(%r2)
        lg      %r2, 1928(%r2)
        basr    %r14, %r1
        lg      %r1, 160(%r15)
        stg     %r2, 1968(%r1)
        la      %r1, 1280(%r1)
        STORE_ALL(%r1)
        la      %r1, 168(%r15)
        LOAD_FP(%r1)
        lmg     %r6, %r15, 368(%r15)
        br      %r14
        .size   tarnwick_call_planted, .-tarnwick_call_planted

#else
#error "no trampoline for the callee-saved registers of this architecture"
#endif

        .section .note.GNU-stack, "", %progbits
