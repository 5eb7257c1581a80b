// Scenes for the display tests: bitmaps, palettes, converters, tile grids
// and groups made on the test's heap, a root group on an unrotated display,
// and rendering one piece into a buffer of any pixel format.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

displayio_bitmap_t *make_bitmap(uint32_t width, uint32_t height, uint32_t bits);
// A bitmap whose value at (x, y) is y * width + x, cut to its depth.
displayio_bitmap_t *make_counting_bitmap(uint32_t width, uint32_t height, uint32_t bits);
displayio_palette_t *make_palette(std::initializer_list<uint32_t> colors);
// Entry i is 0x100000 + i, so a 32-bit buffer shows the index it came from.
displayio_palette_t *make_index_palette(uint32_t count);
displayio_colorconverter_t *make_converter(displayio_colorspace_t input);
displayio_tilegrid_t *make_grid(void *bitmap, void *shader, uint16_t width = 1, uint16_t height = 1,
                                uint16_t tile_width = 0, uint16_t tile_height = 0, int16_t x = 0, int16_t y = 0);
displayio_group_t *make_group(uint32_t scale = 1, int16_t x = 0, int16_t y = 0);
void group_append(displayio_group_t *group, void *layer);
// A group shown as the root of an unrotated display (or a transposed one).
displayio_group_t *make_root(bool transposed = false, uint16_t display_width = 0);

// The colour space of a display of the given depth.
_displayio_colorspace_t colorspace_of(uint8_t depth);

struct rendered_t {
    std::vector<uint32_t> buffer;
    std::vector<uint32_t> mask;
    bool covered;
    // Pixel n of the buffer read at the colour space's depth (8, 16, 24, 32).
    uint32_t pixel(const _displayio_colorspace_t &colorspace, size_t n) const;
};

displayio_area_t area_of(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Renders the piece through the group (or one grid) into a cleared buffer
// and mask; `mask_preset` bits start set.
rendered_t render(displayio_group_t *group, const _displayio_colorspace_t &colorspace, displayio_area_t area,
                  const std::vector<uint32_t> &mask_preset = {});
rendered_t render_grid(displayio_tilegrid_t *grid, const _displayio_colorspace_t &colorspace, displayio_area_t area,
                       const std::vector<uint32_t> &mask_preset = {});
