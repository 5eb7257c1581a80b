// Unary and binary operators: the one entry point for every operator of the
// language, with the small-int fast paths, the string-hash shortcut and the
// fall-back order (in-place to plain, plain to reflected, containment by
// iteration, then TypeError).
#include <cassert>

#include "py/loopcheck.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// Special-method names of the operators, one interned-string number per code
// (0 where the operator has none).  Classes defined in Python provide the
// operators under these names.
const qstr_short_t ql_unary_op_method_name[QL_UNARY_OP_NUM_RUNTIME] = {
    QL_QSTR___pos__, QL_QSTR___neg__, QL_QSTR___invert__, 0, QL_QSTR___bool__, QL_QSTR___len__,
    QL_QSTR___hash__, QL_QSTR___abs__, QL_QSTR___int__, QL_QSTR___float__, QL_QSTR___complex__, 0,
};

const qstr_short_t ql_binary_op_method_name[QL_BINARY_OP_NUM_RUNTIME] = {
    QL_QSTR___lt__, QL_QSTR___gt__, QL_QSTR___eq__, QL_QSTR___le__, QL_QSTR___ge__, QL_QSTR___ne__,
    0, 0, 0,                                           // IN, IS, EXCEPTION_MATCH
    0, 0, 0, 0, 0,                                     // INPLACE_OR .. INPLACE_RSHIFT
    QL_QSTR___iadd__, QL_QSTR___isub__,                // INPLACE_ADD, INPLACE_SUBTRACT
    0, 0, 0, 0, 0, 0,                                  // INPLACE_MULTIPLY .. INPLACE_POWER
    QL_QSTR___or__, QL_QSTR___xor__, QL_QSTR___and__, QL_QSTR___lshift__, QL_QSTR___rshift__,
    QL_QSTR___add__, QL_QSTR___sub__, QL_QSTR___mul__, QL_QSTR___matmul__, QL_QSTR___floordiv__,
    QL_QSTR___truediv__, QL_QSTR___mod__, QL_QSTR___pow__, QL_QSTR___divmod__, QL_QSTR___contains__,
    QL_QSTR___ror__, QL_QSTR___rxor__, QL_QSTR___rand__, QL_QSTR___rlshift__, QL_QSTR___rrshift__,
    QL_QSTR___radd__, QL_QSTR___rsub__, QL_QSTR___rmul__, QL_QSTR___rmatmul__, QL_QSTR___rfloordiv__,
    QL_QSTR___rtruediv__, QL_QSTR___rmod__, QL_QSTR___rpow__,
};

// The in-place form of a plain operator is 13 codes below it, the reflected
// form 15 codes above it.
static_assert(QL_BINARY_OP_INPLACE_OR + 13 == QL_BINARY_OP_OR);
static_assert(QL_BINARY_OP_INPLACE_POWER + 13 == QL_BINARY_OP_POWER);
static_assert(QL_BINARY_OP_OR + 15 == QL_BINARY_OP_REVERSE_OR);
static_assert(QL_BINARY_OP_POWER + 15 == QL_BINARY_OP_REVERSE_POWER);

static qstr binary_op_method_name(ql_binary_op_t op) {
    return op < QL_BINARY_OP_NUM_RUNTIME ? (qstr)ql_binary_op_method_name[op] : (qstr)QL_QSTRnull;
}

QL_NORETURN static void raise_unsupported_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    ql_raise_TypeError_varg(QL_MSG(unsupported_types_for_binary_op), binary_op_method_name(op),
                            (qstr)ql_obj_get_type(lhs)->name, (qstr)ql_obj_get_type(rhs)->name);
}

// A machine-word result: a small int when it fits 31 bits, else a long int of
// the same value.
static ql_obj_t int_result(ql_int_t value) {
    if (QL_SMALL_INT_FITS(value)) {
        return QL_OBJ_NEW_SMALL_INT(value);
    }
    return ql_obj_new_int_from_ll(value);
}

