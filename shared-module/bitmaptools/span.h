// Runs of pixels along one row of a bitmap, stored as a row at a time
// rather than pixel by pixel, with the same result as the single-pixel
// store: values cut to the depth, pixels outside the bitmap left alone.
// They mark nothing dirty.
#pragma once
#include "shared-module/displayio/Bitmap.h"

// Stores value at x1 <= x < x2 of row y.
void bitmaptools_fill_span(displayio_bitmap_t *bitmap, int x1, int x2, int y, uint32_t value);
// Stores value at x1 <= x < x2 of rows y1 <= y < y2.
void bitmaptools_fill_rect(displayio_bitmap_t *bitmap, int x1, int x2, int y1, int y2, uint32_t value);
// Stores the values of x1 <= x < x2 of row y from elements in the processor's
// order, one per pixel starting with x1's, whose size (1, 2 or 4 bytes) is
// the bitmap's depth; false when the depth is below 8 bits or another size.
bool bitmaptools_copy_span(displayio_bitmap_t *bitmap, int x1, int x2, int y, const uint8_t *elements,
                           int element_size);
