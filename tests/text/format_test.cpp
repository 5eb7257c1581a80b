// String formatting: the % operator and str.format with format texts.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/text/text_util.h"

namespace {

using Format = CoreTest;

ql_obj_t F(float v) {
    return ql_obj_new_float(v);
}

ql_obj_t tuple(std::initializer_list<ql_obj_t> items) {
    return ql_obj_new_tuple(items.size(), items.begin());
}

// fmt % rhs
std::string pct(const char *fmt, ql_obj_t rhs) {
    // The right side goes to the operator as it is: a tuple supplies several values, a dict can
    // serve named keys, and anything else is the single value.
    return text_of(ql_obj_str_binary_op(QL_BINARY_OP_MODULO, str(fmt), rhs));
}

typedef std::pair<const char *, ql_obj_t> Kw;

// fmt.format(*args, **kw); the call array and the keyword map live on the
// stack.
ql_obj_t format_obj(ql_obj_t fmt, const ql_obj_t *args, size_t n_args, const Kw *kw, size_t n_kw) {
    // Slot 0 is the format text, as the method's self, and the positional arguments follow. The
    // arrays have fixed sizes, so a test may pass at most seven positional arguments and eight
    // keywords.
    ql_obj_t all[8] = {fmt};
    std::copy(args, args + n_args, all + 1);
    ql_map_elem_t table[8];
    for (size_t i = 0; i < n_kw; ++i) {
        table[i] = {ql_obj_new_str_via_qstr(kw[i].first, strlen(kw[i].first)), kw[i].second};
    }
    ql_map_t kwargs;
    ql_map_init_fixed_table(&kwargs, n_kw, table);
    // The count includes the format text in slot 0.
    return ql_obj_str_format(n_args + 1, all, &kwargs);
}

ql_obj_t format_obj(ql_obj_t fmt, std::initializer_list<ql_obj_t> args, std::initializer_list<Kw> kw = {}) {
    // The lists live until the end of the caller's full expression, so the pointers into them stay
    // valid for the whole call.
    return format_obj(fmt, args.begin(), args.size(), kw.begin(), kw.size());
}

std::string format(const char *fmt, std::initializer_list<ql_obj_t> args, std::initializer_list<Kw> kw = {}) {
    return text_of(format_obj(str(fmt), args, kw));
}

TEST_F(Format, PercentConversions) {
    struct Case {
        const char *fmt;
        // QL_OBJ_NULL marks the row that gets the dict made below the table.
        ql_obj_t arg;
        const char *out;
    };
    // Some rows pin down less obvious rules. %d cuts a float towards zero (3.9 to 3, -3.9 to -3).
    // A precision on an integer is a minimum number of digits (7 to 007). The 0 flag pads %c with
    // spaces, not zeros. A * takes its width or precision from the tuple ahead of the value, so 4,
    // 1, 3, 2 are read as width, value, width, value. An inner tuple is one value and prints as
    // such.
    const Case cases[] = {
        {"%d", I(-42), "-42"},
        {"%i|%u", tuple({I(7), I(8)}), "7|8"},
        {"%d", F(3.9f), "3"},
        {"%d", F(-3.9f), "-3"},
        {"%5d|", I(42), "   42|"},
        {"%-5d|", I(42), "42   |"},
        {"%05d", I(-42), "-0042"},
        {"%+d % d", tuple({I(5), I(5)}), "+5  5"},
        {"%.3d", I(7), "007"},
        {"%x %X", tuple({I(255), I(255)}), "ff FF"},
        {"%#x %#X", tuple({I(255), I(255)}), "0xff 0XFF"},
        {"%o %#o", tuple({I(8), I(8)}), "10 0o10"},
        {"%#d", I(8), "8"},
        {"%.2f", F(1.5f), "1.50"},
        {"%e", F(1500.0f), "1.500000e+03"},
        {"%G", F(1e-10f), "1E-10"},
        {"%8.3f|", F(-1.0f), "  -1.000|"},
        {"%s", str("abc"), "abc"},
        {"%.2s", str("abc"), "ab"},
        {"%5s|%-5s|", tuple({str("ab"), str("cd")}), "   ab|cd   |"},
        {"%r", str("it's"), "\"it's\""},
        {"%s", bytes("ab"), "b'ab'"},
        {"%c", I(65), "A"},
        {"%c", I(0xe9), "\xc3\xa9"},
        {"%c", str("z"), "z"},
        {"%05c|", str("a"), "    a|"},
        {"%-3c|", I(66), "B  |"},
        {"%%|%s", str("x"), "%|x"},
        {"%*d|%-*d|", tuple({I(4), I(1), I(3), I(2)}), "   1|2  |"},
        {"%.*f", tuple({I(1), F(2.3f)}), "2.3"},
        {"%s %s", tuple({I(1), tuple({I(2)})}), "1 (2,)"},
        {"%(a)s %(a)s %(b)d", QL_OBJ_NULL, "1 1 2"},
    };
    ql_obj_t dict = ql_obj_new_dict(2);
    ql_obj_dict_store(dict, str("a"), I(1));
    ql_obj_dict_store(dict, str("b"), I(2));
    for (const Case &c : cases) {
        // Named keys may be used more than once: %(a)s appears twice in the row that gets the
        // dict.
        EXPECT_EQ(pct(c.fmt, c.arg == QL_OBJ_NULL ? dict : c.arg), c.out) << "format " << c.fmt;
    }
    EXPECT_EQ(pct("%s", dict), "{'a': 1, 'b': 2}") << "a dict is also the one positional value";
    ql_obj_t items[2] = {I(1), I(2)};
    ql_obj_t list = ql_obj_new_list(2, items);
    // Only a tuple is spread over the conversions; a list counts as one value.
    EXPECT_EQ(pct("%s", list), "[1, 2]");
    // To print a tuple it has to be wrapped in another one, since the outer tuple is taken as the
    // list of values.
    EXPECT_EQ(pct("%s", tuple({tuple({I(1), I(2)})})), "(1, 2)");
    EXPECT_EQ(pct("%s", ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)"str", 3)), "str");
    // The text "str" is already interned (QL_QSTR_str), so the operator must look the finished
    // text up instead of always making a new string object.
    EXPECT_TRUE(ql_obj_is_qstr(ql_obj_str_binary_op(QL_BINARY_OP_MODULO, str("%s"), str("str"))))
        << "an interned result text gives the interned string";
}

