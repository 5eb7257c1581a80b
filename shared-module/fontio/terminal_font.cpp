// The firmware's built-in 6x12 font: constant objects over the glyph table
// that tools/make_terminal_font.py generates at build time.
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/fontio/BuiltinFont.h"

namespace {
constexpr uint16_t kGlyphWidth = SUPERVISOR_TERMINAL_FONT_WIDTH;
constexpr uint16_t kGlyphHeight = SUPERVISOR_TERMINAL_FONT_HEIGHT;
constexpr uint16_t kBitmapWidth = SUPERVISOR_TERMINAL_FONT_GLYPHS * kGlyphWidth;
constexpr uint16_t kStrideWords = (kBitmapWidth + 31) / 32;
} // namespace

extern uint32_t font_bitmap_data[kStrideWords * kGlyphHeight];

// Read-only, so a refresh never finds it dirty and no program can draw on it.
displayio_bitmap_t supervisor_terminal_font_bitmap = {
    .base = {&displayio_bitmap_type},
    .width = kBitmapWidth,
    .height = kGlyphHeight,
    .data = font_bitmap_data,
    .stride = kStrideWords,
    .bits_per_value = 1,
    .x_shift = 3,
    .x_mask = 7,
    .dirty_area = {},
    .bitmask = 1,
    .read_only = true,
    .data_alloc = false,
};

const fontio_builtinfont_t supervisor_terminal_font = {
    .base = {&fontio_builtinfont_type},
    .bitmap = &supervisor_terminal_font_bitmap,
    .width = kGlyphWidth,
    .height = kGlyphHeight,
    .unicode_characters = nullptr,
    .unicode_characters_len = 0,
};
