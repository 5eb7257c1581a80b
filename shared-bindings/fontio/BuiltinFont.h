// fontio.BuiltinFont: a constant font of the firmware; Python cannot make one.
#pragma once
#include "shared-module/fontio/BuiltinFont.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t fontio_builtinfont_type;
BK_TYPE_OF(fontio_builtinfont_t, fontio_builtinfont_type);

// A Glyph for the code point, or None when the font has none.
ql_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, ql_uint_t codepoint);
// The tuple (width, height).
ql_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self);
ql_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self);
