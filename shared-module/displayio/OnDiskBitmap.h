// A BMP image shown straight from its file: the headers and colour table
// are read once, pixels on demand through a 64-byte read cache.
#pragma once
#include "py/obj.h"

struct displayio_palette_t;
struct displayio_colorconverter_t;

struct displayio_ondiskbitmap_t {
    ql_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t data_offset;  // file offset of the pixel rows
    uint32_t stride;       // bytes per stored row, a multiple of 4 (a 16-bit field
                           // would not hold a wide 32-bit image's rows)
    uint32_t r_bitmask;    // channel masks of a 16-bit image
    uint32_t g_bitmask;
    uint32_t b_bitmask;
    ql_obj_t file;  // the open file; null after deinit
    // The file while a read of it is under way (it may run Python code that
    // deinitialises this bitmap, which then leaves the close to the read).
    ql_obj_t reading;
    union {
        ql_obj_t pixel_shader_base;
        ql_obj_t palette;
        ql_obj_t colorconverter;
    };
    bool bitfield_compressed;
    uint8_t bits_per_pixel;
    uint8_t cache_len;  // valid bytes of cache
    uint32_t cache_start;  // file offset of cache[0]
    uint8_t cache[64];
};

// The value for the pixel shader at (x, y): a palette index up to 8 bits,
// RGB888 for 16 and 24 bits, the stored word for 32 bits; 0 outside the
// image, after deinit, or where the file cannot be read.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y);
