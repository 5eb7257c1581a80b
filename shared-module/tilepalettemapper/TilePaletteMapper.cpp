// Tile palette mappers: binding to a grid (one table per cell), per-cell
// tables as Python sees them, and the per-pixel remapping in front of the
// real shader.
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

#include <cstring>

#include "py/misc.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"

// Nothing is allocated here: a mapper starts with no grid, a size of 0 by 0 and no tables, and the
// bind call fills these in. The number of entries in a cell's table is fixed here for good, so
// bind, the mapping calls and the colour look-up all rely on the same input_color_count.
void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              ql_obj_t pixel_shader, uint16_t input_color_count) {
    self->pixel_shader = pixel_shader;
    self->input_color_count = input_color_count;
    self->tilegrid = ql_const_none;
    self->width_in_tiles = 0;
    self->height_in_tiles = 0;
    self->tile_mappings = nullptr;
}

void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self,
                                              displayio_tilegrid_t *tilegrid, ql_obj_t tilegrid_obj) {
    if (self->tilegrid != ql_const_none) {
        ql_raise_RuntimeError(QL_MSG(tilepalettemapper_bound_once));
    }
    // The width is widened first, so the product is worked out in unsigned 32-bit arithmetic.
    uint32_t cells = (uint32_t)tilegrid->width_in_tiles * tilegrid->height_in_tiles;
    ql_ptr<uint32_t> *tables = static_cast<ql_ptr<uint32_t> *>(m_malloc(cells * sizeof(ql_ptr<uint32_t>)));
    // The array keeps the tables alive: it is stored before they are made.
    self->tile_mappings = tables;
    // With a Palette, a new table maps each value to itself, so binding alone changes no colour:
    // four entries start as 0, 1, 2, 3. With another shader they start as 0, 0, 0, 0, and every
    // value inside the table gives the colour of 0 until a mapping is set.
    bool identity = ql_obj_is_type(self->pixel_shader, &displayio_palette_type);
    for (uint32_t i = 0; i < cells; i++) {
        uint32_t *table = static_cast<uint32_t *>(m_malloc_without_collect(self->input_color_count * sizeof(uint32_t)));
        for (uint32_t j = 0; j < self->input_color_count; j++) {
            table[j] = identity ? j : 0;
        }
        tables[i] = table;
    }
    // The grid and its size are recorded only after every table exists. If an allocation raises on
    // the way, the mapper still counts as unbound and can be bound again.
    self->tilegrid = tilegrid_obj;
    self->width_in_tiles = tilegrid->width_in_tiles;
    self->height_in_tiles = tilegrid->height_in_tiles;
}

// Zero until the mapper is bound, as is the height.
uint16_t common_hal_tilepalettemapper_tilepalettemapper_get_width(tilepalettemapper_tilepalettemapper_t *self) {
    return self->width_in_tiles;
}

uint16_t common_hal_tilepalettemapper_tilepalettemapper_get_height(tilepalettemapper_tilepalettemapper_t *self) {
    return self->height_in_tiles;
}

ql_obj_t common_hal_tilepalettemapper_tilepalettemapper_get_pixel_shader(tilepalettemapper_tilepalettemapper_t *self) {
    return self->pixel_shader;
}

ql_obj_t common_hal_tilepalettemapper_tilepalettemapper_get_tilegrid(tilepalettemapper_tilepalettemapper_t *self) {
    return self->tilegrid;
}

// Cells are stored row by row: in a grid 10 tiles wide, cell (3, 2) has index 2 * 10 + 3 = 23. The
// mapper must be bound and the cell must lie inside the grid, since neither is checked here.
static uint32_t *table_of(tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y) {
    return self->tile_mappings[(uint16_t)(y * self->width_in_tiles + x)];
}

// Builds a new tuple on each call, so the result is a snapshot: a later set_mapping does not show
// in it.
ql_obj_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                   uint16_t x, uint16_t y) {
    ql_obj_t tuple = ql_obj_new_tuple(self->input_color_count, nullptr);
    ql_obj_tuple_t *items = ql_obj_to_ptr<ql_obj_tuple_t>(tuple);
    const uint32_t *table = table_of(self, x, y);
    for (uint32_t i = 0; i < self->input_color_count; i++) {
        items->items[i] = ql_obj_new_int_from_uint(table[i]);
    }
    return tuple;
}

void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                uint16_t x, uint16_t y, size_t len,
                                                                ql_obj_items_t items) {
    // The largest value allowed depends on the shader: a 24-bit number in general, but an existing
    // index for a Palette, so one of 4 entries accepts 0 to 3.
    ql_int_t max = 0xFFFFFF;
    if (ql_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        max = (ql_int_t)common_hal_displayio_palette_get_len(ql_obj_to_ptr<displayio_palette_t>(self->pixel_shader)) -
              1;
    }
    // Every value is converted and checked before any is stored, so a refused
    // one (or a list its conversion changed) leaves the table as it was.
    size_t count = len < self->input_color_count ? len : self->input_color_count;
    // With a table of 4 entries, a list of 6 has its last two ignored without being checked, and a
    // list of 2 replaces entries 0 and 1 and leaves the rest. An empty list still allocates one
    // element, and then nothing is copied.
    uint32_t *values = m_new<uint32_t>(count > 0 ? count : 1);
    for (size_t i = 0; i < count; i++) {
        ql_int_t value = ql_arg_validate_type_int(items[i], QL_QSTR_mapping_value);
        values[i] = (uint32_t)ql_arg_validate_int_range(value, 0, max, QL_QSTR_mapping_value);
    }
    memcpy(table_of(self, x, y), values, count * sizeof(uint32_t));
    m_free(values);
    // Only this cell is marked for redrawing, as no other cell uses its table.
    displayio_tilegrid_mark_tile_dirty(native_tilegrid(self->tilegrid), x, y);
}

void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input_pixel,
                                                   displayio_output_pixel_t *output_color, uint16_t x_tile_index,
                                                   uint16_t y_tile_index) {
    // The remapping is done on a copy because the caller's pixel is const; its other fields reach
    // the shader unchanged.
    displayio_input_pixel_t mapped = *input_pixel;
    // Only values inside the cell's table are mapped: a larger one reads no
    // table entry and reaches the shader as it is.
    if (x_tile_index < self->width_in_tiles && y_tile_index < self->height_in_tiles &&
        input_pixel->pixel < self->input_color_count) {
        // With a table of 0, 2, 1, 3, a source value of 1 becomes 2. An unbound mapper never gets
        // here: its width of 0 fails the first test, so the null table array is not read.
        mapped.pixel = table_of(self, x_tile_index, y_tile_index)[input_pixel->pixel];
    }
    if (ql_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_get_color(ql_obj_to_ptr<displayio_palette_t>(self->pixel_shader), colorspace, &mapped,
                                    output_color);
    } else if (ql_obj_is_type(self->pixel_shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_convert(ql_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader), colorspace,
                                         &mapped, output_color);
    }
}

// Covers changes in the Palette only; a changed mapping is reported through the dirty tile that
// set_mapping marks. With a ColorConverter the answer is always false.
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    return ql_obj_is_type(self->pixel_shader, &displayio_palette_type) &&
           displayio_palette_needs_refresh(ql_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
}

void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (ql_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(ql_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    }
}
