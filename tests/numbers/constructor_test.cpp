// Tests of int(), float() and complex(), and of printing floats with the
// shortest text that reads back.
#include <cmath>
#include <cstring>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "tests/numbers/number_test_util.h"

namespace {

// Calls the int, float and complex constructors directly through each type's make_new slot and
// compares the printed result, or the text of the exception raised. The small helpers turn C
// strings and numbers into interpreter objects that make passes on as positional arguments. Each
// case table is filled inside its test body, so all of its conversions have run before the loop
// compares the first one. The last test leaves the constructors aside and checks only how floats
// print.
class ConstructorTest : public CoreTest {};

ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args) {
    // The 0 is the keyword count. The list's backing array lives until the call returns, so
    // make_new may read the arguments through a plain pointer; with an empty list it has to go by
    // the count.
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.begin());
}

ql_obj_t S(const char *text) {
    return ql_obj_new_str(text, strlen(text));
}

ql_obj_t B(const char *text) {
    return ql_obj_new_bytes(reinterpret_cast<const uint8_t *>(text), strlen(text));
}

ql_obj_t small(ql_int_t v) {
    return QL_OBJ_NEW_SMALL_INT(v);
}

TEST_F(ConstructorTest, IntFromNumbersAndText) {
    struct Case {
        ql_obj_t result;
        const char *repr;
    } cases[] = {
        {make(&ql_type_int, {}), "0"},
        {make(&ql_type_int, {ql_const_true}), "1"},
        {make(&ql_type_int, {S("ff"), small(16)}), "255"},
        {make(&ql_type_int, {S("0x1f"), small(0)}), "31"},
        {make(&ql_type_int, {ql_obj_new_float(2.9f)}), "2"},
        {make(&ql_type_int, {ql_obj_new_float(-2.9f)}), "-2"},
        {make(&ql_type_int, {ql_obj_new_float(-0.0f)}), "0"},
        {make(&ql_type_int, {ql_obj_new_float(1e30f)}), "1000000015047466219876688855040"},
        {make(&ql_type_int, {S("-123456789012345678901234567890"), small(10)}), "-123456789012345678901234567890"},
    };
    // Base 0 takes the base from the prefix, so "0x1f" is 1 * 16 + 15 = 31. Floats lose their
    // fraction toward zero, and 1e30f prints the full value of the float nearest to 1e30.
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.result), c.repr);
    }
    EXPECT_EQ(raised([] { make(&ql_type_int, {ql_obj_new_float(INFINITY)}); }),
              "OverflowError: can't convert inf to int");
    EXPECT_EQ(raised([] { make(&ql_type_int, {ql_obj_new_float(NAN)}); }), "ValueError: can't convert NaN to int");
    EXPECT_EQ(raised([] { make(&ql_type_int, {ql_const_empty_tuple}); }), "TypeError: can't convert tuple to int");
    // Only the exception's type is looked for here, which leaves the wording of the message free
    // to change.
    EXPECT_NE(raised([] { make(&ql_type_int, {S("12x"), small(10)}); }).find("ValueError"), std::string::npos);
    // A base is accepted only with text: 5 alone would convert, but 5 with base 10 must be
    // refused.
    EXPECT_NE(raised([] { make(&ql_type_int, {small(5), small(10)}); }).find("TypeError"), std::string::npos);
    EXPECT_NE(raised([] { make(&ql_type_int, {S("1"), small(2), small(3)}); }).find("TypeError"), std::string::npos);
}

