// The binary value codec: the type-code table, half precision, structure
// values in both byte orders and array items with their range checks.
#include <cmath>
#include <cstring>

#include "py/binary.h"
#include "py/objint.h"
#include "tests/runtime/runtime_helpers.h"

// Tests the codec that moves values between runtime objects and raw bytes. Structure calls take a
// prefix for byte order and alignment and a cursor p, which they advance past each value; array
// calls take a base and an item index instead. Encoding is checked against known bytes as well as
// by reading back, so a mistake made the same way in both directions still shows. Values that
// don't fit an integer field are expected to raise.
class Binary : public CoreTest {};

static ql_obj_t big(long long v) {
    return ql_obj_new_int_from_ll(v);
}

TEST_F(Binary, SizesAlignmentsAndRefusedCodes) {
    struct Case {
        char prefix;
        char code;
        size_t size;
        size_t align;
    };
    // 'q' and 'd' are 8 bytes wide but aligned to 4 in native mode, while the '<' and '>' rows
    // have alignment 1 whatever the size.
    const Case cases[] = {
        {'@', 'b', 1, 1}, {'@', 'h', 2, 2}, {'@', 'e', 2, 2}, {'@', 'i', 4, 4}, {'@', 'f', 4, 4},
        {'@', 'q', 8, 4}, {'@', 'd', 8, 4}, {'@', BYTEARRAY_TYPECODE, 1, 1},
        {'<', 'q', 8, 1}, {'>', 'H', 2, 1}, {'<', 'x', 1, 1},
    };
    for (const Case &c : cases) {
        // Starts at 99, a value no case expects, so a size call that leaves align unset is
        // noticed.
        size_t align = 99;
        EXPECT_EQ(ql_binary_get_size(c.prefix, c.code, &align), c.size) << c.prefix << c.code;
        EXPECT_EQ(align, c.align) << c.prefix << c.code;
    }
    // BYTEARRAY_TYPECODE, accepted with '@' in the table above, is refused under both '<' and '>'.
    const char refused[][2] = {{'<', BYTEARRAY_TYPECODE}, {'>', BYTEARRAY_TYPECODE}, {'@', 'n'}, {'<', 'z'},
                               {'@', 'Z'}, {'=', 'b'}, {'!', 'b'}};
    for (const auto &r : refused) {
        EXPECT_EQ(raised([&] { ql_binary_get_size(r[0], r[1], nullptr); }), "ValueError: bad typecode")
            << "prefix " << r[0] << " code " << (int)r[1];
    }
}

TEST_F(Binary, NativeModeAlignsFromTheBaseAndStandardModePacks) {
    alignas(8) uint8_t buf[16] = {};
    // The base is deliberately not 4-aligned in memory: alignment counts
    // from the base.
    uint8_t *base = buf + 1;
    uint8_t *p = base;
    ql_binary_set_val('@', 'b', small(-1), base, &p);
    ql_binary_set_val('@', 'i', small(0x01020304), base, &p);
    // The byte takes offset 0, three bytes of padding follow, and the int fills 4 to 7, so the
    // cursor ends at 8. With '<' there is no padding and it ends at 1 + 4 = 5.
    EXPECT_EQ(p - base, 8);
    EXPECT_EQ(base[4], 0x04) << "the native 'i' sits at offset 4, little-endian";
    p = base;
    ql_binary_set_val('<', 'b', small(-1), base, &p);
    ql_binary_set_val('<', 'i', small(0x01020304), base, &p);
    EXPECT_EQ(p - base, 5);
    EXPECT_EQ(base[1], 0x04);
    p = base;
    EXPECT_EQ(ql_binary_get_val('<', 'b', base, &p), small(-1));
    EXPECT_EQ(ql_binary_get_val('<', 'i', base, &p), small(0x01020304));
}

TEST_F(Binary, StructureValuesRoundTripInBothOrders) {
    struct Case {
        char code;
        ql_obj_t value;
        const char *big_endian_bytes; // as hex
    };
    const Case cases[] = {
        {'b', small(-2), "fe"},
        {'B', small(200), "c8"},
        {'h', small(-2), "fffe"},
        {'H', small(0xabcd), "abcd"},
        {'i', small(-2), "fffffffe"},
        {'I', big(0xfffffffe), "fffffffe"},
        {'q', small(-2), "fffffffffffffffe"},
        {'Q', big(0x123456789abcdefll), "0123456789abcdef"},
        {'e', ql_obj_new_float(1.0f), "3c00"},
        {'f', ql_obj_new_float(-2.0f), "c0000000"},
        {'d', ql_obj_new_float(1.0f), "3ff0000000000000"},
    };
    for (const Case &c : cases) {
        for (char prefix : {'<', '>'}) {
            uint8_t buf[8] = {};
            uint8_t *p = buf;
            ql_binary_set_val(prefix, c.code, c.value, buf, &p);
            size_t size = (size_t)(p - buf);
            std::string hex;
            for (size_t i = 0; i < size; i++) {
                char two[3];
                // Walks the buffer from its most significant byte, forwards for '>' and backwards
                // for '<', so one expected string serves both orders.
                snprintf(two, sizeof(two), "%02x", buf[prefix == '>' ? i : size - 1 - i]);
                hex += two;
            }
            EXPECT_EQ(hex, c.big_endian_bytes) << "code " << c.code << " prefix " << prefix;
            p = buf;
            ql_obj_t back = ql_binary_get_val(prefix, c.code, buf, &p);
            // Compares text, not handles, because a large integer may come back as a different
            // object of equal value.
            EXPECT_EQ(repr(back), repr(c.value)) << "code " << c.code << " prefix " << prefix;
        }
    }
}

