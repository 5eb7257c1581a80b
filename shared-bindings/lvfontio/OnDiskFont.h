// lvfontio.OnDiskFont(file_path, max_glyphs=100).
#pragma once
#include "shared-module/lvfontio/OnDiskFont.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t lvfontio_ondiskfont_type;
BK_TYPE_OF(lvfontio_ondiskfont_t, lvfontio_ondiskfont_type);

// Opens and parses the file and builds a cache of up to max_glyphs cells.
// With the collected heap: ValueError "File not found" or "Invalid file",
// MemoryError; with the port heap the font is left deinitialised instead.
void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *file_path,
                                              uint16_t max_glyphs, bool use_gc_allocator);
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self);
// Closes the font's file and nothing else (its finaliser: the heap is not
// to be touched then).
void common_hal_lvfontio_ondiskfont_close_file(lvfontio_ondiskfont_t *self);
bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self);
ql_obj_t common_hal_lvfontio_ondiskfont_get_bitmap(lvfontio_ondiskfont_t *self);
ql_obj_t common_hal_lvfontio_ondiskfont_get_bounding_box(lvfontio_ondiskfont_t *self);
void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height);
// The cell holding the character's glyph (loaded when needed), counting one
// more user; -1 when it has no glyph, cannot be read or finds no free cell.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint, bool *is_full_width);
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot);
