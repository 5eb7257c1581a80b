// The int type: small ints in the word, long ints as objects.
#pragma once
#include "py/obj.h"

// Text of a small or long int in base 2 to 16; may replace *buf by a larger
// heap block (the caller frees it when it differs from its own buffer).
char *ql_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ql_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
// Size of a buffer for the text of an integer of `num_bits` bits.
size_t ql_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
// -1, 0 or 1.
int ql_obj_int_sign(ql_obj_t self_in);
ql_obj_t ql_obj_new_int(ql_int_t value);
ql_obj_t ql_obj_new_int_from_uint(ql_uint_t value);
ql_obj_t ql_obj_new_int_from_ll(long long val);
ql_obj_t ql_obj_new_int_from_ull(unsigned long long val);
ql_int_t ql_obj_int_get_truncated(ql_const_obj_t self_in);
ql_int_t ql_obj_int_get_checked(ql_const_obj_t self_in);
ql_float_t ql_obj_int_as_float_impl(ql_obj_t self_in);
ql_obj_t ql_obj_int_unary_op(ql_unary_op_t op, ql_obj_t o_in);
ql_obj_t ql_obj_int_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in);
