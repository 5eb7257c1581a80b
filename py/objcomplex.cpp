// The complex type: two single-precision parts on the collected heap, their
// operators, hashing and the real and imag attributes.
#include <cassert>
#include <cmath>

#include "py/formatfloat.h"
#include "py/obj.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"

// Turns two floats into an immutable number object: the parts are written only when the object is
// created, so code here can hand the same object back instead of copying it. Operators on a
// complex left operand enter through complex_binary_op, which unpacks it and passes the bare parts
// to ql_obj_complex_binary_op, so that function also serves a caller whose left operand is not a
// complex object. The right operand is converted there to two parts as well, and arithmetic
// results go into new objects. An operation that is not handled answers QL_OBJ_NULL rather than
// raising.
struct ql_obj_complex_t {
    ql_obj_base_t base;
    ql_float_t real;
    ql_float_t imag;
};

ql_obj_t ql_obj_new_complex(ql_float_t real, ql_float_t imag) {
    ql_obj_complex_t *o = ql_obj_malloc<ql_obj_complex_t>(&ql_type_complex);
    o->real = real;
    o->imag = imag;
    return QL_OBJ_FROM_PTR(o);
}

// The type is checked by an assert alone, so callers test it first, as complex_make_new does.
void ql_obj_complex_get(ql_obj_t self_in, ql_float_t *real, ql_float_t *imag) {
    assert(ql_obj_is_type(self_in, &ql_type_complex));
    ql_obj_complex_t *self = ql_obj_to_ptr<ql_obj_complex_t>(self_in);
    *real = self->real;
    *imag = self->imag;
}

// complex(), complex(x), complex(real, imag); either argument may itself
// be complex, so complex(1, 2j) is (1 - 2) + 0j.
static ql_obj_t complex_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return ql_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        ql_obj_t arg = args[0];
        // Text is parsed only in the one-argument form; with two arguments each one must be
        // complex or convertible by ql_obj_get_float.
        if (ql_obj_is_exact_str(arg)) {
            size_t len;
            const char *text = ql_obj_str_get_data(arg, &len);
            return ql_parse_num_decimal(text, len, true, true, nullptr);
        }
        if (ql_obj_is_type(arg, &ql_type_complex)) {
            return arg;
        }
        ql_float_t real, imag;
        ql_obj_get_complex(arg, &real, &imag);
        return ql_obj_new_complex(real, imag);
    }
    // imag starts at zero because a real first argument sets only real, while both branches for
    // the second argument add to imag.
    ql_float_t real, imag = 0;
    if (ql_obj_is_type(args[0], &ql_type_complex)) {
        ql_obj_complex_get(args[0], &real, &imag);
    } else {
        real = ql_obj_get_float(args[0]);
    }
    if (ql_obj_is_type(args[1], &ql_type_complex)) {
        ql_float_t b_real, b_imag;
        ql_obj_complex_get(args[1], &b_real, &b_imag);
        // The second argument is multiplied by j, which turns its imaginary part into a negative
        // real one: complex(1+2j, 3+4j) gives real 1 - 4 = -3 and imag 2 + 3 = 5.
        real -= b_imag;
        imag += b_real;
    } else {
        imag += ql_obj_get_float(args[1]);
    }
    return ql_obj_new_complex(real, imag);
}

static void complex_print(const ql_print_t *print, ql_obj_t o_in, ql_print_kind_t kind) {
    ql_obj_complex_t *o = ql_obj_to_ptr<ql_obj_complex_t>(o_in);
    // A NaN real part is not equal to zero, so it is shown; -0.0 is not.
    if (o->real != 0) {
        ql_print_str(print, "(");
        ql_print_float(print, o->real, 'g', 0, '\0', 0, QL_FLOAT_REPR_PREC);
        // The forced plus sign doubles as the separator between the parts, giving (1+2j); a
        // negative part brings its own minus.
        ql_print_float(print, o->imag, 'g', PRINT_FLAG_PLUS_SIGN, '\0', 0, QL_FLOAT_REPR_PREC);
        ql_print_str(print, "j)");
    } else {
        ql_print_float(print, o->imag, 'g', 0, '\0', 0, QL_FLOAT_REPR_PREC);
        ql_print_str(print, "j");
    }
}

static ql_obj_t complex_unary_op(ql_unary_op_t op, ql_obj_t o_in) {
    ql_obj_complex_t *o = ql_obj_to_ptr<ql_obj_complex_t>(o_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(o->real != 0 || o->imag != 0);
        case QL_UNARY_OP_HASH:
            // complex(x, 0) hashes as x does.
            return QL_OBJ_NEW_SMALL_INT(ql_float_trunc_to_int32(o->real) ^ ql_float_trunc_to_int32(o->imag));
        case QL_UNARY_OP_POSITIVE:
            return o_in;
        case QL_UNARY_OP_NEGATIVE:
            return ql_obj_new_complex(-o->real, -o->imag);
        case QL_UNARY_OP_ABS:
            // The magnitude is a float, not a complex: 3+4j gives sqrt(9 + 16) = 5.
            return ql_obj_new_float(sqrtf(o->real * o->real + o->imag * o->imag));
        default:
            return QL_OBJ_NULL;
    }
}

