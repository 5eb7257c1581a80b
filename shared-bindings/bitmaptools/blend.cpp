// Bindings of the colour operations: alphablend and dither.
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/bitmaptools/checks.h"
#include "shared-bindings/bitmaptools/functions.h"
#include "shared-bindings/displayio/Colorspace.h"

// Turns script arguments into checked calls of the alphablend and dither cores. Both bindings
// parse into an args array indexed by a local enum, look up the bitmaps, resolve enum arguments to
// numbers, and then compare sizes and depths before any pixel work starts. They share this test
// for the four 16-bit layouts, which decides the depth a bitmap must have: 16 bits for these, 8
// bits for L8. Mismatches raise ValueError in alphablend but TypeError in dither.
static bool is_rgb565_family(int colorspace) {
    return colorspace == DISPLAYIO_COLORSPACE_RGB565 || colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
           colorspace == DISPLAYIO_COLORSPACE_BGR565 || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
}

// Depth is part of the comparison, so an 8-bit and a 16-bit bitmap of equal size do not match.
static bool same_shape(const displayio_bitmap_t *a, const displayio_bitmap_t *b) {
    return a->width == b->width && a->height == b->height && a->bits_per_value == b->bits_per_value;
}

// Blends two sources into a destination of the same size and depth. One depth check on the
// destination therefore covers all three bitmaps, provided the shape check has run first.
static ql_obj_t bitmaptools_alphablend(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // The order must match allowed_args below, since the parser fills args by table position.
    enum { ARG_dest_bitmap, ARG_source_bitmap_1, ARG_source_bitmap_2, ARG_colorspace, ARG_factor_1, ARG_factor_2,
           ARG_blendmode, ARG_skip_source1_index, ARG_skip_source2_index, ARG_mask };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_source_bitmap_1, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_source_bitmap_2, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_colorspace, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_factor_1, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_factor_2, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_blendmode, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_skip_source1_index, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_skip_source2_index, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_mask, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    displayio_bitmap_t *source1 = displayio_bitmap_arg(args[ARG_source_bitmap_1].u_obj, QL_QSTR_source_bitmap_1);
    displayio_bitmap_t *source2 = displayio_bitmap_arg(args[ARG_source_bitmap_2].u_obj, QL_QSTR_source_bitmap_2);
    // None rather than a number is the default here, because the default of the second factor
    // depends on the first.
    float factor1 = args[ARG_factor_1].u_obj == ql_const_none ? 0.5f : (float)ql_obj_get_float(args[ARG_factor_1].u_obj);
    // A lone factor_1 of 0.3 gives factor_2 about 0.7, and leaving out both gives 0.5 each. When
    // both are given they are used as they are and need not add up to 1.
    float factor2 =
        args[ARG_factor_2].u_obj == ql_const_none ? 1.0f - factor1 : (float)ql_obj_get_float(args[ARG_factor_2].u_obj);
    int colorspace = bk_enum_value(&displayio_colorspace_type, args[ARG_colorspace].u_obj, QL_QSTR_colorspace);
    int blendmode = args[ARG_blendmode].u_obj == ql_const_none
                        ? BITMAPTOOLS_BLENDMODE_NORMAL
                        : bk_enum_value(&bitmaptools_blendmode_type, args[ARG_blendmode].u_obj, QL_QSTR_blendmode);
    // Comparing each source with the destination also makes the sources match each other.
    if (!same_shape(destination, source1) || !same_shape(destination, source2)) {
        ql_raise_ValueError(QL_MSG(bitmap_size_and_bits_per_value_must_match));
    }
    // Relies on the order of the colorspace enum: everything numbered after L8 is refused at once.
    // The final else below catches values up to L8 that are neither L8 nor in the RGB565 family.
    if (colorspace > DISPLAYIO_COLORSPACE_L8) {
        ql_raise_ValueError(QL_MSG(unsupported_colorspace));
    }
    if (is_rgb565_family(colorspace)) {
        if (destination->bits_per_value != 16) {
            ql_raise_ValueError(QL_MSG(rgb_colorspace_needs_16_bits));
        }
    } else if (colorspace == DISPLAYIO_COLORSPACE_L8) {
        if (destination->bits_per_value != 8) {
            ql_raise_ValueError(QL_MSG(l8_colorspace_needs_8_bits));
        }
    } else {
        ql_raise_ValueError(QL_MSG(unsupported_colorspace));
    }
    // The flag, not the number, says whether a skip value was given. The 0 stored for None is only
    // a filler, so a script can still ask to skip pixel value 0.
    bool skip1_none = args[ARG_skip_source1_index].u_obj == ql_const_none;
    uint32_t skip1 = skip1_none ? 0 : (uint32_t)ql_obj_get_int(args[ARG_skip_source1_index].u_obj);
    bool skip2_none = args[ARG_skip_source2_index].u_obj == ql_const_none;
    uint32_t skip2 = skip2_none ? 0 : (uint32_t)ql_obj_get_int(args[ARG_skip_source2_index].u_obj);
    displayio_bitmap_t *mask = displayio_bitmap_arg_or_none(args[ARG_mask].u_obj, QL_QSTR_mask);
    // The mask is optional and has its own rule: same width and height as the destination, but
    // always 8 bits deep, even when the blended bitmaps have 16.
    if (mask != nullptr) {
        if (mask->width != destination->width || mask->height != destination->height) {
            ql_raise_ValueError(QL_MSG(mask_bitmap_size_must_match));
        }
        if (mask->bits_per_value != 8) {
            ql_raise_ValueError(QL_MSG(mask_bitmap_must_have_8_bits));
        }
    }
    // The bitmaps were looked up before the factors and skip values were converted, so they are
    // checked again just before use. Keep argument conversions above this line. The mask may be
    // nullptr here.
    displayio_bitmaps_still_live(destination, source1, source2, mask);
    common_hal_bitmaptools_alphablend(destination, source1, source2, (displayio_colorspace_t)colorspace, factor1,
                                      factor2, (bitmaptools_blendmode_t)blendmode, skip1, skip1_none, skip2,
                                      skip2_none, mask);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_alphablend_obj, 0, bitmaptools_alphablend);

