// Bindings of the pixel transfer operations: arrayblit, readinto, blit.
#include "py/binary.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/bitmaptools/checks.h"
#include "shared-bindings/bitmaptools/functions.h"

// Checks the arguments of three pixel copies and hands plain C values to the
// common_hal_bitmaptools functions that move the pixels. Each binding parses into an args array
// indexed by its own ARG_ enum, resolves its bitmaps, checks ranges or formats, then makes one
// common_hal call and returns None. Input refused here raises before that call, so no pixel has
// been written yet. Converting an object argument may run other code, which is why arrayblit and
// blit check their bitmaps again just before copying.
static ql_obj_t bitmaptools_arrayblit(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // The enumerators index args, so their order must follow the rows of allowed_args one for one.
    enum { ARG_bitmap, ARG_data, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_index };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_data, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x1, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NEW_SMALL_INT(0)}},
        {QL_QSTR_y1, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NEW_SMALL_INT(0)}},
        {QL_QSTR_x2, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_y2, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_skip_index, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    // Only the address of x1 is passed, and the helper takes all four coordinates from there, so
    // x1, y1, x2 and y2 must stay adjacent and in this order. An x2 or y2 left out arrives as
    // None.
    bitmaptools_rect_t rect =
        bitmaptools_validate_coord_range_pair(&args[ARG_x1], (int16_t)bitmap->width, (int16_t)bitmap->height);
    // A separate flag is needed because 0 is itself a valid index: skip_index=0 skips value 0,
    // while None skips nothing, though both leave skip_index at 0.
    bool skip_specified = args[ARG_skip_index].u_obj != ql_const_none;
    uint32_t skip_index = skip_specified ? (uint32_t)ql_obj_get_int(args[ARG_skip_index].u_obj) : 0;
    // Taken after the conversions, which may run code that resizes it.
    ql_buffer_info_t data;
    ql_get_buffer_raise(args[ARG_data].u_obj, &data, QL_BUFFER_READ);
    size_t element_size = ql_binary_get_size('@', (char)data.typecode, nullptr);
    // The count is in elements, one per pixel of the rectangle: x 2 to 6 and y 1 to 4 need 4 * 3 =
    // 12.
    size_t needed = (size_t)(rect.x2 - rect.x1) * (size_t)(rect.y2 - rect.y1);
    // The division drops a partial trailing element. With 2-byte elements, 24 or 25 bytes give 12
    // and satisfy a need of 12, while 22 bytes give 11 and raise. Surplus data is accepted.
    if (data.len / element_size < needed) {
        ql_raise_IndexError(QL_MSG(plain_index_out_of_range));
    }
    // The bitmap pointer was fetched before the conversions above, so it is checked again once no
    // more of them can run. Keep this directly before the copy.
    displayio_bitmaps_still_live(bitmap);
    common_hal_bitmaptools_arrayblit(bitmap, data.buf, (int)element_size, rect.x1, rect.y1, rect.x2, rect.y2,
                                     skip_specified, skip_index);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_arrayblit_obj, 0, bitmaptools_arrayblit);

static ql_obj_t bitmaptools_readinto(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // The same order rule as in arrayblit: enumerators and table rows move together.
    enum { ARG_bitmap, ARG_file, ARG_bits_per_pixel, ARG_element_size, ARG_reverse_pixels_in_element,
           ARG_swap_bytes_in_element, ARG_reverse_rows };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_file, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_bits_per_pixel, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_element_size, QL_ARG_INT, {.u_int = 1}},
        {QL_QSTR_reverse_pixels_in_element, QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_swap_bytes_in_element, QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_reverse_rows, QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    ql_int_t element_size = args[ARG_element_size].u_int;
    // Checked at full width, before the value is narrowed to int for the call.
    if (element_size != 1 && element_size != 2 && element_size != 4) {
        ql_raise_ValueError_varg(QL_MSG(invalid_element_size_must_be), (int)element_size);
    }
    ql_int_t bits_per_pixel = args[ARG_bits_per_pixel].u_int;
    switch (bits_per_pixel) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32:
            break;
        default:
            ql_raise_ValueError_varg(QL_MSG(invalid_bits_per_pixel_must_be), (int)bits_per_pixel);
    }
    // A 24-bit pixel takes 3 bytes, which no whole number of 2-byte or 4-byte elements can hold,
    // so only single-byte elements fit it.
    if (bits_per_pixel == 24 && element_size != 1) {
        ql_raise_ValueError_varg(QL_MSG(invalid_element_size_for_bits_per_pixel), (int)element_size, 24);
    }
    // The file goes on as the plain object it came in as; nothing about it is tested at this
    // level.
    common_hal_bitmaptools_readinto(bitmap, args[ARG_file].u_obj, (int)element_size, (int)bits_per_pixel,
                                    args[ARG_reverse_pixels_in_element].u_bool,
                                    args[ARG_swap_bytes_in_element].u_bool, args[ARG_reverse_rows].u_bool);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_readinto_obj, 0, bitmaptools_readinto);

static ql_obj_t bitmaptools_obj_blit(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_source_bitmap, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source_index,
           ARG_skip_dest_index };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_source_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_y, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x1, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NEW_SMALL_INT(0)}},
        {QL_QSTR_y1, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NEW_SMALL_INT(0)}},
        {QL_QSTR_x2, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_y2, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_skip_source_index, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_skip_dest_index, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    // The range check sees the full integer before the cast to int16_t, so an x of 65536 is
    // refused instead of wrapping to 0.
    int16_t x = (int16_t)ql_arg_validate_int_range(args[ARG_x].u_int, 0, destination->width, QL_QSTR_x);
    int16_t y = (int16_t)ql_arg_validate_int_range(args[ARG_y].u_int, 0, destination->height, QL_QSTR_y);
    displayio_bitmap_t *source = displayio_bitmap_arg(args[ARG_source_bitmap].u_obj, QL_QSTR_source_bitmap);
    // The rectangle is bounded by the source's size, whereas x and y above are bounded by the
    // destination's.
    bitmaptools_rect_t rect =
        bitmaptools_validate_coord_range_pair(&args[ARG_x1], (int16_t)source->width, (int16_t)source->height);
    // A destination pixel must be at least as wide as a source pixel to hold each of its values: 4
    // bits into 8 passes, 8 into 8 passes, 8 into 4 raises.
    if (destination->bits_per_value < source->bits_per_value) {
        ql_raise_ValueError(QL_MSG(source_palette_too_large));
    }
    // These flags are true when no index was given, the opposite sense to skip_specified in
    // arrayblit. Swapping the two conventions would make index 0 transparent by default.
    bool skip_source_none = args[ARG_skip_source_index].u_obj == ql_const_none;
    uint32_t skip_source = skip_source_none ? 0 : (uint32_t)ql_obj_get_int(args[ARG_skip_source_index].u_obj);
    bool skip_dest_none = args[ARG_skip_dest_index].u_obj == ql_const_none;
    uint32_t skip_dest = skip_dest_none ? 0 : (uint32_t)ql_obj_get_int(args[ARG_skip_dest_index].u_obj);
    // Both bitmaps were looked up before the skip indexes were converted, so both are checked
    // again here.
    displayio_bitmaps_still_live(destination, source);
    common_hal_bitmaptools_blit(destination, source, x, y, rect.x1, rect.y1, rect.x2, rect.y2, skip_source,
                                skip_source_none, skip_dest, skip_dest_none);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_blit_obj, 0, bitmaptools_obj_blit);
