// Unit tests of the float text conversion: the styles and precisions the
// print layer asks for, the shortest texts that read back equal, and the
// buffer bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "py/formatfloat.h"
#include "py/obj.h"
#include "py/parsenum.h"

namespace {

// The print layer's buffer.
constexpr size_t kBuf = 33;

std::string fmt(float f, char style, int prec, char sign = 0, size_t buf_size = kBuf) {
    char buf[64];
    memset(buf, 0x55, sizeof(buf));
    int len = ql_format_float(f, buf, buf_size, style, prec, sign);
    EXPECT_EQ((size_t)len, strlen(buf)) << "answered length differs from the text";
    EXPECT_LT((size_t)len, buf_size) << "text overran the buffer";
    return std::string(buf, len);
}

std::string repr(float f) {
    return fmt(f, 'g', QL_FLOAT_REPR_PREC);
}

// What a float handle keeps of a value.
float boxed(float f) {
    return ql_obj_float_get(ql_obj_new_float(f));
}

uint32_t kept_bits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits & ~3u;
}

TEST(FormatFloat, ShortestTextsOfRepr) {
    struct Case {
        float f;
        const char *text;
    } cases[] = {
        {1.0f, "1"},           {0.1f, "0.1"},        {1e16f, "1e+16"},     {1e15f, "1000000000000000"},
        {1e10f, "10000000000"}, {1e-5f, "1e-05"},    {0.0001f, "0.0001"},  {0.0f, "0"},
        {-0.0f, "-0"},         {123.5f, "123.5"},    {-2.5f, "-2.5"},      {INFINITY, "inf"},
        {-INFINITY, "-inf"},   {NAN, "nan"},         {-NAN, "nan"},        {1e38f, "1e+38"},
        {3.4028235e38f, "3.402823e+38"},             {1.5e-45f, "1.4013e-45"}, {100.0f, "100"},
        {1.0f / 3.0f, "0.3333333"},                  {16777216.0f, "16777220"},
        {0x1p100f, "1.267651e+30"}, {3.7e15f, "3700000000000000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.f), c.text) << "repr of " << c.f;
    }
    // The value a float handle keeps of 2 ** 0.5.
    EXPECT_EQ(repr(boxed(powf(2.0f, 0.5f))), "1.4142132");
}

TEST(FormatFloat, SignsAndLetterCase) {
    EXPECT_EQ(fmt(INFINITY, 'g', -1, '+'), "+inf");
    EXPECT_EQ(fmt(NAN, 'g', -1, '+'), "+nan");
    EXPECT_EQ(fmt(INFINITY, 'G', -1), "INF");
    EXPECT_EQ(fmt(NAN, 'E', -1), "NAN");
    EXPECT_EQ(fmt(-1.5f, 'f', 1, '+'), "-1.5");
    EXPECT_EQ(fmt(1.5f, 'f', 1, ' '), " 1.5");
    EXPECT_EQ(fmt(1.5f, 'F', 1, '+'), "+1.5");
}

TEST(FormatFloat, StylesAndPrecisions) {
    struct Case {
        float f;
        char style;
        int prec;
        const char *text;
    } cases[] = {
        {0.0f, 'e', 6, "0.000000e+00"},
        {12345.0f, 'e', 0, "1e+04"},
        {1.5f, 'E', 2, "1.50E+00"},
        {1.5f, 'e', -1, "1.500000e+00"},
        {-1e-20f, 'e', 3, "-1.000e-20"},
        {1e38f, 'e', 2, "1.00e+38"},
        {1.5f, 'f', 2, "1.50"},
        {0.000123f, 'f', 6, "0.000123"},
        {1e-10f, 'f', 6, "0.000000"},
        {2.5f, 'f', 0, "3"},
        {0.5f, 'f', 0, "0"},
        {9.999f, 'f', 2, "10.00"},
        {0.99999f, 'f', 2, "1.00"},
        {1e38f, 'f', -1, "1e+38"},
        {123456.0f, 'f', -1, "123456.000000"},
        {1234567.0f, 'g', -1, "1.23457e+06"},
        {1234.5f, 'g', -1, "1234.5"},
        {1234.5f, 'g', 3, "1.23e+03"},
        {12.5f, 'g', 0, "1e+01"},
        {0.0001f, 'g', -1, "0.0001"},
        {0.00001f, 'g', -1, "1e-05"},
        {100.0f, 'G', 2, "1E+02"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fmt(c.f, c.style, c.prec), c.text) << "'" << c.style << "' precision " << c.prec << " of " << c.f;
    }
    // Precision beyond the buffer: cut to what it holds.
    EXPECT_EQ(fmt(1.5f, 'f', 50), "1.5" + std::string(28, '0'));
    EXPECT_EQ(fmt(1.5f, 'e', 20), "1.5" + std::string(19, '0') + "e+00");
}

// Every style, precision and value keeps within the buffer, and repr texts
// read back to the value a float handle keeps.
TEST(FormatFloat, RandomValuesStayInBufferAndReadBack) {
    std::mt19937 rng(12345);
    const char styles[] = {'e', 'f', 'g', 'E', 'F', 'G'};
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = rng();
        float f;
        memcpy(&f, &bits, 4);
        if (std::isnan(f)) {
            continue;
        }
        std::string text = repr(f);
        // At most a sign and 16 digits (exponents below 16 are written out).
        ASSERT_LE(text.size(), 17u) << "repr of bits " << std::hex << bits;
        if (!std::isinf(f)) {
            float back = 0;
            const char *start = text.c_str() + (text[0] == '-' ? 1 : 0);
            ql_parse_float_internal(start, strlen(start), &back);
            if (text[0] == '-') {
                back = -back;
            }
            EXPECT_EQ(kept_bits(back), kept_bits(f)) << "repr " << text << " of bits " << std::hex << bits;
        }
        char style = styles[rng() % 6];
        int prec = (int)(rng() % 64) - 1;
        fmt(f, style, prec, rng() % 2 ? '+' : 0, QL_FLOAT_FORMAT_MIN_BUF_SIZE + rng() % 20);
    }
}

} // namespace
