// Number text to number objects, as int(), float() and complex() and the
// parser see it: values, the small/long boundary and the error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "py/parsenum.h"
#include "py/parsenumbase.h"
#include "tests/frontend/frontend_fixture.h"

// Checks each layer of number conversion: the base prefix, whole integers, whole decimals, and the
// float scanner and power-of-ten scaling beneath them. int_text and decimal_text turn either
// outcome, a value or an exception, into one string, so good and bad input can be compared in the
// same way; parses_to_float compares values instead, because NaN and signed zero need care. These
// tests pass a null lexer and so see ValueError. The last test goes through the parser, where the
// same faults become SyntaxErrors with a line.
class ParseNumTest : public CoreTest {};

// repr of the result, or the exception as a user sees it.
static std::string int_text(const char *text, int base) {
    std::string out;
    ql_obj_t exc = catch_exception([&] {
        // The null last argument is the lexer; having none is what makes faults plain ValueErrors.
        out = print_to_string(ql_parse_num_integer(text, strlen(text), base, nullptr), PRINT_REPR);
    });
    // The choice rests on exc and not on out, which is merely left empty when the conversion
    // raises.
    return exc == QL_OBJ_NULL ? out : exception_text(exc);
}

// allow_imag admits a j suffix. force_complex makes the result complex even for real text, so "3"
// gives (3+0j).
static std::string decimal_text(const char *text, bool allow_imag, bool force_complex) {
    std::string out;
    ql_obj_t exc = catch_exception([&] {
        out = print_to_string(ql_parse_num_decimal(text, strlen(text), allow_imag, force_complex, nullptr),
                              PRINT_REPR);
    });
    return exc == QL_OBJ_NULL ? out : exception_text(exc);
}

TEST_F(ParseNumTest, BasePrefix) {
    struct {
        const char *text;
        // Zero asks for the base to be taken from the prefix. Any other base accepts only its own
        // prefix: "0x1F" in base 10 skips nothing.
        int base_in;
        size_t skip;
        // Base 1 marks a leading zero followed by more digits when the base was 0. It leaves 0 as
        // the only valid digit, so "00" reads as 0 while "012" is refused at '12'.
        int base_out;
    } cases[] = {
        {"0x1F", 0, 2, 16}, {"0X1F", 16, 2, 16}, {"0o17", 0, 2, 8}, {"0b101", 0, 2, 2},
        {"0x1F", 10, 0, 10}, {"0b1", 16, 0, 16}, {"012", 0, 0, 1}, {"12", 0, 0, 10},
        {"0", 0, 0, 10},    {"00", 0, 0, 1},     {"0x", 8, 0, 8},
    };
    for (auto &c : cases) {
        // A copy, because the call overwrites the base through the pointer and the messages below
        // still need the row's input.
        int base = c.base_in;
        EXPECT_EQ(ql_parse_num_base(c.text, strlen(c.text), &base), c.skip) << c.text << " base " << c.base_in;
        EXPECT_EQ(base, c.base_out) << c.text << " base " << c.base_in;
    }
}