TEST_F(Binary, StructureIntegersAreRangeChecked) {
    uint8_t buf[8];
    uint8_t *p = buf;
    EXPECT_EQ(exc_type(catch_exception([&] { p = buf; ql_binary_set_val('<', 'B', small(256), buf, &p); })),
              "OverflowError");
    EXPECT_EQ(exc_type(catch_exception([&] { p = buf; ql_binary_set_val('<', 'H', small(-1), buf, &p); })),
              "OverflowError");
    // 2^62 fits a signed 64-bit field, so nothing is raised and exc_type yields an empty string
    // for it.
    EXPECT_EQ(exc_type(catch_exception([&] { p = buf; ql_binary_set_val('<', 'q', big(1ll << 62) , buf, &p); })),
              "");
    EXPECT_EQ(exc_type(catch_exception([&] { p = buf; ql_binary_set_val('<', 'i', big(1ll << 32), buf, &p); })),
              "OverflowError");
    EXPECT_EQ(exc_type(catch_exception([&] { p = buf; ql_binary_set_val('<', 'f', str("x"), buf, &p); })),
              "TypeError");
}

TEST_F(Binary, SetIntFillsWiderFieldsWithTheSign) {
    uint8_t buf[8];
    // A 4-byte value goes into an 8-byte field. The top bit of 0xfffffffe is set, so the four
    // extra bytes become ff; the next value has it clear and gets 00, placed first because the
    // order is big-endian.
    ql_binary_set_int(8, buf, 4, 0xfffffffeu, false);
    EXPECT_EQ(0, memcmp(buf, "\xfe\xff\xff\xff\xff\xff\xff\xff", 8));
    ql_binary_set_int(8, buf, 4, 0x01020304u, true);
    EXPECT_EQ(0, memcmp(buf, "\x00\x00\x00\x00\x01\x02\x03\x04", 8));
    ql_binary_set_int(2, buf, 4, 0x01020304u, true);
    EXPECT_EQ(0, memcmp(buf, "\x03\x04", 2)) << "a narrower field takes the low bytes";
    // The same two bytes read as -2 when signed and as 65534 when unsigned.
    EXPECT_EQ(ql_binary_get_int(2, true, true, (const uint8_t *)"\xff\xfe"), -2);
    EXPECT_EQ(ql_binary_get_int(2, false, true, (const uint8_t *)"\xff\xfe"), 0xfffe);
}

