// Unit tests of the arbitrary-precision arithmetic: the documented edge
// cases, and a cross-check of every operation against results computed by
// the host's Python (mpz_cases.txt, made by gen_mpz_cases.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "py/loopcheck.h"
#include "py/mpz.h"
#include "tests/numbers/loop_checks.h"
#include "tests/numbers/test_heap.h"

namespace {

// An mpz_t that releases its digits at the end of the scope.
struct Z {
    mpz_t z;
    Z() { mpz_init_zero(&z); }
    explicit Z(const std::string &hex) {
        mpz_init_zero(&z);
        set(hex);
    }
    ~Z() { mpz_deinit(&z); }
    // A member-wise copy would share the digit buffer, and both destructors would then release it,
    // so copying is ruled out.
    Z(const Z &) = delete;
    Z &operator=(const Z &) = delete;
    // Lets a Z stand wherever the arithmetic takes an mpz_t pointer: &a gives the address of the
    // inner value, not of the wrapper.
    mpz_t *operator&() { return &z; }
    // The sign travels as a flag, apart from the digits: "-ff" is parsed as the two characters
    // "ff" with neg set. The count of consumed characters must cover the whole text, so a typo in
    // a test value fails here instead of yielding a shorter number.
    void set(const std::string &hex) {
        bool neg = !hex.empty() && hex[0] == '-';
        size_t start = neg ? 1 : 0;
        size_t used = mpz_set_from_str(&z, hex.data() + start, hex.size() - start, neg, 16);
        EXPECT_EQ(used, hex.size() - start) << "bad hex text " << hex;
    }
};

std::string text(const mpz_t *z, unsigned base = 16, const char *prefix = nullptr, char comma = 0) {
    // Sized for the longest form, base 2 with separators: a 16-bit digit gives 16 characters plus
    // 4 separators, hence 20 per digit. The extra 40 hold sign, prefix and terminator, and also
    // the text of zero, whose len is 0.
    std::vector<char> buf(z->len * 20 + 40);
    size_t n = mpz_as_str_inpl(z, base, prefix, 'a', comma, buf.data());
    EXPECT_EQ(n, strlen(buf.data()));
    return std::string(buf.data(), n);
}

std::string hex(mpz_t *z) {
    return text(z, 16);
}

// The representation invariants every operation must keep.
::testing::AssertionResult well_formed(const mpz_t *z) {
    if (z->len > z->alloc) {
        return ::testing::AssertionFailure() << "len " << z->len << " exceeds alloc " << z->alloc;
    }
    // Testing len first keeps the index from wrapping below zero when the value is zero. A top
    // digit of zero would give one number two representations of different length.
    if (z->len != 0 && z->dig[z->len - 1] == 0) {
        return ::testing::AssertionFailure() << "leading zero digit";
    }
    if (z->len == 0 && z->neg) {
        return ::testing::AssertionFailure() << "negative zero";
    }
    return ::testing::AssertionSuccess();
}

// Runs one named operation and returns dest as hex text. dest may be the same object as a, which
// the cross-check uses for the in-place form.
std::string apply(const std::string &op, mpz_t *dest, mpz_t *a, mpz_t *b) {
    if (op == "add") {
        mpz_add_inpl(dest, a, b);
    } else if (op == "sub") {
        mpz_sub_inpl(dest, a, b);
    } else if (op == "mul") {
        mpz_mul_inpl(dest, a, b);
    } else if (op == "and") {
        mpz_and_inpl(dest, a, b);
    } else if (op == "or") {
        mpz_or_inpl(dest, a, b);
    } else if (op == "xor") {
        mpz_xor_inpl(dest, a, b);
    } else if (op == "pow") {
        mpz_pow_inpl(dest, a, b);
    } else if (op == "shl" || op == "shr") {
        // Shift counts arrive as big integers and must fit a machine word. The cast to unsigned
        // would turn a negative count into a huge one, so shift cases need counts of zero or more.
        ql_int_t n = 0;
        EXPECT_TRUE(mpz_as_int_checked(b, &n));
        if (op == "shl") {
            mpz_shl_inpl(dest, a, (ql_uint_t)n);
        } else {
            mpz_shr_inpl(dest, a, (ql_uint_t)n);
        }
    } else if (op == "floordiv" || op == "mod") {
        // One division yields both results, so both are checked for form, and only the requested
        // one is copied to dest; the temporaries go away at the end of this branch.
        Z quo, rem;
        mpz_divmod_inpl(&quo, &rem, a, b);
        EXPECT_TRUE(well_formed(&quo.z) && well_formed(&rem.z));
        mpz_set(dest, op == "floordiv" ? &quo.z : &rem.z);
    } else {
        ADD_FAILURE() << "unknown operation " << op;
    }
    return hex(dest);
}

TEST(MpzCrossCheck, ArithmeticMatchesHostPython) {
    std::ifstream in(BK_MPZ_CASES);
    ASSERT_TRUE(in.good()) << "cannot open " << BK_MPZ_CASES;
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A line holds an operation, two hex operands and the expected hex result, separated by
        // blanks. A "dec" line has just a hex value and its decimal text, so there b_text is the
        // expectation and no fourth field is read.
        std::istringstream fields(line);
        std::string op, a_text, b_text, expected;
        fields >> op >> a_text >> b_text;
        if (op == "dec") {
            Z v(a_text);
            EXPECT_EQ(text(&v.z, 10), b_text) << "decimal text of " << a_text;
            ++cases;
            continue;
        }
        fields >> expected;
        Z a(a_text), b(b_text), dest;
        std::string got = apply(op, &dest, &a, &b);
        EXPECT_TRUE(well_formed(&dest.z)) << op << " " << a_text << " " << b_text;
        EXPECT_EQ(got, expected) << op << " " << a_text << " " << b_text;
        // The same operation with the result written over its left operand,
        // as `x op= y` does.
        if (op != "floordiv" && op != "mod") {
            // Division is left out because apply computes it into its own temporaries, so an
            // overlapping dest would not reach mpz_divmod_inpl. The returned text is ignored; the
            // next line reads a itself.
            apply(op, &a, &a, &b);
            EXPECT_EQ(hex(&a), expected) << "in place: " << op << " " << a_text << " " << b_text;
        }
        ++cases;
    }
    // Without a lower bound, an empty or truncated fixture would pass with nothing compared.
    EXPECT_GT(cases, 1000) << "the fixture holds too few cases";
}

