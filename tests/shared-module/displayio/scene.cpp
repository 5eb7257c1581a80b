// Scene helpers for the display tests.
#include "tests/shared-module/displayio/scene.h"

#include <cstring>

#include "py/runtime.h"

// Builds displayio objects by allocating them and then running their common_hal constructors, and
// renders areas of them straight into memory. A test typically joins a bitmap and a shader with
// make_grid, appends the grid to a group, and passes the group or the grid to a render function
// with a colour space and an area. Both render functions size their buffers through prepare and
// return a rendered_t, whose pixel() decodes the words by depth. The transform inside make_root is
// the only state kept between calls.
displayio_bitmap_t *make_bitmap(uint32_t width, uint32_t height, uint32_t bits) {
    displayio_bitmap_t *bitmap = ql_obj_malloc_with_finaliser<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bitmap, width, height, bits);
    return bitmap;
}

displayio_bitmap_t *make_counting_bitmap(uint32_t width, uint32_t height, uint32_t bits) {
    displayio_bitmap_t *bitmap = make_bitmap(width, height, bits);
    // Shifting a 32-bit value by 32 is undefined, so full depth takes its mask as a constant. With
    // 2 bits the mask is 3: in a bitmap 4 wide, pixel (1, 1) counts to 5 and is stored as 1.
    uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            displayio_bitmap_write_pixel(bitmap, (int16_t)x, (int16_t)y, (y * width + x) & mask);
        }
    }
    return bitmap;
}

displayio_palette_t *make_palette(std::initializer_list<uint32_t> colors) {
    displayio_palette_t *palette = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(palette, (uint16_t)colors.size(), false);
    uint32_t i = 0;
    for (uint32_t color : colors) {
        common_hal_displayio_palette_set_color(palette, i++, color);
    }
    return palette;
}

displayio_palette_t *make_index_palette(uint32_t count) {
    displayio_palette_t *palette = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(palette, (uint16_t)count, false);
    for (uint32_t i = 0; i < count; i++) {
        // The offset also tells index 0 apart from a pixel that was never drawn, which stays 0 in
        // the cleared buffer.
        common_hal_displayio_palette_set_color(palette, i, 0x100000 + i);
    }
    return palette;
}

displayio_colorconverter_t *make_converter(displayio_colorspace_t input) {
    displayio_colorconverter_t *converter =
        ql_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(converter, false, input);
    return converter;
}

// Treats the source as a displayio_bitmap_t, so the void pointer given to make_grid has to be one.
static void source_size(ql_obj_t source, uint16_t *width, uint16_t *height) {
    displayio_bitmap_t *bitmap = ql_obj_to_ptr<displayio_bitmap_t>(source);
    *width = bitmap->width;
    *height = bitmap->height;
}

displayio_tilegrid_t *make_grid(void *bitmap, void *shader, uint16_t width, uint16_t height, uint16_t tile_width,
                                uint16_t tile_height, int16_t x, int16_t y) {
    ql_obj_t source = QL_OBJ_FROM_PTR(bitmap);
    uint16_t bitmap_width, bitmap_height;
    source_size(source, &bitmap_width, &bitmap_height);
    // A tile size of 0 means the whole bitmap along that axis. It has to be replaced before the
    // divisions below, where it then gives a count of 1.
    if (tile_width == 0) {
        tile_width = bitmap_width;
    }
    if (tile_height == 0) {
        tile_height = bitmap_height;
    }
    displayio_tilegrid_t *grid = ql_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    ql_obj_t shader_obj = shader != nullptr ? QL_OBJ_FROM_PTR(shader) : ql_const_none;
    // The tile counts round down: a bitmap 20 wide cut into tiles of 8 has 2 columns, and the last
    // 4 pixels belong to no tile. A negative position is passed as its 16-bit pattern, -1 as
    // 65535.
    common_hal_displayio_tilegrid_construct(grid, source, bitmap_width / tile_width, bitmap_height / tile_height,
                                            shader_obj, width, height, tile_width, tile_height, (uint16_t)x,
                                            (uint16_t)y, 0);
    return grid;
}

