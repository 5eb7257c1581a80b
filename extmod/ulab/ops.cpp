// Operators on arrays: arithmetic, comparison, bitwise and in-place
// operators between arrays and numbers, broadcast against each other and
// computed in the type NumPy promotes the operands to (integer results
// wrap around as NumPy's do).
#include <cmath>
#include <cstring>

#include "extmod/ulab/ndarray.h"
#include "extmod/ulab/ulab.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"

// The operand an object stands for, or null when it is none of ours: a
// Python number becomes a 0-d array of the smallest type holding its value,
// so that NumPy's value-based promotion follows.
ulab_ndarray_t *ulab_operand(ql_obj_t obj) {
    if (ulab_is_ndarray(obj)) {
        return ql_obj_to_ptr<ulab_ndarray_t>(obj);
    }
    uint8_t dtype;
    double value;
    // The two bool constants are matched before the integer test, so True becomes a 0-d bool array
    // holding 1 and not an integer array.
    if (obj == ql_const_true || obj == ql_const_false) {
        dtype = ULAB_BOOL;
        value = obj == ql_const_true;
    } else if (ql_obj_is_small_int(obj) || ql_obj_is_type(obj, &ql_type_int)) {
        long long v = ql_obj_is_small_int(obj) ? QL_OBJ_SMALL_INT_VALUE(obj) : (long long)ql_obj_get_float(obj);
        dtype = ulab_min_int_dtype(v);
        value = (double)v;
    } else if (ql_obj_is_float(obj)) {
        dtype = ULAB_FLOAT;
        value = ql_obj_get_float(obj);
    } else if (ql_obj_is_type(obj, &ql_type_list) || ql_obj_is_type(obj, &ql_type_tuple)) {
        return ulab_ndarray_from_obj(obj, 0);
    } else {
        // Null marks an object with no array meaning; ulab_ndarray_binary_op turns it into False
        // for a containment test and QL_OBJ_NULL for the other operators.
        return nullptr;
    }
    ulab_ndarray_t *a = ulab_ndarray_new(dtype, 0, nullptr);
    ulab_store(dtype, ulab_ndarray_data(a), value);
    if (dtype == ULAB_FLOAT && !ql_obj_is_float(obj)) {
        // An integer too wide for our integer types: still an integer.
        a->flags = ULAB_FLAG_INTEGRAL;
    }
    return a;
}

// NumPy's value-based promotion: a Python integer that the other
// operand's integer type holds takes that type.
ulab_ndarray_t *ulab_weak_scalar(ql_obj_t obj, ulab_ndarray_t *scalar, ulab_ndarray_t *other) {
    // The scalar is handed back untouched when obj was already an array, when either side is not
    // an integer type, or when the other side is 0-d and so has no array type to impose.
    if (ulab_is_ndarray(obj) || !ulab_is_int(scalar->dtype) || !ulab_is_int(other->dtype) || other->ndim == 0) {
        return scalar;
    }
    double v = ulab_load(scalar->dtype, ulab_ndarray_data(scalar));
    static const struct {
        uint8_t dtype;
        double lo, hi;
    } ranges[] = {
        {ULAB_UINT8, 0, 255}, {ULAB_INT8, -128, 127}, {ULAB_UINT16, 0, 65535}, {ULAB_INT16, -32768, 32767},
    };
    uint8_t dtype = scalar->dtype;
    // At most one row matches the other operand's type, and the value must also lie in its range.
    // Beside a uint16 array, 5 lies in 0..65535 and becomes uint16; beside a uint8 array, 300
    // misses 0..255 and keeps its own type.
    for (const auto &r : ranges) {
        if (r.dtype == other->dtype && v >= r.lo && v <= r.hi) {
            dtype = other->dtype;
        }
    }
    // Beside a signed type, a positive number takes the smallest signed type
    // that holds it.
    if (dtype != other->dtype && (other->dtype == ULAB_INT8 || other->dtype == ULAB_INT16) && v >= 0) {
        // This is reached when the value overflowed the signed type. Beside int8, 200 is above 127
        // but within 32767, so it becomes int16; 40000 passes both limits and becomes ULAB_FLOAT.
        dtype = v <= 127 ? ULAB_INT8 : v <= 32767 ? ULAB_INT16 : ULAB_FLOAT;
    }
    if (dtype == scalar->dtype) {
        return scalar;
    }
    // The converted value goes into a fresh 0-d array, leaving the one passed in unchanged.
    ulab_ndarray_t *w = ulab_ndarray_new(dtype, 0, nullptr);
    ulab_store(dtype, ulab_ndarray_data(w), v);
    return w;
}

