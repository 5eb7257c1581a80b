// The tile palette mapper: a shader in front of a Palette or ColorConverter
// that remaps source values through a table of its own for every cell of
// the one tile grid it is bound to.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_tilegrid_t;

struct tilepalettemapper_tilepalettemapper_t {
    ql_obj_base_t base;
    ql_obj_t pixel_shader;  // Palette or ColorConverter
    ql_obj_t tilegrid;      // None until bound
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t input_color_count;  // entries of each cell's table
    // One table per cell, cell (x, y) at x + y * width_in_tiles; the array
    // is scanned (it keeps the tables alive), the tables are pointer-free.
    ql_ptr<ql_ptr<uint32_t>> tile_mappings;
};

// Binds the mapper to its tile grid: RuntimeError when already bound.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self,
                                              displayio_tilegrid_t *tilegrid, ql_obj_t tilegrid_obj);
// The shader entry the renderer calls with the pixel's cell.  A value
// outside the cell's table, or a cell outside the bound grid, goes to the
// real shader unmapped.
void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input_pixel,
                                                   displayio_output_pixel_t *output_color, uint16_t x_tile_index,
                                                   uint16_t y_tile_index);
// Whether the real shader asks for a redraw (a Palette with a changed entry),
// and clearing that once a refresh is done.
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self);
void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self);
