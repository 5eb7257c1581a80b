// Float and complex arithmetic that the other number types hand over.
#pragma once
#include <cstdint>
#include "py/obj.h"

// lhs_val op rhs, with rhs converted to a float; null when rhs is not a
// number or the operation is not a float operation.
ql_obj_t ql_obj_float_binary_op(ql_binary_op_t op, ql_float_t lhs_val, ql_obj_t rhs_in);
// Floor quotient into *x and remainder (with the divisor's sign) into *y.
void ql_obj_float_divmod(ql_float_t *x, ql_float_t *y);
// (lhs_real + lhs_imag j) op rhs; null when rhs is not a number or the
// operation is not defined for complex numbers.
ql_obj_t ql_obj_complex_binary_op(ql_binary_op_t op, ql_float_t lhs_real, ql_float_t lhs_imag, ql_obj_t rhs_in);
// A 64-bit count as a float: high word * 2**32 + low word.
ql_float_t uint64_to_float(uint64_t ui64);
// The value truncated toward zero to 32 bits; NaN, the infinities and values
// outside the range give INT32_MIN, as the board's conversion does.  Hashes
// of floats and complex numbers are made from it.
ql_int_t ql_float_trunc_to_int32(ql_float_t f);

// A number operand of the fast path below: a float word or a small int.
QL_ALWAYSINLINE bool ql_obj_float_operand(ql_obj_t o, ql_float_t *value) {
    if (ql_obj_is_float(o)) {
        *value = ql_obj_float_get(o);
        return true;
    }
    if (ql_obj_is_small_int(o)) {
        *value = (ql_float_t)QL_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    return false;
}

// The comparisons and the four arithmetic operations of two operands that
// are each a float word or a small int, not both small ints, done in line
// for the interpreter loop.  The result is the one the operator dispatch
// gives; null for anything else (other types, other operations, division
// by zero), which the dispatch then does.
QL_ALWAYSINLINE ql_obj_t ql_obj_float_binary_op_fast(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    ql_float_t a, b;
    if (!ql_obj_float_operand(lhs, &a) || !ql_obj_float_operand(rhs, &b)) {
        return QL_OBJ_NULL;
    }
    if (op <= QL_BINARY_OP_NOT_EQUAL) {
        return ql_obj_new_bool(ql_compare_values(op, a, b));
    }
    switch (op) {
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD:
            return ql_obj_new_float(a + b);
        case QL_BINARY_OP_SUBTRACT:
        case QL_BINARY_OP_INPLACE_SUBTRACT:
            return ql_obj_new_float(a - b);
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY:
            return ql_obj_new_float(a * b);
        case QL_BINARY_OP_TRUE_DIVIDE:
        case QL_BINARY_OP_INPLACE_TRUE_DIVIDE:
            return b == 0 ? QL_OBJ_NULL : ql_obj_new_float(a / b);
        default:
            return QL_OBJ_NULL;
    }
}
