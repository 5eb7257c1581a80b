// Long ints: int objects holding an arbitrary-precision value, their
// construction, operators and conversions.
//
// Small-int operands are lifted into fixed two-digit values on the stack, so
// mixed arithmetic allocates only its result; results that fit a small int
// are given back as small ints.
#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/mpz.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// Long-int values sit in an mpz inside a garbage-collected object, while small ints stay in the
// handle, and the code here moves between the two forms. Constructors start from a zero object and
// fill its mpz; queries answer small ints directly and go to the mpz only for long ones. The
// binary operator first brings both operands to mpz form, hands floats, complexes and other types
// elsewhere, then computes into a fresh object and narrows the result at the end. Operands are
// only read, so a result never overwrites an int that other code still holds.
static bool is_long_int(ql_obj_t o) {
    return ql_obj_is_type(o, &ql_type_int);
}

// Precondition: the caller has already ruled out small ints, whose handle is not a pointer to an
// object. The result points into the object itself, so it is const and must not be freed by the
// caller.
static const mpz_t *long_int_mpz(ql_obj_t o) {
    assert(is_long_int(o) && "ql_obj_is_exact_type(self_in, &ql_type_int)");
    return &ql_obj_to_ptr<ql_obj_int_t>(o)->mpz;
}

// A small int or a long int as an mpz_t; `fixed` holds a small int's digits.
static const mpz_t *int_as_mpz(ql_obj_t o, mpz_t *temp, mpz_dig_t *fixed) {
    // For a small int the returned mpz is `temp`, with its digits in `fixed`, so both must outlive
    // every use of the pointer. That is why callers declare them beside the pointer, in the same
    // scope.
    if (ql_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(temp, fixed, MPZ_NUM_DIG_FOR_INT, QL_OBJ_SMALL_INT_VALUE(o));
        return temp;
    }
    return long_int_mpz(o);
}

// The mpz is set to a valid zero before anything else touches it, so the setters and arithmetic
// routines that fill it later find an initialised value.
ql_obj_int_t *ql_obj_int_new_mpz(void) {
    ql_obj_int_t *o = ql_obj_malloc<ql_obj_int_t>(&ql_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

ql_obj_t ql_obj_new_int(ql_int_t value) {
    // Small ints cover -2**30 to 2**30 - 1. The value 0x40000000 is a valid machine word but one
    // too large for the handle, so it becomes a long int.
    if (QL_SMALL_INT_FITS(value)) {
        return QL_OBJ_NEW_SMALL_INT(value);
    }
    return ql_obj_new_int_from_ll(value);
}

ql_obj_t ql_obj_new_int_from_uint(ql_uint_t value) {
    // One upper bound is enough because the value is unsigned: 0x3FFFFFFF stays small, 0x40000000
    // goes long.
    if (value <= (ql_uint_t)QL_SMALL_INT_MAX) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)value);
    }
    return ql_obj_new_int_from_ull(value);
}

ql_obj_t ql_obj_new_int_from_ll(long long val) {
    ql_obj_int_t *o = ql_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, val, true);
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_int_from_ull(unsigned long long val) {
    ql_obj_int_t *o = ql_obj_int_new_mpz();
    // The cast only carries the 64 bits across; the false flag says they are unsigned. Without it
    // 2**64 - 1 would be read as -1.
    mpz_set_from_ll(&o->mpz, (long long)val, false);
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    ql_obj_int_t *o = ql_obj_int_new_mpz();
    *str += mpz_set_from_str(&o->mpz, *str, len, neg, base);
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    ql_obj_int_t *o = ql_obj_int_new_mpz();
    mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
    return QL_OBJ_FROM_PTR(o);
}

