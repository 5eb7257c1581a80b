// Unicode text: the ASCII character-class table, UTF-8 decoding and the
// UTF-8 validity check that guards every new str.
#include "py/unicode.h"

#include <cstring>

// Class bits of the 128 ASCII codes.
enum : uint8_t {
    AT_PR = 0x01,  // printable or whitespace
    AT_SP = 0x02,  // whitespace
    AT_DI = 0x04,  // decimal digit
    AT_AL = 0x08,  // letter
    AT_UP = 0x10,  // upper-case letter
    AT_LO = 0x20,  // lower-case letter
    AT_HX = 0x40,  // hexadecimal digit
};

#define AT_CTL (0)
#define AT_WS (AT_PR | AT_SP)
#define AT_PUN (AT_PR)
#define AT_DIG (AT_PR | AT_DI | AT_HX)
#define AT_UPX (AT_PR | AT_AL | AT_UP | AT_HX)
#define AT_UPL (AT_PR | AT_AL | AT_UP)
#define AT_LOX (AT_PR | AT_AL | AT_LO | AT_HX)
#define AT_LOL (AT_PR | AT_AL | AT_LO)

static const uint8_t attr[128] = {
    // 0x00 - 0x0f: controls, with tab, LF, VT, FF and CR as whitespace
    AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL,
    AT_CTL, AT_WS, AT_WS, AT_WS, AT_WS, AT_WS, AT_CTL, AT_CTL,
    // 0x10 - 0x1f
    AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL,
    AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL, AT_CTL,
    // 0x20 - 0x2f: space and punctuation
    AT_WS, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN,
    AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN,
    // 0x30 - 0x3f: digits and punctuation
    AT_DIG, AT_DIG, AT_DIG, AT_DIG, AT_DIG, AT_DIG, AT_DIG, AT_DIG,
    AT_DIG, AT_DIG, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN,
    // 0x40 - 0x4f: '@', 'A' - 'O'
    AT_PUN, AT_UPX, AT_UPX, AT_UPX, AT_UPX, AT_UPX, AT_UPX, AT_UPL,
    AT_UPL, AT_UPL, AT_UPL, AT_UPL, AT_UPL, AT_UPL, AT_UPL, AT_UPL,
    // 0x50 - 0x5f: 'P' - 'Z', punctuation
    AT_UPL, AT_UPL, AT_UPL, AT_UPL, AT_UPL, AT_UPL, AT_UPL, AT_UPL,
    AT_UPL, AT_UPL, AT_UPL, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_PUN,
    // 0x60 - 0x6f: '`', 'a' - 'o'
    AT_PUN, AT_LOX, AT_LOX, AT_LOX, AT_LOX, AT_LOX, AT_LOX, AT_LOL,
    AT_LOL, AT_LOL, AT_LOL, AT_LOL, AT_LOL, AT_LOL, AT_LOL, AT_LOL,
    // 0x70 - 0x7f: 'p' - 'z', punctuation, DEL
    AT_LOL, AT_LOL, AT_LOL, AT_LOL, AT_LOL, AT_LOL, AT_LOL, AT_LOL,
    AT_LOL, AT_LOL, AT_LOL, AT_PUN, AT_PUN, AT_PUN, AT_PUN, AT_CTL,
};

static inline bool has_class(unichar c, uint8_t bits) {
    return c < 128 && (attr[c] & bits) != 0;
}

bool unichar_isspace(unichar c) {
    return has_class(c, AT_SP);
}

bool unichar_isalpha(unichar c) {
    return has_class(c, AT_AL);
}

bool unichar_isdigit(unichar c) {
    return has_class(c, AT_DI);
}

bool unichar_isxdigit(unichar c) {
    return has_class(c, AT_HX);
}

bool unichar_isupper(unichar c) {
    return has_class(c, AT_UP);
}

bool unichar_islower(unichar c) {
    return has_class(c, AT_LO);
}

bool unichar_isident(unichar c) {
    return has_class(c, AT_AL | AT_DI) || c == '_';
}

unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 32 : c;
}

unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 32 : c;
}

ql_uint_t unichar_xdigit_value(unichar c) {
    ql_uint_t n = c - '0';
    if (n > 9) {
        n &= ~('a' - 'A');
        n -= ('A' - ('9' + 1));
    }
    return n;
}

// --- UTF-8 -------------------------------------------------------------------

unichar utf8_get_char(const uint8_t *s) {
    unichar ch = *s++;
    if (ch < 0x80) {
        return ch;
    }
    // Clear the lead byte's length marker: bit 7, then bits 6, 5, 4 while set.
    unichar mask = 0x40;
    ch &= 0x7f;
    while (mask != 0x08 && (ch & mask) != 0) {
        ch &= ~mask;
        mask >>= 1;
    }
    while (utf8_is_continuation(*s)) {
        ch = (ch << 6) | (*s++ & 0x3f);
    }
    return ch;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    ++s;
    while (utf8_is_continuation(*s)) {
        ++s;
    }
    return s;
}

// Eight bytes of text as one word, for the loops below that pass plain
// ASCII (or count lead bytes) a word at a time.
static inline uint64_t load_text_word(const uint8_t *s) {
    uint64_t w;
    memcpy(&w, s, sizeof w);
    return w;
}
static constexpr uint64_t kHighBits = 0x8080808080808080u;

// True when no byte has its top bit set: plain ASCII, valid in either
// encoding and one character per byte.  Texts of eight bytes or more are
// read a word at a time, the last word overlapping the one before.
static bool all_ascii(const uint8_t *s, size_t len) {
    if (len < 8) {
        uint8_t any = 0;
        for (size_t i = 0; i < len; ++i) {
            any |= s[i];
        }
        return any < 0x80;
    }
    uint64_t any = load_text_word(s + len - 8);
    for (size_t i = 0; i + 8 <= len; i += 8) {
        any |= load_text_word(s + i);
    }
    return (any & kHighBits) == 0;
}

size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *ptr) {
    if (all_ascii(start, (size_t)(ptr - start))) {
        return (size_t)(ptr - start);
    }
    size_t n = 0;
    for (; ptr - start >= 8; start += 8) {
        // A continuation byte has bit 7 set and bit 6 clear.
        uint64_t w = load_text_word(start);
        n += 8 - (size_t)__builtin_popcountll(w & ~(w << 1) & kHighBits);
    }
    for (; start < ptr; ++start) {
        n += !utf8_is_continuation(*start);
    }
    return n;
}

size_t utf8_charlen(const uint8_t *s, size_t len) {
    return utf8_ptr_to_index(s, s + len);
}

bool unicode_encoding_check(ql_encoding_t encoding, const uint8_t *s, size_t len) {
    if (all_ascii(s, len)) {
        return true;
    }
    unsigned expected = 0;
    for (const uint8_t *top = s + len; s < top; ++s) {
        if (expected == 0) {
            while (top - s >= 8 && (load_text_word(s) & kHighBits) == 0) {
                s += 8;
            }
            if (s == top) {
                break;
            }
        }
        uint8_t b = *s;
        if (expected != 0) {
            if (!utf8_is_continuation(b)) {
                return false;
            }
            --expected;
        } else if (b >= 0xc0 && encoding == QL_ENCODING_UTF8) {
            if (b > 0xf7) {
                return false;
            }
            expected = b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
        } else if (b >= 0x80) {
            return false;
        }
    }
    return expected == 0;
}