// --- unary operations ---------------------------------------------------------

ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t arg) {
    if (op == QL_UNARY_OP_NOT) {
        return ql_obj_new_bool(!ql_obj_is_true(arg));
    }
    bool ask_slot = true;
    if (ql_obj_is_small_int(arg)) {
        ql_int_t v = QL_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case QL_UNARY_OP_POSITIVE:
            case QL_UNARY_OP_HASH:
            case QL_UNARY_OP_INT_MAYBE:
                return arg;
            case QL_UNARY_OP_ABS:
                if (v >= 0) {
                    return arg;
                }
                return ql_obj_new_int(-v);
            case QL_UNARY_OP_NEGATIVE:
                // -(-2**30) leaves the small range and becomes a long int.
                return ql_obj_new_int(-v);
            case QL_UNARY_OP_INVERT:
                return QL_OBJ_NEW_SMALL_INT(~v);
            case QL_UNARY_OP_BOOL:
                return ql_obj_new_bool(v != 0);
            default:
                // LEN, SIZEOF and the float and complex conversions: as if
                // the int type had declined.
                ask_slot = false;
                break;
        }
    } else if (op == QL_UNARY_OP_HASH && ql_obj_is_qstr(arg)) {
        return QL_OBJ_NEW_SMALL_INT(qstr_hash(QL_OBJ_QSTR_VALUE(arg)));
    }
    const ql_obj_type_t *type = ql_obj_get_type(arg);
    if (ask_slot) {
        if (op == QL_UNARY_OP_HASH && QL_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            QL_OBJ_TYPE_GET_SLOT(type, binary_op) == ql_obj_str_binary_op) {
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)ql_obj_str_hash(arg));
        }
        if (QL_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            // Containers hash their items through here (tuples, frozensets):
            // nested data as deep as the machine stack allows raises the
            // recursion error, and a native loop of hashes lets Ctrl-C in.
            ql_cstack_check();
            ql_loop_turn();
            ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
            if (result != QL_OBJ_NULL) {
                return result;
            }
        } else if (op == QL_UNARY_OP_HASH) {
            // Objects whose type has no unary operation at all hash by
            // address, which is stable while they live.
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)arg);
        }
    }
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_const_true;
        case QL_UNARY_OP_INT_MAYBE:
        case QL_UNARY_OP_FLOAT_MAYBE:
        case QL_UNARY_OP_COMPLEX_MAYBE:
            return QL_OBJ_NULL;
        default:
            ql_raise_TypeError_varg(QL_MSG(unsupported_type_for_unary_op), (qstr)ql_unary_op_method_name[op],
                                    ql_obj_get_type_str(arg));
    }
}

// --- small int with small int ------------------------------------------------------

// Answers the result, or null when it overflows 32 bits and the operation must
// be redone on a long int.
static ql_obj_t small_int_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    ql_int_t a = QL_OBJ_SMALL_INT_VALUE(lhs);
    ql_int_t b = QL_OBJ_SMALL_INT_VALUE(rhs);
    if (op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER) {
        op = (ql_binary_op_t)(op + 13);
    }
    switch (op) {
        case QL_BINARY_OP_LESS:
            return ql_obj_new_bool(a < b);
        case QL_BINARY_OP_MORE:
            return ql_obj_new_bool(a > b);
        case QL_BINARY_OP_LESS_EQUAL:
            return ql_obj_new_bool(a <= b);
        case QL_BINARY_OP_MORE_EQUAL:
            return ql_obj_new_bool(a >= b);
        case QL_BINARY_OP_OR:
            return int_result(a | b);
        case QL_BINARY_OP_XOR:
            return int_result(a ^ b);
        case QL_BINARY_OP_AND:
            return int_result(a & b);
        case QL_BINARY_OP_LSHIFT:
            if (b < 0) {
                ql_raise_ValueError(QL_MSG(negative_shift_count));
            }
            if (b > 31 || a > (QL_SMALL_INT_MAX >> b) || a < (QL_SMALL_INT_MIN >> b)) {
                return QL_OBJ_NULL;
            }
            return int_result((ql_int_t)((ql_uint_t)a << b));
        case QL_BINARY_OP_RSHIFT:
            if (b < 0) {
                ql_raise_ValueError(QL_MSG(negative_shift_count));
            }
            return int_result(a >> (b > 31 ? 31 : b));
        case QL_BINARY_OP_ADD:
            return int_result(a + b);
        case QL_BINARY_OP_SUBTRACT:
            return int_result(a - b);
        case QL_BINARY_OP_MULTIPLY: {
            ql_int_t product;
            if (__builtin_mul_overflow(a, b, &product)) {
                return QL_OBJ_NULL;
            }
            return int_result(product);
        }
        case QL_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                ql_raise_ZeroDivisionError();
            }
            return int_result(ql_small_int_floor_divide(a, b));
        case QL_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                ql_raise_ZeroDivisionError();
            }
            return ql_obj_new_float((ql_float_t)a / (ql_float_t)b);
        case QL_BINARY_OP_MODULO:
            if (b == 0) {
                ql_raise_ZeroDivisionError();
            }
            return int_result(ql_small_int_modulo(a, b));
        case QL_BINARY_OP_POWER: {
            if (b < 0) {
                return ql_obj_float_binary_op(op, (ql_float_t)a, rhs);
            }
            // Square and multiply over the bits of b, lowest first.
            ql_int_t answer = 1;
            ql_int_t base = a;
            while (b != 0) {
                if (b & 1) {
                    if (__builtin_mul_overflow(answer, base, &answer)) {
                        return QL_OBJ_NULL;
                    }
                }
                if (b == 1) {
                    break;
                }
                b >>= 1;
                if (__builtin_mul_overflow(base, base, &base)) {
                    return QL_OBJ_NULL;
                }
            }
            return int_result(answer);
        }
        case QL_BINARY_OP_DIVMOD: {
            if (b == 0) {
                ql_raise_ZeroDivisionError();
            }
            ql_obj_t items[2] = {int_result(ql_small_int_floor_divide(a, b)), int_result(ql_small_int_modulo(a, b))};
            return ql_obj_new_tuple(2, items);
        }
        default:
            // IN, matrix multiplication and codes that never reach here.
            raise_unsupported_binary_op(op, lhs, rhs);
    }
}

