// displayio.Bitmap.  Every writing operation raises RuntimeError "Read-only"
// on a read-only bitmap.
#pragma once
#include "shared-module/displayio/Bitmap.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t displayio_bitmap_type;
BK_TYPE_OF(displayio_bitmap_t, displayio_bitmap_type);

// With null data allocates and owns zeroed storage; otherwise uses the
// caller's.  NotImplementedError for a depth other than 1, 2, 4, 8, 16, 32.
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                        uint32_t bits_per_value, uint32_t *data, bool read_only);
void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value);
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self);
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self);
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value);
// 0, or 1 when write access to a read-only bitmap is asked.
int common_hal_displayio_bitmap_get_buffer(displayio_bitmap_t *self, ql_buffer_info_t *bufinfo, ql_uint_t flags);

// A Bitmap argument of any binding: the live bitmap, else TypeError naming
// the argument or the deinitialised ValueError (the kit's bk_checked_arg).
// The _or_none form gives null for None (an absent mask, for example).
displayio_bitmap_t *displayio_bitmap_arg(ql_obj_t obj, qstr arg_name);
displayio_bitmap_t *displayio_bitmap_arg_or_none(ql_obj_t obj, qstr arg_name);
// The deinitialised ValueError when Python code run since the bitmaps were
// taken (an argument's __int__, a callback) deinitialised one; null ones are
// absent optional arguments.  Called just before their storage is touched.
void displayio_bitmaps_still_live(displayio_bitmap_t *a, displayio_bitmap_t *b = nullptr,
                                  displayio_bitmap_t *c = nullptr, displayio_bitmap_t *d = nullptr);
