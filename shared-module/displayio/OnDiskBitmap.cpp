// BMP files read in place: the file and information headers (the 12-byte
// core form and the 40, 108 and 124-byte Windows forms), the colour table
// into a Palette, and single pixels through a 64-byte cache.  The file is
// outside input: every field is checked before it decides an offset or a
// size, and a pixel the file does not hold reads as 0.
#include "shared-bindings/displayio/OnDiskBitmap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"

static uint32_t read_le(const uint8_t *bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; i++) {
        value |= (uint32_t)bytes[i] << (8 * i);
    }
    return value;
}

QL_NORETURN static void raise_invalid_file(void) {
    ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_file);
}

static void seek_or_raise(ql_obj_t file, uint32_t offset) {
    int errcode;
    if (ql_stream_seek(file, (ql_off_t)offset, SEEK_SET, &errcode) < 0) {
        ql_raise_OSError(errcode);
    }
}

// Reads exactly count bytes at the offset: OSError for a read error,
// ValueError for a file that ends first.
static void read_at(ql_obj_t file, uint32_t offset, uint8_t *buf, size_t count) {
    seek_or_raise(file, offset);
    int errcode;
    size_t got = ql_stream_rw(file, buf, count, &errcode, 0);
    if (errcode != 0) {
        ql_raise_OSError(errcode);
    }
    if (got != count) {
        raise_invalid_file();
    }
}

static bool depth_supported(uint32_t bits_per_pixel) {
    switch (bits_per_pixel) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

// Fills a Palette from the colour table: 4-byte entries (blue, green, red,
// reserved) after a Windows header, 3-byte ones after a core header.
static ql_obj_t read_palette(ql_obj_t file, uint32_t table_offset, uint32_t count, size_t entry_size) {
    displayio_palette_t *palette = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(palette, (uint16_t)count, false);
    if (count == 1) {
        return QL_OBJ_FROM_PTR(palette);
    }
    uint8_t table[256 * 4];
    size_t bytes = count * entry_size;
    seek_or_raise(file, table_offset);
    int errcode;
    size_t got = ql_stream_rw(file, table, bytes, &errcode, 0);
    if (errcode != 0) {
        ql_raise_OSError(errcode);
    }
    if (got != bytes) {
        ql_raise_ValueError(QL_MSG(unable_to_read_color_palette_data));
    }
    for (uint32_t i = 0; i < count; i++) {
        // The reserved byte of an entry is not part of the colour.
        common_hal_displayio_palette_set_color(palette, i, read_le(table + i * entry_size, 3));
    }
    return QL_OBJ_FROM_PTR(palette);
}

void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ql_obj_t file) {
    self->file = file;
    self->reading = QL_OBJ_NULL;
    self->cache_len = 0;
    self->cache_start = 0;
    uint8_t header[14 + 124];
    read_at(file, 0, header, 26);
    if (header[0] != 'B' || header[1] != 'M') {
        raise_invalid_file();
    }
    uint32_t header_size = read_le(header + 14, 4);
    bool core = header_size == 12;
    if (header_size == 40 || header_size == 108 || header_size == 124) {
        read_at(file, 26, header + 26, header_size - 12);
    } else if (!core) {
        ql_raise_ValueError_varg(QL_MSG(bmp_header_size_unsupported), (int)header_size);
    }
    // The core header holds 16-bit sizes, planes and depth and no
    // compression; the Windows forms 32-bit sizes at other offsets.
    int32_t width, height;
    uint32_t bits_per_pixel, compression;
    if (core) {
        width = (int32_t)read_le(header + 18, 2);
        height = (int32_t)read_le(header + 20, 2);
        bits_per_pixel = read_le(header + 24, 2);
        compression = 0;
    } else {
        width = (int32_t)read_le(header + 18, 4);
        height = (int32_t)read_le(header + 22, 4);
        bits_per_pixel = read_le(header + 28, 2);
        compression = read_le(header + 30, 4);
    }
    if (compression != 0 && compression != 3) {
        ql_raise_ValueError(QL_MSG(rle_compressed_bmp_not_supported));
    }
    uint32_t data_offset = read_le(header + 10, 4);
    // Rows stored top first (a negative height), sizes and offsets beyond
    // the 16-bit fields, and depths pixel reading cannot divide by are
    // refused rather than read at wrong places.
    if (!depth_supported(bits_per_pixel) || width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF ||
        data_offset > 0xFFFF) {
        raise_invalid_file();
    }
    self->data_offset = (uint16_t)data_offset;
    self->bitfield_compressed = compression == 3;
    self->bits_per_pixel = (uint8_t)bits_per_pixel;
    self->width = (uint16_t)width;
    self->height = (uint16_t)height;

    displayio_colorconverter_t *converter = ql_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(converter, false, DISPLAYIO_COLORSPACE_RGB888);
    self->pixel_shader_base = QL_OBJ_FROM_PTR(converter);

    if (bits_per_pixel == 16) {
        if (header_size <= 55 && !self->bitfield_compressed) {
            self->r_bitmask = 0x7C00;
            self->g_bitmask = 0x03E0;
            self->b_bitmask = 0x001F;
        } else {
            // A 40-byte header is followed by the three masks.
            if (header_size < 52) {
                read_at(file, 54, header + 54, 12);
            }
            self->r_bitmask = read_le(header + 54, 4);
            self->g_bitmask = read_le(header + 58, 4);
            self->b_bitmask = read_le(header + 62, 4);
        }
    } else if (bits_per_pixel <= 8) {
        uint32_t most = 1u << bits_per_pixel;
        uint32_t count = core ? most : read_le(header + 46, 4);
        if (count == 0) {
            count = most;
        }
        if (count > most) {
            raise_invalid_file();
        }
        self->palette = read_palette(file, 14 + header_size, count, core ? 3 : 4);
    }

    if (bits_per_pixel <= 8) {
        self->stride = (bits_per_pixel * (uint32_t)width + 31) / 32 * 4;
    } else {
        self->stride = ((bits_per_pixel / 8) * (uint32_t)width + 3) / 4 * 4;
    }
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) {
    return self->height;
}