TEST_F(Format, PercentOnBytes) {
    // Checks the result's type on every call, so each expectation below also covers that a bytes
    // format does not turn into str.
    auto b = [](const char *fmt, ql_obj_t rhs) {
        ql_obj_t r = ql_obj_str_binary_op(QL_BINARY_OP_MODULO, bytes(fmt), rhs);
        EXPECT_TRUE(ql_obj_is_type(r, &ql_type_bytes)) << "a bytes format gives bytes";
        return text_of(r);
    };
    // In a str format the same value prints as b'ab'; here that form appears only with %r.
    EXPECT_EQ(b("%s", bytes("ab")), "ab") << "bytes print raw into bytes";
    EXPECT_EQ(b("%s", str("ab")), "ab");
    EXPECT_EQ(b("%r", bytes("ab")), "b'ab'");
    EXPECT_EQ(b("%d-%x", tuple({I(10), I(10)})), "10-a");
}

TEST_F(Format, PercentErrors) {
    struct Case {
        const char *fmt;
        ql_obj_t arg;
        const char *error;
    };
    // An empty dict is still a dict: it gets past the "needs a dict" check and fails later, at the
    // key.
    ql_obj_t empty_dict = ql_obj_new_dict(0);
    // The index in the messages is the position of the bad character in the format text, flags and
    // width included: in "ab%-5q" the q is at 5. A value left over is an error even if the format
    // has no conversion at all. %c takes a str of one byte only, so the two-byte character is
    // refused though it is a single character. 0x110000 is the first value past the last Unicode
    // code point.
    const Case cases[] = {
        {"%s %s", tuple({I(1)}), "TypeError: format string needs more arguments"},
        {"%*d", tuple({I(1)}), "TypeError: format string needs more arguments"},
        {"%d", tuple({I(1), I(2)}), "TypeError: format string didn't convert all arguments"},
        {"x", I(1), "TypeError: format string didn't convert all arguments"},
        {"%(a)s", tuple({I(1)}), "TypeError: format needs a dict"},
        {"%(a", empty_dict, "ValueError: incomplete format key"},
        {"%(a)s", empty_dict, "KeyError: a"},
        {"abc%", I(1), "ValueError: incomplete format"},
        {"%5", I(1), "ValueError: incomplete format"},
        {"%.", I(1), "ValueError: incomplete format"},
        {"%y", I(1), "ValueError: unsupported format character 'y' (0x79) at index 1"},
        {"ab%-5q", I(1), "ValueError: unsupported format character 'q' (0x71) at index 5"},
        {"%c", str("ab"), "TypeError: %c needs int or char"},
        {"%c", str("\xc3\xa9"), "TypeError: %c needs int or char"},
        {"%c", bytes("a"), "TypeError: %c needs int or char"},
        {"%c", F(1.0f), "TypeError: %c needs int or char"},
        {"%c", I(0x110000), "OverflowError: char not in range(0x110000)"},
        {"%c", I(-1), "OverflowError: char not in range(0x110000)"},
        {"%x", F(1.0f), "TypeError: can't convert float to int"},
        {"%f", str("x"), "TypeError: can't convert str to float"},
        {"%*d", tuple({str("x"), I(1)}), "TypeError: can't convert str to int"},
    };
    for (const Case &c : cases) {
        // The call sits in a lambda so that it runs inside raised, which gives the exception back
        // as "Type: message".
        EXPECT_EQ(raised([&] { pct(c.fmt, c.arg); }), c.error) << "format " << c.fmt;
    }
    // The bytes value is refused under a bytes format as well, not just under a str one.
    EXPECT_EQ(raised([] { ql_obj_str_binary_op(QL_BINARY_OP_MODULO, bytes("%c"), bytes("a")); }),
              "TypeError: %c needs int or char");
}

