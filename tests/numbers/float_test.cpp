// Tests of the float and complex types on a real interpreter heap.
#include <cmath>
#include <cstring>

#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "tests/numbers/number_test_util.h"

namespace {

// Checks float and complex arithmetic, hashing, attributes and printing at two levels. Direct
// calls to the types' own operator functions and slots show the null they answer for an operation
// they do not handle, while calls through the runtime's ql_binary_op and ql_unary_op also cover
// mixed operands. Float results are compared bit by bit through is_float, and complex ones within
// a tolerance through is_complex. Errors are compared as the text that raised returns.
class FloatTest : public CoreTest {};

ql_obj_t F(float f) {
    return ql_obj_new_float(f);
}

ql_obj_t C(float re, float im) {
    return ql_obj_new_complex(re, im);
}

// Exposes the sign of zero, which == hides: 0.0 and -0.0 compare equal but differ in the top bit.
// The object must already be known to be a float; memcpy reads the bits without breaking the
// aliasing rules.
uint32_t bits_of(ql_obj_t o) {
    float f = ql_obj_float_get(o);
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// The exact float result, sign of zero included, or the repr of whatever
// else came back.
::testing::AssertionResult is_float(ql_obj_t o, float expected) {
    if (!ql_obj_is_float(o)) {
        // The null test comes before repr because an unhandled operation answers QL_OBJ_NULL,
        // which is no object to print.
        return ::testing::AssertionFailure() << "not a float: " << (o ? repr(o) : "null");
    }
    uint32_t want;
    // A handle does not keep all 32 bits of a float, so the expected value makes the same trip
    // through one. Without this, a value such as powf(2.0f, 0.5f) would differ from a correct
    // result in its lowest bits.
    float kept = ql_obj_float_get(ql_obj_new_float(expected));
    memcpy(&want, &kept, 4);
    // NaN has many bit patterns, so a NaN matches an expected NaN whatever its bits; other values
    // must match exactly.
    if (bits_of(o) != want && !(std::isnan(expected) && std::isnan(ql_obj_float_get(o)))) {
        return ::testing::AssertionFailure() << "got " << ql_obj_float_get(o) << " (bits " << std::hex
                                             << bits_of(o) << "), expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult is_complex(ql_obj_t o, float re, float im) {
    if (!ql_obj_is_type(o, &ql_type_complex)) {
        return ::testing::AssertionFailure() << "not a complex: " << (o ? repr(o) : "null");
    }
    float r, i;
    ql_obj_complex_get(o, &r, &i);
    // The margin grows with the expected part: 1e-5 around 0 and 6e-5 around 5. Adding 1 keeps it
    // above zero when the expected part is 0. The sign of a zero is not distinguished here.
    if (std::fabs(r - re) > 1e-5f * (1 + std::fabs(re)) || std::fabs(i - im) > 1e-5f * (1 + std::fabs(im))) {
        return ::testing::AssertionFailure() << "got (" << r << ", " << i << "), expected (" << re << ", " << im << ")";
    }
    return ::testing::AssertionSuccess();
}

// Takes both operands as objects and goes through the runtime, so the left one may be an int or a
// complex; ql_obj_float_binary_op takes its left operand as a raw float.
ql_obj_t fop(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    return ql_binary_op(op, lhs, rhs);
}

TEST_F(FloatTest, DivisionFamilyFollowsTheDivisorsSign) {
    struct Case {
        ql_binary_op_t op;
        float a, b, expected;
    } cases[] = {
        {QL_BINARY_OP_FLOOR_DIVIDE, 7.0f, 2.0f, 3.0f},  {QL_BINARY_OP_FLOOR_DIVIDE, -7.0f, 2.0f, -4.0f},
        {QL_BINARY_OP_MODULO, 7.0f, -2.0f, -1.0f},      {QL_BINARY_OP_MODULO, -0.0f, 5.0f, 0.0f},
        {QL_BINARY_OP_MODULO, 0.0f, -5.0f, -0.0f},      {QL_BINARY_OP_MODULO, -1.0f, 3.0f, 2.0f},
        {QL_BINARY_OP_FLOOR_DIVIDE, 0.0f, -3.0f, -0.0f}, {QL_BINARY_OP_TRUE_DIVIDE, 1.0f, 4.0f, 0.25f},
        {QL_BINARY_OP_INPLACE_FLOOR_DIVIDE, 1.0f, 0.1f, 9.0f},
        {QL_BINARY_OP_MODULO, 5.5f, NAN, NAN},
    };
    // Quotients round down and remainders take the divisor's sign: 7 // -2 is -4, so 7 % -2 is 7 -
    // 8 = -1. A zero remainder takes that sign too, hence 0.0 % -5.0 is -0.0. 1.0 // 0.1 is 9
    // because the float 0.1 lies slightly above one tenth.
    for (const Case &c : cases) {
        EXPECT_TRUE(is_float(ql_obj_float_binary_op(c.op, c.a, F(c.b)), c.expected))
            << c.a << " op " << c.op << " " << c.b;
    }
    // -7.5 / 2 is -3.75, which rounds down to -4; the remainder is -7.5 + 8 = 0.5.
    ql_obj_t qr = ql_obj_float_binary_op(QL_BINARY_OP_DIVMOD, -7.5f, QL_OBJ_NEW_SMALL_INT(2));
    ASSERT_TRUE(ql_obj_is_type(qr, &ql_type_tuple));
    ql_obj_tuple_t *t = ql_obj_to_ptr<ql_obj_tuple_t>(qr);
    EXPECT_TRUE(is_float(t->items[0], -4.0f));
    EXPECT_TRUE(is_float(t->items[1], 0.5f));

    for (ql_binary_op_t op : {QL_BINARY_OP_TRUE_DIVIDE, QL_BINARY_OP_FLOOR_DIVIDE, QL_BINARY_OP_MODULO,
                              QL_BINARY_OP_DIVMOD}) {
        EXPECT_EQ(raised([&] { ql_obj_float_binary_op(op, 1.0f, F(0.0f)); }), "ZeroDivisionError: division by zero");
        EXPECT_EQ(raised([&] { ql_obj_float_binary_op(op, 1.0f, QL_OBJ_NEW_SMALL_INT(0)); }),
                  "ZeroDivisionError: division by zero");
    }
}

TEST_F(FloatTest, PowersComparisonsAndUnsupportedOperands) {
    // Zero to a finite negative power raises, but zero to minus infinity, two lines on, gives
    // infinity.
    EXPECT_EQ(raised([] { ql_obj_float_binary_op(QL_BINARY_OP_POWER, 0.0f, QL_OBJ_NEW_SMALL_INT(-1)); }),
              "ZeroDivisionError: division by zero");
    EXPECT_TRUE(is_float(ql_obj_float_binary_op(QL_BINARY_OP_POWER, 0.0f, QL_OBJ_NEW_SMALL_INT(0)), 1.0f));
    EXPECT_TRUE(is_float(ql_obj_float_binary_op(QL_BINARY_OP_POWER, 0.0f, F(-INFINITY)), INFINITY));
    EXPECT_TRUE(is_float(ql_obj_float_binary_op(QL_BINARY_OP_POWER, -8.0f, F(2.0f)), 64.0f));
    EXPECT_TRUE(is_float(ql_obj_float_binary_op(QL_BINARY_OP_POWER, 2.0f, F(0.5f)), powf(2.0f, 0.5f)));
    // The principal cube root of -8 has magnitude 2 and angle 60 degrees: 2 * cos 60 = 1 and 2 *
    // sin 60 = 1.7320508. With the whole exponent 2.0 above, the result stays a float.
    ql_obj_t root = ql_obj_float_binary_op(QL_BINARY_OP_POWER, -8.0f, F(1.0f / 3.0f));
    EXPECT_TRUE(is_complex(root, 1.0f, 1.7320508f)) << "a negative base to a fractional power is complex";

    EXPECT_EQ(ql_obj_float_binary_op(QL_BINARY_OP_EQUAL, NAN, F(NAN)), ql_const_false);
    // 16777217 is 2 ** 24 + 1, which needs 25 bits. As a float it rounds to 16777216, so the two
    // compare equal.
    EXPECT_EQ(ql_obj_float_binary_op(QL_BINARY_OP_EQUAL, 16777216.0f, QL_OBJ_NEW_SMALL_INT(16777217)), ql_const_true);
    EXPECT_EQ(ql_obj_float_binary_op(QL_BINARY_OP_LESS, 1.0f, F(NAN)), ql_const_false);
    EXPECT_EQ(ql_obj_float_binary_op(QL_BINARY_OP_MORE_EQUAL, 2.0f, ql_const_true), ql_const_true);
    // An unsupported operator or operand is answered with null rather than an exception at this
    // level.
    EXPECT_EQ(ql_obj_float_binary_op(QL_BINARY_OP_LSHIFT, 2.0f, F(1.0f)), QL_OBJ_NULL);
    EXPECT_EQ(ql_obj_float_binary_op(QL_BINARY_OP_ADD, 2.0f, ql_const_none), QL_OBJ_NULL);
    EXPECT_TRUE(is_float(fop(QL_BINARY_OP_ADD, F(1.5f), QL_OBJ_NEW_SMALL_INT(2)), 3.5f));
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_ADD, F(1.5f), C(1, 2)), 2.5f, 2.0f));
}

