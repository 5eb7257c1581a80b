// The builtins module.
//
// (Stand-in: the module comes with the builtins issue; this is the one
// built-in the runtime already hands out, next, which native iterators
// answer as their __next__.)
#include "py/builtin.h"
#include "py/runtime.h"

static ql_obj_t ql_builtin_next(ql_obj_t iter) {
    ql_obj_t item = ql_iternext_allow_raise(iter);
    if (item == QL_OBJ_NULL) {
        ql_raise_StopIteration(QL_STATE_THREAD(stop_iteration_arg));
    }
    return item;
}

QL_DEFINE_CONST_FUN_OBJ_1(ql_builtin_next_obj, ql_builtin_next);
