// Unicode text: ASCII character classes, UTF-8 decoding and validation, and
// the code-point view of str objects (indexing, slicing, iteration, repr).
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/obj.h"

// One code point.
typedef uint32_t unichar;

typedef enum {
    QL_ENCODING_UTF8 = 0,
    QL_ENCODING_ASCII = 1,
} ql_encoding_t;

// --- character classes ------------------------------------------------------
// Pure functions over a constant table of the 128 ASCII codes; every code
// point above 127 belongs to no class.  Safe to call from any context.

bool unichar_isspace(unichar c);   // tab, LF, VT, FF, CR, space
bool unichar_isalpha(unichar c);   // A-Z, a-z
bool unichar_isdigit(unichar c);   // 0-9
bool unichar_isxdigit(unichar c);  // 0-9, A-F, a-f
bool unichar_isupper(unichar c);   // A-Z
bool unichar_islower(unichar c);   // a-z
bool unichar_isident(unichar c);   // letter, digit or '_'
unichar unichar_tolower(unichar c);  // only ASCII letters change
unichar unichar_toupper(unichar c);
// Value 0-15 of a hexadecimal digit; the caller has checked unichar_isxdigit.
ql_uint_t unichar_xdigit_value(unichar c);

// --- UTF-8 ---------------------------------------------------------------------
// None of these validate: they assume the bytes are valid UTF-8.

// A byte inside a code point, not the first of one.
inline bool utf8_is_continuation(uint8_t b) {
    return (b & 0xc0) == 0x80;
}
// The code point that starts at s.
unichar utf8_get_char(const uint8_t *s);
// The position just after the code point that starts at s.
const uint8_t *utf8_next_char(const uint8_t *s);
// Number of code points that start in [start, ptr).
size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *ptr);
// Number of code points that start among the len bytes at s.
size_t utf8_charlen(const uint8_t *s, size_t len);

// True when the bytes are valid for the encoding.  UTF-8 mode checks the
// sequence structure only (lead bytes up to 0xF7, continuation counts);
// overlong forms and surrogates pass.  ASCII mode rejects any byte >= 0x80.
bool unicode_encoding_check(ql_encoding_t encoding, const uint8_t *s, size_t len);

// --- code-point view of str ----------------------------------------------------

// Position in data of the item that index selects.  For bytes and bytearray
// the index counts bytes; for str it counts code points and the result is a
// lead byte.  With is_slice the position is clamped to [data, data + len];
// otherwise an index out of range raises IndexError.  A non-integer index
// raises TypeError.
const uint8_t *str_index_to_ptr(const ql_obj_type_t *type, const uint8_t *data, size_t len, ql_obj_t index,
                                bool is_slice);

// Iterator over the code points of a str, built in the caller's buffer; each
// step yields a one-character interned string.
ql_obj_t ql_obj_new_str_iterator(ql_obj_t str, ql_obj_iter_buf_t *iter_buf);
