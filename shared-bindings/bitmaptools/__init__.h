// bitmaptools: bulk operations on displayio Bitmaps.  Values are the
// bitmap's raw values, never converted; coordinates are int16 with far edges
// exclusive.  Every writing operation raises RuntimeError "Read-only" on a
// read-only bitmap before anything changes.
#pragma once
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/colorspace.h"

// Declares the boundary between the script bindings, which parse and check arguments, and the
// common_hal functions, which receive plain C values and work on the pixels. The enums and their
// script types are shared by both sides. The rectangle carries the result of the shared coordinate
// check, where x1 <= x2 and y1 <= y2 hold, so equal edges describe an empty area.
struct bitmaptools_rect_t {
    int16_t x1, y1, x2, y2;
};

// The script members in enums.cpp carry these numbers, and alphablend casts the number back to
// this type. NORMAL applies when a script passes no blendmode.
enum bitmaptools_blendmode_t {
    BITMAPTOOLS_BLENDMODE_NORMAL = 0,
    BITMAPTOOLS_BLENDMODE_SCREEN = 1,
};

// Follows the same pattern for dither, with ATKINSON as the choice when the script gives no
// algorithm.
enum bitmaptools_dither_algorithm_t {
    DITHER_ALGORITHM_ATKINSON = 0,
    DITHER_ALGORITHM_FLOYD_STENBERG = 1,
};

// Defined in enums.cpp. The bindings hand their addresses to bk_enum_value to turn a script
// argument into its number.
extern const ql_obj_type_t bitmaptools_blendmode_type;
extern const ql_obj_type_t bitmaptools_dither_algorithm_type;

// Drawing and geometry.
void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *self, int16_t ox, int16_t oy, int16_t dest_clip0_x,
                                     int16_t dest_clip0_y, int16_t dest_clip1_x, int16_t dest_clip1_y,
                                     displayio_bitmap_t *source, int16_t px, int16_t py, int16_t source_clip0_x,
                                     int16_t source_clip0_y, int16_t source_clip1_x, int16_t source_clip1_y,
                                     float angle, float scale, uint32_t skip_index, bool skip_index_none);
// The binding passes only edges within 0..width and 0..height, near edge first.
void common_hal_bitmaptools_fill_region(displayio_bitmap_t *destination, int16_t x1, int16_t y1, int16_t x2,
                                        int16_t y2, uint32_t value);
// The end points reach this function without a range check, so they may lie outside the bitmap.
void common_hal_bitmaptools_draw_line(displayio_bitmap_t *destination, int16_t x0, int16_t y0, int16_t x1,
                                      int16_t y1, uint32_t value);
// Points are element_size-byte signed integers (2, 4, else bytes).
void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *destination, const void *xs, const void *ys,
                                         size_t points_len, int point_size, uint32_t value, bool close);
// The binding guarantees radius >= 0 and a centre within the bitmap's limits, but the outline may
// still reach past the edges.
void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *destination, int16_t x, int16_t y, int16_t radius,
                                        uint32_t value);
// Runs background callbacks after every filled pixel and stops at a pending
// exception, marking what it filled.
void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *destination, int16_t x, int16_t y,
                                          uint32_t fill_color_value, uint32_t replaced_color_value);
// Both colours have been checked against the bitmap's depth by the binding.
void common_hal_bitmaptools_replace_color(displayio_bitmap_t *destination, uint32_t old_color, uint32_t new_color);

// Pixel transfer.
void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *self, const void *data, int element_size, int x1, int y1,
                                      int x2, int y2, bool skip_specified, uint32_t skip_index);
void common_hal_bitmaptools_readinto(displayio_bitmap_t *self, ql_obj_t file, int element_size, int bits_per_pixel,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows);
// Each skip index has its own _none flag because 0 is an ordinary pixel value and cannot stand for
// "skip nothing".
void common_hal_bitmaptools_blit(displayio_bitmap_t *destination, displayio_bitmap_t *source, int16_t x, int16_t y,
                                 int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t skip_source_index,
                                 bool skip_source_index_none, uint32_t skip_dest_index, bool skip_dest_index_none);

// Blending and dithering.
void common_hal_bitmaptools_alphablend(displayio_bitmap_t *destination, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace, float factor1,
                                       float factor2, bitmaptools_blendmode_t blendmode, uint32_t skip_source1_index,
                                       bool skip_source1_index_none, uint32_t skip_source2_index,
                                       bool skip_source2_index_none, displayio_bitmap_t *mask);
// The binding lets through equal sizes only, a destination of 1 or 16 bits, and a source whose
// depth suits its colorspace.
void common_hal_bitmaptools_dither(displayio_bitmap_t *destination, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm);