// Converts a colour or grey source into a destination of equal size but possibly different depth.
// The source is looked up before the destination, so its error is reported first when both
// arguments are wrong.
static ql_obj_t bitmaptools_dither(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_source_bitmap, ARG_source_colorspace, ARG_algorithm };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_source_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_source_colorspace, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_algorithm, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *source = displayio_bitmap_arg(args[ARG_source_bitmap].u_obj, QL_QSTR_source_bitmap);
    displayio_bitmap_t *destination = displayio_bitmap_arg(args[ARG_dest_bitmap].u_obj, QL_QSTR_dest_bitmap);
    int algorithm = args[ARG_algorithm].u_obj == ql_const_none
                        ? DITHER_ALGORITHM_ATKINSON
                        : bk_enum_value(&bitmaptools_dither_algorithm_type, args[ARG_algorithm].u_obj,
                                        QL_QSTR_algorithm);
    int colorspace =
        bk_enum_value(&displayio_colorspace_type, args[ARG_source_colorspace].u_obj, QL_QSTR_source_colorspace);
    // Only width and height are compared; the two depths are checked separately below because they
    // may differ.
    if (source->width != destination->width || source->height != destination->height) {
        ql_raise_TypeError(QL_MSG(bitmap_sizes_must_match));
    }
    // Two output forms are accepted, 1-bit and 16-bit values; a destination of 8 bits, for
    // instance, is refused.
    if (destination->bits_per_value != 1 && destination->bits_per_value != 16) {
        ql_raise_TypeError(QL_MSG(dither_destination_depth));
    }
    if (colorspace > DISPLAYIO_COLORSPACE_L8) {
        ql_raise_TypeError(QL_MSG(unsupported_colorspace_for_dither));
    }
    // The depth tested here is the source's, since the colorspace describes the source. A 16-bit
    // source marked as L8 fails in the next branch.
    if (is_rgb565_family(colorspace)) {
        if (source->bits_per_value != 16) {
            ql_raise_TypeError(QL_MSG(dither_source_needs_65536_values));
        }
    } else if (colorspace == DISPLAYIO_COLORSPACE_L8) {
        if (source->bits_per_value != 8) {
            ql_raise_TypeError(QL_MSG(dither_l8_source_needs_8_bits));
        }
    } else {
        ql_raise_TypeError(QL_MSG(unsupported_colorspace_for_dither));
    }
    common_hal_bitmaptools_dither(destination, source, (displayio_colorspace_t)colorspace,
                                  (bitmaptools_dither_algorithm_t)algorithm);
    return ql_const_none;
}
QL_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_dither_obj, 0, bitmaptools_dither);
