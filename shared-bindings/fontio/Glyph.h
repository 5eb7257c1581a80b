// fontio.Glyph: the named tuple (bitmap, tile_index, width, height, dx, dy,
// shift_x, shift_y) describing where a glyph lies and how it advances.
#pragma once
#include "py/obj.h"

extern const ql_obj_type_t &fontio_glyph_type;

// A Glyph of the eight fields in order.
ql_obj_t fontio_glyph_new(const ql_obj_t fields[8]);
