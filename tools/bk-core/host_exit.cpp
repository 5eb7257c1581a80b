// The exit callbacks' runner on the core runner, which runs them at the end
// of the program as the board's run loop does.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared/runtime/pyexec.h"

// A callback's exception is printed with its traceback (SystemExit
// silently); the next callback still runs.
void pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_call_function_n_kw(callback->func, callback->n_pos, callback->n_kw, callback->args);
        nlr_pop();
        return;
    }
    ql_obj_t exc = nlr.ret_val;
    bool system_exit = ql_obj_exception_match(exc, &ql_type_SystemExit);
    if (!system_exit) {
        ql_obj_print_exception(&ql_sys_stdout_print, exc);
    }
    if (result != nullptr) {
        result->return_code = system_exit ? 0 : 1;
        result->exception = exc;
    }
}
