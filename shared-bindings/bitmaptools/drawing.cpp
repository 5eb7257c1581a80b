// Bindings of the drawing and geometry operations: rotozoom, fill_region,
// draw_line, draw_polygon, draw_circle, boundary_fill, replace_color.
#include "py/binary.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/bitmaptools/checks.h"
#include "shared-bindings/bitmaptools/functions.h"

// A clip point: None gives the defaults, else a tuple or list of two ints.
static void extract_tuple(ql_obj_t point, int16_t *x, int16_t *y, int16_t default_x, int16_t default_y) {
    // The defaults apply to the point as a whole; a script cannot leave out just one of its
    // coordinates.
    if (point == ql_const_none) {
        *x = default_x;
        *y = default_y;
        return;
    }
    // A value that is not an object, such as a small integer, has no items to read, so it is
    // refused here with a message about clip points.
    if (!ql_obj_is_obj(point)) {
        ql_raise_ValueError(QL_MSG(clip_point_must_be_tuple));
    }
    // Exactly two items are requested, which is what allows the fixed indexes below.
    ql_obj_items_t items = ql_obj_get_items_fixed_n(point, 2);
    *x = (int16_t)ql_obj_get_int(items[0]);
    *y = (int16_t)ql_obj_get_int(items[1]);
}

// Expects low <= high. The callers pass 0 and a bitmap's width or height.
static int16_t clamp(int16_t value, int16_t low, int16_t high) {
    return value < low ? low : value > high ? high : value;
}

// The two corners of a clip region, ordered and kept inside the bitmap.
static void validate_clip_region(displayio_bitmap_t *bitmap, ql_obj_t clip0, int16_t *x0, int16_t *y0,
                                 ql_obj_t clip1, int16_t *x1, int16_t *y1) {
    int16_t width = (int16_t)bitmap->width;
    int16_t height = (int16_t)bitmap->height;
    // With both points left out the region is the whole bitmap, from 0, 0 up to the exclusive
    // corner at width, height.
    extract_tuple(clip0, x0, y0, 0, 0);
    extract_tuple(clip1, x1, y1, width, height);
    // The axes are ordered independently, so any two opposite corners will do. Points (50, 10) and
    // (20, 40) become x 20..50 and y 10..40.
    if (*x1 < *x0) {
        int16_t swap = *x0;
        *x0 = *x1;
        *x1 = swap;
    }
    // The clamping that follows keeps the order just made. In a bitmap 64 wide, x values -5 and
    // 100 become 0 and 64, while 70 and 90 both become 64, which leaves an empty region.
    if (*y1 < *y0) {
        int16_t swap = *y0;
        *y0 = *y1;
        *y1 = swap;
    }
    *x0 = clamp(*x0, 0, width);
    *y0 = clamp(*y0, 0, height);
    *x1 = clamp(*x1, 0, width);
    *y1 = clamp(*y1, 0, height);
}

// Only None selects the default, so an explicit 0 stays 0.
static int16_t int16_or(ql_obj_t value, int16_t default_value) {
    return value == ql_const_none ? default_value : (int16_t)ql_obj_get_int(value);
}

// Fills in the many optional arguments of rotozoom before calling the core. Each keyword defaults
// to None, because the real defaults depend on the sizes of the two bitmaps and are known only
// after those have been looked up.
static ql_obj_t bitmaptools_obj_rotozoom(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_source_bitmap, ARG_ox, ARG_oy, ARG_dest_clip0, ARG_dest_clip1, ARG_px, ARG_py,
           ARG_source_clip0, ARG_source_clip1, ARG_angle, ARG_scale, ARG_skip_index };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_source_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_ox, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_oy, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_dest_clip0, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_dest_clip1, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_px, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_py, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_source_clip0, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_source_clip1, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_angle, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_scale, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_skip_index, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    displayio_bitmap_t *source = displayio_bitmap_arg(args[ARG_source_bitmap].u_obj, QL_QSTR_source_bitmap);
    // Source values are stored unchanged, so the destination needs at least as many bits. An 8-bit
    // value of 200 would not fit a 4-bit destination.
    if (destination->bits_per_value < source->bits_per_value) {
        ql_raise_ValueError(QL_MSG(source_palette_too_large));
    }
    // The two reference points default to the centres of their own bitmaps, with integer division:
    // a 64 by 33 destination gives ox 32 and oy 16.
    int16_t ox = int16_or(args[ARG_ox].u_obj, (int16_t)(destination->width / 2));
    int16_t oy = int16_or(args[ARG_oy].u_obj, (int16_t)(destination->height / 2));
    int16_t px = int16_or(args[ARG_px].u_obj, (int16_t)(source->width / 2));
    int16_t py = int16_or(args[ARG_py].u_obj, (int16_t)(source->height / 2));
    int16_t dest_clip0_x, dest_clip0_y, dest_clip1_x, dest_clip1_y;
    // Each clip region is limited by its own bitmap. The destination's size is used here and the
    // source's size in the call below.
    validate_clip_region(destination, args[ARG_dest_clip0].u_obj, &dest_clip0_x, &dest_clip0_y,
                         args[ARG_dest_clip1].u_obj, &dest_clip1_x, &dest_clip1_y);
    int16_t source_clip0_x, source_clip0_y, source_clip1_x, source_clip1_y;
    validate_clip_region(source, args[ARG_source_clip0].u_obj, &source_clip0_x, &source_clip0_y,
                         args[ARG_source_clip1].u_obj, &source_clip1_x, &source_clip1_y);
    float angle = args[ARG_angle].u_obj == ql_const_none ? 0.0f : (float)ql_obj_get_float(args[ARG_angle].u_obj);
    float scale = args[ARG_scale].u_obj == ql_const_none ? 1.0f : (float)ql_obj_get_float(args[ARG_scale].u_obj);
    // A negative scale is replaced by 1.0 instead of raising an error, so -2.0 draws at the
    // original size. Zero is not negative and is passed on as it is.
    if (scale < 0.0f) {
        scale = 1.0f;
    }
    // Keeps "no skip value" apart from "skip value 0"; the core receives both the flag and the
    // number.
    bool skip_index_none = args[ARG_skip_index].u_obj == ql_const_none;
    uint32_t skip_index = skip_index_none ? 0 : (uint32_t)ql_obj_get_int(args[ARG_skip_index].u_obj);
    // Number conversions have run since the bitmaps were looked up, so both are checked once more
    // before their pixels are touched.
    displayio_bitmaps_still_live(destination, source);
    common_hal_bitmaptools_rotozoom(destination, ox, oy, dest_clip0_x, dest_clip0_y, dest_clip1_x, dest_clip1_y,
                                    source, px, py, source_clip0_x, source_clip0_y, source_clip1_x, source_clip1_y,
                                    angle, scale, skip_index, skip_index_none);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_rotozoom_obj, 0, bitmaptools_obj_rotozoom);

