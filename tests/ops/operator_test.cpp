// Unary and binary operators: small-int arithmetic with its exact overflow
// into long ints, division and modulo signs, the fall-back order (in-place to
// plain, plain to reflected, containment by iteration) and the messages of
// unsupported operations.
#include <string>
#include <vector>

#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/ops/ops_fixture.h"

namespace {

// Tests the unary and binary operators by their visible result: a value's repr or an exception's
// line. A table drives the small-int cases and also checks whether an int result is in small or
// long form. For the fall-back order, a type with a logging slot records which operators it was
// asked for and answers those a test has chosen, so g_log shows the path a request took. Further
// tests cover mixed types, membership, exception matching and hashing.
constexpr ql_int_t kMin = -0x40000000;
// The range is not symmetric: kMin is -2^30 and kMax is 2^30 - 1, so negating kMin gives a value
// one above kMax.
constexpr ql_int_t kMax = 0x3fffffff;

// The text is compared for every case. small_result matters only when the result's type is int, so
// the false given with floats, bools, tuples and errors is not checked.
struct BinaryCase {
    ql_binary_op_t op;
    ql_int_t a;
    ql_int_t b;
    const char *expected; // repr of the result, or the exception line
    bool small_result;    // the result must be a small int (when an int)
};

// The operands themselves all fit the small range. Some cases sit right at an edge: -1 << 30
// equals kMin and stays small, while 1 << 30 is one above kMax. 65536 * 65536 is 2^32, whose low
// 32 bits are all zero, so a wrapped product would show as 0. 46341 * 46341 is 2147488281, just
// beyond the signed 32-bit range. For 7 and -2 the quotient -3.5 rounds down to -4, which leaves 7
// - 8 = -1.
const BinaryCase kSmallIntCases[] = {
    // Additions and subtractions leave the small range exactly at its ends.
    {QL_BINARY_OP_ADD, kMax, 1, "1073741824", false},
    {QL_BINARY_OP_ADD, kMax - 1, 1, "1073741823", true},
    {QL_BINARY_OP_SUBTRACT, kMin, 1, "-1073741825", false},
    {QL_BINARY_OP_INPLACE_ADD, kMax, 1, "1073741824", false},
    {QL_BINARY_OP_INPLACE_SUBTRACT, 5, 7, "-2", true},
    // Shifts.
    {QL_BINARY_OP_LSHIFT, 1, 30, "1073741824", false},
    {QL_BINARY_OP_LSHIFT, 1, 29, "536870912", true},
    {QL_BINARY_OP_LSHIFT, -1, 30, "-1073741824", true},
    {QL_BINARY_OP_LSHIFT, -1, 31, "-2147483648", false},
    {QL_BINARY_OP_LSHIFT, 0, 40, "0", true},
    {QL_BINARY_OP_LSHIFT, 5, 32, "21474836480", false},
    {QL_BINARY_OP_LSHIFT, 1, -1, "ValueError: negative shift count", false},
    {QL_BINARY_OP_RSHIFT, -1, 100, "-1", true},
    {QL_BINARY_OP_RSHIFT, 7, 40, "0", true},
    {QL_BINARY_OP_RSHIFT, -7, 1, "-4", true},
    {QL_BINARY_OP_RSHIFT, 7, -2, "ValueError: negative shift count", false},
    // Products and powers that overflow 32 bits take the long-int path.
    {QL_BINARY_OP_MULTIPLY, 65536, 65536, "4294967296", false},
    {QL_BINARY_OP_MULTIPLY, 32768, 32768, "1073741824", false},
    {QL_BINARY_OP_MULTIPLY, -32768, 32768, "-1073741824", true},
    {QL_BINARY_OP_INPLACE_MULTIPLY, 46341, -46341, "-2147488281", false},
    {QL_BINARY_OP_POWER, 2, 40, "1099511627776", false},
    {QL_BINARY_OP_POWER, 2, 29, "536870912", true},
    {QL_BINARY_OP_POWER, -3, 3, "-27", true},
    {QL_BINARY_OP_POWER, 3, 20, "3486784401", false},
    {QL_BINARY_OP_POWER, 0, 0, "1", true},
    {QL_BINARY_OP_POWER, 7, 0, "1", true},
    {QL_BINARY_OP_POWER, 2, -1, "0.5", false},
    // Division and modulo take the sign of the divisor.
    {QL_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4", true},
    {QL_BINARY_OP_FLOOR_DIVIDE, -7, 2, "-4", true},
    {QL_BINARY_OP_FLOOR_DIVIDE, -7, -2, "3", true},
    {QL_BINARY_OP_FLOOR_DIVIDE, kMin, -1, "1073741824", false},
    {QL_BINARY_OP_MODULO, 7, -2, "-1", true},
    {QL_BINARY_OP_MODULO, -7, 2, "1", true},
    {QL_BINARY_OP_MODULO, -7, -2, "-1", true},
    {QL_BINARY_OP_TRUE_DIVIDE, 7, 2, "3.5", false},
    {QL_BINARY_OP_TRUE_DIVIDE, -1, 4, "-0.25", false},
    {QL_BINARY_OP_DIVMOD, 7, -2, "(-4, -1)", false},
    {QL_BINARY_OP_DIVMOD, kMin, -1, "(1073741824, 0)", false},
    {QL_BINARY_OP_TRUE_DIVIDE, 1, 0, "ZeroDivisionError: division by zero", false},
    {QL_BINARY_OP_FLOOR_DIVIDE, 1, 0, "ZeroDivisionError: division by zero", false},
    {QL_BINARY_OP_MODULO, 1, 0, "ZeroDivisionError: division by zero", false},
    {QL_BINARY_OP_DIVMOD, 1, 0, "ZeroDivisionError: division by zero", false},
    {QL_BINARY_OP_INPLACE_FLOOR_DIVIDE, 1, 0, "ZeroDivisionError: division by zero", false},
    // Bitwise operations and comparisons.
    {QL_BINARY_OP_AND, -1, 255, "255", true},
    {QL_BINARY_OP_OR, kMin, kMax, "-1", true},
    {QL_BINARY_OP_XOR, 5, 3, "6", true},
    {QL_BINARY_OP_LESS, -1, 0, "True", false},
    {QL_BINARY_OP_MORE, -1, 0, "False", false},
    {QL_BINARY_OP_LESS_EQUAL, 3, 3, "True", false},
    {QL_BINARY_OP_MORE_EQUAL, 2, 3, "False", false},
    {QL_BINARY_OP_EQUAL, kMax, kMax, "True", false},
    {QL_BINARY_OP_NOT_EQUAL, 1, 2, "True", false},
    {QL_BINARY_OP_IS, 4, 4, "True", false},
    // Operations that small ints never support.
    {QL_BINARY_OP_IN, 1, 2, "TypeError: unsupported types for : 'int', 'int'", false},
    {QL_BINARY_OP_MAT_MULTIPLY, 1, 2, "TypeError: unsupported types for __matmul__: 'int', 'int'", false},
};

// Runs op and describes its result as the table does.
std::string run_binary(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs, ql_obj_t *result = nullptr) {
    // Stays null if the operation raises, and the caller's result is then set to null as well.
    ql_obj_t value = QL_OBJ_NULL;
    ql_obj_t exc = catch_exception([&] { value = ql_binary_op(op, lhs, rhs); });
    if (result != nullptr) {
        *result = value;
    }
    return exc != QL_OBJ_NULL ? exc_line(exc) : repr(value);
}

TEST_F(OpsTest, SmallIntOperationsMatchTheTable) {
    for (const BinaryCase &c : kSmallIntCases) {
        // Needs no initial value, because run_binary stores to it whether the operation succeeds
        // or raises.
        ql_obj_t result;
        std::string text = run_binary(c.op, QL_OBJ_NEW_SMALL_INT(c.a), QL_OBJ_NEW_SMALL_INT(c.b), &result);
        EXPECT_EQ(text, c.expected) << "op " << c.op << " with " << c.a << " and " << c.b;
        // The null test has to come first, since a case that raised has no object whose type could
        // be read. Comparisons give bools and are passed over by the type test.
        if (result != QL_OBJ_NULL && ql_obj_get_type(result) == &ql_type_int) {
            EXPECT_EQ(ql_obj_is_small_int(result), c.small_result)
                << "op " << c.op << " with " << c.a << " and " << c.b << " gave the wrong int form";
        }
    }
}

TEST_F(OpsTest, SmallIntUnaryOperationsOverflowOnlyAtTheNegativeEnd) {
    ql_obj_t min = QL_OBJ_NEW_SMALL_INT(kMin);
    // Gives 2^30, which no longer fits a small int. The absolute value below crosses the same
    // edge.
    ql_obj_t neg = ql_unary_op(QL_UNARY_OP_NEGATIVE, min);
    EXPECT_EQ(repr(neg), "1073741824");
    EXPECT_FALSE(ql_obj_is_small_int(neg));
    EXPECT_EQ(repr(ql_unary_op(QL_UNARY_OP_ABS, min)), "1073741824");
    // Inverting computes -x - 1, so kMax becomes exactly kMin and still fits. Inversion maps the
    // small range onto itself and cannot overflow.
    ql_obj_t inverted = ql_unary_op(QL_UNARY_OP_INVERT, QL_OBJ_NEW_SMALL_INT(kMax));
    EXPECT_TRUE(ql_obj_is_small_int(inverted));
    EXPECT_EQ(small(inverted), kMin);
    EXPECT_EQ(small(ql_unary_op(QL_UNARY_OP_ABS, QL_OBJ_NEW_SMALL_INT(-5))), 5);
    EXPECT_EQ(small(ql_unary_op(QL_UNARY_OP_NEGATIVE, QL_OBJ_NEW_SMALL_INT(5))), -5);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_POSITIVE, QL_OBJ_NEW_SMALL_INT(9)), QL_OBJ_NEW_SMALL_INT(9));
    // A small int is its own hash, negative values included.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, QL_OBJ_NEW_SMALL_INT(-9)), QL_OBJ_NEW_SMALL_INT(-9));
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, QL_OBJ_NEW_SMALL_INT(0)), ql_const_false);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_NOT, QL_OBJ_NEW_SMALL_INT(0)), ql_const_true);
    // NOT works on any truth value: an empty tuple is false, so the answer is True.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_NOT, ql_const_empty_tuple), ql_const_true);
}

