// The shared __exit__ of classes with deinit.
#include "shared/runtime/context_manager_helpers.h"

#include "py/runtime.h"

namespace {
// (self, exception type, value, traceback): calls self.deinit() and answers
// None, so an exception passing through the with block goes on.
ql_obj_t default___exit__(size_t n_args, const ql_obj_t *args) {
    ql_obj_t dest[2];
    ql_load_method(args[0], QL_QSTR_deinit, dest);
    ql_call_method_n_kw(0, 0, dest);
    return ql_const_none;
}
} // namespace

QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(default___exit___obj, 4, 4, default___exit__);
