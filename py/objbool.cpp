// bool: False and True are immediate words; operations use 0 and 1.
#include "py/obj.h"
#include "py/qlprint.h"
#include "py/runtime.h"

static ql_int_t bool_value(ql_obj_t o) {
    return o == ql_const_true ? 1 : 0;
}

static void bool_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    bool value = bool_value(self_in) != 0;
    if (kind == PRINT_JSON) {
        ql_print_str(print, value ? "true" : "false");
    } else {
        ql_print_str(print, value ? "True" : "False");
    }
}

static ql_obj_t bool_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // 0 or 1 positional argument, no keywords.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ql_const_false;
    }
    return ql_obj_new_bool(ql_obj_is_true(args[0]));
}

static ql_obj_t bool_unary_op(ql_unary_op_t op, ql_obj_t o_in) {
    if (op == QL_UNARY_OP_LEN) {
        return QL_OBJ_NULL;
    }
    return ql_unary_op(op, QL_OBJ_NEW_SMALL_INT(bool_value(o_in)));
}

static ql_obj_t bool_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    if (ql_obj_is_instance(rhs_in)) {
        // The dispatch asks the instance itself, with the bool (not 0 or
        // 1) as its operand, and takes its native value after.
        return QL_OBJ_NULL;
    }
    return ql_binary_op(op, QL_OBJ_NEW_SMALL_INT(bool_value(lhs_in)), rhs_in);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_bool, QL_QSTR_bool, QL_TYPE_FLAG_EQ_ANY_TYPE | QL_TYPE_FLAG_JSON, make_new,
                         bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op, bool_binary_op);
