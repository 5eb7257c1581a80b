// filter(function, iterable): the items for which function(item), or the
// item itself when function is None, is true.
#include "py/objiter.h"
#include "py/runtime.h"

struct ql_obj_filter_t {
    ql_obj_base_t base;
    ql_obj_t fun;
    ql_obj_t iter;
};

static ql_obj_t filter_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(2, 2, false));
    ql_obj_filter_t *o = ql_obj_malloc<ql_obj_filter_t>(type);
    o->fun = args[0];
    o->iter = ql_getiter(args[1], nullptr);
    return QL_OBJ_FROM_PTR(o);
}

// Yields the item, not the value of the test.
static ql_obj_t filter_iternext(ql_obj_t self_in) {
    ql_obj_filter_t *self = ql_obj_to_ptr<ql_obj_filter_t>(self_in);
    ql_obj_t item;
    while ((item = ql_iternext(self->iter)) != QL_OBJ_NULL) {
        ql_obj_t test = self->fun == ql_const_none ? item : ql_call_function_1(self->fun, item);
        if (ql_obj_is_true(test)) {
            return item;
        }
    }
    return QL_OBJ_NULL;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_filter, QL_QSTR_filter, QL_TYPE_FLAG_ITER_NEXT, make_new, filter_make_new, iter,
                         filter_iternext);
