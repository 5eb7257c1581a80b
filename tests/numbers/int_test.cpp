// Tests of the long-int objects and the int type on a real interpreter heap.
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/numbers/number_test_util.h"

namespace {

// Checks ints in both their forms, the small int held in the handle and the long-int object on the
// heap, from single operators up to methods found by name. Binary results are expected to shrink
// to a small int when they fit, whereas constructors such as ql_obj_new_int_from_ll, unary
// operators and divmod may leave a small value in a long object. Comparing handles therefore
// checks the form as well as the value, while repr and hexadecimal text check the value alone. The
// last test runs a file of prepared cases through the same operators.
class IntTest : public CoreTest {};

// Tells the form, not the size: a long-int object may hold a value as small as 5.
bool is_long(ql_obj_t o) {
    return ql_obj_is_type(o, &ql_type_int);
}

// An int from signed hexadecimal text, always a long-int object.
ql_obj_t long_from_hex(const std::string &text) {
    // The sign is taken off here and passed as a flag, so the parser is given digits alone.
    bool neg = text[0] == '-';
    const char *s = text.c_str() + (neg ? 1 : 0);
    const char *start = s;
    // The call moves s past the digits it has read, so the distance from start shows whether the
    // whole text was used.
    ql_obj_t o = ql_obj_new_int_from_str_len(&s, strlen(s), neg, 16);
    EXPECT_EQ((size_t)(s - start), strlen(start)) << "digits left unread in " << text;
    return o;
}

// An int from text, a small int when it fits.
ql_obj_t int_from_hex(const std::string &text) {
    ql_obj_t o = long_from_hex(text);
    // Adding 0 changes no value; it is done because binary results are reduced, which turns a long
    // object holding 5 into the small int 5.
    return ql_obj_int_binary_op(QL_BINARY_OP_ADD, o, QL_OBJ_NEW_SMALL_INT(0));
}

std::string text(ql_obj_t o, int base = 16, const char *prefix = nullptr, char comma = 0) {
    // Kept short on purpose: short texts fit here, while longer ones make the formatter allocate a
    // buffer and point buf at it, so both paths get used.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t len = 0;
    char *s = ql_obj_int_formatted(&buf, &buf_size, &len, o, base, prefix, 'a', comma);
    EXPECT_EQ(len, strlen(s));
    std::string out(s, len);
    // A changed buf means a heap buffer that this function must free. The text is copied out
    // first, and buf is freed rather than s, which is the start of the text.
    if (buf != stack_buf) {
        m_del(buf);
    }
    return out;
}

// Calls the int operator directly, without the runtime around it, so a null for an unhandled
// operation reaches the test.
ql_obj_t binop(ql_binary_op_t op, ql_obj_t a, ql_obj_t b) {
    return ql_obj_int_binary_op(op, a, b);
}

TEST_F(IntTest, ResultsShrinkToSmallIntsButConstructorsStayLong) {
    // Small ints run from -0x40000000 to 0x3fffffff, so this is the first value above them; taking
    // 1 away must give a small int again.
    ql_obj_t big = ql_obj_new_int(0x40000000);
    EXPECT_TRUE(is_long(big));
    ql_obj_t back = binop(QL_BINARY_OP_SUBTRACT, big, QL_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(back, QL_OBJ_NEW_SMALL_INT(0x3fffffff));
    // The range reaches one further on the negative side: -0x40000000 is still small, while
    // 0x40000000 is not.
    EXPECT_TRUE(ql_obj_is_small_int(ql_obj_new_int(-0x40000000)));
    EXPECT_TRUE(is_long(ql_obj_new_int(-0x40000001)));
    EXPECT_TRUE(is_long(ql_obj_new_int_from_uint(0x40000000)));
    EXPECT_TRUE(ql_obj_is_small_int(ql_obj_new_int_from_uint(0x3fffffff)));

    ql_obj_t five = ql_obj_new_int_from_ll(5);
    EXPECT_TRUE(is_long(five));
    // Equality of handles here proves that the result was reduced, since a long object holding 5
    // would be a different handle.
    EXPECT_EQ(binop(QL_BINARY_OP_ADD, five, QL_OBJ_NEW_SMALL_INT(0)), QL_OBJ_NEW_SMALL_INT(5));
    ql_obj_t minus_five = ql_obj_int_unary_op(QL_UNARY_OP_NEGATIVE, five);
    EXPECT_TRUE(is_long(minus_five)) << "unary results are not reduced";
    EXPECT_EQ(repr(minus_five), "-5");

    // 2 ** 100 in hexadecimal, well beyond a machine word.
    ql_obj_t p100 = long_from_hex("10000000000000000000000000");
    EXPECT_EQ(binop(QL_BINARY_OP_FLOOR_DIVIDE, p100, p100), QL_OBJ_NEW_SMALL_INT(1));
    // 2 ** 3 leaves 1 when divided by 7 and 100 is 3 * 33 + 1, so the remainder is 2.
    ql_obj_t qr = binop(QL_BINARY_OP_DIVMOD, p100, QL_OBJ_NEW_SMALL_INT(7));
    ASSERT_TRUE(ql_obj_is_type(qr, &ql_type_tuple));
    ql_obj_tuple_t *t = ql_obj_to_ptr<ql_obj_tuple_t>(qr);
    ASSERT_EQ(t->len, 2u);
    EXPECT_TRUE(is_long(t->items[0]) && is_long(t->items[1])) << "divmod results are not reduced";
    EXPECT_EQ(repr(t->items[1]), "2");
    EXPECT_EQ(repr(t->items[0]), "181092942889747057356671886482");
}

TEST_F(IntTest, DivisionShiftAndPowerErrors) {
    // 2 ** 40, too large for a 32-bit machine word.
    ql_obj_t p40 = long_from_hex("10000000000");
    ql_obj_t zero = QL_OBJ_NEW_SMALL_INT(0);
    // True division is in the list because it too must raise rather than give an infinity, and the
    // in-place modulo must behave like the plain one.
    for (ql_binary_op_t op : {QL_BINARY_OP_TRUE_DIVIDE, QL_BINARY_OP_FLOOR_DIVIDE, QL_BINARY_OP_MODULO,
                              QL_BINARY_OP_DIVMOD, QL_BINARY_OP_INPLACE_MODULO}) {
        EXPECT_EQ(raised([&] { binop(op, p40, zero); }), "ZeroDivisionError: division by zero") << "op " << op;
    }
    // 2 ** 40 / 2 ** 39: true division gives a float even when the quotient is whole.
    ql_obj_t quotient = binop(QL_BINARY_OP_TRUE_DIVIDE, p40, long_from_hex("8000000000"));
    ASSERT_TRUE(ql_obj_is_float(quotient));
    EXPECT_EQ(ql_obj_float_get(quotient), 2.0f);

    EXPECT_EQ(raised([&] { binop(QL_BINARY_OP_LSHIFT, p40, QL_OBJ_NEW_SMALL_INT(-1)); }),
              "ValueError: negative shift count");
    // The shift count must itself fit a machine word; 2 ** 40 does not, which is a different error
    // from a negative count.
    EXPECT_EQ(raised([&] { binop(QL_BINARY_OP_LSHIFT, p40, p40); }),
              "OverflowError: overflow converting long int to machine word");

    // A negative exponent leaves the integers: 2 ** -40 comes back as a float, about 9.09e-13.
    ql_obj_t inverse = binop(QL_BINARY_OP_POWER, p40, QL_OBJ_NEW_SMALL_INT(-1));
    ASSERT_TRUE(ql_obj_is_float(inverse));
    EXPECT_NEAR(ql_obj_float_get(inverse), 9.094947e-13f, 1e-18f);

    EXPECT_EQ(binop(QL_BINARY_OP_EQUAL, p40, long_from_hex("10000000000")), ql_const_true);
    EXPECT_EQ(binop(QL_BINARY_OP_NOT_EQUAL, p40, p40), QL_OBJ_NULL) << "!= is the runtime's, from ==";
    // The left operand may be a small int while the right one is a long object.
    EXPECT_EQ(binop(QL_BINARY_OP_LESS, QL_OBJ_NEW_SMALL_INT(5), p40), ql_const_true);
    EXPECT_EQ(binop(QL_BINARY_OP_MORE_EQUAL, long_from_hex("-10000000000"), QL_OBJ_NEW_SMALL_INT(5)),
              ql_const_false);
    EXPECT_EQ(binop(QL_BINARY_OP_MAT_MULTIPLY, p40, p40), QL_OBJ_NULL);
}

TEST_F(IntTest, MixedWithFloatsBoolsAndComplexNumbers) {
    ql_obj_t p40 = long_from_hex("10000000000");
    // 2 ** 40 + 0.5 needs far more than a float's 24 significant bits, so the half is rounded
    // away.
    ql_obj_t sum = binop(QL_BINARY_OP_ADD, p40, ql_obj_new_float(0.5f));
    ASSERT_TRUE(ql_obj_is_float(sum));
    EXPECT_EQ(ql_obj_float_get(sum), 1099511627776.0f);
    // True counts as 1 in the sum, and the result stays an exact int.
    EXPECT_EQ(repr(binop(QL_BINARY_OP_ADD, p40, ql_const_true)), "1099511627777");
    EXPECT_EQ(binop(QL_BINARY_OP_EQUAL, p40, ql_const_false), ql_const_false);
    // A complex right operand makes the whole result complex, even with a small int on the left.
    ql_obj_t c = binop(QL_BINARY_OP_MULTIPLY, QL_OBJ_NEW_SMALL_INT(2), ql_obj_new_complex(1, 1));
    ASSERT_TRUE(ql_obj_is_type(c, &ql_type_complex));
    ql_float_t re, im;
    ql_obj_complex_get(c, &re, &im);
    EXPECT_EQ(re, 2.0f);
    EXPECT_EQ(im, 2.0f);
    EXPECT_EQ(binop(QL_BINARY_OP_ADD, p40, ql_const_none), QL_OBJ_NULL);
    // A long-int object may hold a small value; times a sequence it repeats it.
    ql_obj_t three = ql_obj_new_int_from_ll(3);
    EXPECT_EQ(repr(binop(QL_BINARY_OP_MULTIPLY, three, ql_obj_new_str("ab", 2))), "'ababab'");
    ql_obj_t pair[2] = {QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(2)};
    EXPECT_EQ(repr(binop(QL_BINARY_OP_MULTIPLY, three, ql_obj_new_tuple(2, pair))), "(1, 2, 1, 2, 1, 2)");
}

TEST_F(IntTest, UnaryOperationsAndHash) {
    ql_obj_t neg = long_from_hex("-10000000000");
    EXPECT_EQ(repr(ql_obj_int_unary_op(QL_UNARY_OP_ABS, neg)), "1099511627776");
    ql_obj_t pos = long_from_hex("10000000000");
    // Compares handles: a value that is already positive is returned as it is, with no new object.
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_ABS, pos), pos) << "abs of a positive long int is itself";
    // Inversion is -x - 1, as for a two's complement number of unlimited width.
    EXPECT_EQ(repr(ql_obj_int_unary_op(QL_UNARY_OP_INVERT, pos)), "-1099511627777");
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_BOOL, long_from_hex("0")), ql_const_false);
    // The operator declines this request with null instead of making a float.
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_FLOAT_MAYBE, pos), QL_OBJ_NULL);
    // 2**30 hashes as the small int made from its low 31 bits, like the
    // float 2**30.
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_HASH, long_from_hex("40000000")),
              QL_OBJ_NEW_SMALL_INT(-0x40000000));
    // Of 0x123456789 the low 31 bits are 0x23456789, and the sign carries over to the hash.
    EXPECT_EQ(ql_obj_int_unary_op(QL_UNARY_OP_HASH, long_from_hex("-123456789")), QL_OBJ_NEW_SMALL_INT(-0x23456789));
    // Negating the lowest small int gives 2 ** 30, which no longer fits a small int, so the
    // operator has to make a long object.
    EXPECT_EQ(repr(ql_obj_int_unary_op(QL_UNARY_OP_NEGATIVE, QL_OBJ_NEW_SMALL_INT(-0x40000000))), "1073741824");
}

