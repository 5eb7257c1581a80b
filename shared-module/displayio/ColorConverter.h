// The colour conversion every pixel shader ends in (24-bit RGB to a
// display's pixel format, with optional dither noise) and the ColorConverter
// shader, which reads its input in one of the Colorspace formats.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_colorconverter_t {
    ql_obj_base_t base;
    bool dither;
    uint8_t input_colorspace;                  // a displayio_colorspace_t
    _displayio_colorspace_t output_colorspace;  // what convert() gives: RGB565
    uint32_t transparent_color;                 // NO_TRANSPARENT_COLOR for none
    ql_ptr<const _displayio_colorspace_t> cached_colorspace;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
};
typedef displayio_colorconverter_t displayio_colorconverter;

// Above every 24-bit colour: no input value is transparent.
constexpr uint32_t NO_TRANSPARENT_COLOR = 0x1000000;

// The shader entry the renderer calls.
void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input_pixel,
                                      displayio_output_pixel_t *output_color);
// A converter never forces a redraw.
bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self);
void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self);

// Converts input_pixel->pixel, taken as RGB888, for the colour space; sets
// output_color->opaque (false for a depth no rule serves).
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color);
// A value of an input format as RGB888.
uint32_t displayio_colorconverter_convert_pixel(displayio_colorspace_t colorspace, uint32_t pixel);

// Measures of an RGB888 colour.
uint16_t displayio_colorconverter_compute_rgb565(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgb332(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgbd(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_luma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_chroma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_hue(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sixcolor(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t color_rgb888);
// The accent-colour rules of e-paper panels, applied to *color (the value
// taken from the luma).
void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_chroma,
                                               uint8_t pixel_hue, uint32_t *color);
void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_chroma,
                                                uint8_t pixel_hue, uint32_t *color);
// Position-keyed noise, 0-255.
uint32_t displayio_colorconverter_dither_noise_1(uint32_t n);
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y);
