// Pixel formats: the input formats of colour values, a display's own pixel
// format, and the two records one pixel travels in from a layer to a pixel
// shader and back.
#pragma once
#include <cstdint>

// Formats of input colour values (displayio.Colorspace members).
enum displayio_colorspace_t {
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
};

// A display's pixel format, embedded in every display core and converter.
// Shaders cache conversions by the address of this record.
struct _displayio_colorspace_t {
    uint8_t depth;           // bits per display pixel
    uint8_t bytes_per_cell;  // bytes per addressable cell of packed pixels
    uint8_t tricolor_hue;    // hue (0-239) of an e-paper panel's first accent
    uint8_t fourcolor_hue;   // hue of its second accent
    uint8_t grayscale_bit;   // right shift of the 8-bit luma for grey displays
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    bool pixels_in_byte_share_row;  // packed pixels of a byte lie along a row
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;  // 16-bit pixels have their bytes exchanged
    bool dither;                 // not read: each shader has its own flag
};

// One source pixel as the renderer hands it to a shader: the value and
// where it came from (the dither noise is keyed on tile_x and tile_y).
struct displayio_input_pixel_t {
    uint32_t pixel;
    uint16_t x;
    uint16_t y;
    uint8_t tile;
    uint16_t tile_x;
    uint16_t tile_y;
};

// The shader's answer.  The caller sets opaque before asking; a shader
// clears it for a pixel that draws nothing.
struct displayio_output_pixel_t {
    uint32_t pixel;
    bool opaque;
};