// Fills a rectangle after checking the value and all four edges. The coordinates are parsed as
// objects, not integers, so that x2 or y2 can be None, meaning the bitmap's far edge.
static ql_obj_t bitmaptools_obj_fill_region(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // The four coordinates must stay adjacent and in this order, because the range check below
    // receives a pointer to ARG_x1 and reads the next three slots from it.
    enum { ARG_dest_bitmap, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x1, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_y1, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x2, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_y2, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_value, QL_ARG_INT | QL_ARG_REQUIRED, {}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    // The value is checked before the coordinates, so a call with both wrong reports the value.
    uint32_t value =
        bitmaptools_validate_value(destination, args[ARG_value].u_int, QL_MSG(out_of_range_of_target));
    // In a bitmap 64 wide, x1 = 10 with x2 = None gives 10..64, which covers columns 10 to 63. x1
    // = 10 with x2 = 5 raises an error.
    bitmaptools_rect_t rect =
        bitmaptools_validate_coord_range_pair(&args[ARG_x1], (int16_t)destination->width, (int16_t)destination->height);
    // Repeats the check on the destination because the coordinate objects were examined after it
    // was looked up.
    displayio_bitmaps_still_live(destination);
    common_hal_bitmaptools_fill_region(destination, rect.x1, rect.y1, rect.x2, rect.y2, value);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_fill_region_obj, 0, bitmaptools_obj_fill_region);

// Draws between two points. Unlike fill_region, the coordinates are plain integers, so None is not
// accepted, and the points may be given in either order.
static ql_obj_t bitmaptools_obj_draw_line(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x1, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_y1, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x2, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_y2, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_value, QL_ARG_INT | QL_ARG_REQUIRED, {}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    // Only the value is validated here; the end points go to the core without being compared with
    // the bitmap's size.
    uint32_t value =
        bitmaptools_validate_value(destination, args[ARG_value].u_int, QL_MSG(out_of_range_of_target));
    common_hal_bitmaptools_draw_line(destination, (int16_t)args[ARG_x1].u_int, (int16_t)args[ARG_y1].u_int,
                                     (int16_t)args[ARG_x2].u_int, (int16_t)args[ARG_y2].u_int, value);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_line_obj, 0, bitmaptools_obj_draw_line);

// Takes the x and y coordinates as two separate buffers, such as array objects, and passes their
// memory on without building a list of points. The outline is closed unless the script passes
// close as False.
static ql_obj_t bitmaptools_obj_draw_polygon(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_xs, ARG_ys, ARG_value, ARG_close };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_xs, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_ys, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_value, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_close, QL_ARG_BOOL, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    ql_buffer_info_t xs, ys;
    // The pointers refer to the script objects' own memory, which both arguments keep alive for
    // the length of the call.
    ql_get_buffer_raise(args[ARG_xs].u_obj, &xs, QL_BUFFER_READ);
    ql_get_buffer_raise(args[ARG_ys].u_obj, &ys, QL_BUFFER_READ);
    // The '@' selects native sizes, so the type code of each buffer gives its bytes per element,
    // for example 2 for 'h'.
    size_t x_size = ql_binary_get_size('@', (char)xs.typecode, nullptr);
    size_t y_size = ql_binary_get_size('@', (char)ys.typecode, nullptr);
    // The core takes a single element size for both arrays, so the two sizes must agree before one
    // of them is passed on.
    if (x_size != y_size) {
        ql_raise_ValueError(QL_MSG(coordinate_arrays_types_have_different_sizes));
    }
    // The length is in bytes. An 'h' buffer of 8 bytes holds 4 points, and the other buffer must
    // then hold 4 as well.
    size_t points_len = xs.len / x_size;
    if (points_len != ys.len / y_size) {
        ql_raise_ValueError(QL_MSG(coordinate_arrays_have_different_lengths));
    }
    uint32_t value =
        bitmaptools_validate_value(destination, args[ARG_value].u_int, QL_MSG(out_of_range_of_target));
    common_hal_bitmaptools_draw_polygon(destination, xs.buf, ys.buf, points_len, (int)x_size, value,
                                        args[ARG_close].u_bool);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_polygon_obj, 0, bitmaptools_obj_draw_polygon);

