// Character classes, UTF-8 helpers and the code-point view of str:
// length, indexing, iteration and repr.
#include <cctype>
#include <string>
#include <vector>

#include "py/runtime.h"
#include "py/unicode.h"
#include "tests/text/text_util.h"

namespace {

using Unicode = CoreTest;

// The classes of every ASCII code agree with the C library's in the C
// locale, and no code point above 127 belongs to any class.
TEST(UnicodeClasses, MatchTheAsciiClassesOfTheCLibrary) {
    // The C functions take an int that must be EOF or fit an unsigned char, which 0 to 127 does.
    // They may answer any nonzero value for yes, so "!= 0" brings both sides to bool.
    for (unichar c = 0; c < 128; ++c) {
        EXPECT_EQ(unichar_isspace(c), isspace((int)c) != 0) << "isspace " << c;
        EXPECT_EQ(unichar_isalpha(c), isalpha((int)c) != 0) << "isalpha " << c;
        EXPECT_EQ(unichar_isdigit(c), isdigit((int)c) != 0) << "isdigit " << c;
        EXPECT_EQ(unichar_isxdigit(c), isxdigit((int)c) != 0) << "isxdigit " << c;
        EXPECT_EQ(unichar_isupper(c), isupper((int)c) != 0) << "isupper " << c;
        EXPECT_EQ(unichar_islower(c), islower((int)c) != 0) << "islower " << c;
        // The C library has no identifier class, so it is built from isalnum and the underscore.
        // Digits belong to it: '7' passes here.
        EXPECT_EQ(unichar_isident(c), isalnum((int)c) != 0 || c == '_') << "isident " << c;
        // Codes without a counterpart in the other case, such as '1', must come back unchanged.
        EXPECT_EQ(unichar_tolower(c), (unichar)tolower((int)c)) << "tolower " << c;
        EXPECT_EQ(unichar_toupper(c), (unichar)toupper((int)c)) << "toupper " << c;
    }
    // The samples include a no-break space (0xa0), an upper and lower case pair (0xc4 and 0xe4),
    // an ideographic space (0x3000) and the last code point, which full Unicode tables would put
    // in some class.
    for (unichar c : {0x80u, 0xa0u, 0xc4u, 0xe4u, 0x3000u, 0x10ffffu}) {
        EXPECT_FALSE(unichar_isspace(c) || unichar_isalpha(c) || unichar_isdigit(c) || unichar_isxdigit(c) ||
                     unichar_isupper(c) || unichar_islower(c) || unichar_isident(c))
            << "code point " << c << " is in a class";
        // Full Unicode mapping would turn 0xc4 into 0xe4 and back; here both stay as they are.
        EXPECT_EQ(unichar_tolower(c), c);
        EXPECT_EQ(unichar_toupper(c), c);
    }
}

// A digit's position in the string is its expected value. toupper leaves 0 to 9 alone, so only a
// to f gain a second spelling.
TEST(UnicodeClasses, HexDigitValues) {
    const char *digits = "0123456789abcdef";
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(unichar_xdigit_value(digits[v]), v);
        EXPECT_EQ(unichar_xdigit_value(toupper(digits[v])), v);
    }
}

// "a", "é", "€", "😀": one to four bytes.
const std::string kMixed = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";

