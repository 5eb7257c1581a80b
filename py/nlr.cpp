// Non-local return: the handler chain, the jump and the jump callbacks.
#include "py/nlr.h"
#include "py/port.h"

#include <cstddef>

#include "py/qlstate.h"

#if defined(BK_SANITIZE)
extern "C" void __asan_handle_no_return(void);
#endif

static_assert(offsetof(nlr_buf_t, regs) == 16, "nlr_push's assembly stores at these offsets");

// Saves the pusher's resume state, then links the buffer (nlr_push_tail).
// rdi holds the buffer; the return address sits at (%rsp).
asm(R"(
    .text
    .globl nlr_push
    .type nlr_push, @function
nlr_push:
    movq (%rsp), %rax
    movq %rax, 16(%rdi)
    movq %rbp, 24(%rdi)
    movq %rsp, 32(%rdi)
    movq %rbx, 40(%rdi)
    movq %r12, 48(%rdi)
    movq %r13, 56(%rdi)
    movq %r14, 64(%rdi)
    movq %r15, 72(%rdi)
    jmp nlr_push_tail
    .size nlr_push, .-nlr_push

    .globl nlr_jump_tail
    .type nlr_jump_tail, @function
nlr_jump_tail:
    movq 72(%rdi), %r15
    movq 64(%rdi), %r14
    movq 56(%rdi), %r13
    movq 48(%rdi), %r12
    movq 40(%rdi), %rbx
    movq 24(%rdi), %rbp
    movq 32(%rdi), %rsp
    movq 16(%rdi), %rax
    movq %rax, (%rsp)
    movl $1, %eax
    ret
    .size nlr_jump_tail, .-nlr_jump_tail
)");

extern "C" QL_NORETURN void nlr_jump_tail(nlr_buf_t *top);

extern "C" unsigned int nlr_push_tail(nlr_buf_t *nlr) {
    nlr->prev = QL_STATE_THREAD(nlr_top);
    nlr->pystack = QL_STATE_THREAD(pystack_cur);
    QL_STATE_THREAD(nlr_top) = nlr;
    return 0;
}

void nlr_pop(void) {
    QL_STATE_THREAD(nlr_top) = QL_STATE_THREAD(nlr_top)->prev;
}

void nlr_jump(ql_obj_t val) {
    nlr_buf_t *top = QL_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    QL_STATE_THREAD(pystack_cur) = top->pystack;
    QL_STATE_THREAD(nlr_top) = top->prev;
#if defined(BK_SANITIZE)
    __asan_handle_no_return();
#endif
    nlr_jump_tail(top);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = QL_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    QL_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = QL_STATE_THREAD(nlr_jump_callback_top);
    QL_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

// Runs the callbacks registered since the handler was pushed: their nodes lie
// in younger frames, below the handler on the downward-growing stack.
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    nlr_jump_callback_node_t *top = QL_STATE_THREAD(nlr_jump_callback_top);
    while (top != nullptr && (uintptr_t)top < (uintptr_t)nlr) {
        QL_STATE_THREAD(nlr_jump_callback_top) = top->prev;
        top->fun(top);
        top = QL_STATE_THREAD(nlr_jump_callback_top);
    }
}
