// The argument checks the bitmaptools bindings share.
#pragma once
#include "py/argcheck.h"
#include "py/translate.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

// A value below 2^bits_per_value (every value for 32-bit bitmaps).
bool bitmaptools_value_fits(const displayio_bitmap_t *bitmap, uint32_t value);
// The value, when it fits the bitmap; ValueError with the message otherwise.
uint32_t bitmaptools_validate_value(const displayio_bitmap_t *bitmap, ql_int_t value, ql_rom_error_text_t message);
// x1, y1, x2, y2 at args[0..3]: ints with 0 <= x1 <= x2 <= width and
// 0 <= y1 <= y2 <= height; a None far edge is the limit.
bitmaptools_rect_t bitmaptools_validate_coord_range_pair(const ql_arg_val_t *args, int16_t width, int16_t height);