// Values are hex, counts decimal. A right shift rounds toward minus infinity: -5 >> 1 is -2.5,
// giving -3, and -10001 >> 16 gives -2 while the exact -10000 >> 16 gives -1. Counts beyond the
// value's width therefore end at 0 or -1, depending on the sign.
TEST(MpzShift, EdgeCases) {
    struct Case {
        const char *value;
        bool left;
        ql_uint_t count;
        const char *expected;
    } cases[] = {
        {"0", true, 1000, "0"},          {"0", false, 1000, "0"},      {"-1234", true, 0, "-1234"},
        {"-1234", false, 0, "-1234"},    {"-1", false, 100, "-1"},     {"-10000", false, 16, "-1"},
        {"-10001", false, 16, "-2"},     {"-5", false, 1, "-3"},       {"5", false, 1, "2"},
        {"-ffff", false, 16, "-1"},      {"-ffffffff", false, 16, "-10000"},
        {"1", true, 16, "10000"},        {"-1", true, 33, "-200000000"},
        {"123456789", false, 200, "0"},  {"-123456789", false, 200, "-1"},
    };
    for (const Case &c : cases) {
        Z v(c.value), dest;
        if (c.left) {
            mpz_shl_inpl(&dest, &v, c.count);
        } else {
            mpz_shr_inpl(&dest, &v, c.count);
        }
        EXPECT_TRUE(well_formed(&dest.z));
        EXPECT_EQ(hex(&dest), c.expected) << c.value << (c.left ? " << " : " >> ") << c.count;
    }
}

// A negative number reads as its two's complement with ones continuing forever to the left. So -1
// is all ones: AND with it returns the other operand, and XOR gives -x - 1, turning 1234abcd5678
// into -1234abcd5679. For -8000 | 7fff the low 15 bits fill up and the result is -1.
TEST(MpzBitwise, NegativeOperandsActAsInfiniteTwosComplement) {
    const char *big = "10000000000000000000000000"; // 2**100
    struct Case {
        const char *op, *a, *b, *expected;
    } cases[] = {
        {"and", "-1", "1234abcd5678", "1234abcd5678"},
        {"or", "-1", "1234abcd5678", "-1"},
        {"xor", "-1", "1234abcd5678", "-1234abcd5679"},
        {"and", "-10000000000000000000000000", big, big},
        {"or", "10000000000000000", "-10000000000000000", "-10000000000000000"},
        {"and", "-ffff", "-ffff", "-ffff"},
        {"and", "-10000", "-10000", "-10000"},
        {"xor", "-10000", "-1", "ffff"},
        {"or", "-8000", "7fff", "-1"},
        {"and", "-1", "-1", "-1"},
    };
    for (const auto &c : cases) {
        Z a(c.a), b(c.b), dest;
        EXPECT_EQ(apply(c.op, &dest, &a, &b), c.expected) << c.a << " " << c.op << " " << c.b;
        EXPECT_TRUE(well_formed(&dest.z));
    }
}