// --- binary operations --------------------------------------------------------------

// The match of an except clause: rhs an exception type or a tuple of them.
static ql_obj_t exception_match(ql_obj_t lhs, ql_obj_t rhs) {
    if (ql_obj_is_exception_type(rhs)) {
        return ql_obj_new_bool(ql_obj_exception_match(lhs, ql_obj_to_ptr<const ql_obj_type_t>(rhs)));
    }
    if (!ql_obj_is_type(rhs, &ql_type_tuple)) {
        raise_unsupported_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
    }
    ql_obj_items_t items = ql_obj_get_items(rhs);
    for (size_t i = 0; i < items.size(); i++) {
        if (!ql_obj_is_exception_type(items[i])) {
            raise_unsupported_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, lhs, items[i]);
        }
        if (ql_obj_exception_match(lhs, ql_obj_to_ptr<const ql_obj_type_t>(items[i]))) {
            return ql_const_true;
        }
    }
    return ql_const_false;
}

// Containment when the container's type declines: compare every item.
static ql_obj_t contains_by_iteration(ql_obj_t container, ql_obj_t value) {
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(container, &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_NULL) {
        if (ql_obj_equal(item, value)) {
            return ql_const_true;
        }
    }
    return ql_const_false;
}

// The answer of lhs's own type, or null when it has no binary-op slot or
// declines.
static ql_obj_t binary_op_slot(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    const ql_obj_type_t *type = ql_obj_get_type(lhs);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        return QL_OBJ_NULL;
    }
    return QL_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
}

// The rank of a native number in int < float: an int or float operation
// takes operands of its own rank and below.  0 for anything else.
static int number_rank(ql_obj_t o) {
    if (ql_obj_is_small_int(o) || o == ql_const_false || o == ql_const_true || ql_obj_is_type(o, &ql_type_int)) {
        return 1;
    }
    return ql_obj_is_float(o) ? 2 : 0;
}

// The native sub-object of an instance on the right (rhs_native, null when
// there is none) when lhs's own operation takes it as its own kind: a value
// of lhs's exact type, or a number of lhs's rank or below (an int takes
// ints, a float ints and floats).  Null otherwise.
static ql_obj_t native_operand(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs_native) {
    if (rhs_native == QL_OBJ_NULL || op == QL_BINARY_OP_MAT_MULTIPLY || op == QL_BINARY_OP_INPLACE_MAT_MULTIPLY) {
        return QL_OBJ_NULL;
    }
    if (ql_obj_get_type(rhs_native) == ql_obj_get_type(lhs)) {
        return rhs_native;
    }
    int rank = number_rank(rhs_native);
    return rank != 0 && rank <= number_rank(lhs) ? rhs_native : QL_OBJ_NULL;
}

// lhs's own answer with rhs_native in place of the instance on the right,
// or null when lhs does not take it or declines.
static ql_obj_t binary_op_native_operand(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs_native) {
    ql_obj_t operand = native_operand(op, lhs, rhs_native);
    return operand == QL_OBJ_NULL ? QL_OBJ_NULL : binary_op_slot(op, lhs, operand);
}

ql_obj_t ql_binary_op_on_native(ql_binary_op_t op, ql_obj_t native, ql_obj_t rhs) {
    // Equality keeps the general path: it asks the right operand's own
    // __eq__ or __ne__ (an override in a subclass answers).
    if (op != QL_BINARY_OP_EQUAL && op != QL_BINARY_OP_NOT_EQUAL && ql_obj_is_instance(rhs)) {
        ql_obj_t result = binary_op_native_operand(op, native, ql_obj_instance_native(rhs));
        if (result != QL_OBJ_NULL) {
            return result;
        }
    }
    return ql_binary_op(op, native, rhs);
}

