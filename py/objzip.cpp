// zip(*iterables): tuples of one item of each iterable at a time, until the
// shortest is exhausted.
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objtuple.h"
#include "py/runtime.h"

struct ql_obj_zip_t {
    ql_obj_base_t base;
    ql_uint_t n_iters;
    ql_obj_t iters[];
};

static ql_obj_t zip_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, QL_OBJ_FUN_ARGS_MAX, false));
    ql_obj_zip_t *o = ql_obj_malloc<ql_obj_zip_t>(type, m_checked_size(n_args, sizeof(ql_obj_t)));
    o->n_iters = (ql_uint_t)n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = ql_getiter(args[i], nullptr);
    }
    return QL_OBJ_FROM_PTR(o);
}

// The tuple is made with the first item; when a later iterable ends the
// partial tuple and the items taken are dropped.
static ql_obj_t zip_iternext(ql_obj_t self_in) {
    ql_obj_zip_t *self = ql_obj_to_ptr<ql_obj_zip_t>(self_in);
    if (self->n_iters == 0) {
        return QL_OBJ_NULL;
    }
    ql_obj_tuple_t *tuple = nullptr;
    for (size_t i = 0; i < self->n_iters; i++) {
        ql_obj_t item = ql_iternext(self->iters[i]);
        if (item == QL_OBJ_NULL) {
            return QL_OBJ_NULL;
        }
        if (tuple == nullptr) {
            tuple = ql_obj_to_ptr<ql_obj_tuple_t>(ql_obj_new_tuple(self->n_iters, nullptr));
        }
        tuple->items[i] = item;
    }
    return QL_OBJ_FROM_PTR(tuple);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_zip, QL_QSTR_zip, QL_TYPE_FLAG_ITER_NEXT, make_new, zip_make_new, iter,
                         zip_iternext);
