// displayio.TileGrid(bitmap, *, pixel_shader, width=1, height=1,
// tile_width=0, tile_height=0, default_tile=0, x=0, y=0): position, flips,
// transposition, hiding, the source and shader, and cells by index or
// (x, y).
#include "shared-bindings/displayio/TileGrid.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Lets Python build and change a grid of cells, each showing one tile cut from a source bitmap
// through a pixel shader. Construction takes the size of the source, derives how many tiles it
// holds and passes both on; replacing the bitmap later requires the same size, so that this
// division still holds. Property accessors are mostly generated by three macros, one each for
// flags, positions and read-only sizes. Cell access turns an integer or a pair into x and y
// through displayio_cell_of_index, and then reads or stores a tile number.
displayio_tilegrid_t *native_tilegrid(ql_obj_t tilegrid_obj) {
    return bk_self<displayio_tilegrid_t>(tilegrid_obj);
}

// Accepts one of three shader types and raises TypeError for the rest. Both the constructor and
// the pixel_shader setter call it before they store anything. It is not static, so other source
// files can apply the same rule.
void displayio_tilegrid_validate_pixel_shader(ql_obj_t pixel_shader) {
    if (!ql_obj_is_type(pixel_shader, &displayio_palette_type) &&
        !ql_obj_is_type(pixel_shader, &displayio_colorconverter_type) &&
        !ql_obj_is_type(pixel_shader, &tilepalettemapper_tilepalettemapper_type)) {
        ql_raise_TypeError_varg(QL_MSG(unsupported_q_type), QL_QSTR_pixel_shader);
    }
}

// The size of a live Bitmap or OnDiskBitmap; the deinitialised ValueError
// for a deinitialised one, TypeError for any other source.
static void source_size(ql_obj_t bitmap, uint16_t *width, uint16_t *height) {
    // The type is settled before the record is read, because the two sources have different
    // layouts and different tests for being deinitialised.
    if (ql_obj_is_type(bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_t *source = displayio_bitmap_arg(bitmap, QL_QSTR_bitmap);
        *width = source->width;
        *height = source->height;
    } else if (ql_obj_is_type(bitmap, &displayio_ondiskbitmap_type)) {
        displayio_ondiskbitmap_t *source = bk_checked_arg(bitmap, &displayio_ondiskbitmap_type,
                                                          common_hal_displayio_ondiskbitmap_deinited, QL_QSTR_bitmap);
        *width = source->width;
        *height = source->height;
    } else {
        ql_raise_TypeError_varg(QL_MSG(unsupported_q_type), QL_QSTR_bitmap);
    }
}

static ql_obj_t displayio_tilegrid_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                            const ql_obj_t *all_args) {
    // These names index args and must stay in the same order as the rows of allowed_args below.
    enum { ARG_bitmap, ARG_pixel_shader, ARG_width, ARG_height, ARG_tile_width, ARG_tile_height, ARG_default_tile,
           ARG_x, ARG_y };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_pixel_shader, QL_ARG_OBJ | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_width, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
        {QL_QSTR_height, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 1}},
        {QL_QSTR_tile_width, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_tile_height, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_default_tile, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_x, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_y, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t bitmap = args[ARG_bitmap].u_obj;
    uint16_t bitmap_width, bitmap_height;
    // This comes before the tile arithmetic because the source size supplies the default tile size
    // and is the number that the tile size has to divide.
    source_size(bitmap, &bitmap_width, &bitmap_height);
    ql_obj_t pixel_shader = args[ARG_pixel_shader].u_obj;
    displayio_tilegrid_validate_pixel_shader(pixel_shader);

    uint16_t tile_width = (uint16_t)args[ARG_tile_width].u_int;
    // Zero, the default, means one tile as wide as the whole source. With no tile size given, a 64
    // by 32 bitmap is a single tile of 64 by 32.
    if (tile_width == 0) {
        tile_width = bitmap_width;
    }
    uint16_t tile_height = (uint16_t)args[ARG_tile_height].u_int;
    if (tile_height == 0) {
        tile_height = bitmap_height;
    }
    // A source without pixels has no tile size that divides it.
    if (tile_width == 0 || bitmap_width % tile_width != 0) {
        ql_raise_ValueError(QL_MSG(tile_width_must_divide_bitmap_width));
    }
    // The same rule for the height, with the zero test first for the same reason.
    if (tile_height == 0 || bitmap_height % tile_height != 0) {
        ql_raise_ValueError(QL_MSG(tile_height_must_divide_bitmap_height));
    }
    // Allocated after the source, shader and tile size have been accepted, so a refusal above
    // leaves no unfinished object.
    displayio_tilegrid_t *self = ql_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    // The two quotients are the number of tiles across and down the source: a 64 by 32 bitmap cut
    // into 16 by 16 tiles gives 4 and 2, so 8 tiles in all. The argument order differs from the
    // Python signature, with the shader after these counts and the default tile last, behind x and
    // y; several neighbours share a type, so the compiler would not notice a swap.
    common_hal_displayio_tilegrid_construct(self, bitmap, (uint16_t)(bitmap_width / tile_width),
                                            (uint16_t)(bitmap_height / tile_height), pixel_shader,
                                            (uint16_t)args[ARG_width].u_int, (uint16_t)args[ARG_height].u_int,
                                            tile_width, tile_height, (uint16_t)args[ARG_x].u_int,
                                            (uint16_t)args[ARG_y].u_int, (uint16_t)args[ARG_default_tile].u_int);
    return QL_OBJ_FROM_PTR(self);
}

