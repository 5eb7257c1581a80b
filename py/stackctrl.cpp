// Machine-stack depth: the recorded top, the allowed depth, the check.
#include "py/qlstate.h"
#include "py/runtime.h"

// The frame address of this function approximates the stack pointer.
static __attribute__((noinline)) char *stack_here(void) {
    return (char *)__builtin_frame_address(0);
}

void ql_stack_ctrl_init(void) {
    QL_STATE_THREAD(stack_top) = stack_here();
}

void ql_stack_set_top(void *top) {
    QL_STATE_THREAD(stack_top) = (char *)top;
}

void ql_stack_set_limit(ql_uint_t limit) {
    QL_STATE_THREAD(stack_limit) = limit;
}

ql_uint_t ql_stack_usage(void) {
    return (ql_uint_t)(QL_STATE_THREAD(stack_top) - stack_here());
}
