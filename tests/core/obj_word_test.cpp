// The object word: encodings, types of immediates, conversions and equality.
#include "tests/core/core_fixture.h"

#include <cmath>
#include <cstring>

#include "py/objstr.h"
#include "py/objtuple.h"

namespace {

// Copying the bytes gives the exact bit pattern without breaking the aliasing rules. The tests
// compare patterns because == takes 0.0 and -0.0 as equal and a NaN as unequal to itself.
uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}
float bits_float(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

TEST(ObjWord, FloatsBoxIntoTheWordAndBack) {
    struct Case {
        float value;
        uint32_t word;
    };
    // Each word is the float's bits with the low two replaced by binary 10, plus 0x80800000 modulo
    // 2^32. For 1.0f, 0x3F800000 becomes 0x3F800002 and then 0xC0000002; infinity, 0x7F800000,
    // wraps round to 0x00000002.
    const Case cases[] = {
        {1.0f, 0xC0000002}, {0.0f, 0x80800002}, {-0.0f, 0x00800002}, {INFINITY, 0x00000002}, {-INFINITY, 0x80000002},
    };
    for (const Case &c : cases) {
        ql_obj_t w = ql_obj_new_float(c.value);
        EXPECT_EQ(w, c.word) << "boxing " << c.value;
        EXPECT_TRUE(ql_obj_is_float(w));
        // Low bits alone cannot settle this: the float word 0xC00CCCCE below ends in the same four
        // bits as None's word, 0x0000000E.
        EXPECT_FALSE(ql_obj_is_qstr_or_immediate(w));
        EXPECT_EQ(float_bits(ql_obj_float_get(w)), float_bits(c.value)) << "round trip of " << c.value;
    }
    // Every NaN is one word, which unboxes to the quiet NaN.
    for (uint32_t nan_bits : {0x7FC00000u, 0x7F800001u, 0xFFFFFFFFu}) {
        // Dropping the low two bits of 0x7F800001 would leave infinity, so a NaN has to be
        // recognised as one and not merely cut.
        ql_obj_t w = ql_obj_new_float(bits_float(nan_bits));
        EXPECT_EQ(w, 0x00400002u);
        EXPECT_EQ(float_bits(ql_obj_float_get(w)), 0x7FC00000u);
    }
    // The two dropped mantissa bits are refilled from the next two.
    ql_obj_t w = ql_obj_new_float(bits_float(0x3F8CCCCD));
    // The low byte CD loses its two low bits to give CC and is tagged as CE. Unboxing copies bits
    // 3 and 2, both 1, into the gap and yields CF, two units above the original in the last place.
    EXPECT_EQ(w, 0xC00CCCCEu);
    EXPECT_EQ(float_bits(ql_obj_float_get(w)), 0x3F8CCCCFu);
}

// A small int n is stored as 2n + 1, so it has 31 bits and runs from -2^30 to 2^30 - 1. The
// largest gives 0x7FFFFFFF, and the smallest must come back through a shift that keeps the sign.
TEST(ObjWord, SmallIntsAndImmediates) {
    EXPECT_EQ(QL_OBJ_NEW_SMALL_INT(0), 1u);
    EXPECT_EQ(QL_OBJ_NEW_SMALL_INT(-1), 0xFFFFFFFFu);
    EXPECT_EQ(QL_OBJ_NEW_SMALL_INT((1 << 30) - 1), 0x7FFFFFFFu);
    EXPECT_EQ(QL_OBJ_SMALL_INT_VALUE(QL_OBJ_NEW_SMALL_INT(-(1 << 30))), -(1 << 30));
    EXPECT_TRUE(QL_SMALL_INT_FITS((1 << 30) - 1));
    EXPECT_FALSE(QL_SMALL_INT_FITS(1 << 30));
    EXPECT_TRUE(QL_SMALL_INT_FITS(-(1 << 30)));
    EXPECT_FALSE(QL_SMALL_INT_FITS(-(1 << 30) - 1));
    // Literal words pin the encoding itself: the type is read from the bits, with no object in
    // memory behind them.
    EXPECT_EQ(ql_obj_get_type(0x0000000E), &ql_type_NoneType);
    EXPECT_EQ(ql_obj_get_type(0x0000001E), &ql_type_bool);
    EXPECT_EQ(ql_obj_get_type(0x0000003E), &ql_type_bool);
    EXPECT_EQ(ql_obj_get_type(0x00000016), &ql_type_str);
    EXPECT_EQ(ql_obj_get_type(ql_obj_new_float(2.5f)), &ql_type_float);
    EXPECT_EQ(ql_obj_get_type(QL_OBJ_NEW_SMALL_INT(3)), &ql_type_int);
}

// C++ division truncates, so -7 / 2 gives -3 remainder -1; rounding down gives -4 remainder 1. A
// nonzero remainder takes the divisor's sign, and b * floordiv + mod gives a again: 2 * -4 + 1 =
// -7. An exact quotient such as 6 / -3 needs no adjustment.
TEST(ObjWord, SmallIntDivisionRoundsTowardMinusInfinity) {
    struct Case {
        ql_int_t a, b, mod, floordiv;
    };
    const Case cases[] = {
        {-7, 2, 1, -4}, {7, -2, -1, -4}, {7, 2, 1, 3}, {-7, -2, -1, 3}, {6, -3, 0, -2}, {0, 5, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ql_small_int_modulo(c.a, c.b), c.mod) << c.a << " % " << c.b;
        EXPECT_EQ(ql_small_int_floor_divide(c.a, c.b), c.floordiv) << c.a << " // " << c.b;
    }
}

using ObjOps = CoreTest;

// The last argument picks slice behaviour: -7 + 5 = -2 is clamped to 0, and 9 to 5, one past the
// end. Without it an index outside the length raises. True counts as 1.
TEST_F(ObjOps, IndexNormalisation) {
    EXPECT_EQ(ql_get_index(&ql_type_list, 5, QL_OBJ_NEW_SMALL_INT(-1), false), 4u);
    EXPECT_EQ(ql_get_index(&ql_type_list, 5, QL_OBJ_NEW_SMALL_INT(-7), true), 0u);
    EXPECT_EQ(ql_get_index(&ql_type_list, 5, QL_OBJ_NEW_SMALL_INT(9), true), 5u);
    EXPECT_EQ(ql_get_index(&ql_type_list, 5, ql_const_true, false), 1u);
    ql_obj_t exc = catch_exception([] { ql_get_index(&ql_type_list, 5, QL_OBJ_NEW_SMALL_INT(5), false); });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_EQ(exception_text(exc), "IndexError: index out of range\n");
    exc = catch_exception([] { ql_get_index(&ql_type_tuple, 5, ql_const_none, false); });
    EXPECT_EQ(exception_text(exc), "TypeError: tuple indices must be integers, not NoneType\n");
}

TEST_F(ObjOps, TruthValues) {
    EXPECT_FALSE(ql_obj_is_true(ql_const_none));
    EXPECT_FALSE(ql_obj_is_true(ql_const_false));
    EXPECT_TRUE(ql_obj_is_true(ql_const_true));
    EXPECT_FALSE(ql_obj_is_true(QL_OBJ_NEW_SMALL_INT(0)));
    EXPECT_TRUE(ql_obj_is_true(QL_OBJ_NEW_SMALL_INT(-3)));
    EXPECT_FALSE(ql_obj_is_true(ql_const_empty_tuple));
    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1);
    EXPECT_TRUE(ql_obj_is_true(ql_obj_new_tuple(1, &one)));
    // An object with neither a BOOL answer nor a length is true.
    EXPECT_TRUE(ql_obj_is_true(ql_const_ellipsis));
    EXPECT_FALSE(ql_obj_is_true(QL_OBJ_NEW_QSTR(QL_QSTR_)));
}

