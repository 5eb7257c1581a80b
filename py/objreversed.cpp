// reversed(seq): the items of a sequence from the last to the first, read
// through its subscript; an object's own __reversed__ is used instead when
// it has one.
#include "py/objiter.h"
#include "py/runtime.h"

struct ql_obj_reversed_t {
    ql_obj_base_t base;
    ql_obj_t seq;
    ql_uint_t cur_index; // items still to yield
};

static ql_obj_t reversed_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    ql_obj_t dest[2];
    ql_load_method_maybe(args[0], QL_QSTR___reversed__, dest);
    if (dest[0] != QL_OBJ_NULL) {
        return ql_call_method_n_kw(0, 0, dest);
    }
    ql_int_t len = ql_obj_get_int(ql_obj_len(args[0]));
    ql_obj_reversed_t *o = ql_obj_malloc<ql_obj_reversed_t>(type);
    o->seq = args[0];
    o->cur_index = len < 0 ? 0 : (ql_uint_t)len;
    return QL_OBJ_FROM_PTR(o);
}

static ql_obj_t reversed_iternext(ql_obj_t self_in) {
    ql_obj_reversed_t *self = ql_obj_to_ptr<ql_obj_reversed_t>(self_in);
    if (self->cur_index == 0) {
        return QL_OBJ_NULL;
    }
    self->cur_index--;
    return ql_obj_subscr(self->seq, QL_OBJ_NEW_SMALL_INT((ql_int_t)self->cur_index), QL_OBJ_SENTINEL);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_reversed, QL_QSTR_reversed, QL_TYPE_FLAG_ITER_NEXT, make_new, reversed_make_new,
                         iter, reversed_iternext);
