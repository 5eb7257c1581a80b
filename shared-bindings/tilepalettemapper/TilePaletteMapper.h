// tilepalettemapper.TilePaletteMapper.
#pragma once
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t tilepalettemapper_tilepalettemapper_type;
BK_TYPE_OF(tilepalettemapper_tilepalettemapper_t, tilepalettemapper_tilepalettemapper_type);

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              ql_obj_t pixel_shader, uint16_t input_color_count);
uint16_t common_hal_tilepalettemapper_tilepalettemapper_get_width(tilepalettemapper_tilepalettemapper_t *self);
uint16_t common_hal_tilepalettemapper_tilepalettemapper_get_height(tilepalettemapper_tilepalettemapper_t *self);
ql_obj_t common_hal_tilepalettemapper_tilepalettemapper_get_pixel_shader(tilepalettemapper_tilepalettemapper_t *self);
ql_obj_t common_hal_tilepalettemapper_tilepalettemapper_get_tilegrid(tilepalettemapper_tilepalettemapper_t *self);
// A tuple of the cell's input_color_count entries.
ql_obj_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                   uint16_t x, uint16_t y);
// Stores the items as the first entries of cell (x, y)'s table, each checked
// against the shader's range, then marks the cell dirty in the grid.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, size_t len,
                                                                ql_obj_items_t items);

BK_CLASS_WITHOUT_DEINIT(tilepalettemapper_tilepalettemapper_t);