TEST_F(OpsTest, SmallIntDeclinesLengthAndFloatConversions) {
    ql_obj_t seven = QL_OBJ_NEW_SMALL_INT(7);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_INT_MAYBE, seven), seven);
    // The MAYBE conversions report "not supported" with a null result, while the length request
    // below raises. Callers of the MAYBE forms have to test for null.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_FLOAT_MAYBE, seven), QL_OBJ_NULL);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_COMPLEX_MAYBE, seven), QL_OBJ_NULL);
    EXPECT_EQ(exc_line(catch_exception([&] { ql_unary_op(QL_UNARY_OP_LEN, seven); })),
              "TypeError: unsupported type for __len__: 'int'");
    EXPECT_EQ(exc_line(catch_exception([&] { ql_unary_op(QL_UNARY_OP_SIZEOF, seven); })),
              "TypeError: unsupported type for : 'int'");
}

TEST_F(OpsTest, SmallIntWithFloatOrComplexUsesTheirArithmetic) {
    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1);
    // 0.5 is exact in binary, so the printed sum does not depend on rounding.
    EXPECT_EQ(run_binary(QL_BINARY_OP_ADD, one, ql_obj_new_float(0.5f)), "1.5");
    EXPECT_EQ(run_binary(QL_BINARY_OP_LESS, one, ql_obj_new_float(0.5f)), "False");
    // The int becomes 1+0j before the subtraction, which gives 1 - 2j.
    EXPECT_EQ(run_binary(QL_BINARY_OP_SUBTRACT, one, ql_obj_new_complex(0, 2)), "(1-2j)");
    EXPECT_EQ(run_binary(QL_BINARY_OP_IN, one, ql_obj_new_float(1)),
              "TypeError: unsupported types for : 'int', 'float'");
}

