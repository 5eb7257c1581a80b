// Root scan of the machine registers and stack for the collector.
#include <cstring>

#include "py/gc.h"
#include "py/qlstate.h"
#include "py/runtime.h"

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

bool gc_helper_stack_scrub_due;

namespace {
// Deeper than the native calls an instruction makes in the common case (a
// binary operation down to an allocation and its collection), and cheap
// beside the collection that asked for it.
constexpr size_t kScrubBytes = 4096;

// Its frame lies right below the caller's, over the stack the caller's
// callees used.  The sanitizer's redzones around the array would stay
// unwritten: none here.
__attribute__((noinline, no_sanitize("address"))) void zero_below_caller(void) {
    char pad[kScrubBytes];
    memset(pad, 0, sizeof pad);
    // The stores are the point, though nothing reads them.
    asm volatile("" : : "r"(pad) : "memory");
}
} // namespace

void gc_helper_scrub_dead_stack(void) {
    __atomic_store_n(&gc_helper_stack_scrub_due, false, __ATOMIC_RELAXED);
    // Never past the depth check's limit: deep recursion skips it.
    if (ql_cstack_has_room(kScrubBytes + 256)) {
        zero_below_caller();
    }
}