TEST(MpzArithmetic, SignsOfZeroAndOfFloorDivision) {
    Z x("-123456789abcdef"), dest;
    // Both operands are the same negative object; the zero result must drop the sign as well as
    // the digits.
    mpz_sub_inpl(&dest, &x, &x);
    EXPECT_EQ(dest.z.len, 0u);
    EXPECT_EQ(dest.z.neg, 0u);

    // The quotient is rounded down and the remainder takes the divisor's sign, so quo * b + rem
    // equals a. For 3 and -a (minus ten): the quotient is -1, the remainder 3 - 10 = -7.
    struct Case {
        const char *a, *b, *quo, *rem;
    } cases[] = {
        {"-7", "2", "-4", "1"},      {"7", "-2", "-4", "-1"}, {"-7", "-2", "3", "-1"},
        {"-5", "5", "-1", "0"},      {"3", "-a", "-1", "-7"},  {"-3", "a", "-1", "7"},
        {"0", "-5", "0", "0"},       {"5", "5", "1", "0"},
    };
    for (const auto &c : cases) {
        Z a(c.a), b(c.b), quo, rem;
        mpz_divmod_inpl(&quo, &rem, &a, &b);
        EXPECT_EQ(hex(&quo), c.quo) << c.a << " // " << c.b;
        EXPECT_EQ(hex(&rem), c.rem) << c.a << " % " << c.b;
    }

    // result is reused for all three powers, so each call must replace the earlier value. A
    // negative exponent has no integer result here and yields 0.
    Z zero("0"), five("5"), result;
    mpz_pow_inpl(&result, &zero, &zero);
    EXPECT_EQ(hex(&result), "1") << "0 ** 0";
    mpz_pow_inpl(&result, &zero, &five);
    EXPECT_EQ(hex(&result), "0") << "0 ** 5";
    Z minus_one("-1");
    mpz_pow_inpl(&result, &five, &minus_one);
    EXPECT_EQ(hex(&result), "0") << "5 ** -1";
}

TEST(MpzText, PrefixGroupingAndConsumedCharacters) {
    Z v("-ff");
    EXPECT_EQ(text(&v.z, 16, "0x"), "-0xff");
    v.set("12d687"); // 1234567
    EXPECT_EQ(text(&v.z, 10, nullptr, ','), "1,234,567");
    v.set("12345");
    // Groups are counted from the right, three digits in base 10 and four in bases 16 and 2, so a
    // short group stands first.
    EXPECT_EQ(text(&v.z, 16, nullptr, '_'), "1_2345");
    v.set("0");
    EXPECT_EQ(text(&v.z, 16, "0x"), "0x0");
    v.set("ff");
    EXPECT_EQ(text(&v.z, 2, nullptr, '_'), "1111_1111");
    // Base 32 takes five bits a character: the 31 one-bits split into a single leading 1 and six
    // groups of 11111, each written v.
    v.set("-7fffffff");
    EXPECT_EQ(text(&v.z, 32), "-1vvvvvv");

    Z parsed;
    // Parsing stops at the first character that is no digit of the base and returns how many it
    // used: 'z' ends "12z4" after two, leaving 12.
    EXPECT_EQ(mpz_set_from_str(&parsed.z, "12z4", 4, false, 10), 2u);
    EXPECT_EQ(text(&parsed.z, 10), "12");
    // Letters count in either case: 35 * 36 + 35 = 1295, negated by the flag.
    EXPECT_EQ(mpz_set_from_str(&parsed.z, "zZ", 2, true, 36), 2u);
    EXPECT_EQ(text(&parsed.z, 10), "-1295");
    EXPECT_EQ(mpz_set_from_str(&parsed.z, "000", 3, true, 10), 3u);
    EXPECT_TRUE(well_formed(&parsed.z)) << "a text of zeros with the sign flag must not give -0";
}

std::string bytes_hex(const uint8_t *buf, size_t len) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < len; ++i) {
        snprintf(two, sizeof(two), "%02x", buf[i]);
        out += two;
    }
    return out;
}