TEST_F(OpsTest, ComparisonsAcrossTypes) {
    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1);
    EXPECT_EQ(run_binary(QL_BINARY_OP_EQUAL, one, ql_obj_new_float(1.0f)), "True");
    EXPECT_EQ(run_binary(QL_BINARY_OP_EQUAL, one, ql_const_true), "True");
    // Equality between unrelated types answers False instead of raising. Ordering has no such
    // default, so the str and int comparison further down is a TypeError.
    EXPECT_EQ(run_binary(QL_BINARY_OP_EQUAL, one, qobj("1")), "False");
    EXPECT_EQ(run_binary(QL_BINARY_OP_NOT_EQUAL, qobj("1"), one), "True");
    EXPECT_EQ(run_binary(QL_BINARY_OP_LESS, one, ql_const_true), "False");
    EXPECT_EQ(run_binary(QL_BINARY_OP_MORE_EQUAL, ql_const_true, one), "True");
    EXPECT_EQ(run_binary(QL_BINARY_OP_LESS, qobj("a"), one), "TypeError: unsupported types for __lt__: 'str', 'int'");
    EXPECT_EQ(run_binary(QL_BINARY_OP_MORE, one, ql_const_none),
              "TypeError: unsupported types for __gt__: 'int', 'NoneType'");
    // Equal by value, as the first check shows, but not the same object.
    EXPECT_EQ(run_binary(QL_BINARY_OP_IS, one, ql_obj_new_float(1.0f)), "False");
}