TEST_F(IntTest, MachineWordsBitLengthAndBytes) {
    // 0x80000000 is one more than the largest signed 32-bit value. The checked read raises, while
    // the truncating one below keeps the low 32 bits and drops the rest.
    EXPECT_EQ(raised([] { ql_obj_int_get_checked(long_from_hex("80000000")); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(ql_obj_int_get_checked(long_from_hex("7fffffff")), 0x7fffffff);
    EXPECT_EQ(ql_obj_int_get_truncated(long_from_hex("123456789")), 0x23456789);
    EXPECT_EQ(ql_obj_int_sign(long_from_hex("-1")), -1);
    EXPECT_EQ(ql_obj_int_sign(long_from_hex("0")), 0);
    // The sign does not count: 2 ** 40 is a one followed by 40 zeros, which makes 41 bits.
    EXPECT_EQ(ql_obj_int_bit_length_impl(long_from_hex("-10000000000")), QL_OBJ_NEW_SMALL_INT(41));
    EXPECT_EQ(ql_obj_int_bit_length_impl(long_from_hex("0")), QL_OBJ_NEW_SMALL_INT(0));
    // Hexadecimal 1000000 is 2 ** 24, which a float holds exactly.
    EXPECT_EQ(ql_obj_int_as_float_impl(long_from_hex("-1000000")), -16777216.0f);

    struct Case {
        ql_obj_t value;
        size_t len;
        bool big_endian, is_signed, check;
        const char *error; // empty when it fits
        const char *bytes;
    } cases[] = {
        {QL_OBJ_NEW_SMALL_INT(256), 1, false, false, true, "OverflowError: value would overflow a 1 byte buffer", ""},
        {QL_OBJ_NEW_SMALL_INT(256), 1, false, false, false, "", "00"},
        {QL_OBJ_NEW_SMALL_INT(-1), 1, false, false, true, "OverflowError: can't convert negative int to unsigned", ""},
        {QL_OBJ_NEW_SMALL_INT(-1), 6, true, true, true, "", "ffffffffffff"},
        {QL_OBJ_NEW_SMALL_INT(0), 0, true, false, true, "", ""},
        {QL_OBJ_NEW_SMALL_INT(1024), 2, false, false, true, "", "0004"},
        {QL_OBJ_NEW_SMALL_INT(-129), 1, false, true, true, "OverflowError: value would overflow a 1 byte buffer", ""},
        {QL_OBJ_NEW_SMALL_INT(0x12345678 >> 1), 8, true, false, true, "", "00000000091a2b3c"},
        {ql_const_true, 2, true, false, true, "", "0001"},
        {long_from_hex("-1"), 3, false, false, true, "OverflowError: can't convert negative int to unsigned", ""},
        {long_from_hex("10000000000"), 5, true, true, true, "OverflowError: value would overflow a 5 byte buffer", ""},
        {long_from_hex("10000000000"), 6, true, true, true, "", "010000000000"},
        {long_from_hex("1ff"), 1, true, false, false, "", "ff"},
        {long_from_hex("-2"), 4, false, true, true, "", "feffffff"},
    };
    // Without the check the high bytes are dropped: 256 in one byte is 00 and 0x1ff is ff. With
    // it, 2 ** 40 needs 41 bits and is refused for five bytes. Negative values are extended with
    // ff up to the requested length, as -1 shows in six bytes.
    for (const Case &c : cases) {
        // Eight bytes is the longest length in the table; a longer case needs a larger buffer
        // here.
        uint8_t buf[8] = {0};
        std::string err = raised([&] { ql_obj_int_to_bytes(c.value, c.len, buf, c.big_endian, c.is_signed, c.check); });
        EXPECT_EQ(err, c.error) << repr(c.value) << " into " << c.len << " bytes";
        // The bytes are compared only when the conversion went through, as an expected error says
        // nothing about what the buffer holds.
        if (err.empty()) {
            std::string hex;
            // Two digits and the terminator that snprintf writes.
            char two[3];
            for (size_t i = 0; i < c.len; ++i) {
                snprintf(two, sizeof(two), "%02x", buf[i]);
                hex += two;
            }
            EXPECT_EQ(hex, c.bytes) << repr(c.value) << " into " << c.len << " bytes";
        }
    }
    // Big-endian, so 0x010203 = 66051. This function leaves the small value in a long object,
    // whereas the from_bytes method tested further down answers small ints.
    ql_obj_t from = ql_obj_int_from_bytes_impl(true, 3, (const uint8_t *)"\x01\x02\x03");
    EXPECT_TRUE(is_long(from));
    EXPECT_EQ(repr(from), "66051");
}

TEST_F(IntTest, SmallIntFieldRangeCheck) {
    struct Case {
        ql_int_t val;
        size_t nbytes;
        bool is_signed;
        const char *error;
    } cases[] = {
        {0, 0, false, ""},
        {1, 0, true, "OverflowError: value would overflow a 0 byte buffer"},
        {255, 1, false, ""},
        {256, 1, false, "OverflowError: value would overflow a 1 byte buffer"},
        {127, 1, true, ""},
        {128, 1, true, "OverflowError: value would overflow a 1 byte buffer"},
        {-128, 1, true, ""},
        {-129, 1, true, "OverflowError: value would overflow a 1 byte buffer"},
        {-1, 4, false, "OverflowError: can't convert negative int to unsigned"},
        {0x7fffffff, 4, true, ""},
        {0xffffff, 3, false, ""},
        {-0x800000, 3, true, ""},
        {0x800000, 3, true, "OverflowError: value would overflow a 3 byte buffer"},
    };
    // Unsigned, n bytes hold 0 to 256 ** n - 1; signed, one byte holds -128 to 127 and three bytes
    // stop at 0x7fffff. Zero bytes hold only 0. A negative value in an unsigned field has its own
    // message, whatever the width.
    for (const Case &c : cases) {
        EXPECT_EQ(raised([&] { ql_small_int_buffer_overflow_check(c.val, c.nbytes, c.is_signed); }), c.error)
            << c.val << " in " << c.nbytes << " bytes";
    }
}

TEST_F(IntTest, FloatsTruncateTowardZero) {
    struct Case {
        float f;
        bool small;
        const char *text;
    } cases[] = {
        {2.9f, true, "2"},
        {-2.9f, true, "-2"},
        {-0.0f, true, "0"},
        {0x1p30f, false, "1073741824"},
        {-0x1p30f, true, "-1073741824"},
        {1073741760.0f, true, "1073741760"},
        {1e30f, false, "1000000015047466219876688855040"},
        {-1e-40f, false, "0"},
    };
    for (const Case &c : cases) {
        ql_obj_t o = ql_obj_new_int_from_float(c.f);
        // Pins the form as well as the value: 1073741760 is the largest float below 2 ** 30 and is
        // still small, 2 ** 30 is not, but -2 ** 30 is. The tiny -1e-40 gives a long object
        // holding 0, while -0.0 gives the small 0.
        EXPECT_EQ(ql_obj_is_small_int(o), c.small) << c.f;
        EXPECT_EQ(repr(o), c.text) << c.f;
    }
    EXPECT_EQ(raised([] { ql_obj_new_int_from_float(INFINITY); }), "OverflowError: can't convert inf to int");
    // The message is the same for both infinities and carries no sign.
    EXPECT_EQ(raised([] { ql_obj_new_int_from_float(-INFINITY); }), "OverflowError: can't convert inf to int");
    EXPECT_EQ(raised([] { ql_obj_new_int_from_float(NAN); }), "ValueError: can't convert NaN to int");
}

TEST_F(IntTest, TextInAnyBaseWithPrefixAndGrouping) {
    EXPECT_EQ(repr(QL_OBJ_NEW_SMALL_INT(-0x40000000)), "-1073741824");
    // A comma groups by three digits; an underscore, as the binary and hexadecimal cases show, by
    // four. Grouping counts from the right, so 12345 becomes 1_2345.
    EXPECT_EQ(text(QL_OBJ_NEW_SMALL_INT(1234567), 10, nullptr, ','), "1,234,567");
    EXPECT_EQ(text(QL_OBJ_NEW_SMALL_INT(255), 2, nullptr, '_'), "1111_1111");
    EXPECT_EQ(text(QL_OBJ_NEW_SMALL_INT(0x12345), 16, nullptr, '_'), "1_2345");
    // The sign goes before the prefix.
    EXPECT_EQ(text(QL_OBJ_NEW_SMALL_INT(-31), 16, "0x"), "-0x1f");
    EXPECT_EQ(text(QL_OBJ_NEW_SMALL_INT(0), 8, "0o"), "0o0");
    EXPECT_EQ(text(long_from_hex("-ff"), 16, "0x"), "-0xff");
    EXPECT_EQ(text(long_from_hex("12d687"), 10, nullptr, ','), "1,234,567");
    // Twenty f digits make 80 binary digits with 19 separators between groups of four, and "-0b"
    // adds 3. At 102 characters this cannot fit the 16-byte buffer in text.
    EXPECT_EQ(text(long_from_hex("-ffffffffffffffffffff"), 2, "0b", '_').size(), 80u + 19u + 3u);
    EXPECT_EQ(text(long_from_hex("0"), 10), "0");
    // These sizes are upper bounds, not exact lengths: the longest 32-bit decimal, -2147483648,
    // takes 11 characters and a terminator, within the 13 given.
    EXPECT_EQ(ql_int_format_size(32, 10, nullptr, 0), 13u);
    EXPECT_EQ(ql_int_format_size(32, 2, "0b", '_'), 33u + 8u + 2u + 2u);
}

// Calls self.name(positional..., keyword=value...) through the method lookup.
// The argument array lives on the (low) stack, as the interpreter's does.
ql_obj_t call_method(ql_obj_t self, qstr name, std::initializer_list<ql_obj_t> pos,
                     std::initializer_list<std::pair<qstr, ql_obj_t>> kw = {}) {
    ql_obj_t args[16];
    // The method lookup fills the first two entries, so arguments start at the third. The 16
    // entries leave room for 14 more, where a keyword argument takes two.
    size_t n = 2;
    ql_load_method(self, name, args);
    for (ql_obj_t arg : pos) {
        args[n++] = arg;
    }
    // Keyword arguments follow the positional ones as name and value in turn; the call below is
    // given the number of pairs, not of entries.
    for (const auto &item : kw) {
        args[n++] = QL_OBJ_NEW_QSTR(item.first);
        args[n++] = item.second;
    }
    return ql_call_method_n_kw(pos.size(), kw.size(), args);
}

std::string bytes_hex(ql_obj_t bytes) {
    EXPECT_TRUE(ql_obj_is_type(bytes, &ql_type_bytes));
    size_t len;
    // The length comes from the object, since bytes may contain zeros that would end a C string
    // early.
    const char *data = ql_obj_str_get_data(bytes, &len);
    std::string hex;
    char two[3];
    for (size_t i = 0; i < len; ++i) {
        // Without the cast a byte of 0x80 or more could be a negative char, which prints as
        // ffffff80 and would be cut to "ff".
        snprintf(two, sizeof(two), "%02x", (uint8_t)data[i]);
        hex += two;
    }
    return hex;
}

ql_obj_t qstr_obj(qstr q) {
    return QL_OBJ_NEW_QSTR(q);
}

TEST_F(IntTest, MethodsBitLengthAndToBytes) {
    EXPECT_EQ(call_method(QL_OBJ_NEW_SMALL_INT(0), QL_QSTR_bit_length, {}), QL_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(call_method(QL_OBJ_NEW_SMALL_INT(-1), QL_QSTR_bit_length, {}), QL_OBJ_NEW_SMALL_INT(1));
    // The lowest small int and the long object 2 ** 30 have the same magnitude, so both need 31
    // bits.
    EXPECT_EQ(call_method(QL_OBJ_NEW_SMALL_INT(-0x40000000), QL_QSTR_bit_length, {}), QL_OBJ_NEW_SMALL_INT(31));
    EXPECT_EQ(call_method(long_from_hex("40000000"), QL_QSTR_bit_length, {}), QL_OBJ_NEW_SMALL_INT(31));

    ql_obj_t one = QL_OBJ_NEW_SMALL_INT(1);
    ql_obj_t two = QL_OBJ_NEW_SMALL_INT(2);
    ql_obj_t minus_one = QL_OBJ_NEW_SMALL_INT(-1);
    // With no arguments the length is one byte.
    EXPECT_EQ(bytes_hex(call_method(one, QL_QSTR_to_bytes, {})), "01");
    EXPECT_EQ(bytes_hex(call_method(QL_OBJ_NEW_SMALL_INT(1024), QL_QSTR_to_bytes, {two, qstr_obj(QL_QSTR_little)})),
              "0004");
    EXPECT_EQ(bytes_hex(call_method(minus_one, QL_QSTR_to_bytes, {two, qstr_obj(QL_QSTR_big)},
                                    {{QL_QSTR_signed, ql_const_true}})),
              "ffff");
    // No byte order is given, so big-endian applies: -2 ** 40 in six bytes is 2 ** 48 - 2 ** 40,
    // or ff followed by five zero bytes.
    EXPECT_EQ(bytes_hex(call_method(long_from_hex("-10000000000"), QL_QSTR_to_bytes, {QL_OBJ_NEW_SMALL_INT(6)},
                                    {{QL_QSTR_signed, ql_const_true}})),
              "ff0000000000");
    // A length of zero is allowed for the value 0 and gives empty bytes.
    EXPECT_EQ(bytes_hex(call_method(QL_OBJ_NEW_SMALL_INT(0), QL_QSTR_to_bytes, {QL_OBJ_NEW_SMALL_INT(0)})), "");
    EXPECT_EQ(raised([&] { call_method(minus_one, QL_QSTR_to_bytes, {two}); }),
              "OverflowError: can't convert negative int to unsigned");
    EXPECT_EQ(raised([&] { call_method(QL_OBJ_NEW_SMALL_INT(256), QL_QSTR_to_bytes, {one}); }),
              "OverflowError: value would overflow a 1 byte buffer");
    // A negative length raises a ValueError without any text, so nothing follows the colon.
    EXPECT_EQ(raised([&] { call_method(one, QL_QSTR_to_bytes, {minus_one}); }), "ValueError: ");
}

TEST_F(IntTest, FromBytesReadsUnsignedBytesInEitherOrder) {
    ql_buffer_info_t info;
    if (!ql_get_buffer(ql_obj_new_bytes(nullptr, 0), &info, QL_BUFFER_READ)) {
        GTEST_SKIP() << "bytes offer no buffer access yet";
    }
    // A class method reached through an instance; the class argument is ignored.
    ql_obj_t int_type = QL_OBJ_NEW_SMALL_INT(5);
    ql_obj_t b0100 = ql_obj_new_bytes((const uint8_t *)"\x01\x00", 2);
    // The bytes 01 00 read as 0x0100 = 256 with the high byte first and as 1 with the low byte
    // first. Comparing handles also shows that the results are small ints.
    EXPECT_EQ(call_method(int_type, QL_QSTR_from_bytes, {b0100, qstr_obj(QL_QSTR_big)}), QL_OBJ_NEW_SMALL_INT(256));
    EXPECT_EQ(call_method(int_type, QL_QSTR_from_bytes, {b0100, qstr_obj(QL_QSTR_little)}), QL_OBJ_NEW_SMALL_INT(1));
    // Empty input reads as 0, and the byte order may be left out.
    EXPECT_EQ(call_method(int_type, QL_QSTR_from_bytes, {ql_obj_new_bytes(nullptr, 0)}), QL_OBJ_NEW_SMALL_INT(0));
    ql_obj_t all_ones = ql_obj_new_bytes((const uint8_t *)"\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    ql_obj_t big = call_method(int_type, QL_QSTR_from_bytes, {all_ones, qstr_obj(QL_QSTR_big)});
    EXPECT_EQ(repr(big), "18446744073709551615");
    ql_obj_t b400000 = ql_obj_new_bytes((const uint8_t *)"\x40\x00\x00\x00", 4);
    // With the order left out the first byte is the highest, giving 0x40000000 = 2 ** 30; read the
    // other way round it would be 64.
    EXPECT_EQ(repr(call_method(int_type, QL_QSTR_from_bytes, {b400000})), "1073741824");
    ql_obj_t middle = ql_obj_new_str("middle", 6);
    EXPECT_EQ(raised([&] { call_method(int_type, QL_QSTR_from_bytes, {b0100, middle}); }),
              "ValueError: Invalid byteorder");
    // Asking for a signed reading raises instead of quietly returning the unsigned value.
    EXPECT_EQ(raised([&] { call_method(int_type, QL_QSTR_from_bytes, {b0100}, {{QL_QSTR_signed, ql_const_true}}); }),
              "NotImplementedError: signed=True");
}

// The cross-check of the arithmetic again, through int objects: the
// operator slot, small-int operands and the reduction of results.
TEST_F(IntTest, ObjectArithmeticMatchesHostPython) {
    // Maps the names in the case file to operators. Modulo and right shift use their in-place
    // forms, so those are covered too.
    static const struct {
        const char *name;
        ql_binary_op_t op;
    } ops[] = {
        {"add", QL_BINARY_OP_ADD},       {"sub", QL_BINARY_OP_SUBTRACT},  {"mul", QL_BINARY_OP_MULTIPLY},
        {"and", QL_BINARY_OP_AND},       {"or", QL_BINARY_OP_OR},         {"xor", QL_BINARY_OP_XOR},
        {"floordiv", QL_BINARY_OP_FLOOR_DIVIDE}, {"mod", QL_BINARY_OP_INPLACE_MODULO},
        {"pow", QL_BINARY_OP_POWER},     {"shl", QL_BINARY_OP_LSHIFT},    {"shr", QL_BINARY_OP_INPLACE_RSHIFT},
    };
    std::ifstream in(BK_MPZ_CASES);
    // Stops here if the file cannot be opened, which names the path instead of failing later on
    // the count.
    ASSERT_TRUE(in.good()) << "cannot open " << BK_MPZ_CASES;
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, a, b, expected;
        // Each line holds an operator name, two operands and the expected result, separated by
        // spaces, with the numbers in hexadecimal.
        fields >> name >> a >> b >> expected;
        for (const auto &op : ops) {
            // A line whose name is not in the table matches nothing and is not counted.
            if (name != op.name) {
                continue;
            }
            // The operands are reduced first, so small values take the small-int path and mixed
            // pairs of both forms occur as well.
            ql_obj_t result = binop(op.op, int_from_hex(a), int_from_hex(b));
            EXPECT_EQ(text(result), expected) << name << " " << a << " " << b;
            ql_int_t value;
            // A long result may still fit a machine word, as 0x40000000 does, but it must not fit
            // a small int. Values too large for a word need no such check.
            if (is_long(result) && mpz_as_int_checked(&ql_obj_to_ptr<ql_obj_int_t>(result)->mpz, &value)) {
                EXPECT_FALSE(QL_SMALL_INT_FITS(value)) << "result not reduced: " << name << " " << a << " " << b;
            }
            ++cases;
        }
        // Keep the heap of the test small: nothing of a case is needed later.
        if (cases % 64 == 0) {
            // At this point result is out of scope and the locals left are host strings, so no
            // object of a finished case is still needed.
            gc_collect();
        }
    }
    // Guards against passing with little or nothing tested, for example when the file is empty or
    // its operator names no longer match the table.
    EXPECT_GT(cases, 1000);
}

} // namespace
