// Root scan of the machine registers and stack for the collector.
#include "py/gc.h"
#include "py/qlstate.h"

// Spills the callee-saved registers into an array on this frame, so that a
// pointer held only in a register is seen, then scans from here to the
// recorded top of the stack in 4-byte steps.
__attribute__((noinline)) void gc_helper_collect_regs_and_stack(void) {
    uintptr_t regs[6];
    asm volatile("movq %%rbx, 0(%0)\n\t"
                 "movq %%rbp, 8(%0)\n\t"
                 "movq %%r12, 16(%0)\n\t"
                 "movq %%r13, 24(%0)\n\t"
                 "movq %%r14, 32(%0)\n\t"
                 "movq %%r15, 40(%0)\n\t"
                 :
                 : "r"(regs)
                 : "memory");
    gc_collect_root(regs, sizeof(regs) / 4);
    char *sp = (char *)regs;
    char *top = QL_STATE_THREAD(stack_top);
    if (top > sp) {
        gc_collect_root(sp, (size_t)(top - sp) / 4);
    }
}