// NumPy picks the type of the bitwise operators, // and % by searching
// their loops in the order int8, uint8, int16, uint16 for the first that
// holds both the array's type and a Python integer's value.
static ulab_ndarray_t *bitwise_scalar(ql_obj_t obj, ulab_ndarray_t *scalar, ulab_ndarray_t *other) {
    if (ulab_is_ndarray(obj) || !ulab_is_int(scalar->dtype) || !ulab_is_int(other->dtype) || other->ndim == 0) {
        return scalar;
    }
    static const struct {
        uint8_t dtype;
        double lo, hi;
    } loops[] = {
        {ULAB_INT8, -128, 127}, {ULAB_UINT8, 0, 255}, {ULAB_INT16, -32768, 32767}, {ULAB_UINT16, 0, 65535},
    };
    double v = ulab_load(scalar->dtype, ulab_ndarray_data(scalar));
    uint8_t dtype = scalar->dtype;
    // The order of the table decides, since the first fit ends the search. Promotion giving back
    // the loop's own type means that type also holds the array's. For an int8 array and 200, int8
    // fails on range, uint8 cannot hold int8, and int16 passes both tests. For an int8 array and
    // 40000 nothing passes, so the scalar keeps its type.
    for (const auto &loop : loops) {
        if (v >= loop.lo && v <= loop.hi && ulab_promote(other->dtype, loop.dtype) == loop.dtype) {
            dtype = loop.dtype;
            break;
        }
    }
    if (dtype == scalar->dtype) {
        return scalar;
    }
    ulab_ndarray_t *w = ulab_ndarray_new(dtype, 0, nullptr);
    ulab_store(dtype, ulab_ndarray_data(w), v);
    return w;
}

// Relies on the enum placing the ordering and equality operators at or below
// QL_BINARY_OP_MORE_EQUAL, with NOT_EQUAL tested by itself.
static bool is_comparison(ql_binary_op_t op) {
    return op <= QL_BINARY_OP_MORE_EQUAL || op == QL_BINARY_OP_NOT_EQUAL;
}

// C++ division truncates toward zero, so the quotient drops by one when there is a remainder and
// the signs differ: -7 / 2 gives -3 with remainder -1, then -4. A zero divisor gives 0 here
// instead of trapping.
static int64_t floor_div_int(int64_t a, int64_t b) {
    if (b == 0) {
        return 0;
    }
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        q--;
    }
    return q;
}

