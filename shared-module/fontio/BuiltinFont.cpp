// Glyph look-up of fixed-cell fonts.
#include "shared-bindings/fontio/BuiltinFont.h"

#include "py/objtuple.h"
#include "py/unicode.h"
#include "shared-bindings/fontio/Glyph.h"

namespace {
constexpr ql_uint_t kFirstAscii = 32;
constexpr ql_uint_t kLastAscii = 126;
// The range includes both ends: 126 - 32 + 1 = 95. It is also the index of the first glyph taken
// from unicode_characters.
constexpr uint8_t kAsciiGlyphs = kLastAscii - kFirstAscii + 1;
constexpr uint8_t kNoGlyph = 0xFF;
} // namespace

// Printable ASCII is answered by subtraction, so 'A' (65) gives glyph 33. Other code points are
// searched for in unicode_characters, and the first match wins if one is listed twice.
uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, ql_uint_t codepoint) {
    if (codepoint >= kFirstAscii && codepoint <= kLastAscii) {
        return (uint8_t)(codepoint - kFirstAscii);
    }
    const uint8_t *text = self->unicode_characters.get();
    const uint8_t *end = text + self->unicode_characters_len;
    uint8_t index = kAsciiGlyphs;
    // The step is one UTF-8 character, not one byte, so index counts code points however many
    // bytes each takes. With a length of 0 the body never runs, which lets the built-in font leave
    // the pointer null.
    for (const uint8_t *s = text; s < end; s = utf8_next_char(s), index++) {
        if (utf8_get_char(s) == codepoint) {
            return index;
        }
    }
    return kNoGlyph;
}

ql_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, ql_uint_t codepoint) {
    uint8_t index = fontio_builtinfont_get_glyph_index(self, codepoint);
    // A code point without a glyph gives None rather than an exception, so callers must test for
    // it.
    if (index == kNoGlyph) {
        return ql_const_none;
    }
    // The glyph fills its cell and the pen moves on by the cell width.
    ql_obj_t fields[8] = {
        QL_OBJ_FROM_PTR(self->bitmap.get()), QL_OBJ_NEW_SMALL_INT(index),
        QL_OBJ_NEW_SMALL_INT(self->width),   QL_OBJ_NEW_SMALL_INT(self->height),
        QL_OBJ_NEW_SMALL_INT(0),             QL_OBJ_NEW_SMALL_INT(0),
        QL_OBJ_NEW_SMALL_INT(self->width),   QL_OBJ_NEW_SMALL_INT(0),
    };
    return fontio_glyph_new(fields);
}

ql_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self) {
    ql_obj_t size[2] = {QL_OBJ_NEW_SMALL_INT(self->width), QL_OBJ_NEW_SMALL_INT(self->height)};
    return ql_obj_new_tuple(2, size);
}

ql_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self) {
    return QL_OBJ_FROM_PTR(self->bitmap.get());
}