displayio_group_t *make_group(uint32_t scale, int16_t x, int16_t y) {
    displayio_group_t *group = ql_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(group, scale, x, y);
    return group;
}

void group_append(displayio_group_t *group, void *layer) {
    // Inserting at the current length puts the layer after those already there.
    common_hal_displayio_group_insert(group, common_hal_displayio_group_get_len(group), QL_OBJ_FROM_PTR(layer));
}

displayio_group_t *make_root(bool transposed, uint16_t display_width) {
    // Static storage keeps the address handed to the root valid after the return. There is one
    // such object, so a later call overwrites the transform an earlier root was given.
    static displayio_buffer_transform_t display_transform;
    // Assigned afresh on each call, so a transposed root leaves nothing behind for the next plain
    // one.
    display_transform = displayio_buffer_transform_t{0, 0, 1, 1, 1, 0, 0, false, false, false};
    if (transposed) {
        // Rotated by 90 degrees: axes swapped and x mirrored from the far edge.
        display_transform.transpose_xy = true;
        display_transform.mirror_x = true;
        // Mirrored x runs down from the far edge, so a transposed root needs the real width
        // instead of the default 0.
        display_transform.x = display_width;
        display_transform.dx = -1;
    }
    displayio_group_t *root = make_group();
    root->in_group = true;
    displayio_group_update_transform(root, &display_transform);
    return root;
}

_displayio_colorspace_t colorspace_of(uint8_t depth) {
    _displayio_colorspace_t colorspace = {};
    colorspace.depth = depth;
    colorspace.pixels_in_byte_share_row = true;
    colorspace.grayscale = depth < 8;
    // Gives the lowest of the top `depth` bits of a byte: 7 for depth 1, 6 for 2, 4 for 4.
    colorspace.grayscale_bit = depth < 8 ? (uint8_t)(8 - depth) : 0;
    return colorspace;
}

// The index counts units of the depth: at 24 bits, n = 2 joins bytes 6, 7 and 8, lowest first.
// Depths under 8 land in the default case, where n picks a whole byte that may hold several
// pixels. The index is not checked against the buffer.
uint32_t rendered_t::pixel(const _displayio_colorspace_t &colorspace, size_t n) const {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(buffer.data());
    switch (colorspace.depth) {
        case 32:
            return buffer[n];
        case 24:
            return bytes[3 * n] | bytes[3 * n + 1] << 8 | bytes[3 * n + 2] << 16;
        case 16:
            return reinterpret_cast<const uint16_t *>(bytes)[n];
        default:
            return bytes[n];
    }
}

displayio_area_t area_of(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return displayio_area_t{x1, y1, x2, y2, nullptr};
}

static rendered_t prepare(const displayio_area_t &area, const std::vector<uint32_t> &mask_preset) {
    size_t pixels = displayio_area_size(&area);
    rendered_t out;
    out.buffer.assign(pixels + 1, 0);  // room for 32 bits a pixel, and a guard word
    // One mask bit a pixel, with a spare word when the count divides evenly: 31 pixels take 1
    // word, 32 take 2.
    out.mask.assign(pixels / 32 + 1, 0);
    // A preset longer than the mask is cut off, and a shorter one leaves the remaining words at 0.
    for (size_t i = 0; i < mask_preset.size() && i < out.mask.size(); i++) {
        out.mask[i] = mask_preset[i];
    }
    return out;
}

rendered_t render(displayio_group_t *group, const _displayio_colorspace_t &colorspace, displayio_area_t area,
                  const std::vector<uint32_t> &mask_preset) {
    rendered_t out = prepare(area, mask_preset);
    out.covered = displayio_group_fill_area(group, &colorspace, &area, out.mask.data(), out.buffer.data());
    return out;
}

rendered_t render_grid(displayio_tilegrid_t *grid, const _displayio_colorspace_t &colorspace, displayio_area_t area,
                       const std::vector<uint32_t> &mask_preset) {
    rendered_t out = prepare(area, mask_preset);
    // Calling the grid's own fill leaves out any group, so the mask and `covered` reflect this one
    // grid.
    out.covered = displayio_tilegrid_fill_area(grid, &colorspace, &area, out.mask.data(), out.buffer.data());
    return out;
}