// The remainder takes the divisor's sign, to agree with floor_div_int: -7 % 2 is -1 in C++, and
// adding 2 gives 1, so that -4 * 2 + 1 is -7 again. A zero divisor gives 0.
static int64_t mod_int(int64_t a, int64_t b) {
    if (b == 0) {
        return 0;
    }
    int64_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

// Squares the base once per bit of the exponent and multiplies in the squares whose bit is set:
// for 3 to the 5th (binary 101) the result goes 3, then 3 * 81 = 243. Unsigned arithmetic makes
// overflow wrap modulo 2**64, which keeps the low bits right for a narrower result. A negative
// exponent would give 1, so compute rejects those first.
static int64_t power_int(int64_t base, int64_t exp) {
    uint64_t result = 1, b = (uint64_t)base;
    while (exp > 0) {
        if (exp & 1) {
            result *= b;
        }
        b *= b;
        exp >>= 1;
    }
    return (int64_t)result;
}

// Like mod_int, moves fmod's result to the divisor's sign: -7.5 and 2 give -1.5, then 0.5. A zero
// divisor gives NaN, where the integer version gives 0.
static double mod_float(double a, double b) {
    if (b == 0) {
        return NAN;
    }
    double r = std::fmod(a, b);
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

// Works in 64 bits whatever the array types are; the caller narrows the result when it stores it.
static int64_t int_op(ql_binary_op_t op, int64_t a, int64_t b) {
    switch (op) {
        case QL_BINARY_OP_ADD: return a + b;
        case QL_BINARY_OP_SUBTRACT: return a - b;
        case QL_BINARY_OP_MULTIPLY: return (int64_t)((uint64_t)a * (uint64_t)b);
        case QL_BINARY_OP_FLOOR_DIVIDE: return floor_div_int(a, b);
        case QL_BINARY_OP_MODULO: return mod_int(a, b);
        case QL_BINARY_OP_POWER: return power_int(a, b);
        case QL_BINARY_OP_AND: return a & b;
        case QL_BINARY_OP_OR: return a | b;
        case QL_BINARY_OP_XOR: return a ^ b;
        // C++ leaves a shift by a negative count or by 64 and more undefined, so those counts are
        // answered directly: 0 for a left shift and, in the default case for the right shift, the
        // sign fill of -1 or 0.
        case QL_BINARY_OP_LSHIFT: return b >= 64 || b < 0 ? 0 : (int64_t)((uint64_t)a << b);
        default: return b >= 64 || b < 0 ? (a < 0 ? -1 : 0) : a >> b;
    }
}

// The default case is the power operator. The bitwise operators and shifts never get here, because
// result_dtype raises for them when an operand is a true float.
static double float_op(ql_binary_op_t op, double a, double b) {
    switch (op) {
        case QL_BINARY_OP_ADD: return a + b;
        case QL_BINARY_OP_SUBTRACT: return a - b;
        case QL_BINARY_OP_MULTIPLY: return a * b;
        case QL_BINARY_OP_TRUE_DIVIDE: return a / b;
        case QL_BINARY_OP_FLOOR_DIVIDE: return b == 0 ? a / b : std::floor(a / b);
        case QL_BINARY_OP_MODULO: return mod_float(a, b);
        default: return std::pow(a, b);
    }
}

// Both sides arrive as doubles, so operands of different integer types compare by value with no
// promotion first: uint8 200 and int8 -56 are unequal although their bytes match. With a NaN on
// either side, the default != is the one test that holds.
static bool compare(ql_binary_op_t op, double a, double b) {
    switch (op) {
        case QL_BINARY_OP_LESS: return a < b;
        case QL_BINARY_OP_MORE: return a > b;
        case QL_BINARY_OP_EQUAL: return a == b;
        case QL_BINARY_OP_LESS_EQUAL: return a <= b;
        case QL_BINARY_OP_MORE_EQUAL: return a >= b;
        default: return a != b;
    }
}

// A float array can carry integers that were too wide for the integer types; the flag keeps those
// on the integer path in compute.
static bool is_integral(const ulab_ndarray_t *a) {
    return a->dtype != ULAB_FLOAT || (a->flags & ULAB_FLAG_INTEGRAL);
}

// The dtype of op's result.  Integer operands whose NumPy promotion is
// 32-bit give float, computed as integers (so that division by zero gives
// 0 as NumPy's integers do) and held exactly up to 2**24, raising where NumPy has no loop for the types.
static uint8_t result_dtype(ql_binary_op_t op, const ulab_ndarray_t *a, const ulab_ndarray_t *b) {
    // An integral float goes through promotion as int16, so the checks below treat it as an
    // integer. Its real storage type is brought back once the promotion is done.
    uint8_t ta = is_integral(a) && a->dtype == ULAB_FLOAT ? ULAB_INT16 : a->dtype;
    uint8_t tb = is_integral(b) && b->dtype == ULAB_FLOAT ? ULAB_INT16 : b->dtype;
    if (is_comparison(op)) {
        return ULAB_BOOL;
    }
    uint8_t t = ulab_promote(ta, tb);
    if (t != ULAB_FLOAT && (a->dtype == ULAB_FLOAT || b->dtype == ULAB_FLOAT)) {
        t = ULAB_FLOAT;
    }
    switch (op) {
        case QL_BINARY_OP_TRUE_DIVIDE:
            return ULAB_FLOAT;
        case QL_BINARY_OP_AND:
        case QL_BINARY_OP_OR:
        case QL_BINARY_OP_XOR:
        case QL_BINARY_OP_LSHIFT:
        case QL_BINARY_OP_RSHIFT:
            // The operand types are tested and not t, because two integer types can promote to
            // float, as uint16 with int16 does, and bitwise operators must still accept them.
            if (ta == ULAB_FLOAT || tb == ULAB_FLOAT) {
                ql_raise_TypeError(QL_MSG(ulab_operation_not_supported_for_dtype));
            }
            // Depends on both shifts being numbered at or above QL_BINARY_OP_LSHIFT and the three
            // logical operators below it. Two bool arrays stay bool under &, | and ^, but shift
            // into int8, where True << True can be 2.
            return t == ULAB_BOOL && op >= QL_BINARY_OP_LSHIFT ? ULAB_INT8 : t;
        case QL_BINARY_OP_SUBTRACT:
            if (t == ULAB_BOOL) {
                ql_raise_TypeError(QL_MSG(ulab_operation_not_supported_for_dtype));
            }
            return t;
        case QL_BINARY_OP_FLOOR_DIVIDE:
        case QL_BINARY_OP_MODULO:
        case QL_BINARY_OP_POWER:
            return t == ULAB_BOOL ? ULAB_INT8 : t;
        default:
            return t;
    }
}

// fn(x, y) over the float items of two views of one shape, in row-major
// order, one R each into out.  The innermost axis runs as a plain loop over
// floats when each operand there is contiguous or one repeated item, the
// forms of nearly every operation on arrays.  Each row is a turn of its
// length, as in ulab_walk.
template <class R, class F>
static void float_loop(const ulab_view_t &va, const ulab_view_t &vb, uint8_t *out, F fn) {
    auto item = [](const uint8_t *p) {
        float v;
        // Copying the bytes reads the float without assuming that the address is aligned or that
        // the buffer was declared as float.
        memcpy(&v, p, 4);
        return (double)v;
    };
    // Native-width counters: the loops below then index in plain steps.
    size_t n = (size_t)va.shape[3];
    ptrdiff_t sa = va.strides[3], sb = vb.strides[3];
    R *o = reinterpret_cast<R *>(out);
    // Must come before the loops: the repeated-item branches below read one item ahead of their
    // inner loop, which an empty view does not have.
    if (ulab_view_empty(va)) {
        return;
    }
    for (ql_int_t i0 = 0; i0 < va.shape[0]; i0++) {
        for (ql_int_t i1 = 0; i1 < va.shape[1]; i1++) {
            for (ql_int_t i2 = 0; i2 < va.shape[2]; i2++) {
                ql_loop_turn(n);
                const uint8_t *pa = va.data + i0 * va.strides[0] + i1 * va.strides[1] + i2 * va.strides[2];
                const uint8_t *pb = vb.data + i0 * vb.strides[0] + i1 * vb.strides[1] + i2 * vb.strides[2];
                // A stride of 4 is a packed run of floats, and 0 is one item repeated along the
                // axis by broadcasting. In the mixed cases the repeated item is loaded once,
                // outside the loop.
                if (sa == 4 && sb == 4) {
                    for (size_t i = 0; i < n; i++) {
                        o[i] = fn(item(pa + 4 * i), item(pb + 4 * i));
                    }
                } else if (sa == 4 && sb == 0) {
                    double y = item(pb);
                    for (size_t i = 0; i < n; i++) {
                        o[i] = fn(item(pa + 4 * i), y);
                    }
                } else if (sa == 0 && sb == 4) {
                    double x = item(pa);
                    for (size_t i = 0; i < n; i++) {
                        o[i] = fn(x, item(pb + 4 * i));
                    }
                } else {
                    // Takes the remaining strides, such as 8 for every second item or -4 for a
                    // reversed view. The index is made signed before multiplying so that a
                    // negative stride steps backwards.
                    for (size_t i = 0; i < n; i++) {
                        o[i] = fn(item(pa + (ptrdiff_t)i * sa), item(pb + (ptrdiff_t)i * sb));
                    }
                }
                // The output is packed whatever the input strides are, so it moves on by exactly
                // one row.
                o += n;
            }
        }
    }
}

// op between two float operands: each kind of operation a loop of its own,
// computed in double and rounded once to the result's type as the general
// walk does.
static void compute_floats(ql_binary_op_t op, const ulab_view_t &va, const ulab_view_t &vb, uint8_t *out) {
    switch (op) {
        case QL_BINARY_OP_ADD:
            return float_loop<float>(va, vb, out, [](double x, double y) { return (float)(x + y); });
        case QL_BINARY_OP_SUBTRACT:
            return float_loop<float>(va, vb, out, [](double x, double y) { return (float)(x - y); });
        case QL_BINARY_OP_MULTIPLY:
            return float_loop<float>(va, vb, out, [](double x, double y) { return (float)(x * y); });
        case QL_BINARY_OP_TRUE_DIVIDE:
            return float_loop<float>(va, vb, out, [](double x, double y) { return (float)(x / y); });
        // Comparisons write uint8_t, since their result array is bool with one byte an item; a
        // float here would overrun it.
        case QL_BINARY_OP_LESS:
            return float_loop<uint8_t>(va, vb, out, [](double x, double y) { return (uint8_t)(x < y); });
        case QL_BINARY_OP_MORE:
            return float_loop<uint8_t>(va, vb, out, [](double x, double y) { return (uint8_t)(x > y); });
        case QL_BINARY_OP_LESS_EQUAL:
            return float_loop<uint8_t>(va, vb, out, [](double x, double y) { return (uint8_t)(x <= y); });
        case QL_BINARY_OP_MORE_EQUAL:
            return float_loop<uint8_t>(va, vb, out, [](double x, double y) { return (uint8_t)(x >= y); });
        case QL_BINARY_OP_EQUAL:
            return float_loop<uint8_t>(va, vb, out, [](double x, double y) { return (uint8_t)(x == y); });
        case QL_BINARY_OP_NOT_EQUAL:
            return float_loop<uint8_t>(va, vb, out, [](double x, double y) { return (uint8_t)(x != y); });
        default:
            // Floor division, modulo and power share this loop, which picks the operator again for
            // each item through float_op.
            return float_loop<float>(va, vb, out, [op](double x, double y) { return (float)float_op(op, x, y); });
    }
}

// a op b into a new array of the broadcast shape.
static ulab_ndarray_t *compute(ql_binary_op_t op, ulab_ndarray_t *a, ulab_ndarray_t *b) {
    // The type is settled first, so an unsupported combination raises before the result is
    // allocated.
    uint8_t rt = result_dtype(op, a, b);
    ulab_view_t va, vb;
    ql_int_t shape[ULAB_MAX_DIMS];
    size_t ndim = ulab_broadcast(a, b, shape, &va, &vb);
    ulab_ndarray_t *r = ulab_ndarray_new(rt, ndim, shape);
    uint8_t ta = a->dtype, tb = b->dtype;
    uint8_t *out = ulab_ndarray_data(r);
    size_t size = r->itemsize;
    // Tells a result that is float by arithmetic from one that is merely stored as float. uint16
    // // int16 has a float result but goes through int_op, so 7 // 0 gives 0 there, while a true
    // float operand gives infinity.
    bool float_result = rt == ULAB_FLOAT && (op == QL_BINARY_OP_TRUE_DIVIDE || !is_integral(a) || !is_integral(b));
    if (ta == ULAB_FLOAT && tb == ULAB_FLOAT && (is_comparison(op) || float_result)) {
        compute_floats(op, va, vb, out);
    } else if (is_comparison(op)) {
        // The lambda captures out by reference and moves it one item per visit, so the result
        // fills in the order the walk takes the operands.
        ulab_walk2(va, vb, [&](uint8_t *pa, uint8_t *pb) {
            *out = compare(op, ulab_load(ta, pa), ulab_load(tb, pb));
            out += size;
        });
    } else if (float_result) {
        ulab_walk2(va, vb, [&](uint8_t *pa, uint8_t *pb) {
            ulab_store(ULAB_FLOAT, out, float_op(op, ulab_load(ta, pa), ulab_load(tb, pb)));
            out += size;
        });
    } else {
        // The exponents are checked in a pass of their own, so the error comes before any power is
        // worked out.
        if (op == QL_BINARY_OP_POWER) {
            ulab_walk2(va, vb, [&](uint8_t *, uint8_t *pb) {
                if (ulab_load(tb, pb) < 0) {
                    ql_raise_ValueError(QL_MSG(ulab_negative_integer_power));
                }
            });
        }
        ulab_walk2(va, vb, [&](uint8_t *pa, uint8_t *pb) {
            // The 64-bit result is cut down to the result type on storing: uint8 200 + 100 is 300,
            // which wraps to 44.
            ulab_store_int(rt, out, int_op(op, (int64_t)ulab_load(ta, pa), (int64_t)ulab_load(tb, pb)));
            out += size;
        });
    }
    return r;
}

ql_obj_t ulab_ndarray_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // A reversed operator arrives with the array on the left, so the operands are swapped back.
    // The subtraction needs the reversed and plain operators to be listed in the same order, at a
    // constant distance.
    if (op >= QL_BINARY_OP_REVERSE_OR && op <= QL_BINARY_OP_REVERSE_POWER) {
        ql_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
        op = (ql_binary_op_t)(op - 15);
    }
    // Containment compares the whole array with the item and looks for one true byte. An object
    // that cannot be an operand is simply not contained, so this gives False where the other
    // operators return QL_OBJ_NULL.
    if (op == QL_BINARY_OP_CONTAINS) {
        ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(lhs);
        ulab_ndarray_t *b = ulab_operand(rhs);
        if (b == nullptr) {
            return ql_const_false;
        }
        ulab_ndarray_t *eq = compute(QL_BINARY_OP_EQUAL, a, b);
        uint8_t *p = ulab_ndarray_data(eq);
        for (size_t i = 0; i < eq->len; i++) {
            if (p[i]) {
                return ql_const_true;
            }
        }
        return ql_const_false;
    }
    ulab_ndarray_t *a = ulab_operand(lhs);
    ulab_ndarray_t *b = ulab_operand(rhs);
    if (a == nullptr || b == nullptr) {
        return QL_OBJ_NULL;
    }
    // Maps an in-place operator to its plain twin, again by a constant distance in the enum; op
    // itself is kept to tell the two forms apart below.
    ql_binary_op_t plain_op = op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER
                                  ? (ql_binary_op_t)(op + 13)
                                  : op;
    if (plain_op == QL_BINARY_OP_AND || plain_op == QL_BINARY_OP_OR || plain_op == QL_BINARY_OP_XOR ||
        plain_op == QL_BINARY_OP_FLOOR_DIVIDE || plain_op == QL_BINARY_OP_MODULO) {
        // Runs before the weak promotion, which would otherwise settle the scalar's type by its
        // own rule. Shifts are not in this list and go straight to ulab_weak_scalar.
        a = bitwise_scalar(lhs, a, b);
        b = bitwise_scalar(rhs, b, a);
    }
    a = ulab_weak_scalar(lhs, a, b);
    b = ulab_weak_scalar(rhs, b, a);
    if (op == QL_BINARY_OP_MAT_MULTIPLY || op == QL_BINARY_OP_INPLACE_MAT_MULTIPLY) {
        // The in-place form takes the same route and returns the product without writing into the
        // left operand.
        return ql_call_function_2(QL_OBJ_FROM_PTR(&ulab_dot_obj), QL_OBJ_FROM_PTR(a), QL_OBJ_FROM_PTR(b));
    }
    if (op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER) {
        uint8_t rt = result_dtype(plain_op, a, b);
        // NumPy casts an in-place result back only within its kind.
        if (rt == ULAB_FLOAT && a->dtype != ULAB_FLOAT) {
            ql_raise_TypeError(QL_MSG(ulab_cannot_cast_output));
        }
        // The whole result is computed into a new array before a is written, so an overlapping
        // operand, as in a += a[::-1], is read with its old values.
        ulab_assign(a, compute(plain_op, a, b));
        return QL_OBJ_FROM_PTR(a);
    }
    if (!(is_comparison(op) || (op >= QL_BINARY_OP_OR && op <= QL_BINARY_OP_POWER))) {
        return QL_OBJ_NULL;
    }
    return ulab_result(compute(op, a, b));
}

ql_obj_t ulab_ndarray_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ulab_ndarray_t *a = ql_obj_to_ptr<ulab_ndarray_t>(self_in);
    switch (op) {
        case QL_UNARY_OP_LEN:
            if (a->ndim == 0) {
                ql_raise_TypeError(QL_MSG(ulab_len_of_unsized_object));
            }
            return ql_obj_new_int(a->shape[0]);
        case QL_UNARY_OP_BOOL:
            // An empty array is false and a single item decides by its value; two or more items
            // have no one truth value and raise.
            if (a->len > 1) {
                ql_raise_ValueError(QL_MSG(ulab_truth_value_ambiguous));
            }
            return ql_obj_new_bool(a->len == 1 && ulab_load(a->dtype, ulab_ndarray_data(a)) != 0);
        case QL_UNARY_OP_POSITIVE:
            return QL_OBJ_FROM_PTR(ulab_ndarray_copy(a, a->dtype));
        case QL_UNARY_OP_NEGATIVE:
        case QL_UNARY_OP_ABS:
        case QL_UNARY_OP_INVERT: {
            // Bool has no negation and float no bit inversion. The loop below relies on this: its
            // float branch has just negation and absolute value to choose between.
            if ((op == QL_UNARY_OP_NEGATIVE && a->dtype == ULAB_BOOL) ||
                (op == QL_UNARY_OP_INVERT && a->dtype == ULAB_FLOAT)) {
                ql_raise_TypeError(QL_MSG(ulab_operation_not_supported_for_dtype));
            }
            ulab_ndarray_t *r = ulab_ndarray_new(a->dtype, a->ndim, a->shape);
            ulab_view_t v;
            ulab_ndarray_view(a, &v);
            uint8_t dt = a->dtype;
            uint8_t *out = ulab_ndarray_data(r);
            size_t size = r->itemsize;
            ulab_walk(v, [&](uint8_t *p) {
                double x = ulab_load(dt, p);
                if (dt == ULAB_FLOAT) {
                    ulab_store(dt, out, op == QL_UNARY_OP_NEGATIVE ? -x : std::fabs(x));
                } else if (dt == ULAB_BOOL) {
                    *out = op == QL_UNARY_OP_INVERT ? !x : x != 0;
                } else {
                    // The work is done in 64 bits and wrapped to the array's type on storing:
                    // negating int8 -128 gives 128 and wraps back to -128, and ~5 in uint8 is -6,
                    // stored as 250.
                    int64_t i = (int64_t)x;
                    ulab_store_int(dt, out, op == QL_UNARY_OP_NEGATIVE ? -i : op == QL_UNARY_OP_ABS ? (i < 0 ? -i : i) : ~i);
                }
                out += size;
            });
            return QL_OBJ_FROM_PTR(r);
        }
        default:
            return QL_OBJ_NULL;
    }
}