TEST_F(Binary, HalfPrecisionValues) {
    struct Case {
        float value;
        uint16_t half;
    };
    // Just below 65504 neighbouring halves lie 32 apart, so 65520 is the midpoint to the next step
    // and the first value to become infinity. Likewise 2^-25 is half the smallest subnormal,
    // 2^-24, and rounds up to it, while 2^-26 drops to zero.
    const Case encode[] = {
        {1.0f, 0x3c00}, {-2.0f, 0xc000}, {65504.0f, 0x7bff}, {0.0f, 0x0000}, {-0.0f, 0x8000},
        {65519.0f, 0x7bff},           // rounds down to the largest half
        {65520.0f, 0x7c00},           // rounds up past it: infinity
        {1e10f, 0x7c00}, {-1e10f, 0xfc00}, {INFINITY, 0x7c00},
        {1.0f + 1.0f / 2048, 0x3c01}, // a tie rounds away from zero
        {std::ldexp(1.0f, -24), 0x0001}, {std::ldexp(1.0f, -25), 0x0001}, {std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(1.0f, -15), 0x0200}, // single exponent field 112: a subnormal half
        {std::ldexp(1.0f, -14) * (2047.0f / 2048), 0x0400}, // a subnormal carry makes the smallest normal
        {1e-30f, 0x0000}, {std::ldexp(1.0f, -140), 0x0000},
    };
    for (const Case &c : encode) {
        EXPECT_EQ(ql_binary_float_to_half(c.value), c.half) << "encoding " << c.value;
    }
    EXPECT_EQ(ql_binary_half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(ql_binary_half_to_float(0x7c00), INFINITY);
    EXPECT_TRUE(std::isnan(ql_binary_half_to_float(0x7e00)));
    // NaN needs all five exponent bits set and a nonzero mantissa; a mantissa cut to zero would
    // turn it into infinity.
    EXPECT_EQ((ql_binary_float_to_half(NAN) & 0x7c00), 0x7c00);
    EXPECT_NE((ql_binary_float_to_half(NAN) & 0x03ff), 0) << "NaN stays NaN";
    // Every half that is a number decodes to a float that encodes back to it.
    for (uint32_t h = 0; h <= 0xffff; h++) {
        // NaNs are left out because a particular NaN pattern need not survive the round trip.
        if ((h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0) {
            continue;
        }
        // h is 32 bits wide because a 16-bit counter would wrap after 0xffff and the loop would
        // not end.
        ASSERT_EQ(ql_binary_float_to_half(ql_binary_half_to_float((uint16_t)h)), h) << "half " << h;
    }
}

TEST_F(Binary, ArrayItemsRangesAndWidths) {
    alignas(8) uint8_t buf[16] = {};
    struct Refused {
        char code;
        ql_obj_t value;
    };
    const Refused refused[] = {
        {'B', small(256)}, {'B', small(-1)}, {'b', small(128)}, {'H', small(65536)}, {'h', small(-32769)},
        {'I', small(-1)}, {'Q', small(-1)}, {BYTEARRAY_TYPECODE, small(-1)},
        // Long ints are checked against the item's own width, never cut.
        {'B', big(1ll << 40)}, {'I', big(1ll << 32)}, {'i', big(1ll << 31)}, {'I', big(-1)},
    };
    for (const Refused &r : refused) {
        memset(buf, 0x5a, sizeof(buf));
        EXPECT_EQ(exc_type(catch_exception([&] { ql_binary_set_val_array(r.code, buf, 1, r.value); })),
                  "OverflowError")
            << "code " << r.code << " value " << repr(r.value);
        EXPECT_EQ(buf[8], 0x5a) << "nothing written for code " << r.code;
    }
    // Item 1 of an 8-byte code starts at byte 8, and -1 fills it with ones.
    ql_binary_set_val_array('q', buf, 1, small(-1));
    EXPECT_EQ(0, memcmp(buf + 8, "\xff\xff\xff\xff\xff\xff\xff\xff", 8));
    ql_binary_set_val_array('I', buf, 0, big(4294967295ll));
    EXPECT_EQ(repr(ql_binary_get_val_array('I', buf, 0)), "4294967295");
    EXPECT_TRUE(ql_obj_is_type(ql_binary_get_val_array('I', buf, 0), &ql_type_int));
    ql_binary_set_val_array('i', buf, 0, big(1 << 30));
    EXPECT_TRUE(ql_obj_is_type(ql_binary_get_val_array('i', buf, 0), &ql_type_int));
    // The shift gives 2^63 - 1, the largest value that big can take as a long long.
    ql_binary_set_val_array('Q', buf, 1, big((long long)(0xffffffffffffffffull >> 1)));
    EXPECT_EQ(repr(ql_binary_get_val_array('Q', buf, 1)), "9223372036854775807");
    ql_binary_set_val_array('q', buf, 1, small(5));
    EXPECT_EQ(ql_binary_get_val_array('q', buf, 1), small(5)) << "64-bit items read small values as small ints";
    EXPECT_EQ(exc_type(catch_exception([&] { ql_binary_set_val_array('h', buf, 0, ql_obj_new_float(1.0f)); })),
              "TypeError");
    EXPECT_EQ(exc_type(catch_exception([&] { ql_binary_set_val_array('f', buf, 0, str("x")); })), "TypeError");
}

TEST_F(Binary, FloatItemsKeepSinglePrecision) {
    alignas(8) uint8_t buf[16] = {};
    ql_binary_set_val_array('d', buf, 1, ql_obj_new_float(0.1f));
    double stored;
    memcpy(&stored, buf + 8, 8);
    // The expected value is not the literal 0.1, since widening can't restore the digits that
    // single precision lost.
    EXPECT_EQ(stored, (double)ql_obj_float_get(ql_obj_new_float(0.1f))) << "the boxed single-precision value, widened";
    EXPECT_EQ(ql_binary_get_val_array('d', buf, 1), ql_obj_new_float(0.1f));
    // Item 3 of 2 bytes starts at byte 6, and -2.0 is 0xc000 as a half, low byte first.
    ql_binary_set_val_array('e', buf, 3, small(-2));
    EXPECT_EQ(buf[6], 0x00);
    EXPECT_EQ(buf[7], 0xc0);
    EXPECT_EQ(ql_binary_get_val_array('e', buf, 3), ql_obj_new_float(-2.0f));
    // 2^40 is a power of two, so a single-precision float holds it exactly and nothing is rounded
    // away.
    ql_binary_set_val_array('f', buf, 0, big(1ll << 40));
    EXPECT_EQ(ql_binary_get_val_array('f', buf, 0), ql_obj_new_float(1099511627776.0f));
}
