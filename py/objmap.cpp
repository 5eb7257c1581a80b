// map(function, iterable, ...): function applied to one item of each
// iterable at a time, until the shortest is exhausted.
#include "py/objiter.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/runtime.h"

struct ql_obj_map_t {
    ql_obj_base_t base;
    ql_uint_t n_iters;
    ql_obj_t fun;
    ql_obj_t iters[];
};

static ql_obj_t map_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(2, QL_OBJ_FUN_ARGS_MAX, false));
    size_t n_iters = n_args - 1;
    ql_obj_map_t *o = ql_obj_malloc<ql_obj_map_t>(type, m_checked_size(n_iters, sizeof(ql_obj_t)));
    o->n_iters = (ql_uint_t)n_iters;
    o->fun = args[0];
    for (size_t i = 0; i < n_iters; i++) {
        o->iters[i] = ql_getiter(args[i + 1], nullptr);
    }
    return QL_OBJ_FROM_PTR(o);
}

// Items taken from earlier iterables are lost when a later one ends.
static ql_obj_t map_iternext(ql_obj_t self_in) {
    ql_obj_map_t *self = ql_obj_to_ptr<ql_obj_map_t>(self_in);
    ql_obj_t *items = m_new<ql_obj_t>(self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        ql_obj_t item = ql_iternext(self->iters[i]);
        if (item == QL_OBJ_NULL) {
            m_del(items);
            return QL_OBJ_NULL;
        }
        items[i] = item;
    }
    return ql_call_function_n_kw(self->fun, self->n_iters, 0, items);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_map, QL_QSTR_map, QL_TYPE_FLAG_ITER_NEXT, make_new, map_make_new, iter,
                         map_iternext);