// The order comparison that asks the same with the operands swapped.
static ql_binary_op_t swapped_comparison(ql_binary_op_t op) {
    static const uint8_t swapped[] = {QL_BINARY_OP_MORE, QL_BINARY_OP_LESS, QL_BINARY_OP_EQUAL,
                                      QL_BINARY_OP_MORE_EQUAL, QL_BINARY_OP_LESS_EQUAL};
    return (ql_binary_op_t)swapped[op];
}

// A plain arithmetic operator or an order comparison.  The right operand's
// reflected operator (the swapped comparison) answers first when its class
// derives from the left operand's type and defines that method itself;
// otherwise the left operand's type is asked first, then again with the
// instance's native value where it takes that (native_operand), then the
// reflected operator is tried, and last the right operand's type with the
// left instance's native value.  Comparisons are reflected only for instances of
// classes derived from a native type; for any other right operand they end
// with the left operand's answer or TypeError.
static ql_obj_t binary_op_with_reflection(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    bool comparison = op <= QL_BINARY_OP_MORE_EQUAL;
    ql_binary_op_t reflected = comparison ? swapped_comparison(op) : (ql_binary_op_t)(op + 15);
    bool instance = ql_obj_is_instance(rhs);
    bool reflect = !comparison || (instance && ql_obj_instance_native(rhs) != QL_OBJ_NULL);
    if (reflect && instance && ql_obj_instance_reflects_first(lhs, rhs, binary_op_method_name(reflected))) {
        ql_obj_t result = binary_op_slot(reflected, rhs, lhs);
        if (result != QL_OBJ_NULL) {
            return result;
        }
        reflect = false;
    }
    ql_obj_t result = binary_op_slot(op, lhs, rhs);
    if (result != QL_OBJ_NULL) {
        return result;
    }
    if (instance) {
        result = binary_op_native_operand(op, lhs, ql_obj_instance_native(rhs));
        if (result != QL_OBJ_NULL) {
            return result;
        }
    }
    if (reflect) {
        result = binary_op_slot(reflected, rhs, lhs);
        if (result != QL_OBJ_NULL) {
            return result;
        }
    }
    if (ql_obj_is_instance(lhs)) {
        // The left operand's own method declined: the right operand's type
        // takes its native value as it would its own kind.
        ql_obj_t lhs_native = ql_obj_instance_native(lhs);
        if (native_operand(op, rhs, lhs_native) != QL_OBJ_NULL) {
            result = binary_op_slot(op, lhs_native, rhs);
            if (result != QL_OBJ_NULL) {
                return result;
            }
        }
    }
    raise_unsupported_binary_op(op, lhs, rhs);
}

