// The float type: single-precision values boxed in the object handle, their
// operators and hashing.
#include "py/objfloat.h"

#include <cmath>
#include <cstring>

#include "py/formatfloat.h"
#include "py/obj.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"

// Float operators enter through float_binary_op, which unpacks the left operand and sends a
// complex right operand to the complex arithmetic and any other to ql_obj_float_binary_op. There
// the right operand is converted once, and null is returned for an operand or operation that has
// no float result. Floor division and divmod share ql_obj_float_divmod, which replaces its two
// inputs with quotient and remainder and relies on its callers to have rejected a zero divisor.
// Hashing goes through the 32-bit truncation below.
ql_int_t ql_float_trunc_to_int32(ql_float_t f) {
    // Both bounds are exact as floats, while 2147483647 is not, hence the strict test against
    // 2**31. NaN fails both comparisons and falls through. Converting an unrepresentable value
    // would be undefined in C++, so the test must come before the cast.
    if (f >= -2147483648.0f && f < 2147483648.0f) {
        return (ql_int_t)f;
    }
    return INT32_MIN;
}

// Keeps equal ints and floats in the same hash bucket: the truncated value's
// low 31 bits, as a small int.
static ql_obj_t float_hash(ql_float_t f) {
    // 3.0 and 3.7 both hash as 3; such collisions are harmless because equality still decides.
    return QL_OBJ_NEW_SMALL_INT(ql_float_trunc_to_int32(f));
}

// float(), float(x): text is parsed, a float is itself, any other number
// is converted.
static ql_obj_t float_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ql_obj_new_float(0);
    }
    ql_obj_t arg = args[0];
    ql_buffer_info_t bufinfo;
    // Any object that offers a readable buffer is taken as decimal text, before the number cases
    // are tried.
    if (ql_get_buffer(arg, &bufinfo, QL_BUFFER_READ)) {
        return ql_parse_num_decimal(static_cast<const char *>(bufinfo.buf), bufinfo.len, false, false, nullptr);
    }
    if (ql_obj_is_float(arg)) {
        return arg;
    }
    return ql_obj_new_float(ql_obj_get_float(arg));
}

static void float_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    // kind is not consulted, so every print kind gives the same repr-style text.
    ql_print_float(print, ql_obj_float_get(o_in), 'g', PRINT_FLAG_FLOAT_REPR, '\0', 0, QL_FLOAT_REPR_PREC);
}

static ql_obj_t float_unary_op(ql_unary_op_t op, ql_obj_t o_in) {
    ql_float_t val = ql_obj_float_get(o_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            // NaN differs from 0 and so is true; -0.0 equals 0 and is false.
            return ql_obj_new_bool(val != 0);
        case QL_UNARY_OP_HASH:
            return float_hash(val);
        case QL_UNARY_OP_POSITIVE:
            return o_in;
        case QL_UNARY_OP_NEGATIVE:
            return ql_obj_new_float(-val);
        case QL_UNARY_OP_ABS:
            // The sign bit is tested because -0.0 < 0 is false: abs(-0.0) must still become 0.0.
            return std::signbit(val) ? ql_obj_new_float(-val) : o_in;
        default:
            return QL_OBJ_NULL;
    }
}

static ql_obj_t float_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_float_t lhs_val = ql_obj_float_get(lhs_in);
    // The float joins complex arithmetic as lhs_val + 0j.
    if (ql_obj_is_type(rhs_in, &ql_type_complex)) {
        return ql_obj_complex_binary_op(op, lhs_val, 0, rhs_in);
    }
    return ql_obj_float_binary_op(op, lhs_val, rhs_in);
}

// *y must not be zero. For -7 and 2, fmodf gives -1 and div is -3; the signs differ, so the
// remainder becomes 1 and the quotient -4, and -4 * 2 + 1 is -7 again.
void ql_obj_float_divmod(ql_float_t *x, ql_float_t *y) {
    ql_float_t mod = fmodf(*x, *y);
    ql_float_t div = (*x - mod) / *y;
    // A zero remainder still takes the divisor's sign: 6 and -3 leave -0.0.
    if (mod == 0) {
        mod = copysignf(0.0f, *y);
    } else if ((mod < 0) != (*y < 0)) {
        mod += *y;
        div -= 1.0f;
    }
    ql_float_t floordiv;
    // A zero quotient takes the sign of the true quotient, so *x and *y must still hold the
    // operands here.
    if (div == 0) {
        floordiv = copysignf(0.0f, *x / *y);
    } else {
        // div is an integer up to rounding error; snap to it.
        floordiv = floorf(div);
        // A div of 2.9999998 floors to 2, and the difference of almost 1 lifts it to 3.
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    }
    *x = floordiv;
    *y = mod;
}

