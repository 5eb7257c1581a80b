// Non-local return: how exceptions travel from a raise to the newest handler.
#pragma once
#include <cstdint>
#include "py/qlconfig.h"
#include "py/obj.h"

// A handler buffer, living in the pusher's frame.  regs holds what resumes
// the pusher on x86-64: return address, rbp, rsp, rbx, r12-r15.
struct nlr_buf_t {
    nlr_buf_t *prev;
    ql_obj_t ret_val;
    void *regs[8];
    uint8_t *pystack;
};

typedef void (*nlr_jump_callback_fun_t)(void *ctx);

// A clean-up registration, living in the registrant's frame; registrants
// embed it as the first field of a larger node.
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

struct nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
};

// nlr_push answers 0 when the handler is set, and 1 a second time when a
// value is raised to it.  It is a machine-level routine, so it behaves like
// setjmp: locals changed after the push must be volatile to be read after a
// jump.
extern "C" unsigned int nlr_push(nlr_buf_t *nlr) __attribute__((returns_twice));
extern "C" unsigned int nlr_push_tail(nlr_buf_t *nlr);
void nlr_pop(void);
QL_NORETURN void nlr_jump(ql_obj_t val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

// Raising with the current value of a handler: used after catching to pass
// an exception on.
#define nlr_raise(val) nlr_jump(val)
