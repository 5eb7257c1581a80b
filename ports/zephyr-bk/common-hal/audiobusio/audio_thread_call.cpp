// Interpreter calls from the audio thread, with that thread's handler chain
// and stack bounds in place of the main thread's.
#include "common-hal/audiobusio/audio_thread_call.h"

#include "platform/kernel.h"
#include "py/nlr.h"
#include "py/qlstate.h"

// The stack check's margin below the top of the thread's stack.
constexpr size_t kStackMargin = 8192;

bool audio_thread_call(void (*fn)(void *ctx), void *ctx, ql_obj_t *error) {
    char *saved_stack_top = QL_STATE_THREAD(stack_top);
    ql_uint_t saved_stack_limit = QL_STATE_THREAD(stack_limit);
    nlr_buf_t *saved_nlr_top = QL_STATE_THREAD(nlr_top);
    nlr_jump_callback_node_t *saved_callback_top = QL_STATE_THREAD(nlr_jump_callback_top);

    char top;
    const k_thread_stack_info &stack = k_current_get()->stack_info;
    QL_STATE_THREAD(stack_top) = &top;
    QL_STATE_THREAD(stack_limit) = (ql_uint_t)((size_t)(&top - (char *)stack.start) - kStackMargin);
    QL_STATE_THREAD(nlr_top) = nullptr;
    QL_STATE_THREAD(nlr_jump_callback_top) = nullptr;

    bool ok = true;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(ctx);
        nlr_pop();
    } else {
        *error = nlr.ret_val;
        ok = false;
    }

    QL_STATE_THREAD(stack_top) = saved_stack_top;
    QL_STATE_THREAD(stack_limit) = saved_stack_limit;
    QL_STATE_THREAD(nlr_top) = saved_nlr_top;
    QL_STATE_THREAD(nlr_jump_callback_top) = saved_callback_top;
    return ok;
}