static ql_obj_t complex_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_obj_complex_t *lhs = ql_obj_to_ptr<ql_obj_complex_t>(lhs_in);
    return ql_obj_complex_binary_op(op, lhs->real, lhs->imag, rhs_in);
}

ql_obj_t ql_obj_complex_binary_op(ql_binary_op_t op, ql_float_t lhs_real, ql_float_t lhs_imag, ql_obj_t rhs_in) {
    ql_float_t rhs_real, rhs_imag;
    // The conversion comes before the switch, so an operand without a complex value answers null
    // for every operator, equality included.
    if (!ql_obj_get_complex_maybe(rhs_in, &rhs_real, &rhs_imag)) {
        return QL_OBJ_NULL;
    }
    switch (op) {
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD:
            return ql_obj_new_complex(lhs_real + rhs_real, lhs_imag + rhs_imag);
        case QL_BINARY_OP_SUBTRACT:
        case QL_BINARY_OP_INPLACE_SUBTRACT:
            return ql_obj_new_complex(lhs_real - rhs_real, lhs_imag - rhs_imag);
        case QL_BINARY_OP_MULTIPLY:
        case QL_BINARY_OP_INPLACE_MULTIPLY:
            // Leaves the switch for the product at the end of the function, which division also
            // uses.
            break;
        case QL_BINARY_OP_TRUE_DIVIDE:
        case QL_BINARY_OP_INPLACE_TRUE_DIVIDE:
            // A real divisor scales each part separately. The zero check sits here because past
            // this block rhs_imag is known to be nonzero.
            if (rhs_imag == 0) {
                if (rhs_real == 0) {
                    ql_raise_msg(&ql_type_ZeroDivisionError, QL_MSG(complex_divide_by_zero));
                }
                return ql_obj_new_complex(lhs_real / rhs_real, lhs_imag / rhs_real);
            }
            // For a purely imaginary divisor the parts swap and one changes sign: (4+6j) / 2j is
            // 6/2 - (4/2)j = 3-2j.
            if (rhs_real == 0) {
                return ql_obj_new_complex(lhs_imag / rhs_imag, -lhs_real / rhs_imag);
            } else {
                // Multiply by the reciprocal of rhs.
                ql_float_t norm = rhs_real * rhs_real + rhs_imag * rhs_imag;
                // norm is computed before either part is overwritten. For (1+2j) / (1+1j) it is 2,
                // rhs becomes 0.5-0.5j, and the product below gives 1.5+0.5j.
                rhs_real /= norm;
                rhs_imag = -rhs_imag / norm;
            }
            break;
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            // Raising does not return, so control never falls through into the power case.
            ql_raise_TypeError(QL_MSG(cant_truncate_divide_complex));
        case QL_BINARY_OP_POWER:
        case QL_BINARY_OP_INPLACE_POWER: {
            ql_float_t abs1 = sqrtf(lhs_real * lhs_real + lhs_imag * lhs_imag);
            // A zero base is settled before the logarithm, which has no finite value there:
            // exponent 0 gives 1, a positive real exponent gives 0, and others raise.
            if (abs1 == 0) {
                if (rhs_imag == 0 && rhs_real >= 0) {
                    return ql_obj_new_complex(rhs_real == 0 ? 1.0f : 0.0f, lhs_imag);
                }
                ql_raise_msg(&ql_type_ZeroDivisionError, QL_MSG(zero_to_complex_power));
            }
            // lhs ** rhs = exp(rhs * log(lhs)).
            ql_float_t ln1 = logf(abs1);
            ql_float_t arg1 = atan2f(lhs_imag, lhs_real);
            // x is the real part of rhs * log(lhs) and y the imaginary part, so expf(x) is the
            // result's magnitude and y its angle. For 1j ** 2, ln1 is 0 and arg1 is pi/2, so x =
            // 0, y = pi and the result is about -1.
            ql_float_t x = rhs_real * ln1 - rhs_imag * arg1;
            ql_float_t y = rhs_imag * ln1 + rhs_real * arg1;
            ql_float_t mag = expf(x);
            ql_float_t s, c;
            sincosf(y, &s, &c);
            return ql_obj_new_complex(mag * c, mag * s);
        }
        case QL_BINARY_OP_EQUAL:
            // A NaN in either part makes a value unequal even to itself, which is why the type
            // carries QL_TYPE_FLAG_EQ_IRREFLEXIVE.
            return ql_obj_new_bool(lhs_real == rhs_real && lhs_imag == rhs_imag);
        default:
            return QL_OBJ_NULL;
    }
    return ql_obj_new_complex(lhs_real * rhs_real - lhs_imag * rhs_imag,
                              lhs_real * rhs_imag + lhs_imag * rhs_real);
}

// A name other than real or imag leaves dest[0] null, which is how the load reports that nothing
// was found.
static void complex_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        // Stores and deletes are not supported.
        return;
    }
    ql_obj_complex_t *self = ql_obj_to_ptr<ql_obj_complex_t>(self_in);
    if (attr == QL_QSTR_real) {
        dest[0] = ql_obj_new_float(self->real);
    } else if (attr == QL_QSTR_imag) {
        dest[0] = ql_obj_new_float(self->imag);
    }
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_complex, QL_QSTR_complex, QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, complex_make_new, print, complex_print, unary_op, complex_unary_op, binary_op,
                         complex_binary_op, attr, complex_attr);
