// Attribute tuples: constant tuples whose items are also read by field name
// (the implementation record of sys, the result of os.uname).
#include "py/objtuple.h"
#include "py/qlprint.h"

// The field names follow the items of an attribute tuple.
static const qstr *attrtuple_fields(ql_obj_tuple_t *o) {
    return reinterpret_cast<const qstr *>(static_cast<uintptr_t>(o->items[o->len]));
}

void ql_obj_attrtuple_print_helper(const ql_print_t *print, const qstr *fields, ql_obj_tuple_t *o) {
    ql_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ql_print_str(print, ", ");
        }
        ql_printf(print, "%q=", fields[i]);
        ql_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    ql_print_str(print, ")");
}

static void ql_obj_attrtuple_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_tuple_t *o = ql_obj_to_ptr<ql_obj_tuple_t>(o_in);
    ql_obj_attrtuple_print_helper(print, attrtuple_fields(o), o);
}

static void ql_obj_attrtuple_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    ql_obj_tuple_t *self = ql_obj_to_ptr<ql_obj_tuple_t>(self_in);
    const qstr *fields = attrtuple_fields(self);
    for (size_t i = 0; i < self->len; i++) {
        if (fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_attrtuple, QL_QSTR_tuple, QL_TYPE_FLAG_NONE, print, ql_obj_attrtuple_print, unary_op,
                         ql_obj_tuple_unary_op, binary_op, ql_obj_tuple_binary_op, attr, ql_obj_attrtuple_attr, subscr,
                         ql_obj_tuple_subscr, iter, ql_obj_tuple_getiter);
