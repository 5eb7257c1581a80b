// The tile layer: a grid of cells, each showing one tile (a fixed-size
// cut-out) of a source image through a pixel shader, with the dirty
// tracking that tells a refresh which display areas it changed.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

// The cells: tile numbers, 8-bit when the source holds fewer than 256 tiles,
// else 16-bit.  Up to four 8-bit or two 16-bit cells live in the word
// itself (inline_tiles); more live in a pointer-free block.  A grid neither
// inline nor allocated (a null pointer) draws nothing.
union displayio_tilegrid_cells_t {
    ql_ptr<uint8_t> ptr;
    uint8_t inline_cells[4];
};

struct displayio_tilegrid_t {
    ql_obj_base_t base;
    ql_obj_t bitmap;        // Bitmap or OnDiskBitmap
    ql_obj_t pixel_shader;  // Palette, ColorConverter, TilePaletteMapper, or None
    int16_t x;
    int16_t y;
    uint16_t pixel_width;  // width_in_tiles * tile_width, modulo 2^16
    uint16_t pixel_height;
    uint16_t bitmap_width_in_tiles;
    uint16_t tiles_in_bitmap;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t tile_width;
    uint16_t tile_height;
    uint16_t top_left_x;  // the cell shown in the top-left corner (scrolling)
    uint16_t top_left_y;
    displayio_tilegrid_cells_t tiles;
    ql_ptr<const displayio_buffer_transform_t> absolute_transform;  // the group's, null in no group
    displayio_area_t dirty_area;     // grid pixels while accumulated, display pixels once reported
    displayio_area_t previous_area;  // display area at the last refresh; empty when not drawn
    displayio_area_t current_area;   // display area under the current transform
    bool partial_change : 1;
    bool full_change : 1;
    bool moved : 1;
    bool inline_tiles : 1;
    bool in_group : 1;
    bool flip_x : 1;
    bool flip_y : 1;
    bool transpose_xy : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool rendered_hidden : 1;
};

// The identity transform, for a grid in no group.
extern const displayio_buffer_transform_t null_transform;

// The cells of the grid, or null when it has none.
inline uint8_t *displayio_tilegrid_cells(displayio_tilegrid_t *self) {
    return self->inline_tiles ? self->tiles.inline_cells : self->tiles.ptr.get();
}

// Marks the rectangle of cell (x, y) changed.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// The owning group's transform (null when leaving it).
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform);
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self);
// The display area the grid covered at the last refresh; false when none.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area);
// Links the display areas this grid needs redrawn in front of tail.
const displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self,
                                                            const displayio_area_t *tail);
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);
// Paints the grid into one piece of a display (display coordinates): pixels
// whose mask bit is set are skipped, every pixel painted gets its bit set.
// True when the grid covered the whole piece opaquely.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
// On unless a test turns it off to hold the fast path to the general one.
extern bool displayio_tilegrid_fast_path;