TEST_F(FloatTest, UnaryOperationsAndHashes) {
    const ql_obj_type_t *t = &ql_type_float;
    // Calls the slot itself, so that the null for an unsupported operation can be seen.
    auto unary = [t](ql_unary_op_t op, float f) { return QL_OBJ_TYPE_GET_SLOT(t, unary_op)(op, F(f)); };
    EXPECT_TRUE(is_float(unary(QL_UNARY_OP_ABS, -0.0f), 0.0f));
    EXPECT_TRUE(is_float(unary(QL_UNARY_OP_NEGATIVE, 0.0f), -0.0f));
    EXPECT_EQ(unary(QL_UNARY_OP_BOOL, NAN), ql_const_true);
    EXPECT_EQ(unary(QL_UNARY_OP_BOOL, -0.0f), ql_const_false);
    EXPECT_EQ(unary(QL_UNARY_OP_INVERT, 1.5f), QL_OBJ_NULL);
    EXPECT_EQ(unary(QL_UNARY_OP_INT_MAYBE, 1.5f), QL_OBJ_NULL);

    struct Case {
        float f;
        ql_int_t hash;
    } hashes[] = {{1.5f, 1}, {-2.0f, -2}, {0x1p30f, -0x40000000}, {1e10f, 0}, {INFINITY, 0}, {NAN, 0}};
    // The hash is the value truncated toward zero when that fits a small int. 2 ** 30 is one past
    // the largest small int and wraps to -0x40000000, while 1e10, infinity and NaN hash to 0.
    for (const Case &c : hashes) {
        EXPECT_EQ(unary(QL_UNARY_OP_HASH, c.f), QL_OBJ_NEW_SMALL_INT(c.hash)) << "hash of " << c.f;
    }
    // 3+0j equals 3, so both must hash alike or a dict would treat them as different keys.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, C(3, 0)), ql_unary_op(QL_UNARY_OP_HASH, QL_OBJ_NEW_SMALL_INT(3)));
    // The parts' hashes are combined by exclusive or: 2.5 hashes to 2, and 2 ^ 7 is 5.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, C(2.5f, 7)), QL_OBJ_NEW_SMALL_INT(2 ^ 7));
    // A float has 24 significant bits, so 2 ** 32 + 1 rounds down to 2 ** 32, and 2 ** 64 - 1
    // rounds up to 2 ** 64.
    EXPECT_EQ(uint64_to_float(0x100000001ull), 4294967296.0f);
    EXPECT_EQ(uint64_to_float(0xffffffffffffffffull), 0x1p64f);
}

