// The check every filter makes before it changes pixels.
#include "shared-module/bitmapfilter/pixel.h"

#include "py/runtime.h"
#include "py/translate.h"

void bitmapfilter_prepare(displayio_bitmap_t *bitmap) {
    if (bitmap->bits_per_value != 16) {
        ql_raise_ValueError(QL_MSG(unsupported_bitmap_depth));
    }
    displayio_area_t whole = {0, 0, (int16_t)bitmap->width, (int16_t)bitmap->height, nullptr};
    displayio_bitmap_set_dirty_area(bitmap, &whole);
}