TEST_F(Format, FieldsAndNumbering) {
    // Empty fields are numbered in order from 0; explicit numbers, as on the next line, may come
    // in any order and repeat.
    EXPECT_EQ(format("{}-{}", {I(1), str("a")}), "1-a");
    EXPECT_EQ(format("{1}{0}{1}", {I(1), I(2)}), "212");
    EXPECT_EQ(format("{0}{0}", {I(7)}), "77");
    EXPECT_EQ(format("{x}/{y}", {}, {{"x", I(1)}, {"y", str("b")}}), "1/b");
    // A doubled brace is a literal one, so neither pair here is a field and no argument is needed.
    EXPECT_EQ(format("{{}}{{x}}", {}), "{}{x}");
    EXPECT_EQ(format("a}}b{{c", {}), "a}b{c");
    EXPECT_EQ(format("{}", {ql_const_true}), "True");
    // An empty format text must act like none at all and print True; the d on the next line is
    // what turns the bool into a number.
    EXPECT_EQ(format("{:}", {ql_const_true}), "True");
    EXPECT_EQ(format("{:d}", {ql_const_true}), "1");
    EXPECT_EQ(format("{!r}", {str("a")}), "'a'");
    EXPECT_EQ(format("{!s}", {bytes("a")}), "b'a'");
    // The conversion runs first and the format text applies to its result: 'a' with its quotes is
    // three characters, so two spaces fill it to five.
    EXPECT_EQ(format("{!r:>5}", {str("a")}), "  'a'");
    // Nested fields share the automatic numbering: the outer field takes argument 0, the inner one
    // argument 1, and the format text becomes "3".
    EXPECT_EQ(format("{:{}}|", {str("a"), I(3)}), "a  |");
    // The two nested fields are joined into ">3" before the text is parsed, so an argument can
    // supply the alignment as well as the width.
    EXPECT_EQ(format("{0:{1}{2}}|", {I(5), str(">"), I(3)}), "  5|");
    // The format text becomes "6.2". Without a type letter the precision counts significant
    // digits, so 3.14159 gives 3.1, padded to six characters.
    EXPECT_EQ(format("{:{}.{}}|", {F(3.14159f), I(6), I(2)}), "   3.1|");
    EXPECT_TRUE(ql_obj_is_qstr(format_obj(str("{}"), {str("str")}))) << "interned result";
    ql_obj_t b = format_obj(bytes("{}|{!r}"), {I(1), bytes("x")});
    EXPECT_TRUE(ql_obj_is_type(b, &ql_type_bytes)) << "bytes.format gives bytes";
    EXPECT_EQ(text_of(b), "1|b'x'");
}