// --- slot dispatch and fall-backs ---------------------------------------------------------

// A type whose binary operation answers only the operators it is told to,
// and logs every request.
struct SlotLog {
    // ops and operands grow together, so the same index in both describes one request. answers is
    // filled in by the test and lists the operators to accept.
    std::vector<ql_binary_op_t> ops;
    std::vector<std::pair<ql_obj_t, ql_obj_t>> operands;
    std::vector<ql_binary_op_t> answers;
};
// Global because the slot function receives nothing but the operator and the operands.
SlotLog g_log;

ql_obj_t logging_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Logged before the decision, so declined requests appear too and the whole order of attempts
    // can be checked.
    g_log.ops.push_back(op);
    g_log.operands.emplace_back(lhs, rhs);
    for (ql_binary_op_t answered : g_log.answers) {
        if (answered == op) {
            // The operator is encoded in the result, which lets a test see from the value alone
            // which request was answered.
            return QL_OBJ_NEW_SMALL_INT(100 + op);
        }
    }
    // Null means declined, and lets the dispatcher go on to its next attempt.
    return QL_OBJ_NULL;
}

// Every test starts with an empty log and no accepted operators, so a test that sets no answers
// sees a Thing that declines everything.
class OperatorFallbackTest : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        g_log = SlotLog();
        thing.make("Thing", QL_TYPE_FLAG_NONE, {{QL_SLOT_binary_op, (const void *)logging_binary_op}});
    }
    // Objects stay on the machine stack of each test, where the collector
    // sees them.
    ql_obj_t make() { return new_probe(&thing); }
    static NativeType thing;
};
NativeType OperatorFallbackTest::thing;

TEST_F(OperatorFallbackTest, InPlaceFallsBackToPlain) {
    ql_obj_t obj = make();
    // Accepting plain ADD alone makes the slot decline the in-place request, which forces the
    // second attempt.
    g_log.answers = {QL_BINARY_OP_ADD};
    ql_obj_t result = ql_binary_op(QL_BINARY_OP_INPLACE_ADD, obj, QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(small(result), 100 + QL_BINARY_OP_ADD);
    EXPECT_EQ(g_log.ops, (std::vector<ql_binary_op_t>{QL_BINARY_OP_INPLACE_ADD, QL_BINARY_OP_ADD}));
}

TEST_F(OperatorFallbackTest, PlainFallsBackToReflectedWithOperandsSwapped) {
    ql_obj_t obj = make();
    g_log.answers = {QL_BINARY_OP_REVERSE_ADD};
    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1);
    // The small int on the left cannot add a Thing, so the right operand is asked with the
    // reflected operator and receives itself as lhs.
    ql_obj_t result = ql_binary_op(QL_BINARY_OP_ADD, one, obj);
    EXPECT_EQ(small(result), 100 + QL_BINARY_OP_REVERSE_ADD);
    // A single entry shows that the Thing was not asked for plain ADD first. The assertion also
    // guards the indexing of operands below.
    ASSERT_EQ(g_log.ops, (std::vector<ql_binary_op_t>{QL_BINARY_OP_REVERSE_ADD}));
    EXPECT_EQ(g_log.operands[0], std::make_pair(obj, one));
}

