// Pixel transfer into a bitmap: from a buffer of elements (arrayblit), from
// a stream row by row in a chosen packing (readinto), and from another
// bitmap with optional skipped values (blit).  Values are stored raw.
#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/util/util.h"
#include "shared-module/bitmaptools/span.h"

static uint32_t value_mask(const displayio_bitmap_t *bitmap) {
    return bitmap->bits_per_value >= 32 ? 0xFFFFFFFFu : (1u << bitmap->bits_per_value) - 1;
}

void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *self, const void *data, int element_size, int x1, int y1,
                                      int x2, int y2, bool skip_specified, uint32_t skip_index) {
    uint32_t mask = value_mask(self);
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    size_t index = 0;
    for (int y = y1; y < y2; y++) {
        // Elements of the bitmap's own size, none skipped: the row at once.
        if (!skip_specified && x2 > x1 &&
            bitmaptools_copy_span(self, x1, x2, y, bytes + index * element_size, element_size)) {
            index += (size_t)(x2 - x1);
            continue;
        }
        for (int x = x1; x < x2; x++, index++) {
            uint32_t element;
            if (element_size == 2) {
                uint16_t half;
                memcpy(&half, bytes + 2 * index, 2);
                element = half;
            } else if (element_size == 4) {
                memcpy(&element, bytes + 4 * index, 4);
            } else {
                element = bytes[index];
            }
            if (!skip_specified || element != skip_index) {
                displayio_bitmap_write_pixel(self, (int16_t)x, (int16_t)y, element & mask);
            }
        }
    }
    displayio_area_t area = {(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, nullptr};
    displayio_bitmap_set_dirty_area(self, &area);
}

// Pixel x of a read row (already byte-swapped) at the given packing.
static uint32_t row_pixel(const uint8_t *row, int x, int bits_per_pixel, bool reverse_pixels_in_element) {
    switch (bits_per_pixel) {
        case 1: {
            int bit = reverse_pixels_in_element ? 7 - (x % 8) : x % 8;
            return (row[x / 8] >> bit) & 1;
        }
        case 2: {
            int shift = reverse_pixels_in_element ? 2 * (3 - x % 4) : 2 * (x % 4);
            return (row[x / 4] >> shift) & 3;
        }
        case 4: {
            int shift = reverse_pixels_in_element ? 4 * (1 - x % 2) : 4 * (x % 2);
            return (row[x / 2] >> shift) & 0xF;
        }
        case 8:
            return row[x];
        case 16:
            return (uint32_t)row[2 * x] | (uint32_t)row[2 * x + 1] << 8;
        case 24:
            return (uint32_t)row[3 * x] << 16 | (uint32_t)row[3 * x + 1] << 8 | row[3 * x + 2];
        case 32:
            return (uint32_t)row[4 * x] | (uint32_t)row[4 * x + 1] << 8 | (uint32_t)row[4 * x + 2] << 16 |
                   (uint32_t)row[4 * x + 3] << 24;
        default:
            return 0;
    }
}

static void swap_elements(uint8_t *row, size_t row_size, int element_size) {
    if (element_size == 2) {
        for (size_t i = 0; i + 1 < row_size; i += 2) {
            uint8_t swap = row[i];
            row[i] = row[i + 1];
            row[i + 1] = swap;
        }
    } else if (element_size == 4) {
        for (size_t i = 0; i + 3 < row_size; i += 4) {
            uint8_t a = row[i], b = row[i + 1];
            row[i] = row[i + 3];
            row[i + 1] = row[i + 2];
            row[i + 2] = b;
            row[i + 3] = a;
        }
    }
}

void common_hal_bitmaptools_readinto(displayio_bitmap_t *self, ql_obj_t file, int element_size, int bits_per_pixel,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows) {
    ql_get_stream_raise(file, QL_STREAM_OP_READ);
    displayio_area_t whole = {0, 0, (int16_t)self->width, (int16_t)self->height, nullptr};
    displayio_bitmap_set_dirty_area(self, &whole);

    int width = self->width;
    size_t row_bits = (size_t)width * bits_per_pixel;
    size_t element_bits = 8 * (size_t)element_size;
    size_t elements_per_row = (row_bits + element_bits - 1) / element_bits;
    size_t row_size = elements_per_row * element_size;
    size_t buffer_size = (row_size + 3) & ~(size_t)3;
    uint32_t mask = value_mask(self);

    // One row at a time, in a block the collector does not scan; a raised
    // stream error leaves it to the collector, so nothing leaks.
    uint8_t *row = static_cast<uint8_t *>(m_malloc_without_collect(buffer_size == 0 ? 4 : buffer_size));
    for (int y = 0; y < self->height; y++) {
        int target = reverse_rows ? self->height - 1 - y : y;
        int errcode = 0;
        size_t got = ql_stream_rw(file, row, row_size, &errcode, 0);
        // The read may run Python code (a file on a Python block device)
        // that deinitialises the bitmap.
        if (common_hal_displayio_bitmap_deinited(self)) {
            raise_deinited_error();
        }
        if (errcode != 0) {
            ql_raise_OSError(errcode);
        }
        if (got != row_size) {
            ql_raise_msg(&ql_type_EOFError, QL_NO_MSG);
        }
        if (swap_bytes_in_element) {
            swap_elements(row, row_size, element_size);
        }
        // Whole 8, 16 or 32-bit pixels in the processor's (little-endian)
        // order, as row_pixel reads them: the row at once.
        if (bits_per_pixel % 8 == 0 &&
            bitmaptools_copy_span(self, 0, width, target, row, bits_per_pixel / 8)) {
            continue;
        }
        for (int x = 0; x < width; x++) {
            uint32_t value = row_pixel(row, x, bits_per_pixel, reverse_pixels_in_element);
            displayio_bitmap_write_pixel(self, (int16_t)x, (int16_t)target, value & mask);
        }
    }
    m_free(row);
}

// Whole rows of raw storage, when both bitmaps hold the same depth of at
// least 8 bits and nothing is skipped.  Rows run bottom-up when a copy
// within one bitmap moves down, so no source row is overwritten first.
static void blit_rows_fast(displayio_bitmap_t *destination, displayio_bitmap_t *source, int x, int y, int x1,
                           int y1, int x2, int y2) {
    int w = x2 - x1;
    int h = y2 - y1;
    if (x < 0) {
        w += x;
        x1 -= x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y1 -= y;
        y = 0;
    }
    if (w > destination->width - x) {
        w = destination->width - x;
    }
    if (h > destination->height - y) {
        h = destination->height - y;
    }
    if (w <= 0 || h <= 0) {
        return;
    }
    size_t bytes_per_value = destination->bits_per_value / 8;
    size_t row_bytes = (size_t)w * bytes_per_value;
    uint8_t *dest_base = reinterpret_cast<uint8_t *>(destination->data.get());
    const uint8_t *source_base = reinterpret_cast<const uint8_t *>(source->data.get());
    size_t dest_stride = (size_t)destination->stride * 4;
    size_t source_stride = (size_t)source->stride * 4;
    bool bottom_up = destination == source && y > y1;
    for (int r = 0; r < h; r++) {
        int row = bottom_up ? h - 1 - r : r;
        memmove(dest_base + (size_t)(y + row) * dest_stride + (size_t)x * bytes_per_value,
                source_base + (size_t)(y1 + row) * source_stride + (size_t)x1 * bytes_per_value, row_bytes);
    }
}

void common_hal_bitmaptools_blit(displayio_bitmap_t *destination, displayio_bitmap_t *source, int16_t x, int16_t y,
                                 int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t skip_source_index,
                                 bool skip_source_index_none, uint32_t skip_dest_index, bool skip_dest_index_none) {
    if (destination->read_only) {
        ql_raise_RuntimeError(QL_MSG(read_only));
    }
    int16_t dirty_x2 = (int16_t)(x + x2 - x1);
    int16_t dirty_y2 = (int16_t)(y + y2 - y1);
    displayio_area_t dirty = {x, y, dirty_x2 < destination->width ? dirty_x2 : (int16_t)destination->width,
                              dirty_y2 < destination->height ? dirty_y2 : (int16_t)destination->height, nullptr};
    displayio_bitmap_set_dirty_area(destination, &dirty);

    if (skip_source_index_none && skip_dest_index_none && source->bits_per_value == destination->bits_per_value &&
        source->bits_per_value >= 8 && x1 >= 0 && y1 >= 0 && x2 <= source->width && y2 <= source->height) {
        blit_rows_fast(destination, source, x, y, x1, y1, x2, y2);
        return;
    }
    // Pixel by pixel, row by row, each axis in the direction that reads
    // each source pixel before a copy within one bitmap overwrites it.
    int columns = x2 - x1;
    int rows = y2 - y1;
    for (int j = 0; j < rows; j++) {
        int source_y = y1 < y ? y2 - 1 - j : y1 + j;
        int dest_y = y1 < y ? y + rows - 1 - j : y + j;
        if (dest_y < 0 || dest_y >= destination->height) {
            continue;
        }
        for (int i = 0; i < columns; i++) {
            int source_x = x1 < x ? x2 - 1 - i : x1 + i;
            int dest_x = x1 < x ? x + columns - 1 - i : x + i;
            if (dest_x < 0 || dest_x >= destination->width) {
                continue;
            }
            uint32_t value = common_hal_displayio_bitmap_get_pixel(source, (int16_t)source_x, (int16_t)source_y);
            bool dest_ok = skip_dest_index_none ||
                           common_hal_displayio_bitmap_get_pixel(destination, (int16_t)dest_x, (int16_t)dest_y) !=
                               skip_dest_index;
            bool source_ok = skip_source_index_none || value != skip_source_index;
            if (dest_ok && source_ok) {
                displayio_bitmap_write_pixel(destination, (int16_t)dest_x, (int16_t)dest_y, value);
            }
        }
    }
}