TEST_F(Format, FormatSpecs) {
    struct Case {
        const char *fmt;
        ql_obj_t arg;
        const char *out;
    };
    // Without an alignment numbers go right and strings go left. When centring, the odd fill
    // character goes to the right: "ab" in 7 gets two stars before and three after. A character is
    // a fill only when an alignment follows it, so in "-^6" the minus is not a sign. A leading 0
    // puts zeros after a number's sign, but behind a string, which stays left-aligned. A precision
    // on d is accepted without effect, and a lone dot counts as no precision.
    const Case cases[] = {
        {"{:5}|", I(42), "   42|"},
        {"{:5}|", str("ab"), "ab   |"},
        {"{:*^7}", str("ab"), "**ab***"},
        {"{:-^6}", str("ab"), "--ab--"},
        {"{:05}", I(-3), "-0003"},
        {"{:05}", str("a"), "a0000"},
        {"{:x<4}", I(7), "7xxx"},
        {"{:=6}", I(-3), "-    3"},
        {"{:,}", I(1234567), "1,234,567"},
        {"{:_}", I(1234567), "1_234_567"},
        {"{:n}", I(-12), "-12"},
        {"{:.2d}", I(5), "5"},
        {"{:c}", I(0x263a), "\xe2\x98\xba"},
        {"{:c}", I(65), "A"},
        {"{:.2}", str("abc"), "ab"},
        {"{:.}", str("abc"), "abc"},
        {"{:s}", str("abc"), "abc"},
        {"{:.3f}", F(2.5f), "2.500"},
        {"{:e}", I(3), "3.000000e+00"},
        {"{}", F(2.5f), "2.5"},
        {"{:g}", F(2.5f), "2.5"},
        {"{:8.2f}|", F(-1.5f), "   -1.50|"},
        {"{:<8.2f}|", F(1.5f), "1.50    |"},
        {"{:%}", F(0.5f), "50.000000%"},
        {"{:.1%}", I(1), "100.0%"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(format(c.fmt, {c.arg}), c.out) << "format " << c.fmt;
    }
    // "ab" in a centred field of five has three spaces to place: one before, two after.
    EXPECT_EQ(format("{:>5}|{:^5}|{:<5}|", {str("ab"), str("ab"), str("ab")}), "   ab| ab  |ab   |");
    EXPECT_EQ(format("{:+d} {: d} {:-d}", {I(5), I(5), I(5)}), "+5  5 5");
    EXPECT_EQ(format("{:b} {:o} {:x} {:X}", {I(10), I(10), I(10), I(10)}), "1010 12 a A");
    // The # flag adds the base prefix, and X makes the prefix upper case too.
    EXPECT_EQ(format("{:#b} {:#o} {:#x} {:#X}", {I(10), I(10), I(10), I(10)}), "0b1010 0o12 0xa 0XA");
}

TEST_F(Format, FormatErrors) {
    struct Case {
        const char *fmt;
        std::vector<ql_obj_t> args;
        const char *error;
        // Empty by default, so only the row that needs a keyword has to name one.
        std::vector<Kw> kw = {};
    };
    // 4294967296 is 2**32: a number kept in 32 bits would wrap to 0 and quietly pick "x" instead
    // of failing. Mixing numbered and automatic fields is refused in both orders, with a message
    // for each. Anything behind a field's number or name, even the x of "0x", is reported as an
    // attribute. In "{:{}" the inner field is closed and the outer one is not.
    const std::vector<Case> cases = {
        {"{}{}", {I(1)}, "IndexError: tuple index out of range"},
        {"{1}", {I(1)}, "IndexError: tuple index out of range"},
        {"{4294967296}", {str("x")}, "IndexError: tuple index out of range"},
        {"{0}{}", {I(1), I(2)},
         "ValueError: can't switch from manual field specification to automatic field numbering"},
        {"{}{0}", {I(1), I(2)},
         "ValueError: can't switch from automatic field numbering to manual field specification"},
        {"{a.b}", {}, "NotImplementedError: attributes not supported", {{"a", I(1)}}},
        {"{0[0]}", {I(1)}, "NotImplementedError: attributes not supported"},
        {"{0x}", {I(1)}, "NotImplementedError: attributes not supported"},
        {"{x}", {}, "KeyError: x"},
        {"{", {}, "ValueError: unmatched '{' in format"},
        {"{0", {I(1)}, "ValueError: unmatched '{' in format"},
        {"{!r", {I(1)}, "ValueError: unmatched '{' in format"},
        {"{:", {I(1)}, "ValueError: unmatched '{' in format"},
        {"{:{}", {I(1)}, "ValueError: unmatched '{' in format"},
        {"}", {}, "ValueError: unmatched '}' in format"},
        {"a}b", {}, "ValueError: unmatched '}' in format"},
        {"{!x}", {I(1)}, "ValueError: bad conversion specifier"},
        {"{!", {I(1)}, "ValueError: bad conversion specifier"},
        {"{0!r x}", {I(1)}, "ValueError: expected ':' after format specifier"},
        {"{:q}", {I(1)}, "ValueError: invalid format specifier"},
        {"{:5d5}", {I(1)}, "ValueError: invalid format specifier"},
        {"{:=^6}", {str("ab")}, "ValueError: invalid format specifier"},  // '=' is the align, not a fill
        {"{:s}", {I(1)}, "ValueError: unknown format code 's' for object of type 'int'"},
        {"{:d}", {str("a")}, "ValueError: unknown format code 'd' for object of type 'str'"},
        {"{:x}", {F(1.0f)}, "ValueError: unknown format code 'x' for object of type 'float'"},
        {"{:+s}", {I(1)}, "ValueError: sign not allowed in string format specifier"},
        {"{: s}", {str("a")}, "ValueError: sign not allowed in string format specifier"},
        {"{:+c}", {I(65)}, "ValueError: sign not allowed with integer format specifier 'c'"},
        {"{:=5}", {str("a")}, "ValueError: '=' alignment not allowed in string format specifier"},
        {"{:c}", {I(0x110000)}, "OverflowError: char not in range(0x110000)"},
    };
    for (const Case &c : cases) {
        // The pointer form of format_obj is used because the rows keep their arguments in vectors
        // of different lengths.
        EXPECT_EQ(raised([&] { format_obj(str(c.fmt), c.args.data(), c.args.size(), c.kw.data(), c.kw.size()); }),
                  c.error)
            << "format " << c.fmt;
    }
    EXPECT_EQ(raised([] { format("{:s}", {ql_const_none}); }),
              "TypeError: can't convert 'NoneType' object to str implicitly")
        << "a format text keeps the value itself, which must then be a string";
}

} // namespace