ql_obj_t ql_obj_float_binary_op(ql_binary_op_t op, ql_float_t lhs_val, ql_obj_t rhs_in) {
    ql_float_t rhs_val;
    // The right operand is narrowed to single precision, so an int beyond 2**24 may be rounded
    // before it is compared or used.
    if (!ql_obj_get_float_maybe(rhs_in, &rhs_val)) {
        return QL_OBJ_NULL;
    }
    switch (op) {
        case QL_BINARY_OP_LESS:
            return ql_obj_new_bool(lhs_val < rhs_val);
        case QL_BINARY_OP_MORE:
            return ql_obj_new_bool(lhs_val > rhs_val);
        case QL_BINARY_OP_EQUAL:
            return ql_obj_new_bool(lhs_val == rhs_val);
        case QL_BINARY_OP_LESS_EQUAL:
            return ql_obj_new_bool(lhs_val <= rhs_val);
        case QL_BINARY_OP_MORE_EQUAL:
            return ql_obj_new_bool(lhs_val >= rhs_val);
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD:
            return ql_obj_new_float(lhs_val + rhs_val);
        case QL_BINARY_OP_SUBTRACT:
        case QL_BINARY_OP_INPLACE_SUBTRACT:
            return ql_obj_new_float(lhs_val - rhs_val);
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY:
            return ql_obj_new_float(lhs_val * rhs_val);
        case QL_BINARY_OP_TRUE_DIVIDE:
        case QL_BINARY_OP_INPLACE_TRUE_DIVIDE:
            // -0.0 compares equal to 0, so it raises as well.
            if (rhs_val == 0) {
                ql_raise_ZeroDivisionError();
            }
            return ql_obj_new_float(lhs_val / rhs_val);
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            if (rhs_val == 0) {
                ql_raise_ZeroDivisionError();
            }
            // The parameters are local copies: afterwards lhs_val holds the quotient and rhs_val
            // the remainder.
            ql_obj_float_divmod(&lhs_val, &rhs_val);
            return ql_obj_new_float(lhs_val);
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_INPLACE_MODULO: {
            if (rhs_val == 0) {
                ql_raise_ZeroDivisionError();
            }
            // The same remainder rule as in divmod, without the quotient: -7 % 3 starts as -1 and
            // becomes 2, and 7 % -3 starts as 1 and becomes -2.
            ql_float_t mod = fmodf(lhs_val, rhs_val);
            if (mod == 0) {
                mod = copysignf(0.0f, rhs_val);
            } else if ((mod < 0) != (rhs_val < 0)) {
                mod += rhs_val;
            }
            return ql_obj_new_float(mod);
        }
        case QL_BINARY_OP_DIVMOD: {
            if (rhs_val == 0) {
                ql_raise_ZeroDivisionError();
            }
            ql_obj_float_divmod(&lhs_val, &rhs_val);
            ql_obj_t items[2] = {ql_obj_new_float(lhs_val), ql_obj_new_float(rhs_val)};
            return ql_obj_new_tuple(2, items);
        }
        case QL_BINARY_OP_POWER:
        case QL_BINARY_OP_INPLACE_POWER:
            // Zero to a negative infinite power is let through to powf, which gives infinity.
            if (lhs_val == 0 && rhs_val < 0 && std::isfinite(rhs_val)) {
                ql_raise_ZeroDivisionError();
            }
            // NaN must be excluded by name, since floorf(NaN) != NaN is true. An infinite exponent
            // equals its own floor and stays with powf, as does a whole one: (-2.0) ** 3.0 is
            // -8.0.
            if (lhs_val < 0 && !std::isnan(rhs_val) && floorf(rhs_val) != rhs_val) {
                // A negative base to a fractional power has a complex result.
                return ql_obj_complex_binary_op(QL_BINARY_OP_POWER, lhs_val, 0, rhs_in);
            }
            return ql_obj_new_float(powf(lhs_val, rhs_val));
        default:
            return QL_OBJ_NULL;
    }
}

ql_float_t uint64_to_float(uint64_t ui64) {
    return (ql_float_t)(uint32_t)(ui64 >> 32) * 4294967296.0f + (ql_float_t)(uint32_t)ui64;
}

// NaN is unequal to itself, so identity does not prove equality for this type, and a float can
// equal an object of another number type.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_float, QL_QSTR_float,
                         QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_ANY_TYPE | QL_TYPE_FLAG_JSON, make_new,
                         float_make_new, print, float_print, unary_op, float_unary_op, binary_op, float_binary_op);
