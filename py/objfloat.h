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