TEST_F(OperatorFallbackTest, UnsupportedOperationNamesOperandsInCallerOrder) {
    ql_obj_t obj = make();
    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1);
    EXPECT_EQ(run_binary(QL_BINARY_OP_SUBTRACT, obj, one), "TypeError: unsupported types for __sub__: 'Thing', 'int'");
    // The log holds one request: with the Thing on the left, the slot is not asked again with a
    // reflected operator.
    EXPECT_EQ(g_log.ops, (std::vector<ql_binary_op_t>{QL_BINARY_OP_SUBTRACT}));
    // The message names the plain operator, __pow__, although the in-place form was requested, and
    // keeps int before Thing as the caller wrote them.
    EXPECT_EQ(run_binary(QL_BINARY_OP_INPLACE_POWER, one, obj),
              "TypeError: unsupported types for __pow__: 'int', 'Thing'");
    EXPECT_EQ(run_binary(QL_BINARY_OP_INPLACE_ADD, obj, one),
              "TypeError: unsupported types for __add__: 'Thing', 'int'");
}

TEST_F(OperatorFallbackTest, ComparisonsAndDivmodAreNeverReflected) {
    ql_obj_t obj = make();
    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1);
    // 1 < obj could be answered as obj > 1. The Thing would accept that, so the TypeError shows
    // that no such swap is tried.
    g_log.answers = {QL_BINARY_OP_MORE};
    EXPECT_EQ(run_binary(QL_BINARY_OP_LESS, one, obj), "TypeError: unsupported types for __lt__: 'int', 'Thing'");
    EXPECT_TRUE(g_log.ops.empty()) << "the right operand was asked";
    EXPECT_EQ(run_binary(QL_BINARY_OP_DIVMOD, obj, one),
              "TypeError: unsupported types for __divmod__: 'Thing', 'int'");
    // The log was still empty before the divmod, so this one entry is the left operand being
    // asked, with no second attempt after it declined.
    EXPECT_EQ(g_log.ops, (std::vector<ql_binary_op_t>{QL_BINARY_OP_DIVMOD}));
}

TEST_F(OperatorFallbackTest, MembershipAsksTheContainer) {
    ql_obj_t obj = make();
    g_log.answers = {QL_BINARY_OP_CONTAINS};
    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1);
    // The request 1 in obj reaches the slot as CONTAINS with the container as lhs, so the operands
    // arrive in the opposite order.
    EXPECT_EQ(small(ql_binary_op(QL_BINARY_OP_IN, one, obj)), 100 + QL_BINARY_OP_CONTAINS);
    EXPECT_EQ(g_log.operands[0], std::make_pair(obj, one));
}

TEST_F(OperatorFallbackTest, MembershipInANonIterableRaisesNotIterable) {
    ql_obj_t obj = make();
    // The slot declines CONTAINS and the type has no iter slot. The error therefore comes from the
    // attempt to iterate, not from the unsupported operator.
    EXPECT_EQ(run_binary(QL_BINARY_OP_IN, QL_OBJ_NEW_SMALL_INT(1), obj), "TypeError: 'Thing' object isn't iterable");
}

// A container that declines CONTAINS but iterates over three small ints.
ql_obj_t bag_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    // A new tuple is made for every iteration, so each membership test starts again at 1.
    ql_obj_t items[3] = {QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2), QL_OBJ_NEW_SMALL_INT(3)};
    return ql_obj_tuple_getiter(ql_obj_new_tuple(3, items), iter_buf);
}

TEST_F(OpsTest, MembershipFallsBackToIterationWithEquality) {
    static NativeType bag;
    // Without a binary slot there is nothing to ask for CONTAINS, and the search goes straight to
    // iteration.
    bag.make("Bag", QL_TYPE_FLAG_NONE, {{QL_SLOT_iter, (const void *)bag_getiter}});
    ql_obj_t obj = new_probe(&bag);
    // Found at the second item. The search for 5 has to run to the end before it can answer False.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, QL_OBJ_NEW_SMALL_INT(2), obj), ql_const_true);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, QL_OBJ_NEW_SMALL_INT(5), obj), ql_const_false);
    // 3.0 is found because items are compared by equality: it equals the small int 3 but is not
    // the same object.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_IN, ql_obj_new_float(3.0f), obj), ql_const_true);
}

// --- exception matching -------------------------------------------------------------------

