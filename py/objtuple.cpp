// Tuples.  (The full type with its methods comes with the containers.)
#include "py/objtuple.h"

#include <cstring>

#include "py/misc.h"
#include "py/qlprint.h"
#include "py/runtime.h"

void ql_obj_tuple_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_obj_tuple_t *o = ql_obj_to_ptr<ql_obj_tuple_t>(o_in);
    ql_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ql_print_str(print, ", ");
        }
        ql_obj_print_helper(print, o->items[i], (ql_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS) == PRINT_STR ? PRINT_REPR : (ql_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS));
    }
    if (o->len == 1) {
        ql_print_str(print, ",");
    }
    ql_print_str(print, ")");
}

// The tuple iterator, built in the caller's four-word buffer.
struct ql_obj_tuple_it_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    ql_ptr<ql_obj_tuple_t> tuple;
    ql_uint_t cur;
};
static_assert(sizeof(ql_obj_tuple_it_t) <= sizeof(ql_obj_iter_buf_t));

static ql_obj_t tuple_it_iternext(ql_obj_t self_in) {
    ql_obj_tuple_it_t *self = ql_obj_to_ptr<ql_obj_tuple_it_t>(self_in);
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return QL_OBJ_NULL;
}

ql_obj_t ql_obj_tuple_getiter(ql_obj_t o_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_tuple_it_t *it = reinterpret_cast<ql_obj_tuple_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->tuple = ql_obj_to_ptr<ql_obj_tuple_t>(o_in);
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

static ql_obj_t tuple_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_tuple_t *self = ql_obj_to_ptr<ql_obj_tuple_t>(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(self->len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)self->len);
        default:
            return QL_OBJ_NULL;
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_tuple, QL_QSTR_tuple, QL_TYPE_FLAG_JSON, print, ql_obj_tuple_print, unary_op,
                         tuple_unary_op, iter, ql_obj_tuple_getiter);

const ql_obj_tuple_t ql_const_empty_tuple_obj = {{&ql_type_tuple}, 0};

ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items) {
    if (n == 0) {
        return ql_const_empty_tuple;
    }
    ql_obj_tuple_t *o = ql_obj_malloc<ql_obj_tuple_t>(&ql_type_tuple, m_checked_size(n, sizeof(ql_obj_t)));
    o->len = (ql_uint_t)n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(ql_obj_t));
    }
    return QL_OBJ_FROM_PTR(o);
}