// A long int may hold zero, since the constructors do not narrow, so the empty digit array is
// tested before the sign flag.
int ql_obj_int_sign(ql_obj_t self_in) {
    if (ql_obj_is_small_int(self_in)) {
        ql_int_t v = QL_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    const mpz_t *z = long_int_mpz(self_in);
    if (z->len == 0) {
        return 0;
    }
    return z->neg ? -1 : 1;
}

ql_obj_t ql_obj_int_bit_length_impl(ql_obj_t self_in) {
    const mpz_t *z = long_int_mpz(self_in);
    if (z->len == 0) {
        return QL_OBJ_NEW_SMALL_INT(0);
    }
    // Relies on the top stored digit being nonzero, as the bit count of zero is undefined for the
    // builtin. Digits have 16 bits but are widened to 32 for the count: 2**32 is stored as 0, 0,
    // 1, giving 16 * 2 + (32 - 31) = 33.
    mpz_dig_t top = z->dig[z->len - 1];
    ql_uint_t bits = 16 * (z->len - 1) + (32 - __builtin_clz(top));
    return ql_obj_new_int_from_uint(bits);
}

ql_int_t ql_obj_int_get_truncated(ql_const_obj_t self_in) {
    if (ql_obj_is_small_int(self_in)) {
        return QL_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_hash(long_int_mpz(self_in));
}

ql_int_t ql_obj_int_get_checked(ql_const_obj_t self_in) {
    if (ql_obj_is_small_int(self_in)) {
        return QL_OBJ_SMALL_INT_VALUE(self_in);
    }
    ql_int_t value;
    // The limit here is the 32-bit machine word, not the small-int range: 2**30 is returned
    // normally, 2**31 raises.
    if (!mpz_as_int_checked(long_int_mpz(self_in), &value)) {
        ql_raise_msg(&ql_type_OverflowError, QL_MSG(overflow_converting_long_int_to_machine_word));
    }
    return value;
}

ql_float_t ql_obj_int_as_float_impl(ql_obj_t self_in) {
    return mpz_as_float(long_int_mpz(self_in));
}

char *ql_obj_int_formatted_impl(char **buf, size_t *buf_size, size_t *fmt_size, ql_const_obj_t self_in,
                                int base, const char *prefix, char base_char, char comma) {
    const mpz_t *z = long_int_mpz(self_in);
    // The digit count gives an upper bound on the bits. Three digits make 48 bits, so plain
    // decimal needs 48 / 3 + 1 digits plus 2 bytes, 19 in all, and a 16-byte buffer is replaced.
    // The old buffer is not freed, as it may be on the caller's stack.
    size_t needed = ql_int_format_size((size_t)z->len * MPZ_DIG_SIZE, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = m_new<char>(needed);
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, (unsigned)base, prefix, base_char, comma, *buf);
    return *buf;
}

// Sign-extends a machine word into `len` bytes in the given order.
static void write_int_bytes(ql_int_t val, size_t len, uint8_t *buf, bool big_endian) {
    // Runs from the least significant byte up, and big-endian order only mirrors the index. Bytes
    // past the word repeat the sign, which also avoids shifting by 32 or more: -2 in six
    // little-endian bytes is fe ff ff ff ff ff.
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = i < sizeof(val) ? (uint8_t)((ql_uint_t)val >> (8 * i)) : (val < 0 ? 0xff : 0x00);
        buf[big_endian ? len - 1 - i : i] = b;
    }
}

void ql_obj_int_to_bytes(ql_obj_t self_in, size_t buf_len, uint8_t *buf, bool big_endian, bool is_signed,
                         bool overflow_check) {
    if (is_long_int(self_in)) {
        const mpz_t *z = long_int_mpz(self_in);
        // Tested before the conversion, so a refused negative value leaves the buffer untouched.
        if (overflow_check && !is_signed && z->neg) {
            ql_raise_msg(&ql_type_OverflowError, QL_MSG(cant_convert_negative_int_to_unsigned));
        }
        // The bytes are written whether or not the value fits, so when the overflow error below is
        // raised the buffer has already been changed.
        bool fits = mpz_as_bytes(z, big_endian, is_signed, buf_len, buf);
        if (!fits && overflow_check) {
            ql_raise_msg_varg(&ql_type_OverflowError, QL_MSG(value_would_overflow_byte_buffer), (int)buf_len);
        }
        return;
    }
    ql_int_t val = ql_obj_get_int(self_in);
    // With the check, 300 into one byte raises before anything is written; without it the byte
    // becomes 0x2c, the low part of 0x12c.
    if (val != 0 && overflow_check) {
        ql_small_int_buffer_overflow_check(val, buf_len, is_signed);
    }
    write_int_bytes(val, buf_len, buf, big_endian);
}

ql_obj_t ql_obj_int_unary_op(ql_unary_op_t op, ql_obj_t o_in) {
    if (ql_obj_is_small_int(o_in)) {
        // The runtime's own table for small ints.
        ql_int_t v = QL_OBJ_SMALL_INT_VALUE(o_in);
        switch (op) {
            case QL_UNARY_OP_BOOL:
                return ql_obj_new_bool(v != 0);
            case QL_UNARY_OP_POSITIVE:
            case QL_UNARY_OP_HASH:
            case QL_UNARY_OP_INT_MAYBE:
                return o_in;
            case QL_UNARY_OP_NEGATIVE:
                // Negation can leave the small range: -(-2**30) is 2**30, so the result goes
                // through the constructor that picks the form. The same holds for the absolute
                // value below.
                return ql_obj_new_int(-v);
            case QL_UNARY_OP_INVERT:
                // Inversion needs no such choice, because it maps the small range onto itself:
                // ~(-2**30) is 2**30 - 1.
                return QL_OBJ_NEW_SMALL_INT(~v);
            case QL_UNARY_OP_ABS:
                return ql_obj_new_int(v < 0 ? -v : v);
            default:
                return QL_OBJ_NULL;
        }
    }

    const mpz_t *z = long_int_mpz(o_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(z->len != 0);
        case QL_UNARY_OP_HASH:
            return QL_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case QL_UNARY_OP_POSITIVE:
        case QL_UNARY_OP_INT_MAYBE:
            return o_in;
        case QL_UNARY_OP_NEGATIVE: {
            ql_obj_int_t *res = ql_obj_int_new_mpz();
            mpz_neg_inpl(&res->mpz, z);
            return QL_OBJ_FROM_PTR(res);
        }
        case QL_UNARY_OP_INVERT: {
            ql_obj_int_t *res = ql_obj_int_new_mpz();
            mpz_not_inpl(&res->mpz, z);
            return QL_OBJ_FROM_PTR(res);
        }
        case QL_UNARY_OP_ABS: {
            // Ints are immutable, so a value that is already non-negative can be returned as the
            // same object without a copy.
            if (!z->neg) {
                return o_in;
            }
            ql_obj_int_t *res = ql_obj_int_new_mpz();
            mpz_abs_inpl(&res->mpz, z);
            return QL_OBJ_FROM_PTR(res);
        }
        default:
            return QL_OBJ_NULL;
    }
}

ql_obj_t ql_obj_int_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    mpz_t lhs_temp, rhs_temp;
    mpz_dig_t lhs_dig[MPZ_NUM_DIG_FOR_INT], rhs_dig[MPZ_NUM_DIG_FOR_INT];
    // The left operand must be an int of either form; a bool or other object would be taken for a
    // long int here.
    const mpz_t *zlhs = int_as_mpz(lhs_in, &lhs_temp, lhs_dig);
    const mpz_t *zrhs;
    if (ql_obj_is_small_int(rhs_in) || is_long_int(rhs_in)) {
        zrhs = int_as_mpz(rhs_in, &rhs_temp, rhs_dig);
    } else if (ql_obj_is_float(rhs_in)) {
        return ql_obj_float_binary_op(op, mpz_as_float(zlhs), rhs_in);
    } else if (ql_obj_is_type(rhs_in, &ql_type_complex)) {
        return ql_obj_complex_binary_op(op, mpz_as_float(zlhs), 0, rhs_in);
    } else {
        return ql_obj_int_binary_op_extra_cases(op, lhs_in, rhs_in);
    }

    if (op == QL_BINARY_OP_TRUE_DIVIDE || op == QL_BINARY_OP_INPLACE_TRUE_DIVIDE) {
        if (mpz_is_zero(zrhs)) {
            ql_raise_ZeroDivisionError();
        }
        // Both sides are rounded to single precision before dividing, so 16777217 / 1 gives
        // 16777216.0.
        return ql_obj_new_float(mpz_as_float(zlhs) / mpz_as_float(zrhs));
    }

    // This depends on the order of the operator enum: the arithmetic operators, in-place forms
    // included, lie from INPLACE_OR to DIVMOD. Operators outside that span are comparisons or are
    // answered with null, and none of them allocates a result.
    if (op < QL_BINARY_OP_INPLACE_OR || op > QL_BINARY_OP_DIVMOD) {
        int cmp = mpz_cmp(zlhs, zrhs);
        switch (op) {
            case QL_BINARY_OP_LESS:
                return ql_obj_new_bool(cmp < 0);
            case QL_BINARY_OP_MORE:
                return ql_obj_new_bool(cmp > 0);
            case QL_BINARY_OP_EQUAL:
                return ql_obj_new_bool(cmp == 0);
            case QL_BINARY_OP_LESS_EQUAL:
                return ql_obj_new_bool(cmp <= 0);
            case QL_BINARY_OP_MORE_EQUAL:
                return ql_obj_new_bool(cmp >= 0);
            default:
                return QL_OBJ_NULL;
        }
    }

    switch (op) {
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_INPLACE_MODULO:
        case QL_BINARY_OP_DIVMOD:
            if (mpz_is_zero(zrhs)) {
                ql_raise_ZeroDivisionError();
            }
            break;
        case QL_BINARY_OP_POWER:
        case QL_BINARY_OP_INPLACE_POWER:
            // A negative exponent gives a fraction, so 2 ** -1 is computed as a float, 0.5. Only
            // the left operand is converted here; the right one is passed on as it came.
            if (zrhs->neg) {
                return ql_obj_float_binary_op(op, mpz_as_float(zlhs), rhs_in);
            }
            break;
        case QL_BINARY_OP_MAT_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MAT_MULTIPLY:
            return QL_OBJ_NULL;
        default:
            break;
    }

    if (op == QL_BINARY_OP_DIVMOD) {
        ql_obj_int_t *quo = ql_obj_int_new_mpz();
        ql_obj_int_t *rem = ql_obj_int_new_mpz();
        mpz_divmod_inpl(&quo->mpz, &rem->mpz, zlhs, zrhs);
        ql_obj_t items[2] = {QL_OBJ_FROM_PTR(quo), QL_OBJ_FROM_PTR(rem)};
        // Returns before the narrowing at the end, so both items are long-int objects even for
        // small values.
        return ql_obj_new_tuple(2, items);
    }

    ql_obj_int_t *res = ql_obj_int_new_mpz();
    switch (op) {
        case QL_BINARY_OP_OR:
        case QL_BINARY_OP_INPLACE_OR:
            mpz_or_inpl(&res->mpz, zlhs, zrhs);
            break;
        case QL_BINARY_OP_XOR:
        case QL_BINARY_OP_INPLACE_XOR:
            mpz_xor_inpl(&res->mpz, zlhs, zrhs);
            break;
        case QL_BINARY_OP_AND:
        case QL_BINARY_OP_INPLACE_AND:
            mpz_and_inpl(&res->mpz, zlhs, zrhs);
            break;
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD:
            mpz_add_inpl(&res->mpz, zlhs, zrhs);
            break;
        case QL_BINARY_OP_SUBTRACT:
        case QL_BINARY_OP_INPLACE_SUBTRACT:
            mpz_sub_inpl(&res->mpz, zlhs, zrhs);
            break;
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY:
            mpz_mul_inpl(&res->mpz, zlhs, zrhs);
            break;
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_INPLACE_MODULO: {
            // The division yields quotient and remainder together; the half that is not wanted
            // goes to this stack value, whose digits are released by hand below.
            mpz_t scratch;
            mpz_init_zero(&scratch);
            bool want_quotient = op == QL_BINARY_OP_FLOOR_DIVIDE || op == QL_BINARY_OP_INPLACE_FLOOR_DIVIDE;
            if (want_quotient) {
                mpz_divmod_inpl(&res->mpz, &scratch, zlhs, zrhs);
            } else {
                mpz_divmod_inpl(&scratch, &res->mpz, zlhs, zrhs);
            }
            mpz_deinit(&scratch);
            break;
        }
        case QL_BINARY_OP_POWER:
        case QL_BINARY_OP_INPLACE_POWER:
            mpz_pow_inpl(&res->mpz, zlhs, zrhs);
            break;
        case QL_BINARY_OP_LSHIFT:
        case QL_BINARY_OP_INPLACE_LSHIFT:
        case QL_BINARY_OP_RSHIFT:
        case QL_BINARY_OP_INPLACE_RSHIFT: {
            // The count is read from the original handle as a machine word, so one too large for
            // it raises OverflowError. The sign test must precede the unsigned casts, which would
            // turn -1 into a huge count.
            ql_int_t count = ql_obj_int_get_checked(rhs_in);
            if (count < 0) {
                ql_raise_ValueError(QL_MSG(negative_shift_count));
            }
            if (op == QL_BINARY_OP_LSHIFT || op == QL_BINARY_OP_INPLACE_LSHIFT) {
                mpz_shl_inpl(&res->mpz, zlhs, (ql_uint_t)count);
            } else {
                mpz_shr_inpl(&res->mpz, zlhs, (ql_uint_t)count);
            }
            break;
        }
        default:
            return QL_OBJ_NULL;
    }

    // A result back in the small-int range lives in the handle from now on;
    // the long-int object is left to the collector.
    ql_int_t value;
    // The order matters, as `value` is read only after a successful conversion. 2**40 fails the
    // first test, 2**30 passes it but fails the second, and both stay long; 2**30 - 1 passes both
    // and becomes a small int.
    if (mpz_as_int_checked(&res->mpz, &value) && QL_SMALL_INT_FITS(value)) {
        return QL_OBJ_NEW_SMALL_INT(value);
    }
    return QL_OBJ_FROM_PTR(res);
}