// Checks the value first, then the centre, then the radius, and reports the first one that fails.
static ql_obj_t bitmaptools_obj_draw_circle(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_x, ARG_y, ARG_radius, ARG_value };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_y, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_radius, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_value, QL_ARG_INT | QL_ARG_REQUIRED, {}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    uint32_t value =
        bitmaptools_validate_value(destination, args[ARG_value].u_int, QL_MSG(out_of_range_of_target));
    // The centre must lie within the bitmap's limits, and the width and height themselves are the
    // upper bounds.
    int16_t x = (int16_t)ql_arg_validate_int_range((int16_t)args[ARG_x].u_int, 0, destination->width, QL_QSTR_x);
    int16_t y = (int16_t)ql_arg_validate_int_range((int16_t)args[ARG_y].u_int, 0, destination->height, QL_QSTR_y);
    // The radius has a lower bound only. A radius of 20 around x = 5 is accepted although it
    // reaches past the left edge.
    int16_t radius = (int16_t)ql_arg_validate_int_min((int16_t)args[ARG_radius].u_int, 0, QL_QSTR_radius);
    common_hal_bitmaptools_draw_circle(destination, x, y, radius, value);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_circle_obj, 0, bitmaptools_obj_draw_circle);

// Fills an area from a starting pixel. The replaced colour is optional, and INT32_MAX serves as
// its "not given" value, since the argument is a plain integer and cannot be None.
static ql_obj_t bitmaptools_obj_boundary_fill(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_x, ARG_y, ARG_fill_color_value, ARG_replaced_color_value };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_y, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_fill_color_value, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_replaced_color_value, QL_ARG_INT, {.u_int = INT32_MAX}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    uint32_t fill_value = bitmaptools_validate_value(destination, args[ARG_fill_color_value].u_int,
                                                     QL_MSG(value_out_of_range_of_target));
    uint32_t replaced_value = (uint32_t)args[ARG_replaced_color_value].u_int;
    // The marker is exempt from the depth test, which it would fail on an 8-bit bitmap, and is
    // handed to the core unchanged. Any other value has to fit the bitmap.
    if (replaced_value != INT32_MAX && !bitmaptools_value_fits(destination, replaced_value)) {
        ql_raise_ValueError(QL_MSG(background_value_out_of_range_of_target));
    }
    int16_t x = (int16_t)args[ARG_x].u_int;
    int16_t y = (int16_t)args[ARG_y].u_int;
    // The start has to be an actual pixel, so the far edges are excluded: a bitmap 64 wide accepts
    // x from 0 to 63.
    if (x < 0 || y < 0 || x >= destination->width || y >= destination->height) {
        ql_raise_ValueError(QL_MSG(out_of_range_of_target));
    }
    common_hal_bitmaptools_boundary_fill(destination, x, y, fill_value, replaced_value);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_boundary_fill_obj, 0, bitmaptools_obj_boundary_fill);

// Swaps one pixel value for another across a bitmap. Both colours are raw values and share a
// single range check.
static ql_obj_t bitmaptools_obj_replace_color(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_bitmap, ARG_old_color, ARG_new_color };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_old_color, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_new_color, QL_ARG_INT | QL_ARG_REQUIRED, {}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    uint32_t old_color = (uint32_t)args[ARG_old_color].u_int;
    uint32_t new_color = (uint32_t)args[ARG_new_color].u_int;
    // Testing the larger colour covers both, since whatever is smaller fits too. With 4 bits per
    // value, 3 and 20 are refused because of the 20. A negative colour turns into a large unsigned
    // number and is caught in the same way on depths below 32 bits.
    if (!bitmaptools_value_fits(bitmap, old_color > new_color ? old_color : new_color)) {
        // The message takes the argument name as a parameter and reports "color" for either of the
        // two.
        ql_raise_ValueError_varg(QL_MSG(index_out_of_range), QL_QSTR_color);
    }
    common_hal_bitmaptools_replace_color(bitmap, old_color, new_color);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_replace_color_obj, 0, bitmaptools_obj_replace_color);
