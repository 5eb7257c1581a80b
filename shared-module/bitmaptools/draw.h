// The rasterisers shared by the drawing operations; they mark nothing dirty.
#pragma once
#include "shared-module/displayio/Bitmap.h"

void bitmaptools_draw_line(displayio_bitmap_t *destination, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                           uint32_t value);
// The outline only; radius 0 stores the centre.
void bitmaptools_draw_circle(displayio_bitmap_t *destination, int16_t x, int16_t y, int16_t radius, uint32_t value);
