// enumerate: pairs of a running count and the items of an iterable.
#include <cassert>

#include "py/argcheck.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Pairs items with a running count lazily: construction stores the source's iterator and the
// starting count, then each step pulls one item and returns both in a new tuple.
struct ql_obj_enumerate_t {
    ql_obj_base_t base;
    ql_obj_t iter;
    ql_int_t cur;
};

// Declared ahead because the assertion in enumerate_iternext names the type before its definition.
extern const ql_obj_type_t ql_type_enumerate;

static ql_obj_t enumerate_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_iterable, QL_ARG_REQUIRED | QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_start, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ql_obj_enumerate_t *o = ql_obj_malloc<ql_obj_enumerate_t>(type);
    o->iter = ql_getiter(vals[0].u_obj, nullptr);
    o->cur = vals[1].u_int;
    return QL_OBJ_FROM_PTR(o);
}

static ql_obj_t enumerate_iternext(ql_obj_t self_in) {
    assert(ql_obj_is_type(self_in, &ql_type_enumerate));
    ql_obj_enumerate_t *self = ql_obj_to_ptr<ql_obj_enumerate_t>(self_in);
    ql_obj_t next = ql_iternext(self->iter);
    // Exhaustion returns before the count moves, so cur advances only with an item: start 5 over
    // two items gives 5, 6, then null.
    if (next == QL_OBJ_NULL) {
        return QL_OBJ_NULL;
    }
    ql_obj_t items[] = {QL_OBJ_NEW_SMALL_INT(self->cur++), next};
    return ql_obj_new_tuple(2, items);
}

// With this flag the iter slot holds the next function itself, not one that makes an iterator.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_enumerate, QL_QSTR_enumerate, QL_TYPE_FLAG_ITER_NEXT, make_new, enumerate_make_new,
                         iter, enumerate_iternext);
