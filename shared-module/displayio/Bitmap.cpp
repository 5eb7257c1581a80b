// Bitmap storage: construction over owned or lent words, writing values at
// any depth, whole-word fill, and the dirty rectangle a refresh collects.
#include "shared-bindings/displayio/Bitmap.h"

#include "py/misc.h"
#include "py/runtime.h"
#include "py/translate.h"

// Sets up a bitmap's packed storage, writes values into it and records which rectangle has
// changed. The setters widen the dirty area before they store, and the display side then takes
// that area with displayio_bitmap_get_refresh_areas and empties it with
// displayio_bitmap_finish_refresh. A read-only bitmap raises on writes and reports no changed
// area. displayio_bitmap_write_pixel leaves the dirty area alone, so whoever calls it directly
// must mark the change separately.
static void check_writable(const displayio_bitmap_t *self) {
    if (self->read_only) {
        ql_raise_RuntimeError(QL_MSG(read_only));
    }
}

void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                        uint32_t bits_per_value, uint32_t *data, bool read_only) {
    uint8_t x_shift;
    switch (bits_per_value) {
        case 1:
            x_shift = 3;
            break;
        case 2:
            x_shift = 2;
            break;
        case 4:
            x_shift = 1;
            break;
        case 8:
        case 16:
        case 32:
            x_shift = 0;
            break;
        default:
            // Raised before any field is stored, so a bad depth leaves the object as it was.
            ql_raise_NotImplementedError(QL_MSG(invalid_bits_per_value));
    }
    self->width = (uint16_t)width;
    self->height = (uint16_t)height;
    // Rounds each row up to whole words: 33 values of 1 bit need (33 + 31) / 32 = 2 words.
    self->stride = (uint16_t)((bits_per_value * width + 31) / 32);
    self->bits_per_value = (uint8_t)bits_per_value;
    self->x_shift = x_shift;
    self->x_mask = (1u << x_shift) - 1;
    // The & 31 keeps a depth of 32 from shifting by the full width of the type, which is
    // undefined. The mask is then 0, which does no harm because only depths below 8 use it.
    self->bitmask = (uint16_t)((1u << (bits_per_value & 31)) - 1);
    self->read_only = read_only;
    self->data_alloc = false;
    size_t bytes = (size_t)self->stride * self->height * 4;
    // A bitmap without pixels allocates nothing and keeps a null pointer.
    if (data == nullptr && bytes != 0) {
        data = static_cast<uint32_t *>(m_malloc_without_collect(bytes));
        self->data_alloc = true;
    }
    self->data = data;
    // The whole bitmap starts dirty, so the first refresh of a writable one covers all of it.
    self->dirty_area.x1 = 0;
    self->dirty_area.y1 = 0;
    self->dirty_area.x2 = (int16_t)width;
    self->dirty_area.y2 = (int16_t)height;
}

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value) {
    common_hal_displayio_bitmap_construct_from_buffer(self, width, height, bits_per_value, nullptr, false);
}

// The pixels are left to the collector, not freed: an object that took the
// bitmap's buffer (an array over it, a sample playing it) may still be
// reading the block it was last given.
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    self->data_alloc = false;
    self->data = nullptr;
}

// Deinit leaves width and height in place, so the data pointer is what tells. It is also null for
// a bitmap made without pixels.
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) {
    return self->data.get() == nullptr;
}

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) {
    return self->height;
}

uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) {
    return self->bits_per_value;
}

void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    // Comes before the bounds test, so a read-only bitmap raises even for a position outside it.
    check_writable(self);
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return;
    }
    uint32_t *row = self->data.get() + (uint32_t)y * self->stride;
    uint8_t bits = self->bits_per_value;
    if (bits < 8) {
        uint8_t *byte = reinterpret_cast<uint8_t *>(row) + (x >> self->x_shift);
        // The first value sits in the high bits, so the shift counts down. At 2 bits, x = 5 is in
        // byte 5 >> 2 = 1 at shift (3 - 1) * 2 = 4.
        uint32_t shift = (uint32_t)(self->x_mask - ((uint32_t)x & self->x_mask)) * bits;
        *byte = (uint8_t)((*byte & ~(self->bitmask << shift)) | ((value & self->bitmask) << shift));
    } else if (bits == 8) {
        reinterpret_cast<uint8_t *>(row)[x] = (uint8_t)value;
    } else if (bits == 16) {
        reinterpret_cast<uint16_t *>(row)[x] = (uint16_t)value;
    } else {
        row[x] = value;
    }
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    // Areas exclude their far edges, so pixel (3, 5) is the area from (3, 5) to (4, 6).
    displayio_area_t area = {x, y, (int16_t)(x + 1), (int16_t)(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &area);
    displayio_bitmap_write_pixel(self, x, y, value);
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area) {
    check_writable(self);
    // Works on a copy because the caller's area is const and has to be put in canonical order
    // before the union.
    displayio_area_t area = *dirty_area;
    displayio_area_canon(&area);
    displayio_area_union(&area, &self->dirty_area, &area);
    displayio_area_t whole = {0, 0, (int16_t)self->width, (int16_t)self->height, nullptr};
    displayio_area_compute_overlap(&area, &whole, &self->dirty_area);
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    displayio_area_t whole = {0, 0, (int16_t)self->width, (int16_t)self->height, nullptr};
    displayio_bitmap_set_dirty_area(self, &whole);
    uint32_t bits = self->bits_per_value;
    uint32_t pattern = 0;
    // Repeats the value across a word: at 8 bits 0x12 becomes 0x12121212, at 2 bits 1 becomes
    // 0x55555555. The value is not masked here, so it must fit the depth.
    for (uint32_t i = 0; i < 32 / bits; i++) {
        pattern |= value << (32 - bits * (i + 1));
    }
    uint32_t *words = self->data.get();
    // Counts whole words, so the padding at the end of each row is overwritten too.
    size_t count = (size_t)self->stride * self->height;
    for (size_t i = 0; i < count; i++) {
        words[i] = pattern;
    }
}

int common_hal_displayio_bitmap_get_buffer(displayio_bitmap_t *self, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    if ((flags & QL_BUFFER_WRITE) && self->read_only) {
        // Nonzero refuses the request; only asking to write to a read-only bitmap does so.
        return 1;
    }
    bufinfo->buf = self->data.get();
    // The length includes row padding: 33 x 2 values of 1 bit give 2 * 2 * 4 = 16 bytes.
    bufinfo->len = (size_t)self->stride * self->height * 4;
    bufinfo->typecode = self->bits_per_value == 16 ? 'H' : self->bits_per_value == 32 ? 'I' : 'B';
    return 0;
}

const displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, const displayio_area_t *tail) {
    if (self->dirty_area.x1 == self->dirty_area.x2 || self->read_only) {
        return tail;
    }
    self->dirty_area.next = tail;
    // The returned area is the bitmap's own field, not a copy, so finish the refresh only after
    // the list has been used.
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    // Equal x edges are enough to mark the area empty, so the y edges keep their old values.
    self->dirty_area.x1 = 0;
    self->dirty_area.x2 = 0;
}
