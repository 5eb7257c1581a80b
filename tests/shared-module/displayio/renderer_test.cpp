// The tile-grid renderer over small scenes, against buffers worked out by
// hand: orientation (flips, transposition, rotated displays), scale 2,
// coverage and transparency, the tile palette mapper, tile numbers of 256
// and above, and every pixel format.  The fast path is held to the general
// path on the same scenes.
#include <gtest/gtest.h>

#include "py/objtuple.h"
#include "tests/core/core_fixture.h"
#include "tests/shared-module/displayio/scene.h"

namespace {

// Shaders cache by the colour space's address, a 32-bit reference: the
// colour spaces live in static storage (or on the test's low stack), never
// in the fixture object on the host heap.
_displayio_colorspace_t rgb888 = colorspace_of(32);

class Renderer : public CoreTest {};

// The palette indexes a 32-bit render shows (entry i is 0x100000 + i), -1
// for a pixel left unpainted.
std::vector<int> indexes(const rendered_t &out, size_t pixels) {
    std::vector<int> result;
    for (size_t n = 0; n < pixels; n++) {
        bool painted = (out.mask[n / 32] >> (n % 32)) & 1;
        result.push_back(painted ? (int)(out.buffer[n] - 0x100000) : -1);
    }
    return result;
}

// --- the fast path against the general path --------------------------------------

struct Scene {
    const char *name;
    displayio_group_t *root;
    displayio_area_t area;
    std::vector<uint32_t> mask_preset;
};

void expect_paths_agree(const Scene &scene, const _displayio_colorspace_t &colorspace) {
    SCOPED_TRACE(scene.name);
    displayio_tilegrid_fast_path = true;
    rendered_t fast = render(scene.root, colorspace, scene.area, scene.mask_preset);
    displayio_tilegrid_fast_path = false;
    rendered_t general = render(scene.root, colorspace, scene.area, scene.mask_preset);
    displayio_tilegrid_fast_path = true;
    EXPECT_EQ(fast.buffer, general.buffer);
    EXPECT_EQ(fast.mask, general.mask);
    EXPECT_EQ(fast.covered, general.covered);
}

TEST_F(Renderer, OrientationsOfOneGrid) {
    struct Case {
        const char *name;
        bool flip_x, flip_y, transpose_xy;
        std::vector<int> expected;  // a 4 x 2 grid of the values 0-7, shown 4 x 2 or 2 x 4
    };
    const Case cases[] = {
        {"plain", false, false, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"flip_x", true, false, false, {3, 2, 1, 0, 7, 6, 5, 4}},
        {"flip_y", false, true, false, {4, 5, 6, 7, 0, 1, 2, 3}},
        {"flip both", true, true, false, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"transpose", false, false, true, {0, 4, 1, 5, 2, 6, 3, 7}},
        {"transpose flip_x", true, false, true, {3, 7, 2, 6, 1, 5, 0, 4}},
        {"transpose flip_y", false, true, true, {4, 0, 5, 1, 6, 2, 7, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        displayio_group_t *root = make_root();
        displayio_tilegrid_t *grid = make_grid(make_counting_bitmap(4, 2, 8), make_index_palette(8));
        common_hal_displayio_tilegrid_set_flip_x(grid, c.flip_x);
        common_hal_displayio_tilegrid_set_flip_y(grid, c.flip_y);
        common_hal_displayio_tilegrid_set_transpose_xy(grid, c.transpose_xy);
        group_append(root, grid);
        displayio_area_t area = c.transpose_xy ? area_of(0, 0, 2, 4) : area_of(0, 0, 4, 2);
        rendered_t out = render(root, rgb888, area);
        EXPECT_EQ(indexes(out, 8), c.expected);
        EXPECT_TRUE(out.covered);
    }
}

TEST_F(Renderer, GridTransposedOnATransposedDisplayKeepsItsAxes) {
    // A display turned by 90 degrees shows a grid's rows as columns; a grid
    // transposed on it is drawn along the buffer's own axes, mirrored as the
    // display is.
    displayio_group_t *root = make_root(true, 2);
    displayio_tilegrid_t *grid = make_grid(make_counting_bitmap(2, 2, 8), make_index_palette(4));
    group_append(root, grid);
    EXPECT_EQ(indexes(render(root, rgb888, area_of(0, 0, 2, 2)), 4), (std::vector<int>{2, 0, 3, 1}));
    common_hal_displayio_tilegrid_set_transpose_xy(grid, true);
    EXPECT_EQ(indexes(render(root, rgb888, area_of(0, 0, 2, 2)), 4), (std::vector<int>{1, 0, 3, 2}));
}

TEST_F(Renderer, ScaleTwoFillsBlocksAndAPieceMayStartInsideOne) {
    displayio_group_t *root = make_root();
    displayio_group_t *scaled = make_group(2);
    group_append(root, scaled);
    group_append(scaled, make_grid(make_counting_bitmap(2, 2, 8), make_index_palette(4)));
    EXPECT_EQ(indexes(render(root, rgb888, area_of(0, 0, 4, 4)), 16),
              (std::vector<int>{0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}));
    // Starting one display column in, the first block is at its second phase.
    EXPECT_EQ(indexes(render(root, rgb888, area_of(1, 1, 4, 3)), 6), (std::vector<int>{0, 1, 1, 2, 3, 3}));
}

TEST_F(Renderer, NestedScalesMultiplyAndMovingTheInnerGroupStepsByTheOuterScale) {
    displayio_group_t *root = make_root();
    displayio_group_t *outer = make_group(3);
    displayio_group_t *inner = make_group(2);
    group_append(root, outer);
    group_append(outer, inner);
    displayio_tilegrid_t *grid = make_grid(make_counting_bitmap(1, 1, 8), make_index_palette(1));
    group_append(inner, grid);
    EXPECT_EQ(inner->absolute_transform.scale, 6);
    EXPECT_EQ(inner->absolute_transform.dx, 6);
    EXPECT_EQ(grid->current_area.x2 - grid->current_area.x1, 6);
    common_hal_displayio_group_set_x(inner, 1);
    EXPECT_EQ(grid->current_area.x1, 3);
}

TEST_F(Renderer, CoverageAndTransparency) {
    displayio_group_t *root = make_root();
    displayio_palette_t *palette = make_index_palette(4);
    common_hal_displayio_palette_make_transparent(palette, 1);
    displayio_tilegrid_t *bottom = make_grid(make_bitmap(2, 2, 8), make_index_palette(4));
    displayio_tilegrid_t *top = make_grid(make_counting_bitmap(2, 2, 8), palette);
    group_append(root, bottom);
    group_append(root, top);

    // The top grid alone leaves its transparent pixel to the one below.
    rendered_t top_only = render_grid(top, rgb888, area_of(0, 0, 2, 2));
    EXPECT_FALSE(top_only.covered);
    EXPECT_EQ(indexes(top_only, 4), (std::vector<int>{0, -1, 2, 3}));
    rendered_t both = render(root, rgb888, area_of(0, 0, 2, 2));
    EXPECT_TRUE(both.covered);
    EXPECT_EQ(indexes(both, 4), (std::vector<int>{0, 0, 2, 3}));

    // A pixel already painted above is left alone and does not spoil the
    // answer, even where this grid would be transparent.
    rendered_t preset = render_grid(top, rgb888, area_of(0, 0, 2, 2), {0x2});
    EXPECT_TRUE(preset.covered);
    EXPECT_EQ(preset.buffer[1], 0u);

    // A grid that only partly overlaps the piece never covers it.
    rendered_t wider = render_grid(bottom, rgb888, area_of(0, 0, 3, 2));
    EXPECT_FALSE(wider.covered);
    EXPECT_EQ(indexes(wider, 6), (std::vector<int>{0, 0, -1, 0, 0, -1}));
}

TEST_F(Renderer, MapperRemapsPerCellAndLeavesValuesOutsideItsTableUnmapped) {
    displayio_group_t *root = make_root();
    displayio_palette_t *palette = make_index_palette(4);
    tilepalettemapper_tilepalettemapper_t *mapper =
        ql_obj_malloc<tilepalettemapper_tilepalettemapper_t>(&tilepalettemapper_tilepalettemapper_type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(mapper, QL_OBJ_FROM_PTR(palette), 3);
    displayio_tilegrid_t *grid = make_grid(make_counting_bitmap(4, 1, 8), mapper, 2, 1);
    group_append(root, grid);
    ql_obj_t swapped[] = {QL_OBJ_NEW_SMALL_INT(2), QL_OBJ_NEW_SMALL_INT(1), QL_OBJ_NEW_SMALL_INT(0)};
    common_hal_tilepalettemapper_tilepalettemapper_set_mapping(mapper, 1, 0, 3,
                                                               ql_obj_get_items(ql_obj_new_tuple(3, swapped)));
    // Values 0-2 of cell 1 are swapped; value 3 lies past each table and
    // reaches the palette as it is.
    EXPECT_EQ(indexes(render(root, rgb888, area_of(0, 0, 8, 1)), 8), (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 3}));
}

TEST_F(Renderer, TileNumbersFrom256OnSelectTheirTile) {
    // 272 one-pixel tiles, 16 to a row; a tile's value is its number cut to
    // 8 bits, shown through a 256-entry palette.
    displayio_bitmap_t *bitmap = make_counting_bitmap(16, 17, 8);
    displayio_group_t *root = make_root();
    displayio_tilegrid_t *grid = make_grid(bitmap, make_index_palette(256), 3, 1, 1, 1);
    group_append(root, grid);
    common_hal_displayio_tilegrid_set_tile(grid, 0, 0, 256);
    common_hal_displayio_tilegrid_set_tile(grid, 1, 0, 271);
    common_hal_displayio_tilegrid_set_tile(grid, 2, 0, 17);
    EXPECT_EQ(indexes(render(root, rgb888, area_of(0, 0, 3, 1)), 3), (std::vector<int>{0, 15, 17}));
    _displayio_colorspace_t rgb565 = colorspace_of(16);
    expect_paths_agree(Scene{"tiles from 256", root, area_of(0, 0, 3, 1), {}}, rgb565);
}

TEST_F(Renderer, ACellBeyondTheBitmapsTilesDrawsValueZero) {
    displayio_group_t *root = make_root();
    displayio_tilegrid_t *grid = make_grid(make_counting_bitmap(2, 1, 8), make_index_palette(4), 2, 1, 1, 1);
    group_append(root, grid);
    // Tile 7 of a two-tile bitmap lies outside it: its pixel reads as 0.
    uint8_t *cells = displayio_tilegrid_cells(grid);
    cells[1] = 7;
    common_hal_displayio_tilegrid_set_tile(grid, 0, 0, 1);
    EXPECT_EQ(indexes(render(root, rgb888, area_of(0, 0, 2, 1)), 2), (std::vector<int>{1, 0}));
}

struct FormatCase {
    const char *name;
    _displayio_colorspace_t colorspace;
    std::vector<uint8_t> bytes;  // the first bytes of the buffer
};

_displayio_colorspace_t packed(uint8_t depth, bool share_row, bool reverse) {
    _displayio_colorspace_t colorspace = colorspace_of(depth);
    colorspace.pixels_in_byte_share_row = share_row;
    colorspace.reverse_pixels_in_byte = reverse;
    return colorspace;
}

TEST_F(Renderer, PixelFormats) {
    // An 8 x 8 grid, black but for white at (0, 0), (0, 1) and (3, 0) and
    // 0x123456 (luma 56, RGB565 0x11AA, RGB332 0x05) at (2, 0).
    displayio_bitmap_t *bitmap = make_bitmap(8, 8, 2);
    displayio_bitmap_write_pixel(bitmap, 0, 0, 1);
    displayio_bitmap_write_pixel(bitmap, 0, 1, 1);
    displayio_bitmap_write_pixel(bitmap, 3, 0, 1);
    displayio_bitmap_write_pixel(bitmap, 2, 0, 2);
    displayio_palette_t *palette = make_palette({0x000000, 0xFFFFFF, 0x123456});
    _displayio_colorspace_t swapped16 = colorspace_of(16);
    swapped16.reverse_bytes_in_word = true;
    _displayio_colorspace_t grey8 = colorspace_of(8);
    grey8.grayscale = true;
    const FormatCase cases[] = {
        // One bit per pixel: the first pixel in the low bit, or in the high
        // bit when reversed; a row is one byte.
        {"1-bit rows", packed(1, true, false), {0x09, 0x01, 0x00}},
        {"1-bit rows reversed", packed(1, true, true), {0x90, 0x80, 0x00}},
        // Column packing: byte n holds the 8 pixels of column n, top first.
        {"1-bit columns", packed(1, false, false), {0x03, 0x00, 0x00, 0x01, 0x00}},
        {"2-bit rows", packed(2, true, false), {0xC3, 0x00, 0x03, 0x00}},
        {"4-bit rows", packed(4, true, false), {0x0F, 0xF3, 0x00, 0x00, 0x0F}},
        {"8-bit grey", grey8, {0xFF, 0x00, 0x38, 0xFF}},
        {"8-bit RGB332", colorspace_of(8), {0xFF, 0x00, 0x05, 0xFF}},
        {"16-bit", colorspace_of(16), {0xFF, 0xFF, 0x00, 0x00, 0xAA, 0x11, 0xFF, 0xFF}},
        {"16-bit swapped", swapped16, {0xFF, 0xFF, 0x00, 0x00, 0x11, 0xAA, 0xFF, 0xFF}},
        {"24-bit", colorspace_of(24), {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF}},
        {"32-bit", colorspace_of(32), {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0x00}},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        displayio_group_t *root = make_root();
        displayio_tilegrid_t *grid = make_grid(bitmap, palette);
        group_append(root, grid);
        rendered_t out = render(root, c.colorspace, area_of(0, 0, 8, 8));
        EXPECT_TRUE(out.covered);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(out.buffer.data());
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.bytes.size()), c.bytes);
        common_hal_displayio_group_pop(root, 0);
    }
}

TEST_F(Renderer, UnservedDepthPaintsNothingButMarksTheMask) {
    displayio_group_t *root = make_root();
    group_append(root, make_grid(make_counting_bitmap(2, 1, 8), make_index_palette(2)));
    _displayio_colorspace_t odd = colorspace_of(12);
    odd.grayscale = false;
    rendered_t out = render(root, odd, area_of(0, 0, 2, 1));
    EXPECT_EQ(out.mask[0], 0u);  // the palette answers "not opaque" for such a depth
    EXPECT_EQ(out.buffer[0], 0u);
}

displayio_group_t *scene_of(displayio_tilegrid_t *grid) {
    displayio_group_t *root = make_root();
    group_append(root, grid);
    return root;
}

TEST_F(Renderer, FastPathMatchesGeneralPath) {
    _displayio_colorspace_t rgb565 = colorspace_of(16);
    _displayio_colorspace_t rgb565_swapped = colorspace_of(16);
    rgb565_swapped.reverse_bytes_in_word = true;

    // Palette scenes: 8 and 16-bit sources, 4 x 4 tiles of a 16 x 8 bitmap
    // on a 5 x 3 grid, a transparent entry and an index past the palette.
    displayio_palette_t *palette = make_palette({0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456});
    common_hal_displayio_palette_make_transparent(palette, 3);
    displayio_bitmap_t *bits8 = make_bitmap(16, 8, 8);
    displayio_bitmap_t *bits16 = make_bitmap(16, 8, 16);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 16; x++) {
            uint32_t value = (uint32_t)(x * 7 + y * 3) % 7;  // 6 lies past the palette
            displayio_bitmap_write_pixel(bits8, (int16_t)x, (int16_t)y, value);
            displayio_bitmap_write_pixel(bits16, (int16_t)x, (int16_t)y, value == 6 ? 300 : value);
        }
    }
    // Converter scenes: RGB565 values across a 64-pixel-wide bitmap, so rows
    // hold whole 32-pixel blocks.
    displayio_bitmap_t *colors = make_bitmap(64, 4, 16);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 64; x++) {
            displayio_bitmap_write_pixel(colors, (int16_t)x, (int16_t)y, (uint32_t)(x * 1031 + y * 7919) & 0xFFFF);
        }
    }
    displayio_colorconverter_t *converter = make_converter(DISPLAYIO_COLORSPACE_RGB565);
    displayio_colorconverter_t *swapped = make_converter(DISPLAYIO_COLORSPACE_RGB565_SWAPPED);
    displayio_colorconverter_t *keyed = make_converter(DISPLAYIO_COLORSPACE_RGB565);
    common_hal_displayio_colorconverter_make_transparent(keyed, (1 * 1031 + 0) & 0xFFFF);

    for (displayio_bitmap_t *source : {bits8, bits16}) {
        displayio_tilegrid_t *plain = make_grid(source, palette, 5, 3, 4, 4, 1, 2);
        for (uint16_t i = 0; i < 15; i++) {
            common_hal_displayio_tilegrid_set_tile(plain, i % 5, i / 5, (uint16_t)((i * 3) % 8));
        }
        displayio_tilegrid_t *flipped = make_grid(source, palette, 5, 3, 4, 4);
        common_hal_displayio_tilegrid_set_flip_x(flipped, true);
        displayio_tilegrid_t *turned = make_grid(source, palette, 3, 3, 4, 4);
        common_hal_displayio_tilegrid_set_transpose_xy(turned, true);
        common_hal_displayio_tilegrid_set_flip_y(turned, true);
        displayio_tilegrid_t *scrolled = make_grid(source, palette, 4, 2, 4, 4);
        common_hal_displayio_tilegrid_set_top_left(scrolled, 1, 1);
        displayio_group_t *plain_root = scene_of(plain);
        const Scene scenes[] = {
            {"plain", plain_root, area_of(0, 0, 24, 16), {}},
            {"plain, piece inside", plain_root, area_of(3, 3, 17, 11), {0x0F0F0F0F, 0x1}},
            {"flipped", scene_of(flipped), area_of(2, 1, 20, 12), {}},
            {"transposed and flipped", scene_of(turned), area_of(0, 0, 12, 12), {0xFFFF0000}},
            {"scrolled", scene_of(scrolled), area_of(0, 0, 16, 8), {}},
        };
        for (const Scene &scene : scenes) {
            expect_paths_agree(scene, rgb565);
            expect_paths_agree(scene, rgb565_swapped);
        }
    }
    displayio_tilegrid_t *wide = make_grid(colors, converter, 2, 2);
    displayio_tilegrid_t *wide_swapped = make_grid(colors, swapped, 2, 1);
    displayio_tilegrid_t *wide_keyed = make_grid(colors, keyed, 2, 1);
    displayio_tilegrid_t *wide_flipped = make_grid(colors, converter, 1, 1);
    common_hal_displayio_tilegrid_set_flip_x(wide_flipped, true);
    displayio_tilegrid_t *tiled = make_grid(colors, converter, 3, 2, 16, 2);
    common_hal_displayio_tilegrid_set_tile(tiled, 1, 1, 7);
    displayio_group_t *wide_root = scene_of(wide);
    const Scene converter_scenes[] = {
        {"converter", wide_root, area_of(0, 0, 128, 8), {}},
        {"converter, covered word", wide_root, area_of(0, 0, 128, 8), {0, 0xFFFFFFFF, 0, 0x00F000F0}},
        {"converter, offset piece", wide_root, area_of(5, 1, 100, 7), {}},
        {"swapped converter", scene_of(wide_swapped), area_of(0, 0, 128, 4), {}},
        {"transparent colour", scene_of(wide_keyed), area_of(0, 0, 128, 4), {}},
        {"flipped converter", scene_of(wide_flipped), area_of(0, 0, 64, 4), {}},
        {"converter tiles", scene_of(tiled), area_of(0, 0, 48, 4), {}},
    };
    for (const Scene &scene : converter_scenes) {
        expect_paths_agree(scene, rgb565);
        expect_paths_agree(scene, rgb565_swapped);
    }
}