// Signed and unsigned limits differ by one bit: 8000000000 is 2**39, which fills five unsigned
// bytes but is one above the signed maximum. One signed byte reaches down to -80, so -81 fails.
// Zero needs no bytes at all.
TEST(MpzBytes, TwosComplementAndOverflow) {
    struct Case {
        const char *value;
        bool big_endian, as_signed;
        size_t len;
        bool fits;
        const char *bytes; // what is written (for a failure, the part stored)
    } cases[] = {
        {"8000000000", false, true, 5, false, nullptr},
        {"8000000000", false, false, 5, true, "0000000080"},
        {"8000000000", true, false, 5, true, "8000000000"},
        {"-1", false, true, 4, true, "ffffffff"},
        {"-81", false, true, 1, false, nullptr},
        {"-80", false, true, 1, true, "80"},
        {"-1", true, true, 6, true, "ffffffffffff"},
        {"100", false, false, 1, false, nullptr},
        {"0", false, true, 0, true, ""},
        {"1", false, true, 0, false, nullptr},
        {"-100", true, true, 3, true, "ffff00"},
        {"1234", true, false, 4, true, "00001234"},
    };
    for (const auto &c : cases) {
        Z v(c.value);
        uint8_t buf[8];
        // The filler exposes padding that was not written: 1234 in four big-endian bytes must
        // start with 0000, not aaaa.
        memset(buf, 0xaa, sizeof(buf));
        bool fits = mpz_as_bytes(&v.z, c.big_endian, c.as_signed, c.len, buf);
        EXPECT_EQ(fits, c.fits) << c.value << " into " << c.len << " bytes";
        if (c.bytes != nullptr) {
            EXPECT_EQ(bytes_hex(buf, c.len), c.bytes) << c.value;
        }
    }

    const uint8_t data[] = {0x00, 0x01, 0x02, 0x03, 0xff};
    Z v;
    mpz_set_from_bytes(&v.z, true, sizeof(data), data);
    EXPECT_EQ(hex(&v), "10203ff");
    mpz_set_from_bytes(&v.z, false, sizeof(data), data);
    EXPECT_EQ(hex(&v), "ff03020100");
    EXPECT_TRUE(well_formed(&v.z));
    // The shorter input replaces a longer value, so the stale upper digits must disappear; bytes
    // 00 01 02 read as 102.
    mpz_set_from_bytes(&v.z, true, 3, data);
    EXPECT_EQ(hex(&v), "102");
}

// The expected hash is the low 32 bits of the two's complement, whether or not the value fits a
// word: -80000001 gives 7fffffff, and -100000001 gives ffffffff, which is -1.
TEST(MpzConversions, MachineWordsAndFloats) {
    struct IntCase {
        const char *value;
        bool fits;
        ql_int_t as_int;
        ql_int_t hash;
    } ints[] = {
        {"7fffffff", true, 0x7fffffff, 0x7fffffff},
        {"-7fffffff", true, -0x7fffffff, -0x7fffffff},
        {"-80000000", true, INT32_MIN, (ql_int_t)0x80000000},
        {"-80000001", false, 0, (ql_int_t)0x7fffffff},
        {"-8000ffff", false, 0, (ql_int_t)0x7fff0001},
        {"80000000", false, 0, (ql_int_t)0x80000000},
        {"123456789abcdef", false, 0, (ql_int_t)0x89abcdef},
        {"-100000001", false, 0, -1},
        {"0", true, 0, 0},
    };
    for (const auto &c : ints) {
        Z v(c.value);
        // The preset value shows that a failed conversion leaves its output untouched.
        ql_int_t out = 12345;
        EXPECT_EQ(mpz_as_int_checked(&v.z, &out), c.fits) << c.value;
        EXPECT_EQ(out, c.fits ? c.as_int : 12345) << c.value;
        EXPECT_EQ(mpz_hash(&v.z), c.hash) << c.value;
    }

    // Truncation toward zero of the float's exact value.
    struct FloatCase {
        // The literal is rounded to a float first: 16777217 needs 25 significant bits, one more
        // than a float has, so it is already 16777216 before the conversion. Infinities and NaN
        // are expected to become 0.
        float f;
        const char *decimal;
    } floats[] = {
        {0.0f, "0"}, {-0.0f, "0"}, {0.999f, "0"}, {-0.5f, "0"}, {1.0f, "1"}, {-1.75f, "-1"},
        {2.9f, "2"}, {-2.9f, "-2"}, {65535.5f, "65535"}, {16777217.0f, "16777216"},
        {1e10f, "10000000000"}, {-4294967296.0f, "-4294967296"},
        {1e30f, "1000000015047466219876688855040"},
        {3.4028235e38f, "340282346638528859811704183484516925440"},
        {1e-40f, "0"}, {INFINITY, "0"}, {NAN, "0"},
    };
    for (const auto &c : floats) {
        Z v;
        mpz_set_from_float(&v.z, c.f);
        EXPECT_TRUE(well_formed(&v.z)) << c.f;
        EXPECT_EQ(text(&v.z, 10), c.decimal) << "from float " << c.f;
    }

    Z p100("10000000000000000000000000");
    EXPECT_EQ(mpz_as_float(&p100.z), 0x1p100f);
    Z neg("-123456");
    EXPECT_EQ(mpz_as_float(&neg.z), -1193046.0f);
    // 2**200 lies above the largest float, just under 2**128, so the conversion must overflow to
    // infinity.
    Z huge;
    mpz_set_from_int(&huge.z, 1);
    mpz_shl_inpl(&huge.z, &huge.z, 200);
    EXPECT_TRUE(std::isinf(mpz_as_float(&huge.z)));

    Z ll;
    // The last argument says whether the 64 bits are signed: -1 read as unsigned is 2**64 - 1.
    // INT64_MIN is the edge case because its magnitude has no positive signed counterpart.
    mpz_set_from_ll(&ll.z, INT64_MIN, true);
    EXPECT_EQ(hex(&ll), "-8000000000000000");
    mpz_set_from_ll(&ll.z, -1, false);
    EXPECT_EQ(hex(&ll), "ffffffffffffffff");
    mpz_set_from_ll(&ll.z, 0, true);
    EXPECT_EQ(ll.z.len, 0u);
}

