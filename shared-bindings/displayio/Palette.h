// displayio.Palette: the shader of indexed bitmaps.  The operations do not
// check indexes; the binding does.
#pragma once
#include "shared-module/displayio/Palette.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t displayio_palette_type;
BK_TYPE_OF(displayio_palette_t, displayio_palette_type);

void common_hal_displayio_palette_construct(displayio_palette_t *self, uint16_t color_count, bool dither);
// Stores a colour; a change clears the entry's cache and marks the palette.
void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t palette_index, uint32_t color);
uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t palette_index);
uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self);
void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t palette_index);
void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t palette_index);
bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t palette_index);
bool common_hal_displayio_palette_get_dither(displayio_palette_t *self);
void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither);

BK_CLASS_WITHOUT_DEINIT(displayio_palette_t);
