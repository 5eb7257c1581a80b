// The argument checks the bitmaptools bindings share: values against a
// bitmap's depth, and coordinate ranges.
#include "shared-bindings/bitmaptools/checks.h"

#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"

// Holds the depth and coordinate checks that run before a binding calls its core function. The
// depth test is a plain yes or no, which the validating variant turns into a ValueError; the
// coordinate helper handles one axis and is called once for each.
bool bitmaptools_value_fits(const displayio_bitmap_t *bitmap, uint32_t value) {
    // The 32-bit case must come first, because shifting a 32-bit 1 by 32 is undefined. With 8
    // bits, 255 fits and 256 does not.
    return bitmap->bits_per_value >= 32 || value < (1u << bitmap->bits_per_value);
}

// A negative value becomes a large unsigned one: -1 is 0xFFFFFFFF, which fails at every depth
// below 32 bits.
uint32_t bitmaptools_validate_value(const displayio_bitmap_t *bitmap, ql_int_t value, ql_rom_error_text_t message) {
    if (!bitmaptools_value_fits(bitmap, (uint32_t)value)) {
        ql_raise_ValueError(message);
    }
    return (uint32_t)value;
}

// Reads and writes slots 0 and 2, as the x and y values alternate in both arrays.
static void validate_coord_range(int16_t *out, const ql_arg_val_t *in, int16_t lim, qstr first_name,
                                 qstr second_name) {
    ql_int_t first = ql_arg_validate_type_int(in[0].u_obj, first_name);
    first = ql_arg_validate_int_range(first, 0, lim, first_name);
    ql_int_t second = lim;
    if (in[2].u_obj != ql_const_none) {
        second = ql_arg_validate_type_int(in[2].u_obj, second_name);
        // The lower bound is the first coordinate, so the edges cannot be reversed.
        second = ql_arg_validate_int_range(second, first, lim, second_name);
    }
    out[0] = (int16_t)first;
    out[2] = (int16_t)second;
}

bitmaptools_rect_t bitmaptools_validate_coord_range_pair(const ql_arg_val_t *args, int16_t width, int16_t height) {
    int16_t corners[4];
    // Starting at slot 0 handles x1 and x2, starting at slot 1 handles y1 and y2.
    validate_coord_range(&corners[0], &args[0], width, QL_QSTR_x1, QL_QSTR_x2);
    validate_coord_range(&corners[1], &args[1], height, QL_QSTR_y1, QL_QSTR_y2);
    return bitmaptools_rect_t{corners[0], corners[1], corners[2], corners[3]};
}