TEST_F(ParseNumTest, Integers) {
    // In base 16 the b of "0b1" is a digit and no prefix: 11 * 16 + 1 = 177. Letters count in
    // either case up to base 36, so "zZ" is 35 * 36 + 35 = 1295. Space around the number is
    // skipped.
    struct {
        const char *text;
        int base;
        const char *result;
    } cases[] = {
        {"0x1F", 0, "31"},
        {"0o17", 0, "15"},
        {"0b101", 0, "5"},
        {"-0x10", 0, "-16"},
        {"0b1", 16, "177"},
        {"012", 10, "12"},
        {"0", 0, "0"},
        {"00", 0, "0"},
        {"0_0", 0, "0"},
        {" 42 ", 10, "42"},
        {"\t+7\n", 0, "7"},
        {"1_000", 10, "1000"},
        {"zZ", 36, "1295"},
        {"1073741823", 10, "1073741823"},
        {"1073741824", 10, "1073741824"},
        {"-1073741825", 10, "-1073741825"},
        {"-1073741824", 10, "-1073741824"},
        {"1_0000_0000_0000_0000", 10, "10000000000000000"},
        {"0x_ffff_ffff_ffff", 0, "281474976710655"},
        {"123456789012345678901234567890", 0, "123456789012345678901234567890"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(int_text(c.text, c.base), c.result) << c.text << " base " << c.base;
    }
}

TEST_F(ParseNumTest, SmallAndLongBoundary) {
    // 2**30 - 1, the largest small int. One more must give an int object on the heap, with no
    // wrapping in between.
    ql_obj_t o = ql_parse_num_integer("1073741823", 10, 10, nullptr);
    EXPECT_TRUE(ql_obj_is_small_int(o));
    o = ql_parse_num_integer("1073741824", 10, 10, nullptr);
    EXPECT_TRUE(ql_obj_is_type(o, &ql_type_int)) << "2**30 is past the small-int range";
    // This is -2**30 - 1; the length of 11 includes the sign.
    o = ql_parse_num_integer("-1073741825", 11, 10, nullptr);
    EXPECT_TRUE(ql_obj_is_type(o, &ql_type_int));
}

TEST_F(ParseNumTest, BadIntegersRaiseValueError) {
    // The message quotes the text from where conversion stopped, not the whole input: "12abc"
    // gives 'abc', and a repeated underscore is quoted from its first. The base shown is the one
    // found from the prefix, 16 for "0x", except that a leading zero still shows 0 and not the
    // internal 1. The long inputs check that the rules hold once the value has outgrown a small
    // int.
    struct {
        const char *text;
        int base;
        const char *error;
    } cases[] = {
        {"0x1F", 10, "ValueError: invalid syntax for integer with base 10: 'x1F'\n"},
        {"012", 0, "ValueError: invalid syntax for integer with base 0: '12'\n"},
        {"09", 0, "ValueError: invalid syntax for integer with base 0: '9'\n"},
        {"4 2", 10, "ValueError: invalid syntax for integer with base 10: '2'\n"},
        {"", 10, "ValueError: invalid syntax for integer with base 10: ''\n"},
        {"-", 10, "ValueError: invalid syntax for integer with base 10: ''\n"},
        {"0x", 0, "ValueError: invalid syntax for integer with base 16: ''\n"},
        {"12abc", 10, "ValueError: invalid syntax for integer with base 10: 'abc'\n"},
        {"123456789012345678901x", 10, "ValueError: invalid syntax for integer with base 10: 'x'\n"},
        {"1_000_000_000_000_000 z", 10, "ValueError: invalid syntax for integer with base 10: 'z'\n"},
        // An underscore joins two digits, or the prefix and a digit.
        {"_", 10, "ValueError: invalid syntax for integer with base 10: '_'\n"},
        {" -_1", 10, "ValueError: invalid syntax for integer with base 10: '_1'\n"},
        {"1__0", 10, "ValueError: invalid syntax for integer with base 10: '__0'\n"},
        {"1_", 10, "ValueError: invalid syntax for integer with base 10: '_'\n"},
        {"0x_", 16, "ValueError: invalid syntax for integer with base 16: '_'\n"},
        {"0x__1", 0, "ValueError: invalid syntax for integer with base 16: '__1'\n"},
        {"1_000_000_000_000_000_", 10, "ValueError: invalid syntax for integer with base 10: '_'\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(int_text(c.text, c.base), c.error) << c.text << " base " << c.base;
    }
}

TEST_F(ParseNumTest, BaseOutOfRangeIsRefused) {
    // Base 1 serves as an internal result of the prefix step but is refused from a caller; 37 is
    // one past the largest base.
    for (int base : {1, 37, -2}) {
        std::string err = int_text("1", base);
        EXPECT_EQ(err.substr(0, 11), "ValueError:") << "base " << base << ": " << err;
    }
}

// The float a text gives, compared with the expected value as a float
// object holds it (the handle keeps fewer mantissa bits; every NaN is the one
// NaN).
static ::testing::AssertionResult parses_to_float(const char *text, float expected) {
    // Both sides must lose the same low bits, or a correctly parsed value could differ from its
    // own literal.
    expected = ql_obj_float_get(ql_obj_new_float(expected));
    ql_obj_t o = QL_OBJ_NULL;
    ql_obj_t exc = catch_exception([&] { o = ql_parse_num_decimal(text, strlen(text), false, false, nullptr); });
    if (exc != QL_OBJ_NULL) {
        return ::testing::AssertionFailure() << "'" << text << "' raised " << exception_text(exc);
    }
    // The type is checked before ql_obj_float_get reads the object as a float.
    if (!ql_obj_is_float(o)) {
        return ::testing::AssertionFailure() << "'" << text << "' gave a non-float";
    }
    float got = ql_obj_float_get(o);
    // NaN never equals itself, so it is tested apart. The signbit check tells -0.0 from 0.0, which
    // == treats as equal.
    bool same = std::isnan(expected) ? std::isnan(got) : (got == expected && std::signbit(got) == std::signbit(expected));
    if (!same) {
        return ::testing::AssertionFailure() << "'" << text << "' gave " << got << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ParseNumTest, Floats) {
    // Values too large become infinity and values too small become zero, without an error. The
    // long fraction with e45 gives 1 only if its decimal places and the exponent are added before
    // scaling. An exponent of 1000000000000 does not fit in 32 bits, so it has to be capped and
    // not wrapped.
    struct {
        const char *text;
        float value;
    } cases[] = {
        {"1.5e3", 1500.0f},
        {"1E-3", 0.001f},
        {"  -2.5  ", -2.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"1_000.000_1", 1000.0001f},
        {"0.000001", 1e-6f},
        {"100", 100.0f},
        {"0.1", 0.1f},
        {"1e10", 1e10f},
        {"1e39", INFINITY},
        {"1e129", INFINITY},
        {"1e-50", 0.0f},
        {"-0.0", -0.0f},
        {"INF", INFINITY},
        {"-Infinity", -INFINITY},
        {"nan", NAN},
        {"-NaN", NAN},
        {"3.4028235e38", 3.4028235e38f},
        {"0.000000000000000000000000000000000000000000001e45", 1.0f},
        {"1e1000000000000", INFINITY},
        {"1e-1000000000000", 0.0f},
    };
    for (auto &c : cases) {
        EXPECT_TRUE(parses_to_float(c.text, c.value));
    }
    // Digits past the 32-bit mantissa count only as a power of ten.
    ql_obj_t o = ql_parse_num_decimal("123456789012345678901234567890", 30, false, false, nullptr);
    // Dividing by the expected value makes the tolerance relative; an absolute one would mean
    // nothing at 1e29.
    EXPECT_NEAR(ql_obj_float_get(o) / 1.2345679e29f, 1.0f, 1e-5f);
}

TEST_F(ParseNumTest, ImaginaryAndComplex) {
    // A lone imaginary number needs only allow_imag, but a sum such as "1+2j" needs force_complex
    // as well. The real part comes first and one imaginary part may follow, so "2j+1" and
    // "1+2j+3j" fail. A bare j counts as 1j.
    struct {
        const char *text;
        bool allow_imag;
        bool force_complex;
        const char *result;
    } cases[] = {
        {"j", true, false, "1j"},
        {"2j", true, false, "2j"},
        {"1.5J", true, false, "1.5j"},
        {"1+2j", true, true, "(1+2j)"},
        {"1 - 2j", true, true, "(1-2j)"},
        {"3", true, true, "(3+0j)"},
        {"-j", true, true, "-1j"},
        {"1+2j", true, false, "ValueError: invalid syntax for number\n"},
        {"1+2", true, true, "ValueError: invalid syntax for number\n"},
        {"2j+1", true, true, "ValueError: invalid syntax for number\n"},
        {"1+2j+3j", true, true, "ValueError: invalid syntax for number\n"},
        {"2j", false, false, "ValueError: invalid syntax for number\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(decimal_text(c.text, c.allow_imag, c.force_complex), c.result)
            << c.text << " imag " << c.allow_imag << " complex " << c.force_complex;
    }
}

TEST_F(ParseNumTest, BadDecimalsRaiseValueError) {
    // The text for decimals does not quote the input, so one expected string serves the whole
    // list. The last rows put an underscore beside the point or the exponent mark, where it does
    // not join two digits.
    for (const char *text : {"1e", "1e+", ".", "", " ", "+", "e5", "_", "infx", "1.5x", "1..5", "--1", "1e5e5", "1__0", "1_", "_1",
                             "1_.5", "1._5", "1e_5", "1_e5"}) {
        EXPECT_EQ(decimal_text(text, false, false), "ValueError: invalid syntax for number\n") << "'" << text << "'";
    }
}

TEST_F(ParseNumTest, ScanStopsAtTheFirstCharacterItCannotUse) {
    ql_float_t value = 0;
    const char *text = "12.5e2xyz";
    // The scanner returns the first unused character and leaves it to the caller to accept or
    // refuse the rest. "12.5e2" is 6 characters long, hence text + 6, and 12.5 * 100 is 1250.
    EXPECT_EQ(ql_parse_float_internal(text, strlen(text), &value), text + 6);
    EXPECT_EQ(value, 1250.0f);
    text = "1e+";
    // An exponent mark without digits fails the whole scan; it does not fall back to the "1"
    // before it.
    EXPECT_EQ(ql_parse_float_internal(text, strlen(text), &value), nullptr);
}

TEST_F(ParseNumTest, DecimalExponentScaling) {
    EXPECT_EQ(ql_decimal_exp(1.0f, 0), 1.0f);
    // Zero must stay zero even though 10**50 is infinity as a float, and zero times infinity would
    // be NaN.
    EXPECT_EQ(ql_decimal_exp(0.0f, 50), 0.0f);
    EXPECT_EQ(ql_decimal_exp(3.0f, 2), 300.0f);
    EXPECT_EQ(ql_decimal_exp(5.0f, -1), 0.5f);
    EXPECT_EQ(ql_decimal_exp(1.0f, 10), 1e10f);
    // 1e39 is past the largest float, about 3.4e38.
    EXPECT_EQ(ql_decimal_exp(1.0f, 39), INFINITY);
    EXPECT_EQ(ql_decimal_exp(1.0f, -60), 0.0f);
}

// With a lexer, the same faults are SyntaxErrors at the literal's line.
TEST_F(ParseNumTest, LiteralsInSourceRaiseSyntaxErrorAtTheirLine) {
    EXPECT_EQ(parse_error_text("a = 1\nb = 09\n", QL_PARSE_FILE_INPUT),
              "Traceback (most recent call last):\n  File \"<test>\", line 2\n"
              "SyntaxError: invalid syntax for integer with base 0: '9'\n");
    EXPECT_EQ(parse_error_text("a = [\n1,\n1e\n]\n", QL_PARSE_FILE_INPUT),
              "Traceback (most recent call last):\n  File \"<test>\", line 3\n"
              "SyntaxError: invalid syntax for number\n");
}
