// Row runs of a bitmap: a fill by value and a copy of raw elements.
#include "shared-module/bitmaptools/span.h"

#include <algorithm>
#include <cstring>

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Bitmap.h"

// The row's bytes and the clipped run; false when nothing of it is on the
// bitmap.  Raises as the single-pixel store does for a read-only bitmap.
static bool clip_run(displayio_bitmap_t *bitmap, int *x1, int *x2, int y, uint8_t **row) {
    if (bitmap->read_only) {
        ql_raise_RuntimeError(QL_MSG(read_only));
    }
    *x1 = std::max(*x1, 0);
    *x2 = std::min(*x2, (int)bitmap->width);
    if (y < 0 || y >= bitmap->height || *x1 >= *x2) {
        return false;
    }
    *row = reinterpret_cast<uint8_t *>(bitmap->data.get() + (size_t)y * bitmap->stride);
    return true;
}

// n items of value at p: a few stored, then copied onto what follows in
// doubling blocks, at the speed of a block copy.
template <class T>
static void fill_items(T *p, size_t n, T value) {
    size_t done = n < 16 ? n : 16;
    for (size_t i = 0; i < done; i++) {
        p[i] = value;
    }
    while (done < n) {
        size_t more = done < n - done ? done : n - done;
        memcpy(p + done, p, more * sizeof(T));
        done += more;
    }
}

void bitmaptools_fill_span(displayio_bitmap_t *bitmap, int x1, int x2, int y, uint32_t value) {
    uint8_t *row;
    if (!clip_run(bitmap, &x1, &x2, y, &row)) {
        return;
    }
    switch (bitmap->bits_per_value) {
        case 8:
            memset(row + x1, (uint8_t)value, (size_t)(x2 - x1));
            return;
        case 16:
            fill_items(reinterpret_cast<uint16_t *>(row) + x1, (size_t)(x2 - x1), (uint16_t)value);
            return;
        case 32:
            fill_items(reinterpret_cast<uint32_t *>(row) + x1, (size_t)(x2 - x1), value);
            return;
        default:
            break;
    }
    // Below 8 bits: the pixels of partly covered bytes one by one, whole
    // bytes at once with the value repeated across them.
    int per_byte = 1 << bitmap->x_shift;
    while (x1 < x2 && (x1 & (per_byte - 1)) != 0) {
        displayio_bitmap_write_pixel(bitmap, (int16_t)x1++, (int16_t)y, value);
    }
    while (x2 > x1 && (x2 & (per_byte - 1)) != 0) {
        displayio_bitmap_write_pixel(bitmap, (int16_t)--x2, (int16_t)y, value);
    }
    if (x1 < x2) {
        uint8_t pattern = 0;
        for (int i = 0; i < per_byte; i++) {
            pattern = (uint8_t)(pattern << bitmap->bits_per_value | (value & bitmap->bitmask));
        }
        memset(row + (x1 >> bitmap->x_shift), pattern, (size_t)((x2 - x1) >> bitmap->x_shift));
    }
}

bool bitmaptools_copy_span(displayio_bitmap_t *bitmap, int x1, int x2, int y, const uint8_t *elements,
                           int element_size) {
    if (bitmap->bits_per_value < 8 || bitmap->bits_per_value != 8 * element_size) {
        return false;
    }
    int first = x1;
    uint8_t *row;
    if (clip_run(bitmap, &x1, &x2, y, &row)) {
        memcpy(row + (size_t)x1 * element_size, elements + (size_t)(x1 - first) * element_size,
               (size_t)(x2 - x1) * element_size);
    }
    return true;
}

void bitmaptools_fill_rect(displayio_bitmap_t *bitmap, int x1, int x2, int y1, int y2, uint32_t value) {
    y1 = std::max(y1, 0);
    y2 = std::min(y2, (int)bitmap->height);
    int first_x1 = x1, first_x2 = x2;
    uint8_t *first;
    if (y1 >= y2 || !clip_run(bitmap, &first_x1, &first_x2, y1, &first)) {
        return;
    }
    bitmaptools_fill_span(bitmap, x1, x2, y1, value);
    if (bitmap->bits_per_value < 8) {
        for (int y = y1 + 1; y < y2; y++) {
            bitmaptools_fill_span(bitmap, x1, x2, y, value);
        }
        return;
    }
    // Whole bytes: the first row's run copied to the others.
    size_t bytes = bitmap->bits_per_value / 8;
    size_t stride = (size_t)bitmap->stride * 4;
    const uint8_t *run = first + (size_t)first_x1 * bytes;
    for (int y = y1 + 1; y < y2; y++) {
        memcpy(first + (size_t)(y - y1) * stride + (size_t)first_x1 * bytes, run, (size_t)(first_x2 - first_x1) * bytes);
    }
}
