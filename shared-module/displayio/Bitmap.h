// The scene graph's pixel store: width x height values of 1, 2, 4, 8, 16 or
// 32 bits packed row by row into 32-bit words, with one dirty rectangle of
// changed values.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/area.h"

// Rows start at word y * stride.  Below 8 bits a row is addressed as bytes:
// value x lies in byte x >> x_shift, the first value of a byte in its most
// significant bits.  8, 16 and 32-bit values are elements of the row in the
// processor's byte order.
struct displayio_bitmap_t {
    ql_obj_base_t base;
    uint16_t width;
    uint16_t height;
    ql_ptr<uint32_t> data;  // null after deinit and for a bitmap without pixels
    uint16_t stride;        // words per row
    uint8_t bits_per_value;
    uint8_t x_shift;   // log2 of the values per byte below 8 bits, else 0
    ql_uint_t x_mask;  // (1 << x_shift) - 1
    displayio_area_t dirty_area;  // empty when x1 == x2
    uint16_t bitmask;             // one value's mask, below 8 bits
    bool read_only;
    bool data_alloc;  // the storage is the bitmap's own (deinit leaves it to the collector)
};

// The value at (x, y); 0 outside the bitmap.  Every rendered pixel reads
// through here, so it stays inline and free of calls.
inline uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    const uint32_t *row = self->data.get() + (uint32_t)y * self->stride;
    uint8_t bits = self->bits_per_value;
    if (bits < 8) {
        uint8_t byte = reinterpret_cast<const uint8_t *>(row)[x >> self->x_shift];
        uint32_t shift = (uint32_t)(self->x_mask - ((uint32_t)x & self->x_mask)) * bits;
        return (byte >> shift) & self->bitmask;
    }
    if (bits == 8) {
        return reinterpret_cast<const uint8_t *>(row)[x];
    }
    if (bits == 16) {
        return reinterpret_cast<const uint16_t *>(row)[x];
    }
    return row[x];
}

// Stores a value without touching the dirty area; outside is ignored.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
// Adds an area (canonicalised, clipped to the bitmap) to the dirty area.
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area);
// Links the dirty area in front of tail when there is one.
const displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, const displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