TEST(Utf8, DecodesStepsAndCountsCodePoints) {
    const uint8_t *s = (const uint8_t *)kMixed.c_str();
    std::vector<unichar> seen;
    std::vector<size_t> index;
    // The walk ends at the zero byte that c_str() supplies, so the text itself must hold none. p
    // stands at byte offsets 0, 1, 3 and 6 in turn, and utf8_ptr_to_index must map these to 0, 1,
    // 2 and 3.
    for (const uint8_t *p = s; *p; p = utf8_next_char(p)) {
        seen.push_back(utf8_get_char(p));
        index.push_back(utf8_ptr_to_index(s, p));
    }
    // For "é" the bytes C3 A9 give (0x03 << 6) | 0x29 = 0xe9.
    EXPECT_EQ(seen, (std::vector<unichar>{0x61, 0xe9, 0x20ac, 0x1f600}));
    EXPECT_EQ(index, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(utf8_charlen(s, kMixed.size()), 4u);
    // Two bytes cover "a" and 0xC3, the first half of "é", so the given length ends inside a
    // sequence.
    EXPECT_EQ(utf8_charlen(s, 2), 2u) << "a cut sequence still counts its lead byte";
}

TEST(Utf8, EncodingCheck) {
    struct Case {
        const char *bytes;
        ql_encoding_t encoding;
        bool valid;
    };
    // UTF-8 mode checks form only: a lead byte and the right number of continuation bytes. The
    // decoded value is not limited, so F7 BF BF BF passes although it stands for 0x1FFFFF, above
    // the last code point. ASCII mode draws its line between 0x7F and 0x80.
    const Case cases[] = {
        {"\xc3\xa9", QL_ENCODING_UTF8, true},
        {"\xc3", QL_ENCODING_UTF8, false},
        {"\xa9", QL_ENCODING_UTF8, false},
        {"\xf8\x88\x80\x80\x80", QL_ENCODING_UTF8, false},
        {"\xed\xa0\x80", QL_ENCODING_UTF8, true},          // a surrogate passes
        {"\xc0\x80", QL_ENCODING_UTF8, true},              // an overlong form passes
        {"\xf7\xbf\xbf\xbf", QL_ENCODING_UTF8, true},      // lead bytes up to 0xF7
        {"\xe2\x82", QL_ENCODING_UTF8, false},             // cut at the end
        {"\xe2\x82\x41", QL_ENCODING_UTF8, false},         // interrupted
        {"plain ascii", QL_ENCODING_ASCII, true},
        {"\xc3\xa9", QL_ENCODING_ASCII, false},
        {"\x7f", QL_ENCODING_ASCII, true},
        {"\x80", QL_ENCODING_ASCII, false},
    };
    for (const Case &c : cases) {
        // The length leaves out the terminator, so a cut sequence ends exactly where the checked
        // range ends.
        EXPECT_EQ(unicode_encoding_check(c.encoding, (const uint8_t *)c.bytes, strlen(c.bytes)), c.valid)
            << "bytes of length " << strlen(c.bytes) << " in mode " << c.encoding;
    }
}

TEST_F(Unicode, LengthAndTruthCountCodePoints) {
    EXPECT_EQ(ql_obj_len(str(kMixed.c_str())), QL_OBJ_NEW_SMALL_INT(4));
    EXPECT_EQ(ql_obj_len(heap_str(kMixed)), QL_OBJ_NEW_SMALL_INT(4));
    EXPECT_TRUE(ql_obj_is_true(heap_str("x")));
    EXPECT_FALSE(ql_obj_is_true(str("")));
}

// Reads s[index]; the sentinel as third argument asks for a load, not a store. The check is an
// EXPECT because googletest's fatal ASSERT forms need a function that returns void.
std::string item(ql_obj_t s, ql_obj_t index) {
    ql_obj_t ch = ql_obj_subscr(s, index, QL_OBJ_SENTINEL);
    EXPECT_TRUE(ql_obj_is_qstr(ch)) << "single characters are interned";
    return text_of(ch);
}

TEST_F(Unicode, IndexingCountsCodePointsFromEitherEnd) {
    ql_obj_t s = heap_str(kMixed);
    EXPECT_EQ(item(s, QL_OBJ_NEW_SMALL_INT(0)), "a");
    EXPECT_EQ(item(s, QL_OBJ_NEW_SMALL_INT(1)), "\xc3\xa9");
    EXPECT_EQ(item(s, QL_OBJ_NEW_SMALL_INT(3)), "\xf0\x9f\x98\x80");
    // A negative index has the length in code points added: -1 becomes 4 - 1 = 3 and -4 becomes 0,
    // while -5 would be -1 and raises below.
    EXPECT_EQ(item(s, QL_OBJ_NEW_SMALL_INT(-1)), "\xf0\x9f\x98\x80");
    EXPECT_EQ(item(s, QL_OBJ_NEW_SMALL_INT(-3)), "\xc3\xa9");
    EXPECT_EQ(item(s, QL_OBJ_NEW_SMALL_INT(-4)), "a");
    EXPECT_EQ(item(s, ql_const_true), "\xc3\xa9") << "True indexes 1";
    EXPECT_EQ(raised([&] { ql_obj_subscr(s, QL_OBJ_NEW_SMALL_INT(4), QL_OBJ_SENTINEL); }),
              "IndexError: string index out of range");
    EXPECT_EQ(raised([&] { ql_obj_subscr(s, QL_OBJ_NEW_SMALL_INT(-5), QL_OBJ_SENTINEL); }),
              "IndexError: string index out of range");
    // With length 0 even -1 stays below zero, so an empty string has no last character.
    EXPECT_EQ(raised([&] { ql_obj_subscr(str(""), QL_OBJ_NEW_SMALL_INT(-1), QL_OBJ_SENTINEL); }),
              "IndexError: string index out of range");
    // A float is refused by its type, even when its value is whole.
    EXPECT_EQ(raised([&] { ql_obj_subscr(s, ql_obj_new_float(1.0f), QL_OBJ_SENTINEL); }),
              "TypeError: string indices must be integers, not float");
    // A real value in place of the sentinel makes this a store. Index 0 is valid, so the error
    // comes from the store alone.
    EXPECT_EQ(raised([&] { ql_obj_subscr(s, QL_OBJ_NEW_SMALL_INT(0), QL_OBJ_NEW_SMALL_INT(1)); }),
              "TypeError: 'str' object doesn't support item assignment");
}

// Slice bounds resolved by code point and clamped at both ends.
TEST_F(Unicode, SliceBoundsClampByCodePoint) {
    const uint8_t *data = (const uint8_t *)kMixed.data();
    size_t len = kMixed.size();
    struct Case {
        ql_int_t index;
        size_t offset;
    };
    // The characters start at bytes 0, 1, 3 and 6 and the text ends at 10. Bound 2 therefore gives
    // 3, -1 gives 6, and 100 and -100 stop at the end and the start instead of raising.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {100, 10}, {-1, 6}, {-4, 0}, {-100, 0}};
    for (const Case &c : cases) {
        const uint8_t *p = str_index_to_ptr(&ql_type_str, data, len, QL_OBJ_NEW_SMALL_INT(c.index), true);
        EXPECT_EQ((size_t)(p - data), c.offset) << "slice bound " << c.index;
    }
    // bytes count bytes.
    const uint8_t *p = str_index_to_ptr(&ql_type_bytes, data, len, QL_OBJ_NEW_SMALL_INT(-1), true);
    // For bytes, -1 is offset 9, the last byte of the four-byte character, where str gave 6.
    EXPECT_EQ((size_t)(p - data), len - 1);
}

// Collects the characters by calling the iterator's own iternext slot. buf is handed to the
// iterator at creation and so must live as long as the loop.
std::vector<std::string> iterate(ql_obj_t s) {
    ql_obj_iter_buf_t buf;
    ql_obj_t it = ql_obj_new_str_iterator(s, &buf);
    std::vector<std::string> out;
    ql_obj_polymorph_iter_t *poly = ql_obj_to_ptr<ql_obj_polymorph_iter_t>(it);
    // QL_OBJ_NULL marks the end and is tested before use, so an empty string yields an empty
    // vector.
    for (ql_obj_t ch; (ch = poly->iternext.get()(it)) != QL_OBJ_NULL;) {
        EXPECT_TRUE(ql_obj_is_qstr(ch)) << "iteration yields interned characters";
        out.push_back(text_of(ch));
    }
    return out;
}

TEST_F(Unicode, IterationYieldsCodePoints) {
    EXPECT_EQ(iterate(str("")), std::vector<std::string>{});
    EXPECT_EQ(iterate(heap_str(kMixed)),
              (std::vector<std::string>{"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}));
}

TEST_F(Unicode, ReprQuotesAndEscapes) {
    struct Case {
        // A std::string can carry a zero byte; the row with \x00 passes its length of 2, since a
        // plain literal would end at once.
        std::string text;
        std::string repr;
    };
    const Case cases[] = {
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"'\"", "'\\'\"'"},
        {"a\\b", "'a\\\\b'"},
        {"\n\r\t", "'\\n\\r\\t'"},
        {std::string("\x00\x1f", 2), "'\\x00\\x1f'"},
        {"\x7f", "'\\x7f'"},
        {"\xc2\x80\xc2\xa0", "'\\x80\\xa0'"},
        {"\xc2\xad", "'\\xad'"},
        {"\xc2\xa1", "'\xc2\xa1'"},
        {"\xe2\x80\x8b", "'\\u200b'"},
        {"\xe2\x80\xa8\xe2\x80\xa9", "'\\u2028\\u2029'"},
        {"\xef\xbf\xbf", "'\\uffff'"},
        {"\xed\xa0\x80", "'\\ud800'"},
        {"\xf0\x9f\xbf\xbf", "'\\U0001ffff'"},
        {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},
        {"\xe2\x82\xac", "'\xe2\x82\xac'"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(heap_str(c.text)), c.repr) << "repr of " << c.text;
    }
    EXPECT_EQ(print_to_string(heap_str("it's\n"), PRINT_STR), "it's\n") << "str() prints the text itself";
    EXPECT_EQ(print_to_string(str("\x01\"\xc3\xa9"), PRINT_JSON), "\"\\u0001\\\"\xc3\xa9\"");
}

} // namespace
