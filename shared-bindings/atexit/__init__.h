// The atexit module's implementation operations: exit callbacks that the
// supervisor runs, newest first, after each program run.
#pragma once
#include "py/obj.h"
#include "shared/runtime/pyexec.h"

// One registered callback: its function (None once unregistered) and its
// arguments, n_pos positional values then n_kw name/value pairs.
struct atexit_callback_t {
    ql_uint_t n_pos;
    ql_uint_t n_kw;
    ql_obj_t func;
    ql_ptr<ql_obj_t> args;
};

void shared_module_atexit_register(ql_obj_t func, size_t n_pos, size_t n_kw, const ql_obj_t *pos_args,
                                   ql_map_t *kw_args);
void shared_module_atexit_unregister(ql_obj_t func);
// Runs the callbacks, newest first.  A callback's exception is printed and
// the rest still run; result, when given, is never changed by them.
void shared_module_atexit_execute(pyexec_result_t *result);
// The clean-up after each run: forgets every callback.
void atexit_reset(void);
// Marks the callbacks during a collection.
void atexit_gc_collect(void);