TEST_F(OpsTest, ExceptionMatchAgainstTypesAndTuples) {
    ql_obj_t value_error = ql_obj_new_exception(&ql_type_ValueError);
    ql_obj_t type_error = ql_obj_new_exception(&ql_type_TypeError);
    ql_obj_t value_error_type = QL_OBJ_FROM_PTR(&ql_type_ValueError);
    // The 5 is not an exception type. It stands second so that the checks below can show whether
    // the search gets that far.
    ql_obj_t items[2] = {value_error_type, QL_OBJ_NEW_SMALL_INT(5)};
    ql_obj_t tuple = ql_obj_new_tuple(2, items);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, value_error, value_error_type), ql_const_true);
    // A base class of the exception's type matches as well.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, value_error, QL_OBJ_FROM_PTR(&ql_type_Exception)),
              ql_const_true);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, type_error, value_error_type), ql_const_false);
    // The first entry matches, so the search stops before the invalid 5 and nothing is raised.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_EXCEPTION_MATCH, value_error, tuple), ql_const_true);
    // ValueError does not match, so the search goes on to 5 and raises. The message names 'int',
    // the offending entry, and not the tuple that holds it.
    EXPECT_EQ(run_binary(QL_BINARY_OP_EXCEPTION_MATCH, type_error, tuple),
              "TypeError: unsupported types for : 'TypeError', 'int'");
    EXPECT_EQ(run_binary(QL_BINARY_OP_EXCEPTION_MATCH, type_error, QL_OBJ_NEW_SMALL_INT(5)),
              "TypeError: unsupported types for : 'TypeError', 'int'");
}

// --- hashing -----------------------------------------------------------------------------------

ql_obj_t declining_unary_op(ql_unary_op_t op, ql_obj_t self) {
    // Having the slot but declining everything is a different case from having no slot at all, and
    // hashing treats the two differently.
    return QL_OBJ_NULL;
}

TEST_F(OpsTest, HashOfStringsIsTheirTextHash) {
    ql_obj_t interned = qobj("hashing");
    ql_obj_t heap_str = ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)"hashing", 7);
    // The copy must be a real heap string. If it were interned, both hashes would come from the
    // same object and the comparison would prove nothing.
    ASSERT_FALSE(ql_obj_is_qstr(heap_str));
    ql_obj_t interned_hash = ql_unary_op(QL_UNARY_OP_HASH, interned);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, heap_str), interned_hash);
    // A stored hash of 0 means not computed yet.
    ql_obj_to_ptr<ql_obj_str_t>(heap_str)->hash = 0;
    // The hash has to be computed again from the text, giving the same value as before; taking the
    // stored 0 at its word would break the match with the interned string.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, heap_str), interned_hash);
}

TEST_F(OpsTest, HashOfObjectsWithoutUnaryOpIsTheirAddress) {
    static NativeType plain;
    plain.make("Plain", QL_TYPE_FLAG_NONE, {});
    ql_obj_t obj = new_probe(&plain);
    ql_obj_t hash = ql_unary_op(QL_UNARY_OP_HASH, obj);
    // The hash is the object's own word, so it identifies this one object and says nothing about
    // its contents.
    EXPECT_EQ(small(hash), (ql_int_t)obj);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, obj), hash);
    // An object whose type has no unary slot counts as true.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, obj), ql_const_true);
    EXPECT_EQ(exc_line(catch_exception([&] { ql_unary_op(QL_UNARY_OP_NEGATIVE, obj); })),
              "TypeError: unsupported type for __neg__: 'Plain'");
}

TEST_F(OpsTest, HashDeclinedByTheTypeIsUnhashable) {
    static NativeType declining;
    declining.make("Declining", QL_TYPE_FLAG_NONE, {{QL_SLOT_unary_op, (const void *)declining_unary_op}});
    ql_obj_t obj = new_probe(&declining);
    // Once a type has a unary slot, declining the hash is final: the address is not used instead.
    EXPECT_EQ(exc_line(catch_exception([&] { ql_unary_op(QL_UNARY_OP_HASH, obj); })),
              "TypeError: unsupported type for __hash__: 'Declining'");
    // Truth still falls back to True after a decline, and the MAYBE conversion below passes the
    // null on without raising.
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_BOOL, obj), ql_const_true);
    EXPECT_EQ(ql_unary_op(QL_UNARY_OP_INT_MAYBE, obj), QL_OBJ_NULL);
}

} // namespace
