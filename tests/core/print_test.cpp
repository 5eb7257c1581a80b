// Print sinks: the field writer, integer and float fields, printf, and the
// exception printer with tracebacks and chains.
#include "tests/core/core_fixture.h"

#include <cmath>
#include <string>

#include "py/objtuple.h"
#include "py/translate.h"

namespace {

using Print = CoreTest;

// Runs ql_print_strn into a string sink and hands back the bytes. The count it returns covers the
// padding as well as the text, so "ab" in a width of 5 must answer 5; the check here holds every
// caller below to that.
std::string field(const char *text, unsigned flags, char fill, int width) {
    std::string out;
    ql_print_t p = string_sink(&out);
    int n = ql_print_strn(&p, text, strlen(text), flags, fill, width);
    EXPECT_EQ((size_t)n, out.size()) << "returned count matches the bytes written";
    return out;
}

// The width is a minimum: shorter text is filled up, longer text comes out whole ("abcdef" in 3
// stays six bytes). With no alignment flag the fill goes on the left.
TEST_F(Print, FieldPaddingAndAlignment) {
    EXPECT_EQ(field("ab", 0, ' ', 5), "   ab");
    EXPECT_EQ(field("ab", PRINT_FLAG_LEFT_ALIGN, ' ', 5), "ab   ");
    // Three spare columns do not split evenly; the odd one goes to the right, so one space comes
    // before and two after.
    EXPECT_EQ(field("ab", PRINT_FLAG_CENTRE, ' ', 5), " ab  ");
    EXPECT_EQ(field("abcdef", 0, ' ', 3), "abcdef");
    EXPECT_EQ(field("ab", 0, '*', 4), "**ab");
    EXPECT_EQ(field("7", 0, '0', 40), std::string(39, '0') + "7");
}

// Zeros added on the left are grouped like the digits, and a field may not begin with a separator.
// "123" in width 4 would be ",123", so one more zero is written and the result is five wide:
// "0,123". For the same reason "1,234" gives the nine bytes "0,001,234" for width 8 as well as
// width 9.
TEST_F(Print, ZeroPaddingContinuesDigitGroups) {
    // The separator character itself travels in the flags, shifted up by PRINT_FLAG_GROUP_SHIFT. A
    // comma groups by three digits and an underscore by four, which is why "1_2345" fills width 9
    // exactly as "0001_2345" but needs eleven bytes for width 10.
    const unsigned comma = ',' << PRINT_FLAG_GROUP_SHIFT;
    const unsigned under = '_' << PRINT_FLAG_GROUP_SHIFT;
    struct Case {
        const char *digits;
        unsigned flags;
        int width;
        const char *out;
    };
    const Case cases[] = {
        {"123", comma, 4, "0,123"},       {"123", comma, 6, "00,123"},
        {"1,234", comma, 8, "0,001,234"}, {"1,234", comma, 9, "0,001,234"},
        {"12", comma, 12, "0,000,000,012"}, {"1_2345", under, 9, "0001_2345"},
        {"1_2345", under, 10, "0_0001_2345"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(field(c.digits, c.flags, '0', c.width), c.out) << c.digits << " width " << c.width;
    }
}

// Variadic front for ql_vprintf, so that each directive can be tried with arguments as a real
// caller passes them. The compiler does not match them to the format here: an argument of the
// wrong size would be read wrongly, hence the casts and the L suffixes in the calls below.
std::string printf_str(const char *fmt, ...) {
    std::string out;
    ql_print_t p = string_sink(&out);
    va_list ap;
    va_start(ap, fmt);
    int n = ql_vprintf(&p, fmt, ap);
    va_end(ap);
    EXPECT_EQ((size_t)n, out.size());
    return out;
}

TEST_F(Print, PrintfDirectives) {
    EXPECT_EQ(printf_str("%5d", -42), "  -42");
    // With zero fill the minus sign comes before the zeros and counts towards the width: one sign
    // and four digits make five.
    EXPECT_EQ(printf_str("%05d", -42), "-0042");
    EXPECT_EQ(printf_str("%+d", 5), "+5");
    EXPECT_EQ(printf_str("% d", 5), " 5");
    EXPECT_EQ(printf_str("%x", 255), "ff");
    EXPECT_EQ(printf_str("%X", 255), "FF");
    EXPECT_EQ(printf_str("%u", -1), "4294967295");
    // The smallest int has no positive counterpart in 32 bits, so simply negating it before
    // printing the digits would overflow.
    EXPECT_EQ(printf_str("%d", (int)0x80000000), "-2147483648");
    EXPECT_EQ(printf_str("%-4s|", "ab"), "ab  |");
    EXPECT_EQ(printf_str("%.2s", "abcdef"), "ab");
    // A negative precision passed through "*" prints nothing of the string. Standard C printf
    // would treat it as no precision at all and print "abc".
    EXPECT_EQ(printf_str("[%.*s]", -3, "abc"), "[]");
    EXPECT_EQ(printf_str("%s", (const char *)nullptr), "(null)");
    // Only the low byte of the argument is printed: 0x141 leaves 0x41, which is "A".
    EXPECT_EQ(printf_str("%c", 0x141), "A");
    EXPECT_EQ(printf_str("%b %b", 2, 0), "true false");
    // A width before a percent sign is read and then ignored, and a lone percent at the end of the
    // format, as in the next check, prints nothing.
    EXPECT_EQ(printf_str("%5%"), "%");
    EXPECT_EQ(printf_str("50%"), "50");
    EXPECT_EQ(printf_str("%q/%ld", (qstr)QL_QSTR_tuple, 7L), "tuple/7");
    // "l" takes a host long: sizes beyond 32 bits print whole.
    EXPECT_EQ(printf_str("%lu %ld %lx", 1UL << 40, -(1L << 33), 1UL << 36), "1099511627776 -8589934592 1000000000");
    EXPECT_EQ(printf_str("%S!", QL_MSG(name_too_long)), "name too long!");
    EXPECT_EQ(printf_str("%.4S", QL_MSG(name_too_long)), "name");
    EXPECT_EQ(printf_str("%f", 2.5), "2.500000");
    EXPECT_EQ(printf_str(""), "");
}

// The value is wrapped as a small integer object, so v must fit that range. The 'a' asks for
// lower-case digits above nine. prec is a least number of digits, separate from width, which
// covers sign, prefix and padding too.
std::string int_field(ql_int_t v, unsigned base, unsigned flags, char fill, int width, int prec) {
    std::string out;
    ql_print_t p = string_sink(&out);
    int n = ql_print_ql_int(&p, QL_OBJ_NEW_SMALL_INT(v), base, 'a', flags, fill, width, prec);
    EXPECT_EQ((size_t)n, out.size());
    return out;
}

TEST_F(Print, IntegerFields) {
    // Without PRINT_FLAG_SIGN_FIRST the fill goes before the whole number, prefix included: four
    // zeros, then "0xff". With the flag, as in the next check, the prefix leads and the same four
    // zeros follow it.
    EXPECT_EQ(int_field(255, 16, PRINT_FLAG_BASE_PREFIX, '0', 8, 0), "00000xff");
    EXPECT_EQ(int_field(255, 16, PRINT_FLAG_BASE_PREFIX | PRINT_FLAG_SIGN_FIRST, '0', 8, 0), "0x0000ff");
    // Precision acts first, turning 5 into "005"; the sign makes four characters, and the width
    // then adds two spaces.
    EXPECT_EQ(int_field(-5, 10, 0, ' ', 6, 3), "  -005");
    EXPECT_EQ(int_field(-5, 10, PRINT_FLAG_LEFT_ALIGN, ' ', 6, 3), "-005  ");
    EXPECT_EQ(int_field(5, 2, PRINT_FLAG_BASE_PREFIX, ' ', 0, 0), "0b101");
    // Octal has two prefixes: "0o" with PRINT_FLAG_OCTAL_LETTER and a bare "0" without it.
    EXPECT_EQ(int_field(8, 8, PRINT_FLAG_BASE_PREFIX | PRINT_FLAG_OCTAL_LETTER, ' ', 0, 0), "0o10");
    EXPECT_EQ(int_field(8, 8, PRINT_FLAG_BASE_PREFIX, ' ', 0, 0), "010");
    EXPECT_EQ(int_field(7, 10, PRINT_FLAG_PLUS_SIGN, ' ', 4, 0), "  +7");
    EXPECT_EQ(int_field(-1234567, 10, ',' << PRINT_FLAG_GROUP_SHIFT, ' ', 0, 0), "-1,234,567");
    EXPECT_EQ(int_field(-42, 10, PRINT_FLAG_SIGN_FIRST, '0', 6, 0), "-00042");
    // A bool is converted to its integer first; other objects are refused.
    std::string out;
    ql_print_t p = string_sink(&out);
    ql_print_ql_int(&p, ql_const_true, 10, 'a', 0, ' ', 0, 0);
    EXPECT_EQ(out, "1");
    ql_obj_t exc = catch_exception([&] { ql_print_ql_int(&p, ql_const_none, 10, 'a', 0, ' ', 0, 0); });
    EXPECT_EQ(exception_text(exc), "TypeError: can't convert NoneType to int\n");
}

// The fill is fixed to a space. A width of -1 stands for no padding, as the results below show.
std::string float_field(float f, char fmt, unsigned flags, int width, int prec) {
    std::string out;
    ql_print_t p = string_sink(&out);
    ql_print_float(&p, f, fmt, flags, ' ', width, prec);
    return out;
}

TEST_F(Print, FloatFields) {
    // PRINT_FLAG_FLOAT_REPR adds ".0" to a whole number so that it still reads as a float; "inf"
    // in the next check gets no such ending.
    EXPECT_EQ(float_field(2.0f, 'g', PRINT_FLAG_FLOAT_REPR, -1, 99), "2.0");
    EXPECT_EQ(float_field(INFINITY, 'g', PRINT_FLAG_FLOAT_REPR, -1, 99), "inf");
    // The percent flag only appends the sign. It does not scale, so a caller who wants 50% must
    // multiply by 100 first.
    EXPECT_EQ(float_field(0.5f, 'f', PRINT_FLAG_PERCENT, -1, 1), "0.5%");
    EXPECT_EQ(float_field(1.5f, 'f', PRINT_FLAG_PLUS_SIGN, 6, 1), "  +1.5");
}

// Raises an exception whose traceback holds five frames (triple 0 innermost).
ql_obj_t five_frame_exception() {
    ql_obj_t exc = ql_obj_new_exception_msg(&ql_type_ValueError, QL_MSG(name_too_long));
    for (int i = 1; i <= 5; ++i) {
        ql_obj_exception_add_traceback(exc, QL_QSTR__lt_module_gt_, (size_t)i * 10,
                                       i == 5 ? QL_QSTRnull : QL_QSTR_main);
    }
    return exc;
}

TEST_F(Print, TracebackLimits) {
    ql_obj_t exc = five_frame_exception();
    EXPECT_EQ(exception_text(exc, 0),
              "Traceback (most recent call last):\n"
              "  File \"<module>\", line 50\n"
              "  File \"<module>\", line 40, in main\n"
              "  File \"<module>\", line 30, in main\n"
              "  File \"<module>\", line 20, in main\n"
              "  File \"<module>\", line 10, in main\n"
              "ValueError: name too long\n");
    EXPECT_EQ(exception_text(exc, 2),
              "Traceback (most recent call last):\n"
              "  File \"<module>\", line 50\n"
              "  File \"<module>\", line 40, in main\n"
              "ValueError: name too long\n");
    EXPECT_EQ(exception_text(exc, -2),
              "Traceback (most recent call last):\n"
              "  File \"<module>\", line 10, in main\n"
              "  File \"<module>\", line 20, in main\n"
              "ValueError: name too long\n");
}

TEST_F(Print, ExceptionFormsAndChains) {
    ql_obj_t arg = QL_OBJ_NEW_QSTR(QL_QSTR_tuple);
    ql_obj_t exc = ql_obj_new_exception_args(&ql_type_ValueError, 1, &arg);
    // The arguments print as a tuple, so a single one keeps its trailing comma, while the plain
    // form prints that argument alone.
    EXPECT_EQ(print_to_string(exc, PRINT_REPR), "ValueError('tuple',)");
    EXPECT_EQ(print_to_string(exc, PRINT_STR), "tuple");
    EXPECT_EQ(print_to_string(ql_obj_new_exception(&ql_type_TypeError), PRINT_REPR), "TypeError()");
    // A context chain that loops back to the first exception ends.
    ql_obj_t a = ql_obj_new_exception_msg(&ql_type_ValueError, QL_MSG(name_too_long));
    ql_obj_t b = ql_obj_new_exception_msg(&ql_type_TypeError, QL_MSG(division_by_zero));
    ql_obj_exception_get_native(b)->context = a;
    ql_obj_exception_get_native(a)->context = b;
    // Starting from b, the printer follows b to a and back to b, then stops. Contexts print before
    // the exception they belong to, so b's line appears first and last with a's in between.
    std::string text = exception_text(b);
    EXPECT_EQ(text,
              "TypeError: division by zero\n"
              "\n"
              "During handling of the above exception, another exception occurred:\n"
              "\n"
              "ValueError: name too long\n"
              "\n"
              "During handling of the above exception, another exception occurred:\n"
              "\n"
              "TypeError: division by zero\n");
    // A cause suppresses the context.
    ql_obj_t c = ql_obj_new_exception(&ql_type_RuntimeError);
    ql_obj_exception_get_native(c)->cause = a;
    ql_obj_exception_get_native(c)->suppress_context = true;
    // Breaks the loop built above; otherwise a would still bring its own context b into the text
    // printed for c.
    ql_obj_exception_get_native(a)->context = QL_OBJ_NULL;
    EXPECT_EQ(exception_text(c),
              "ValueError: name too long\n"
              "\n"
              "The above exception was the direct cause of the following exception:\n"
              "\n"
              "RuntimeError: \n");
}

// 30000 frames of three values would make 90000, more than the 0xffff allowed, so some must be
// dropped. What remains has to be whole triples starting with a file name, or a reader would take
// line numbers for names.
TEST_F(Print, ReRaisingOneExceptionKeepsTheTracebackBounded) {
    ql_obj_t exc = ql_obj_new_exception(&ql_type_ValueError);
    for (int i = 0; i < 30000; ++i) {
        ql_obj_exception_add_traceback(exc, QL_QSTR__lt_module_gt_, i, QL_QSTRnull);
    }
    // n counts single values, not frames; there are n / 3 frames.
    size_t n;
    ql_uint_t *values;
    ql_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n % 3, 0u);
    EXPECT_LE(n, 0xffffu);
    EXPECT_EQ(values[0], (ql_uint_t)QL_QSTR__lt_module_gt_);
}

} // namespace
