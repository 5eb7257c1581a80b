// Lists.  (The methods come with the containers; this is the record and the
// type object the object model tests against.)
#include "py/obj.h"
#include "py/qlprint.h"

static void list_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_obj_list_t *o = ql_obj_to_ptr<ql_obj_list_t>(o_in);
    ql_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ql_print_str(print, ", ");
        }
        ql_obj_print_helper(print, o->items[i], kind == PRINT_STR ? PRINT_REPR : kind);
    }
    ql_print_str(print, "]");
}

static ql_obj_t list_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_list_t *self = ql_obj_to_ptr<ql_obj_list_t>(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(self->len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)self->len);
        default:
            return QL_OBJ_NULL;
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_list, QL_QSTR_list, QL_TYPE_FLAG_JSON, print, list_print, unary_op,
                         list_unary_op);