TEST_F(ObjOps, EqualityAcrossKinds) {
    ql_obj_t nan = ql_obj_new_float(NAN);
    // NaN is irreflexive: the same word is not equal to itself.
    EXPECT_FALSE(ql_obj_equal(nan, nan));
    EXPECT_TRUE(ql_obj_equal(ql_obj_new_float(2.0f), QL_OBJ_NEW_SMALL_INT(2)));
    EXPECT_TRUE(ql_obj_equal(QL_OBJ_NEW_SMALL_INT(2), ql_obj_new_float(2.0f)));
    EXPECT_FALSE(ql_obj_equal(QL_OBJ_NEW_SMALL_INT(2), QL_OBJ_NEW_SMALL_INT(3)));
    EXPECT_TRUE(ql_obj_equal(ql_const_true, QL_OBJ_NEW_SMALL_INT(1)));
    // A heap str equals the interned string with the same text.
    ql_obj_t heap_str = ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)"tuple", 5);
    EXPECT_TRUE(ql_obj_is_type(heap_str, &ql_type_str));
    EXPECT_TRUE(ql_obj_equal(heap_str, QL_OBJ_NEW_QSTR(QL_QSTR_tuple)));
    EXPECT_FALSE(ql_obj_equal(heap_str, QL_OBJ_NEW_SMALL_INT(5)));
    EXPECT_EQ(ql_obj_equal_not_equal(QL_BINARY_OP_NOT_EQUAL, heap_str, QL_OBJ_NEW_QSTR(QL_QSTR_list)), ql_const_true);
    // str and bytes never compare equal.
    ql_obj_t bytes = ql_obj_new_bytes((const uint8_t *)"tuple", 5);
    EXPECT_FALSE(ql_obj_equal(bytes, heap_str));
}

