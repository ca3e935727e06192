/* Leaving a guarded call at any depth: a jump buffer saved by the frame and
 * a jump back to it, per target, with no unwinding of the frames in between.
 * That is sound here because everything between the frame and the jump is
 * the library (no destructors, no locks) and the frame's own wrappers.
 *
 *   LBH_SAVE(buffer)  0 when saving, 1 when jumped back to (a macro, so that
 *                     the save happens in the frame's own function);
 *   LbhJump(buffer)   jumps back, never returns.
 *
 * There is no C library on Windows here, and clang 14 has no
 * __builtin_setjmp for AArch64 (its x64 one restores the wrong frame pointer
 * under the Windows convention), so the two Windows targets have routines of
 * their own, below. AArch64 keeps what AAPCS64 has a callee keep (x19 to x29,
 * the link register, sp, d8 to d15) and leaves x18 alone, which Windows
 * reserves; Linux on AArch64 runs the same routines, so that they are tested
 * here under qemu. x86-64 Linux uses the C library's setjmp and longjmp.
 */
#ifndef LAYERBLEND_FRAME_JUMP_H
#define LAYERBLEND_FRAME_JUMP_H

#include <stdint.h>

#if defined(__aarch64__)

typedef struct LbhJumpBuffer {
    uint64_t words[21];
} LbhJumpBuffer;

int LbhSaveJump(LbhJumpBuffer* buffer) __attribute__((returns_twice));
void LbhJump(LbhJumpBuffer* buffer) __attribute__((noreturn));
#define LBH_SAVE(buffer) LbhSaveJump(&(buffer))

#if defined(__ELF__)
#define LBH_ASM_FUNCTION_(name) ".globl " #name "\n.hidden " #name "\n.type " #name ", %function\n" #name ":\n"
#else
#define LBH_ASM_FUNCTION_(name) ".globl " #name "\n" #name ":\n"
#endif

__asm__(".text\n.p2align 2\n" LBH_ASM_FUNCTION_(LbhSaveJump)
        "    stp x19, x20, [x0, #0]\n"
        "    stp x21, x22, [x0, #16]\n"
        "    stp x23, x24, [x0, #32]\n"
        "    stp x25, x26, [x0, #48]\n"
        "    stp x27, x28, [x0, #64]\n"
        "    stp x29, x30, [x0, #80]\n"
        "    mov x16, sp\n"
        "    str x16, [x0, #96]\n"
        "    stp d8, d9, [x0, #104]\n"
        "    stp d10, d11, [x0, #120]\n"
        "    stp d12, d13, [x0, #136]\n"
        "    stp d14, d15, [x0, #152]\n"
        "    mov w0, #0\n"
        "    ret\n"
        ".p2align 2\n" LBH_ASM_FUNCTION_(LbhJump)
        "    ldp x19, x20, [x0, #0]\n"
        "    ldp x21, x22, [x0, #16]\n"
        "    ldp x23, x24, [x0, #32]\n"
        "    ldp x25, x26, [x0, #48]\n"
        "    ldp x27, x28, [x0, #64]\n"
        "    ldp x29, x30, [x0, #80]\n"
        "    ldr x16, [x0, #96]\n"
        "    mov sp, x16\n"
        "    ldp d8, d9, [x0, #104]\n"
        "    ldp d10, d11, [x0, #120]\n"
        "    ldp d12, d13, [x0, #136]\n"
        "    ldp d14, d15, [x0, #152]\n"
        "    mov w0, #1\n"
        "    ret\n");
#undef LBH_ASM_FUNCTION_

#elif defined(_WIN32) && defined(__x86_64__)

/* rbx, rbp, rdi, rsi, r12 to r15, the stack pointer after the return, the
 * return address, xmm6 to xmm15, MXCSR and the x87 control word: what the
 * Windows x64 convention has a callee keep. And the shadow stack pointer
 * after the return, 0 where there is no shadow stack (rdsspq is a no-op
 * then): the jump pops the shadow stack back to it, 255 entries at a time,
 * as a process that enforces one (CET) requires of any longjmp. */
typedef struct LbhJumpBuffer {
    uint64_t words[32];
} LbhJumpBuffer;

int LbhSaveJump(LbhJumpBuffer* buffer) __attribute__((returns_twice));
void LbhJump(LbhJumpBuffer* buffer) __attribute__((noreturn));
#define LBH_SAVE(buffer) LbhSaveJump(&(buffer))