TEST_F(FloatTest, ComplexArithmetic) {
    // (1+2j) * (3-1j) is 3 - 1j + 6j + 2 = 5+5j; the next line divides it back.
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_MULTIPLY, C(1, 2), C(3, -1)), 5, 5));
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_TRUE_DIVIDE, C(5, 5), C(3, -1)), 1, 2));
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_TRUE_DIVIDE, C(1, 2), C(0, 2)), 1, -0.5f));
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_TRUE_DIVIDE, C(1, 2), F(2)), 0.5f, 1));
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_SUBTRACT, QL_OBJ_NEW_SMALL_INT(1), C(1, 2)), 0, -2));
    EXPECT_EQ(raised([] { fop(QL_BINARY_OP_TRUE_DIVIDE, C(1, 2), QL_OBJ_NEW_SMALL_INT(0)); }),
              "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(raised([] { fop(QL_BINARY_OP_FLOOR_DIVIDE, C(1, 1), QL_OBJ_NEW_SMALL_INT(1)); }),
              "TypeError: can't truncate-divide a complex number");
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_POWER, C(0, 0), QL_OBJ_NEW_SMALL_INT(0)), 1, 0));
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_POWER, C(0, 0), QL_OBJ_NEW_SMALL_INT(2)), 0, 0));
    EXPECT_TRUE(is_complex(fop(QL_BINARY_OP_POWER, C(0, 1), QL_OBJ_NEW_SMALL_INT(2)), -1, 0));
    // A zero base accepts the powers 0 and 2 above, but a negative or complex exponent raises.
    EXPECT_EQ(raised([] { fop(QL_BINARY_OP_POWER, C(0, 0), QL_OBJ_NEW_SMALL_INT(-1)); }),
              "ZeroDivisionError: 0.0 to a complex power");
    EXPECT_EQ(raised([] { fop(QL_BINARY_OP_POWER, C(0, 0), C(0, 1)); }), "ZeroDivisionError: 0.0 to a complex power");
    // Ordering and modulo answer null, whereas floor division above raises a TypeError of its own.
    EXPECT_EQ(ql_obj_complex_binary_op(QL_BINARY_OP_LESS, 1, 2, QL_OBJ_NEW_SMALL_INT(1)), QL_OBJ_NULL);
    EXPECT_EQ(ql_obj_complex_binary_op(QL_BINARY_OP_MODULO, 1, 2, QL_OBJ_NEW_SMALL_INT(1)), QL_OBJ_NULL);
    EXPECT_EQ(ql_obj_complex_binary_op(QL_BINARY_OP_EQUAL, 3, 0, QL_OBJ_NEW_SMALL_INT(3)), ql_const_true);
    EXPECT_EQ(ql_obj_complex_binary_op(QL_BINARY_OP_EQUAL, NAN, 0, F(NAN)), ql_const_false);
    EXPECT_TRUE(is_float(ql_unary_op(QL_UNARY_OP_ABS, C(3, 4)), 5.0f));
    EXPECT_TRUE(is_complex(ql_unary_op(QL_UNARY_OP_NEGATIVE, C(3, -4)), -3, 4));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, C(0, -0.0f)), ql_const_false);
}