// Properties: a getter and a setter per field, each through the native record.
#define TILEGRID_BOOL_PROPERTY(name)                                                                         \
    static ql_obj_t displayio_tilegrid_obj_get_##name(ql_obj_t self_in) {                                     \
        return ql_obj_new_bool(common_hal_displayio_tilegrid_get_##name(native_tilegrid(self_in)));           \
    }                                                                                                         \
    static QL_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_##name##_obj, displayio_tilegrid_obj_get_##name); \
    static ql_obj_t displayio_tilegrid_obj_set_##name(ql_obj_t self_in, ql_obj_t value) {                     \
        common_hal_displayio_tilegrid_set_##name(native_tilegrid(self_in), ql_obj_is_true(value));            \
        return ql_const_none;                                                                                 \
    }                                                                                                         \
    static QL_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_##name##_obj, displayio_tilegrid_obj_set_##name); \
    static BK_PROPERTY_GETSET(displayio_tilegrid_##name##_obj, &displayio_tilegrid_get_##name##_obj,          \
                              &displayio_tilegrid_set_##name##_obj)

// As above, but for signed coordinates. The setter narrows the number to 16 bits, so -32768 to
// 32767 pass unchanged and 40000 arrives as -25536.
#define TILEGRID_POSITION_PROPERTY(name)                                                                     \
    static ql_obj_t displayio_tilegrid_obj_get_##name(ql_obj_t self_in) {                                     \
        return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_##name(native_tilegrid(self_in)));      \
    }                                                                                                         \
    static QL_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_##name##_obj, displayio_tilegrid_obj_get_##name); \
    static ql_obj_t displayio_tilegrid_obj_set_##name(ql_obj_t self_in, ql_obj_t value) {                     \
        common_hal_displayio_tilegrid_set_##name(native_tilegrid(self_in), (int16_t)ql_obj_get_int(value));   \
        return ql_const_none;                                                                                 \
    }                                                                                                         \
    static QL_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_##name##_obj, displayio_tilegrid_obj_set_##name); \
    static BK_PROPERTY_GETSET(displayio_tilegrid_##name##_obj, &displayio_tilegrid_get_##name##_obj,          \
                              &displayio_tilegrid_set_##name##_obj)

// Defines a getter and no setter, so Python cannot assign to these properties.
#define TILEGRID_SIZE_PROPERTY(name)                                                                         \
    static ql_obj_t displayio_tilegrid_obj_get_##name(ql_obj_t self_in) {                                     \
        return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_##name(native_tilegrid(self_in)));      \
    }                                                                                                         \
    static QL_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_##name##_obj, displayio_tilegrid_obj_get_##name); \
    static BK_PROPERTY_GETTER(displayio_tilegrid_##name##_obj, &displayio_tilegrid_get_##name##_obj)

// The macros paste the name into the common_hal function names, so a new line here needs matching
// functions to exist. They also leave their last definition open, and the semicolon after each use
// closes it.
TILEGRID_BOOL_PROPERTY(hidden);
TILEGRID_BOOL_PROPERTY(flip_x);
TILEGRID_BOOL_PROPERTY(flip_y);
TILEGRID_BOOL_PROPERTY(transpose_xy);
TILEGRID_POSITION_PROPERTY(x);
TILEGRID_POSITION_PROPERTY(y);
// width and height count cells, not pixels; the subscript code below uses them as its bounds.
TILEGRID_SIZE_PROPERTY(width);
TILEGRID_SIZE_PROPERTY(height);
TILEGRID_SIZE_PROPERTY(tile_width);
TILEGRID_SIZE_PROPERTY(tile_height);

static ql_obj_t displayio_tilegrid_obj_get_pixel_shader(ql_obj_t self_in) {
    return common_hal_displayio_tilegrid_get_pixel_shader(native_tilegrid(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_pixel_shader_obj, displayio_tilegrid_obj_get_pixel_shader);

static ql_obj_t displayio_tilegrid_obj_set_pixel_shader(ql_obj_t self_in, ql_obj_t pixel_shader) {
    displayio_tilegrid_t *self = native_tilegrid(self_in);
    // Checked before the setter runs, so a refused shader leaves the current one in place.
    displayio_tilegrid_validate_pixel_shader(pixel_shader);
    common_hal_displayio_tilegrid_set_pixel_shader(self, pixel_shader);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_pixel_shader_obj, displayio_tilegrid_obj_set_pixel_shader);
static BK_PROPERTY_GETSET(displayio_tilegrid_pixel_shader_obj, &displayio_tilegrid_get_pixel_shader_obj,
                          &displayio_tilegrid_set_pixel_shader_obj);

static ql_obj_t displayio_tilegrid_obj_get_bitmap(ql_obj_t self_in) {
    return common_hal_displayio_tilegrid_get_bitmap(native_tilegrid(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_tilegrid_get_bitmap_obj, displayio_tilegrid_obj_get_bitmap);

static ql_obj_t displayio_tilegrid_obj_set_bitmap(ql_obj_t self_in, ql_obj_t bitmap) {
    displayio_tilegrid_t *self = native_tilegrid(self_in);
    uint16_t new_width, new_height;
    // Raises for an unsupported or deinitialised source before the grid is touched.
    source_size(bitmap, &new_width, &new_height);
    ql_obj_t old = common_hal_displayio_tilegrid_get_bitmap(self);
    // Sizes are compared only when the current source is one of the two known kinds. With anything
    // else there is no size to compare, and the new bitmap is stored directly.
    if (ql_obj_is_type(old, &displayio_bitmap_type) || ql_obj_is_type(old, &displayio_ondiskbitmap_type)) {
        uint16_t old_width, old_height;
        if (ql_obj_is_type(old, &displayio_bitmap_type)) {
            // The old size is read straight from the record and not through source_size, which
            // would raise for a deinitialised bitmap and so prevent replacing it.
            old_width = ql_obj_to_ptr<displayio_bitmap_t>(old)->width;
            old_height = ql_obj_to_ptr<displayio_bitmap_t>(old)->height;
        } else {
            old_width = ql_obj_to_ptr<displayio_ondiskbitmap_t>(old)->width;
            old_height = ql_obj_to_ptr<displayio_ondiskbitmap_t>(old)->height;
        }
        // Both sides must match, because the tile counts were worked out from the size at
        // construction. A 32 by 64 bitmap cannot replace one of 64 by 32, although both have the
        // same number of pixels.
        if (new_width != old_width || new_height != old_height) {
            ql_raise_ValueError(QL_MSG(new_bitmap_must_be_same_size));
        }
    }
    common_hal_displayio_tilegrid_set_bitmap(self, bitmap);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_set_bitmap_obj, displayio_tilegrid_obj_set_bitmap);
static BK_PROPERTY_GETSET(displayio_tilegrid_bitmap_obj, &displayio_tilegrid_get_bitmap_obj,
                          &displayio_tilegrid_set_bitmap_obj);

static ql_obj_t displayio_tilegrid_obj_contains(ql_obj_t self_in, ql_obj_t touch_tuple) {
    displayio_tilegrid_t *self = native_tilegrid(self_in);
    // The argument must have exactly three items. The first two are the point to test; the third
    // is required but not read.
    ql_obj_items_t items = ql_obj_get_items_fixed_n(touch_tuple, 3);
    uint16_t x = (uint16_t)ql_obj_get_int(items[0]);
    uint16_t y = (uint16_t)ql_obj_get_int(items[1]);
    return ql_obj_new_bool(common_hal_displayio_tilegrid_contains(self, x, y));
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_tilegrid_contains_obj, displayio_tilegrid_obj_contains);

// Turns a subscript into a cell, given the grid size in cells, and raises IndexError when the cell
// lies outside. An integer counts along the rows from the first one down; any other object must be
// a sequence of exactly two items, x and then y. The results are written before the bounds are
// checked, so a caller may use them only when the function returns normally.
void displayio_cell_of_index(ql_obj_t index_obj, uint16_t width, uint16_t height, uint16_t *x, uint16_t *y) {
    if (ql_obj_is_type(index_obj, &ql_type_slice)) {
        ql_raise_NotImplementedError(QL_MSG(slices_not_supported));
    }
    if (ql_obj_is_small_int(index_obj)) {
        // Guards the remainder and the division below against a divisor of 0. A height of 0 needs
        // no such guard, as the bounds check at the end refuses it.
        if (width == 0) {
            ql_raise_IndexError(QL_MSG(tile_index_out_of_bounds));
        }
        // In a grid 10 cells wide, 23 becomes x = 3 and y = 2. Negative numbers do not count from
        // the end: -1 leaves a remainder of -1, which turns into 65535 as a uint16_t and fails the
        // check below.
        ql_int_t i = QL_OBJ_SMALL_INT_VALUE(index_obj);
        *x = (uint16_t)(i % width);
        *y = (uint16_t)(i / width);
    } else {
        ql_obj_items_t items = ql_obj_get_items_fixed_n(index_obj, 2);
        *x = (uint16_t)ql_obj_get_int(items[0]);
        *y = (uint16_t)ql_obj_get_int(items[1]);
    }
    // One check serves both forms. It also catches an integer past the last cell: in a grid of 10
    // by 4, 40 gives x = 0 but y = 4.
    if (*x >= width || *y >= height) {
        ql_raise_IndexError(QL_MSG(tile_index_out_of_bounds));
    }
}

static ql_obj_t displayio_tilegrid_subscr(ql_obj_t self_in, ql_obj_t index_obj, ql_obj_t value_obj) {
    displayio_tilegrid_t *self = native_tilegrid(self_in);
    uint16_t x, y;
    // The cell is resolved before the kind of access is looked at, so a bad index raises
    // IndexError even for a deletion.
    displayio_cell_of_index(index_obj, common_hal_displayio_tilegrid_get_width(self),
                            common_hal_displayio_tilegrid_get_height(self), &x, &y);
    // The sentinel marks a read, and the answer is the tile number held in the cell.
    if (value_obj == QL_OBJ_SENTINEL) {
        return QL_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_tile(self, x, y));
    }
    if (value_obj == QL_OBJ_NULL || value_obj == ql_const_none) {
        return QL_OBJ_NULL;  // deletion and None are not supported
    }
    // Tile numbers start at 0, so a source with 8 tiles accepts 0 to 7. The count is made signed
    // before 1 is subtracted, so a count of 0 would give an upper limit of -1 and not a huge
    // number. A refused number leaves the cell unchanged.
    ql_int_t tile = ql_arg_validate_int_range(ql_obj_get_int(value_obj), 0, (ql_int_t)self->tiles_in_bitmap - 1,
                                              QL_QSTR_tile);
    common_hal_displayio_tilegrid_set_tile(self, x, y, (uint16_t)tile);
    return ql_const_none;
}

static const ql_rom_map_elem_t displayio_tilegrid_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_contains), QL_ROM_PTR(&displayio_tilegrid_contains_obj)},
    {QL_ROM_QSTR(QL_QSTR_hidden), QL_ROM_PTR(&displayio_tilegrid_hidden_obj)},
    {QL_ROM_QSTR(QL_QSTR_x), QL_ROM_PTR(&displayio_tilegrid_x_obj)},
    {QL_ROM_QSTR(QL_QSTR_y), QL_ROM_PTR(&displayio_tilegrid_y_obj)},
    {QL_ROM_QSTR(QL_QSTR_width), QL_ROM_PTR(&displayio_tilegrid_width_obj)},
    {QL_ROM_QSTR(QL_QSTR_height), QL_ROM_PTR(&displayio_tilegrid_height_obj)},
    {QL_ROM_QSTR(QL_QSTR_tile_width), QL_ROM_PTR(&displayio_tilegrid_tile_width_obj)},
    {QL_ROM_QSTR(QL_QSTR_tile_height), QL_ROM_PTR(&displayio_tilegrid_tile_height_obj)},
    {QL_ROM_QSTR(QL_QSTR_flip_x), QL_ROM_PTR(&displayio_tilegrid_flip_x_obj)},
    {QL_ROM_QSTR(QL_QSTR_flip_y), QL_ROM_PTR(&displayio_tilegrid_flip_y_obj)},
    {QL_ROM_QSTR(QL_QSTR_transpose_xy), QL_ROM_PTR(&displayio_tilegrid_transpose_xy_obj)},
    {QL_ROM_QSTR(QL_QSTR_pixel_shader), QL_ROM_PTR(&displayio_tilegrid_pixel_shader_obj)},
    {QL_ROM_QSTR(QL_QSTR_bitmap), QL_ROM_PTR(&displayio_tilegrid_bitmap_obj)},
};
static QL_DEFINE_CONST_DICT(displayio_tilegrid_locals_dict, displayio_tilegrid_locals_dict_table);

// Unlike Group and Palette, this type fills neither the unary_op nor the iter slot, so it supplies
// no handler for len(). Code that walks the cells can take its limits from width and height.
QL_DEFINE_CONST_OBJ_TYPE(displayio_tilegrid_type, QL_QSTR_TileGrid, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         displayio_tilegrid_make_new, subscr, displayio_tilegrid_subscr, locals_dict,
                         &displayio_tilegrid_locals_dict);