TEST_F(ObjOps, LengthAndItemAccessErrors) {
    EXPECT_EQ(ql_obj_len(ql_obj_new_bytes((const uint8_t *)"abc", 3)), QL_OBJ_NEW_SMALL_INT(3));
    ql_obj_t exc = catch_exception([] { ql_obj_len(ql_const_true); });
    EXPECT_EQ(exception_text(exc), "TypeError: object of type 'bool' has no len()\n");
    // The third argument of ql_obj_subscr selects the operation: the sentinel loads, null deletes,
    // and another value is stored.
    exc = catch_exception([] { ql_obj_subscr(ql_const_none, QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_SENTINEL); });
    EXPECT_EQ(exception_text(exc), "TypeError: 'NoneType' object isn't subscriptable\n");
    exc = catch_exception([] { ql_obj_subscr(ql_const_none, QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NULL); });
    EXPECT_EQ(exception_text(exc), "TypeError: 'NoneType' object doesn't support item deletion\n");
    exc = catch_exception([] { ql_obj_subscr(ql_const_none, QL_OBJ_NEW_SMALL_INT(0), ql_const_none); });
    EXPECT_EQ(exception_text(exc), "TypeError: 'NoneType' object doesn't support item assignment\n");
    exc = catch_exception([] {
        ql_obj_get_items_fixed_n(ql_const_empty_tuple, 2);
    });
    EXPECT_EQ(exception_text(exc), "ValueError: requested length 2 but object has length 0\n");
    ql_buffer_info_t info;
    // The same request can fail in two ways: this form reports false, while the raising form below
    // turns the failure into a TypeError.
    EXPECT_FALSE(ql_get_buffer(ql_const_none, &info, QL_BUFFER_READ));
    exc = catch_exception([&] { ql_get_buffer_raise(ql_const_none, &info, QL_BUFFER_READ); });
    EXPECT_EQ(exception_text(exc), "TypeError: object with buffer protocol required\n");
}

TEST_F(ObjOps, PrintingKinds) {
    EXPECT_EQ(print_to_string(ql_const_none, PRINT_REPR), "None");
    EXPECT_EQ(print_to_string(ql_const_none, PRINT_JSON), "null");
    EXPECT_EQ(print_to_string(ql_const_true, PRINT_JSON), "true");
    EXPECT_EQ(print_to_string(ql_const_false, PRINT_STR), "False");
    EXPECT_EQ(print_to_string(ql_const_ellipsis, PRINT_STR), "Ellipsis");
    EXPECT_EQ(print_to_string(QL_OBJ_NULL, PRINT_STR), "(nil)");
    EXPECT_EQ(print_to_string(ql_obj_new_float(1.0f), PRINT_REPR), "1.0");
    ql_obj_t exc = catch_exception([] { print_to_string(QL_OBJ_FROM_PTR(&ql_const_empty_traceback_obj), PRINT_JSON); });
    EXPECT_EQ(exception_text(exc), "TypeError: can't convert traceback to json\n");
    ql_obj_t items[2] = {QL_OBJ_NEW_QSTR(QL_QSTR_str), QL_OBJ_NEW_SMALL_INT(-4)};
    // Items are printed in repr form even in str mode, so the string keeps its quotes.
    EXPECT_EQ(print_to_string(ql_obj_new_tuple(2, items), PRINT_STR), "('str', -4)");
    // A single item needs the trailing comma to read as a tuple.
    EXPECT_EQ(print_to_string(ql_obj_new_tuple(1, items), PRINT_REPR), "('str',)");
}

TEST_F(ObjOps, IdOfImmediatesIsTheWord) {
    // The word for 5 is 2 * 5 + 1 = 11, and the id is that word boxed again as a small int.
    EXPECT_EQ(ql_obj_id(QL_OBJ_NEW_SMALL_INT(5)), QL_OBJ_NEW_SMALL_INT(11));
    ql_obj_t t = ql_obj_new_tuple(1, &t);
    EXPECT_EQ(ql_obj_id(t), QL_OBJ_NEW_SMALL_INT((ql_int_t)t));
}

} // namespace