__asm__(".text\n.p2align 4\n.globl LbhSaveJump\nLbhSaveJump:\n"
        "    movq %rbx, 0(%rcx)\n"
        "    movq %rbp, 8(%rcx)\n"
        "    movq %rdi, 16(%rcx)\n"
        "    movq %rsi, 24(%rcx)\n"
        "    movq %r12, 32(%rcx)\n"
        "    movq %r13, 40(%rcx)\n"
        "    movq %r14, 48(%rcx)\n"
        "    movq %r15, 56(%rcx)\n"
        "    leaq 8(%rsp), %rdx\n"
        "    movq %rdx, 64(%rcx)\n"
        "    movq (%rsp), %rdx\n"
        "    movq %rdx, 72(%rcx)\n"
        "    movdqu %xmm6, 80(%rcx)\n"
        "    movdqu %xmm7, 96(%rcx)\n"
        "    movdqu %xmm8, 112(%rcx)\n"
        "    movdqu %xmm9, 128(%rcx)\n"
        "    movdqu %xmm10, 144(%rcx)\n"
        "    movdqu %xmm11, 160(%rcx)\n"
        "    movdqu %xmm12, 176(%rcx)\n"
        "    movdqu %xmm13, 192(%rcx)\n"
        "    movdqu %xmm14, 208(%rcx)\n"
        "    movdqu %xmm15, 224(%rcx)\n"
        "    stmxcsr 240(%rcx)\n"
        "    fnstcw 244(%rcx)\n"
        "    xorl %eax, %eax\n"
        "    rdsspq %rax\n"
        "    testq %rax, %rax\n"
        "    jz 1f\n"
        "    addq $8, %rax\n"
        "1:  movq %rax, 248(%rcx)\n"
        "    xorl %eax, %eax\n"
        "    ret\n"
        ".p2align 4\n.globl LbhJump\nLbhJump:\n"
        "    movq 248(%rcx), %rax\n"
        "    testq %rax, %rax\n"
        "    jz 3f\n"
        "    xorl %edx, %edx\n"
        "    rdsspq %rdx\n"
        "    subq %rdx, %rax\n"
        "    shrq $3, %rax\n"
        "2:  testq %rax, %rax\n"
        "    jz 3f\n"
        "    movl $255, %edx\n"
        "    cmpq %rdx, %rax\n"
        "    cmovbq %rax, %rdx\n"
        "    incsspq %rdx\n"
        "    subq %rdx, %rax\n"
        "    jmp 2b\n"
        "3:  movq 0(%rcx), %rbx\n"
        "    movq 8(%rcx), %rbp\n"
        "    movq 16(%rcx), %rdi\n"
        "    movq 24(%rcx), %rsi\n"
        "    movq 32(%rcx), %r12\n"
        "    movq 40(%rcx), %r13\n"
        "    movq 48(%rcx), %r14\n"
        "    movq 56(%rcx), %r15\n"
        "    movdqu 80(%rcx), %xmm6\n"
        "    movdqu 96(%rcx), %xmm7\n"
        "    movdqu 112(%rcx), %xmm8\n"
        "    movdqu 128(%rcx), %xmm9\n"
        "    movdqu 144(%rcx), %xmm10\n"
        "    movdqu 160(%rcx), %xmm11\n"
        "    movdqu 176(%rcx), %xmm12\n"
        "    movdqu 192(%rcx), %xmm13\n"
        "    movdqu 208(%rcx), %xmm14\n"
        "    movdqu 224(%rcx), %xmm15\n"
        "    ldmxcsr 240(%rcx)\n"
        "    fldcw 244(%rcx)\n"
        "    movq 64(%rcx), %rsp\n"
        "    movl $1, %eax\n"
        "    jmpq *72(%rcx)\n");

#elif defined(__linux__)

#include <setjmp.h>

typedef struct LbhJumpBuffer {
    jmp_buf jump;
} LbhJumpBuffer;

#define LBH_SAVE(buffer) setjmp((buffer).jump)
static __attribute__((noreturn)) void LbhJump(LbhJumpBuffer* buffer) { longjmp(buffer->jump, 1); }

#else
#error "the call frame has no jump for this target"
#endif

#endif
