// A fixed-cell font held in one bitmap: glyph g is the tile of cells
// g * width .. g * width + width - 1, so a tile grid over the bitmap draws
// text by tile number.  Glyphs 0 to 94 are code points 32 to 126; glyph
// 95 + k is the k-th code point of unicode_characters (UTF-8).
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct fontio_builtinfont_t {
    ql_obj_base_t base;
    ql_ptr<displayio_bitmap_t> bitmap;  // constant and read-only for the built-in font
    uint8_t width;
    uint8_t height;
    ql_ptr<const uint8_t> unicode_characters;
    uint16_t unicode_characters_len;
};

// The glyph index of a code point, or 0xFF when the font has none.
uint8_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, ql_uint_t codepoint);

// The built-in font's measures, for code that runs before its record is
// initialised (static scenes built before main).
constexpr uint8_t SUPERVISOR_TERMINAL_FONT_WIDTH = 6;
constexpr uint8_t SUPERVISOR_TERMINAL_FONT_HEIGHT = 12;
constexpr uint16_t SUPERVISOR_TERMINAL_FONT_GLYPHS = 95;

// The firmware's 6x12 font of the printable ASCII characters (terminalio.FONT
// and the console's font) and its 570x12 one-bit bitmap.
extern const fontio_builtinfont_t supervisor_terminal_font;
extern displayio_bitmap_t supervisor_terminal_font_bitmap;