ql_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) {
    return self->pixel_shader_base;
}

void common_hal_displayio_ondiskbitmap_deinit(displayio_ondiskbitmap_t *self) {
    ql_obj_t file = self->file;
    if (file == QL_OBJ_NULL) {
        return;
    }
    self->file = QL_OBJ_NULL;
    if (self->reading != file) {
        ql_stream_close(file);
    }
}

bool common_hal_displayio_ondiskbitmap_deinited(displayio_ondiskbitmap_t *self) {
    return self->file == QL_OBJ_NULL;
}

// Ends a read of the file: closes it when the bitmap was deinitialised
// meanwhile.  False then.
static bool finish_read(displayio_ondiskbitmap_t *self, ql_obj_t file) {
    self->reading = QL_OBJ_NULL;
    if (self->file == QL_OBJ_NULL) {
        ql_stream_close(file);
        return false;
    }
    return true;
}

// Fills the cache from `offset`; the bytes read.
static size_t read_cache(displayio_ondiskbitmap_t *self, ql_obj_t file, uint64_t offset, int *errcode) {
    if (ql_stream_seek(file, (ql_off_t)offset, SEEK_SET, errcode) < 0 || self->file == QL_OBJ_NULL) {
        return 0;
    }
    return ql_stream_rw(file, self->cache, sizeof(self->cache), errcode, 0);
}

// Makes the pixel's bytes at `offset` cached; false when the file cannot
// give them.
static bool cache_bytes(displayio_ondiskbitmap_t *self, uint64_t offset, uint32_t count) {
    if (offset >= self->cache_start && (uint64_t)self->cache_start + self->cache_len >= offset + count) {
        return true;
    }
    if (offset > 0x7FFFFFFF) {
        return false;
    }
    // The seek and the read may run Python code (a file on a Python block
    // device) that deinitialises this bitmap: its file is closed here once
    // they are over, not under them.
    ql_obj_t file = self->file;
    self->reading = file;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        finish_read(self, file);
        nlr_jump(nlr.ret_val);
    }
    int errcode = 0;
    size_t got = read_cache(self, file, offset, &errcode);
    nlr_pop();
    if (!finish_read(self, file)) {
        errcode = EBADF;
    }
    self->cache_start = (uint32_t)offset;
    if (errcode != 0 || got < count) {
        self->cache_len = 0;
        return false;
    }
    self->cache_len = (uint8_t)got;
    return true;
}

uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y) {
    if (self->file == QL_OBJ_NULL || x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    uint32_t depth = self->bits_per_pixel;
    uint32_t bytes_per_pixel = depth >= 8 ? depth / 8 : 1;
    uint32_t pixels_per_byte = 8 / depth;
    uint64_t offset = self->data_offset + (uint64_t)self->stride * (uint32_t)(self->height - 1 - y) +
                      (pixels_per_byte != 0 ? (uint32_t)x / pixels_per_byte : bytes_per_pixel * (uint32_t)x);
    if (!cache_bytes(self, offset, bytes_per_pixel)) {
        return 0;
    }
    uint32_t p = read_le(self->cache + (offset - self->cache_start), bytes_per_pixel);
    switch (bytes_per_pixel) {
        case 1: {
            uint32_t index = (uint32_t)x % pixels_per_byte;
            return (p >> (8 - depth * (index + 1))) & ((1u << depth) - 1);
        }
        case 2: {
            uint8_t red, green, blue;
            if (self->g_bitmask == 0x07E0) {
                red = (uint8_t)(((p & self->r_bitmask) >> 11) << 3);
                green = (uint8_t)(((p >> 5) & 0x3F) << 2);
            } else {
                red = (uint8_t)(((p & self->r_bitmask) >> 10) << 3);
                green = (uint8_t)(((p >> 4) & (self->g_bitmask >> 4)) << 2);
            }
            blue = (uint8_t)((p & self->b_bitmask) << 3);
            return (uint32_t)red << 16 | (uint32_t)green << 8 | blue;
        }
        case 3:
            return p;
        default:
            return self->bitfield_compressed ? p & 0xFFFFFF : p;
    }
}