TEST_F(ConstructorTest, FloatFromNumbersAndText) {
    struct Case {
        ql_obj_t result;
        const char *repr;
    } cases[] = {
        {make(&ql_type_float, {}), "0.0"},
        {make(&ql_type_float, {small(3)}), "3.0"},
        {make(&ql_type_float, {ql_const_true}), "1.0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.result), c.repr);
    }
    // The text is 2 ** 100. A power of two is exact as a float, so the comparison below needs no
    // tolerance.
    ql_obj_t p100 = make(&ql_type_float, {make(&ql_type_int, {S("1267650600228229401496703205376"), small(10)})});
    ASSERT_TRUE(ql_obj_is_float(p100));
    EXPECT_EQ(ql_obj_float_get(p100), 0x1p100f);
    ql_obj_t f = ql_obj_new_float(2.5f);
    // Handles are compared, not values: converting a float must hand back the argument itself.
    EXPECT_EQ(make(&ql_type_float, {f}), f);
    EXPECT_EQ(raised([] { make(&ql_type_float, {ql_const_none}); }), "TypeError: can't convert NoneType to float");
}

// A single text argument is read through the buffer protocol.
TEST_F(ConstructorTest, SingleTextArgumentsAreParsed) {
    ql_buffer_info_t info;
    // This probe must come before the table, because the table's conversions already run while it
    // is being filled.
    if (!ql_get_buffer(S("1"), &info, QL_BUFFER_READ)) {
        GTEST_SKIP() << "str offers no buffer access yet";
    }
    struct Case {
        ql_obj_t result;
        const char *repr;
    } cases[] = {
        {make(&ql_type_int, {S(" 12 ")}), "12"},
        {make(&ql_type_int, {B("7")}), "7"},
        {make(&ql_type_int, {S("-123456789012345678901234567890")}), "-123456789012345678901234567890"},
        {make(&ql_type_float, {S(" -1.5 ")}), "-1.5"},
        {make(&ql_type_float, {S("INF")}), "inf"},
        {make(&ql_type_float, {S("-Infinity")}), "-inf"},
        {make(&ql_type_float, {S("nan")}), "nan"},
        {make(&ql_type_float, {B("2")}), "2.0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.result), c.repr);
    }
    EXPECT_NE(raised([] { make(&ql_type_int, {S("12x")}); }).find("ValueError"), std::string::npos);
    // An imaginary suffix is valid for complex() alone.
    EXPECT_NE(raised([] { make(&ql_type_float, {S("1j")}); }).find("ValueError"), std::string::npos);
}

TEST_F(ConstructorTest, ComplexFromPartsAndText) {
    struct Case {
        ql_obj_t result;
        const char *repr;
    } cases[] = {
        {make(&ql_type_complex, {}), "0j"},
        {make(&ql_type_complex, {S("1+2j")}), "(1+2j)"},
        {make(&ql_type_complex, {small(1), ql_obj_new_complex(0, 2)}), "(-1+0j)"},
        {make(&ql_type_complex, {ql_obj_new_complex(0, 2), small(3)}), "5j"},
        {make(&ql_type_complex, {small(2)}), "(2+0j)"},
        {make(&ql_type_complex, {ql_obj_new_float(1.5f), ql_obj_new_float(-0.5f)}), "(1.5-0.5j)"},
    };
    // The second argument is multiplied by j and added: complex(1, 2j) is 1 + 2j * j = -1, and
    // complex(2j, 3) is 2j + 3j = 5j.
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.result), c.repr);
    }
    ql_obj_t c = ql_obj_new_complex(1, 2);
    EXPECT_EQ(make(&ql_type_complex, {c}), c);
    EXPECT_NE(raised([] { make(&ql_type_complex, {S("x")}); }).find("ValueError"), std::string::npos);
    EXPECT_EQ(raised([] { make(&ql_type_complex, {ql_const_none}); }), "TypeError: can't convert NoneType to complex");
}

TEST_F(ConstructorTest, FloatsPrintTheShortestTextThatReadsBack) {
    struct Case {
        float f;
        const char *repr;
    } cases[] = {
        {0.1f, "0.1"}, {16777216.0f, "16777220.0"}, {1.0f / 3.0f, "0.3333333"}, {100.0f, "100.0"},
        {1e-5f, "1e-05"}, {123456789.0f, "123456780.0"},
    };
    // 16777216 may print as 16777220 because the two floats differ only in the lowest two bits,
    // which a float handle does not keep.
    for (const Case &c : cases) {
        EXPECT_EQ(repr(ql_obj_new_float(c.f)), c.repr) << c.f;
    }
    EXPECT_EQ(repr(ql_obj_new_complex(0.1f, -1.0f / 3.0f)), "(0.1-0.3333333j)");
}

} // namespace