TEST_F(FloatTest, ComplexAttributesArePartsAndReadOnly) {
    ql_obj_t c = C(1, 2);
    ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    const ql_obj_type_t *t = &ql_type_complex;
    QL_OBJ_TYPE_GET_SLOT(t, attr)(c, QL_QSTR_real, dest);
    EXPECT_TRUE(is_float(dest[0], 1.0f));
    // A null first entry asks for a load, so the answer of the previous load has to be cleared
    // before the next one.
    dest[0] = QL_OBJ_NULL;
    QL_OBJ_TYPE_GET_SLOT(t, attr)(c, QL_QSTR_imag, dest);
    EXPECT_TRUE(is_float(dest[0], 2.0f));
    // A sentinel in the first entry with a value in the second asks for a store. The sentinel
    // still being there afterwards shows that the slot did not take it.
    ql_obj_t store[2] = {QL_OBJ_SENTINEL, F(5)};
    QL_OBJ_TYPE_GET_SLOT(t, attr)(c, QL_QSTR_real, store);
    EXPECT_EQ(store[0], QL_OBJ_SENTINEL) << "a store must be left unhandled";
    float re, im;
    ql_obj_complex_get(c, &re, &im);
    EXPECT_EQ(re, 1.0f);
}

TEST_F(FloatTest, PrintingFloatsAndComplexNumbers) {
    struct Case {
        ql_obj_t o;
        const char *text;
    } cases[] = {
        {F(1.0f), "1.0"},    {F(1e16f), "1e+16"},  {F(-0.0f), "-0.0"},
        {F(INFINITY), "inf"}, {F(-INFINITY), "-inf"}, {F(NAN), "nan"},     {F(2.5f), "2.5"},
        {C(1, 2), "(1+2j)"}, {C(0, 1), "1j"},      {C(1.5f, -0.5f), "(1.5-0.5j)"},
        {C(0, 0), "0j"},     {C(-0.0f, 3), "3j"},   {C(NAN, 1), "(nan+1j)"},
    };
    // A zero real part is left out, even when it is -0.0, but a NaN is not zero and stays. Whole
    // parts inside a complex print without ".0", unlike a lone float.
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.o), c.text);
    }
}

} // namespace