TEST(MpzResources, FixedValuesAndTemporaries) {
    // Two digits on the stack hold any machine word, and operations read
    // them without growing them.
    mpz_dig_t digs[MPZ_NUM_DIG_FOR_INT];
    mpz_t fixed;
    mpz_init_fixed_from_int(&fixed, digs, MPZ_NUM_DIG_FOR_INT, INT32_MIN);
    EXPECT_EQ(hex(&fixed), "-80000000");

    // The inner scope makes every Z release its digits before the count is compared, so a
    // difference can only come from a block an operation failed to free.
    size_t before = test_heap_live_bytes();
    {
        Z big("123456789abcdef0123456789abcdef"), dest, exp("11");
        mpz_mul_inpl(&dest, &big, &fixed);
        EXPECT_EQ(hex(&dest), "-91a2b3c4d5e6f78091a2b3c4d5e6f780000000");
        // Squares big over itself, with destination and both operands the same object. The
        // exponent is hex 11, so the following power is the 17th and has over a thousand decimal
        // digits.
        mpz_mul_inpl(&big, &big, &big);
        mpz_pow_inpl(&dest, &big, &exp);
        std::string s = text(&dest, 10);
        EXPECT_GT(s.size(), 500u);
    }
    EXPECT_EQ(test_heap_live_bytes(), before) << "an operation kept a temporary block";
    mpz_deinit(&fixed);
    EXPECT_EQ(fixed.dig.get(), digs) << "deinit must leave a fixed buffer alone";
}

TEST(MpzMultiply, ChecksOnceItsRowsPassTheCount) {
    // Ten rows (four digits of the shorter operand each) of 2,000 digits:
    // a check each time the rows' digits pass QL_LOOP_WORK_PER_CHECK since
    // the last, whichever side each operand is on; a short product counts
    // only its digits.
    Z a(std::string(8000, 'f')), b(std::string(160, 'e')), c("fedcba9876543210"), dest;
    // Four hex characters make a digit, so a has 2,000 digits, b has 40 (the ten rows) and c just
    // four, a single row.
    for (auto [lhs, rhs, checks] : {std::tuple{&a, &b, 3u}, std::tuple{&b, &a, 3u}, std::tuple{&c, &c, 0u}}) {
        // The allowance is global and carries over between products; refilling it makes each case
        // start from the same point. The check counter is not reset, so the difference is
        // compared.
        ql_loop_work_left = QL_LOOP_WORK_PER_CHECK;
        size_t before = loop_checks();
        mpz_mul_inpl(&dest, lhs, rhs);
        EXPECT_EQ(loop_checks() - before, checks);
    }
}

} // namespace
