// The int type: small ints in the handle, long ints as objects holding an
// arbitrary-precision value.  Every operation accepts both forms.
#pragma once
#include "py/mpz.h"
#include "py/obj.h"

// A long int.  Constructors from 64-bit values, text and bytes always make
// one, even for values inside the small-int range; arithmetic results that
// fit a small int are given as small ints.
struct ql_obj_int_t {
    ql_obj_base_t base;
    mpz_t mpz;
};

// --- construction ----------------------------------------------------------------

// A small int when the value fits 31 bits, else a long int.
ql_obj_t ql_obj_new_int(ql_int_t value);
// A small int up to 0x3FFFFFFF, else a long int.
ql_obj_t ql_obj_new_int_from_uint(ql_uint_t value);
// Always a new long-int object.
ql_obj_t ql_obj_new_int_from_ll(long long val);
ql_obj_t ql_obj_new_int_from_ull(unsigned long long val);
// A new long int of value zero.
ql_obj_int_t *ql_obj_int_new_mpz(void);
// A long int from the digits of `base` at *str (at most len characters);
// *str is advanced past the characters used.
ql_obj_t ql_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
// A long int from `len` bytes read as an unsigned number.
ql_obj_t ql_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);
// The float truncated toward zero; ValueError for NaN, OverflowError for the
// infinities.
ql_obj_t ql_obj_new_int_from_float(ql_float_t val);

// --- queries and conversions -------------------------------------------------------

// -1, 0 or 1 for an int of either form.
int ql_obj_int_sign(ql_obj_t self_in);
// The value reduced to a machine word, no overflow check.
ql_int_t ql_obj_int_get_truncated(ql_const_obj_t self_in);
// The value as a machine word; OverflowError when it does not fit.
ql_int_t ql_obj_int_get_checked(ql_const_obj_t self_in);
// The bit length of a long int's magnitude, as a small int.
ql_obj_t ql_obj_int_bit_length_impl(ql_obj_t self_in);
// The single-precision float nearest a long int's value.
ql_float_t ql_obj_int_as_float_impl(ql_obj_t self_in);
// Writes the value as two's complement into exactly buf_len bytes.  With
// overflow_check, a negative value for an unsigned field and a value that
// does not fit raise OverflowError; without it the low bytes are kept.
void ql_obj_int_to_bytes(ql_obj_t self_in, size_t buf_len, uint8_t *buf, bool big_endian, bool is_signed,
                         bool overflow_check);
// Raises OverflowError when val does not fit nbytes bytes of that
// signedness (fields of 4 bytes or more take every machine word).
void ql_small_int_buffer_overflow_check(ql_int_t val, size_t nbytes, bool is_signed);

// --- text ---------------------------------------------------------------------------

// Size of a buffer for the text of an integer of `num_bits` bits in `base`
// (2 to 16), terminator included.
size_t ql_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
// Text of a small or long int: when *buf (of *buf_size bytes) is too small it
// is replaced by a heap block whose size goes to *buf_size (the caller frees
// it); answers the text, somewhere inside *buf, and its length in *fmt_size.
char *ql_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ql_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
// The same for a long int; the text starts at the start of *buf.
char *ql_obj_int_formatted_impl(char **buf, size_t *buf_size, size_t *fmt_size, ql_const_obj_t self_in,
                                int base, const char *prefix, char base_char, char comma);

// --- operator slots ----------------------------------------------------------------

ql_obj_t ql_obj_int_unary_op(ql_unary_op_t op, ql_obj_t o_in);
// lhs is an int of either form, rhs any object.
ql_obj_t ql_obj_int_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in);
// Binary operations of an int with a bool, or a multiplication with a
// sequence; null otherwise.
ql_obj_t ql_obj_int_binary_op_extra_cases(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in);
