// The float type: single-precision values boxed in the word.  (Arithmetic
// and parsing come with the numbers; this is printing and the type record.)
#include "py/formatfloat.h"
#include "py/obj.h"
#include "py/qlprint.h"
#include "py/runtime.h"

static void float_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_print_float(print, ql_obj_float_get(o_in), 'g', PRINT_FLAG_FLOAT_REPR, '\0', -1, 99);
}

static ql_obj_t float_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_float_t rhs;
    if ((op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) && ql_obj_get_float_maybe(rhs_in, &rhs)) {
        bool eq = ql_obj_float_get(lhs_in) == rhs;
        return ql_obj_new_bool(op == QL_BINARY_OP_EQUAL ? eq : !eq);
    }
    return QL_OBJ_NULL;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_float, QL_QSTR_float,
                         QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_ANY_TYPE | QL_TYPE_FLAG_JSON, print,
                         float_print, binary_op, float_binary_op);