TEST_F(Renderer, ConverterCopiesRgb565UnchangedApartFromByteOrder) {
    displayio_bitmap_t *bitmap = make_bitmap(1, 1, 16);
    displayio_bitmap_write_pixel(bitmap, 0, 0, 0x1234);
    _displayio_colorspace_t rgb565 = colorspace_of(16);
    _displayio_colorspace_t reversed = colorspace_of(16);
    reversed.reverse_bytes_in_word = true;
    struct Case {
        displayio_colorspace_t input;
        const _displayio_colorspace_t *display;
        uint32_t expected;
    };
    const Case cases[] = {
        {DISPLAYIO_COLORSPACE_RGB565, &rgb565, 0x1234},
        {DISPLAYIO_COLORSPACE_RGB565, &reversed, 0x3412},
        {DISPLAYIO_COLORSPACE_RGB565_SWAPPED, &rgb565, 0x3412},
        {DISPLAYIO_COLORSPACE_RGB565_SWAPPED, &reversed, 0x1234},
    };
    for (const Case &c : cases) {
        for (bool fast : {true, false}) {
            displayio_tilegrid_fast_path = fast;
            displayio_group_t *root = scene_of(make_grid(bitmap, make_converter(c.input)));
            rendered_t out = render(root, *c.display, area_of(0, 0, 1, 1));
            EXPECT_EQ(out.pixel(*c.display, 0), c.expected) << "fast path " << fast;
        }
    }
    displayio_tilegrid_fast_path = true;
}

}  // namespace