// Divmod of lhs by an instance of a class that the left operand's type
// declined: the left operand takes the instance's native value as its own
// kind, or, as divmod has no reflected method, the native value's type takes
// a left number of its rank or below (divmod(7, F(2.0)) as divmod(7, 2.0)).
static __attribute__((noinline)) ql_obj_t divmod_by_instance(ql_obj_t lhs, ql_obj_t rhs) {
    ql_obj_t rhs_native = ql_obj_instance_native(rhs);
    ql_obj_t result = binary_op_native_operand(QL_BINARY_OP_DIVMOD, lhs, rhs_native);
    if (result == QL_OBJ_NULL && rhs_native != QL_OBJ_NULL &&
        native_operand(QL_BINARY_OP_DIVMOD, rhs_native, lhs) != QL_OBJ_NULL) {
        result = ql_binary_op(QL_BINARY_OP_DIVMOD, lhs, rhs_native);
    }
    return result;
}

ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    if (op == QL_BINARY_OP_IS) {
        return ql_obj_new_bool(lhs == rhs);
    }
    if (op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) {
        return ql_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == QL_BINARY_OP_EXCEPTION_MATCH) {
        return exception_match(lhs, rhs);
    }
    if (ql_obj_is_small_int(lhs)) {
        if (ql_obj_is_small_int(rhs)) {
            ql_obj_t result = small_int_binary_op(op, lhs, rhs);
            if (result != QL_OBJ_NULL) {
                return result;
            }
            // Overflow: the int type redoes the operation on a long int.
            lhs = ql_obj_new_int_from_ll(QL_OBJ_SMALL_INT_VALUE(lhs));
        } else if (ql_obj_is_float(rhs)) {
            ql_obj_t result = ql_obj_float_binary_op(op, (ql_float_t)QL_OBJ_SMALL_INT_VALUE(lhs), rhs);
            if (result == QL_OBJ_NULL) {
                raise_unsupported_binary_op(op, lhs, rhs);
            }
            return result;
        } else if (ql_obj_is_type(rhs, &ql_type_complex)) {
            ql_obj_t result = ql_obj_complex_binary_op(op, (ql_float_t)QL_OBJ_SMALL_INT_VALUE(lhs), 0, rhs);
            if (result == QL_OBJ_NULL) {
                raise_unsupported_binary_op(op, lhs, rhs);
            }
            return result;
        }
    }
    // Sequences order their items through here: nesting is bounded by the
    // machine stack, and a native loop of comparisons lets Ctrl-C in.
    ql_cstack_check();
    ql_loop_turn();
    if (op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER) {
        ql_obj_t result = binary_op_slot(op, lhs, rhs);
        if (result != QL_OBJ_NULL) {
            return result;
        }
        op = (ql_binary_op_t)(op + 13);
    }
    if (op <= QL_BINARY_OP_MORE_EQUAL || (op >= QL_BINARY_OP_OR && op <= QL_BINARY_OP_POWER)) {
        return binary_op_with_reflection(op, lhs, rhs);
    }
    if (op == QL_BINARY_OP_IN) {
        // x in y asks y whether it contains x.
        op = QL_BINARY_OP_CONTAINS;
        ql_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    ql_obj_t result = binary_op_slot(op, lhs, rhs);
    if (result != QL_OBJ_NULL) {
        return result;
    }
    if (op == QL_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    if (op == QL_BINARY_OP_DIVMOD && ql_obj_is_instance(rhs)) {
        result = divmod_by_instance(lhs, rhs);
        if (result != QL_OBJ_NULL) {
            return result;
        }
    }
    if (op >= QL_BINARY_OP_REVERSE_OR && op <= QL_BINARY_OP_REVERSE_POWER) {
        // Name the operands in the order of the plain operator.
        raise_unsupported_binary_op((ql_binary_op_t)(op - 15), rhs, lhs);
    }
    // Divmod and the rest are never retried reflected.
    raise_unsupported_binary_op(op, lhs, rhs);
}

// --- item access and containment as methods -------------------------------------------

// The dict slot reads its self as a dict record; only objects of the types
// that share that slot (dict and OrderedDict) may reach it.
static ql_subscr_fun_t dict_subscr_for(ql_obj_t self) {
    const ql_obj_type_t *dict_type = &ql_type_dict;
    const ql_obj_type_t *type = ql_obj_get_type(self);
    if (!QL_OBJ_TYPE_HAS_SLOT(dict_type, subscr) || !QL_OBJ_TYPE_HAS_SLOT(type, subscr) ||
        QL_OBJ_TYPE_GET_SLOT(type, subscr) != QL_OBJ_TYPE_GET_SLOT(dict_type, subscr)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_self, (qstr)dict_type->name,
                                (qstr)type->name);
    }
    return QL_OBJ_TYPE_GET_SLOT(dict_type, subscr);
}

static ql_obj_t op_getitem(ql_obj_t self, ql_obj_t key) {
    return dict_subscr_for(self)(self, key, QL_OBJ_SENTINEL);
}

static ql_obj_t op_setitem(ql_obj_t self, ql_obj_t key, ql_obj_t value) {
    return dict_subscr_for(self)(self, key, value);
}

static ql_obj_t op_delitem(ql_obj_t self, ql_obj_t key) {
    return dict_subscr_for(self)(self, key, QL_OBJ_NULL);
}

static ql_obj_t op_contains(ql_obj_t self, ql_obj_t item) {
    const ql_obj_type_t *type = ql_obj_get_type(self);
    if (QL_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        ql_obj_t result = QL_OBJ_TYPE_GET_SLOT(type, binary_op)(QL_BINARY_OP_CONTAINS, self, item);
        if (result != QL_OBJ_NULL) {
            return result;
        }
    }
    raise_unsupported_binary_op(QL_BINARY_OP_CONTAINS, self, item);
}

QL_DEFINE_CONST_FUN_OBJ_2(ql_op_getitem_obj, op_getitem);
QL_DEFINE_CONST_FUN_OBJ_3(ql_op_setitem_obj, op_setitem);
QL_DEFINE_CONST_FUN_OBJ_2(ql_op_delitem_obj, op_delitem);
QL_DEFINE_CONST_FUN_OBJ_2(ql_op_contains_obj, op_contains);
