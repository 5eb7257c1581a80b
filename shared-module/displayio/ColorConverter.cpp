// Colour conversion: input formats to RGB888, RGB888 to each display pixel
// format (RGB565, grey levels, RGB332, the 4-bit and e-paper palettes),
// position-keyed dither noise, and the ColorConverter shader with its
// one-entry cache.
#include "shared-bindings/displayio/ColorConverter.h"

#include <algorithm>

#include "py/runtime.h"
#include "py/translate.h"

// Turns a source pixel into the value a display expects, in two stages that meet at RGB888.
// displayio_colorconverter_convert first tests for the transparent colour and its one-entry cache,
// then decodes the input format, and displayio_convert_color adds optional noise and packs the
// result for the target colorspace. The compute functions are the packing steps and keep no state.
// The noise depends only on position, so a dithered image does not flicker between refreshes. The
// arithmetic relies on unsigned wrap-around, and an input of 0 gives 163.
uint32_t displayio_colorconverter_dither_noise_1(uint32_t n) {
    n = n ^ (n >> 13);
    uint32_t v = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7FFFFFFFu;
    // Two single-precision products, each rounded, then truncated.
    float scaled = (float)v * (1.0f / 2147483648.0f);
    float noise = scaled * 255.0f;
    return (uint32_t)noise;
}

uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y) {
    // Each row moves the key on by 65535, so positions get distinct keys while x stays below that
    // and the sum does not wrap; (0, 1) and (65535, 0) share one.
    return displayio_colorconverter_dither_noise_1(x + y * 0xFFFFu);
}

// Keeps the top 5, 6 and 5 bits of the channels: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
uint16_t displayio_colorconverter_compute_rgb565(uint32_t color_rgb888) {
    uint32_t r5 = color_rgb888 >> 19;
    uint32_t g6 = (color_rgb888 >> 10) & 0x3F;
    uint32_t b5 = (color_rgb888 >> 3) & 0x1F;
    return (uint16_t)(r5 << 11 | g6 << 5 | b5);
}

// Keeps the top 3, 3 and 2 bits: 0xFF8040 gives 7, 4 and 1, packed as 0xF1.
uint8_t displayio_colorconverter_compute_rgb332(uint32_t color_rgb888) {
    uint32_t r3 = (color_rgb888 >> 21) & 7;
    uint32_t g3 = (color_rgb888 >> 13) & 7;
    uint32_t b2 = (color_rgb888 & 0xFF) >> 6;
    return (uint8_t)(r3 << 5 | g3 << 2 | b2);
}

// Takes only the top bit of each channel and leaves bit 0 clear: 0xFF8040 has red and green set,
// which gives 12.
uint8_t displayio_colorconverter_compute_rgbd(uint32_t color_rgb888) {
    uint32_t r1 = (color_rgb888 >> 23) & 1;
    uint32_t g1 = (color_rgb888 >> 15) & 1;
    uint32_t b1 = (color_rgb888 >> 7) & 1;
    return (uint8_t)(r1 << 3 | g1 << 2 | b1 << 1);
}

uint8_t displayio_colorconverter_compute_luma(uint32_t color_rgb888) {
    uint32_t r8 = color_rgb888 >> 16;
    uint32_t g8 = (color_rgb888 >> 8) & 0xFF;
    uint32_t b8 = color_rgb888 & 0xFF;
    // The weights add up to 255, so white gives exactly 255 and the result fits a byte. For
    // 0xFF8040 it is (4845 + 23296 + 3456) / 255 = 123. Red is taken without a mask, so the bits
    // above 23 must be clear.
    return (uint8_t)((r8 * 19 + g8 * 182 + b8 * 54) / 255);
}

// The spread between the strongest and weakest channel: 0 for any grey, 255 - 64 = 191 for
// 0xFF8040.
uint8_t displayio_colorconverter_compute_chroma(uint32_t color_rgb888) {
    uint8_t r8 = (uint8_t)(color_rgb888 >> 16);
    uint8_t g8 = (uint8_t)(color_rgb888 >> 8);
    uint8_t b8 = (uint8_t)color_rgb888;
    return (uint8_t)(std::max({r8, g8, b8}) - std::min({r8, g8, b8}));
}

// Hue on a circle of 240 steps, 40 per 60 degrees: red 0, yellow 40,
// green 80, cyan 120, blue 160, magenta 200.
uint8_t displayio_colorconverter_compute_hue(uint32_t color_rgb888) {
    int32_t r8 = (int32_t)(color_rgb888 >> 16);
    int32_t g8 = (int32_t)((color_rgb888 >> 8) & 0xFF);
    int32_t b8 = (int32_t)(color_rgb888 & 0xFF);
    int32_t max = std::max({r8, g8, b8});
    int32_t c = max - std::min({r8, g8, b8});
    // A grey has no hue; returning here also avoids dividing by zero below.
    if (c == 0) {
        return 0;
    }
    int32_t hue;
    if (max == r8) {
        // Negative when blue exceeds green, and wrapped afterwards: 0xFF0080 gives -128 * 40 / 255
        // = -20, which becomes 220. The result therefore stays within 0 to 239.
        hue = ((g8 - b8) * 40 / c) % 240;
    } else if (max == g8) {
        hue = (2 * c + b8 - r8) * 40 / c;
    } else {
        hue = (4 * c + r8 - g8) * 40 / c;
    }
    if (hue < 0) {
        hue += 240;
    }
    return (uint8_t)hue;
}

// Hue bands of the six- and seven-colour e-paper palettes: a colour's hue
// selects the first band whose upper end it does not pass.
struct hue_band_t {
    // Inclusive upper end; the band starts just after the previous one's.
    uint8_t last_hue;
    uint8_t sixcolor;
    uint8_t sevencolor;
};
// Must stay in rising order of last_hue, since the search takes the first match. The first and
// last bands carry the same codes because the hue circle closes between 239 and 0. The last band
// must reach 239 so that every hue finds one.
static const hue_band_t hue_bands[] = {
    {9, 3, 4}, {30, 2, 6}, {62, 2, 5}, {126, 6, 2}, {211, 5, 3}, {239, 3, 4},
};

static uint8_t compute_many_color(uint32_t color_rgb888, bool seven) {
    // Weakly coloured pixels have no useful hue and become 0 or 1 according to whether their luma
    // reaches 128.
    if (displayio_colorconverter_compute_chroma(color_rgb888) < 64) {
        return displayio_colorconverter_compute_luma(color_rgb888) >> 7;
    }
    uint8_t hue = displayio_colorconverter_compute_hue(color_rgb888);
    for (const hue_band_t &band : hue_bands) {
        // Yellow, hue 40, passes the bands ending at 9 and 30 and stops at 62, which gives 2 for
        // six colours and 5 for seven.
        if (hue <= band.last_hue) {
            return seven ? band.sevencolor : band.sixcolor;
        }
    }
    return 0;
}

uint8_t displayio_colorconverter_compute_sixcolor(uint32_t color_rgb888) {
    return compute_many_color(color_rgb888, false);
}

uint8_t displayio_colorconverter_compute_sevencolor(uint32_t color_rgb888) {
    return compute_many_color(color_rgb888, true);
}

// A hue matches an accent within 10 steps either way, across the 0/239
// seam too; only a pixel with some colour (chroma above 16) qualifies.
static bool accent_matches(uint8_t accent_hue, uint8_t pixel_chroma, uint8_t pixel_hue) {
    int32_t diff = (int32_t)accent_hue - (int32_t)pixel_hue;
    return pixel_chroma > 16 && ((-10 <= diff && diff <= 10) || diff <= -220 || diff >= 220);
}

// Expects the reduced luma in *color. With grayscale set, an accent pixel becomes 0 and the others
// keep that luma; otherwise *color is only a flag for the accent, 1 or 0.
void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_chroma,
                                               uint8_t pixel_hue, uint32_t *color) {
    bool accent = accent_matches(colorspace->tricolor_hue, pixel_chroma, pixel_hue);
    if (colorspace->grayscale) {
        if (accent) {
            *color = 0;
        }
    } else {
        *color = accent ? 1 : 0;
    }
}

// Halving the incoming luma frees the upper codes for the accents: at depth 2 the levels 0 to 3
// become 0 or 1, leaving 2 and 3. When a hue matches both accents the second test wins.
void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_chroma,
                                                uint8_t pixel_hue, uint32_t *color) {
    *color /= 2;
    if (accent_matches(colorspace->tricolor_hue, pixel_chroma, pixel_hue)) {
        *color = 2;
    }
    if (accent_matches(colorspace->fourcolor_hue, pixel_chroma, pixel_hue)) {
        *color = 3;
    }
}

// Copies the top bits into the low ones so that the full range is reached: 31 becomes 255 and 16
// becomes 132.
static uint32_t widen5(uint32_t v) {
    return (v << 3) | (v >> 2);
}

static uint32_t swap_bytes16(uint32_t pixel) {
    return ((pixel & 0xFF) << 8) | ((pixel >> 8) & 0xFF);
}

uint32_t displayio_colorconverter_convert_pixel(displayio_colorspace_t colorspace, uint32_t pixel) {
    // Swapped formats are put into normal byte order first, so each one shares the decoding of its
    // plain counterpart below.
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            pixel = swap_bytes16(pixel);
            break;
        default:
            break;
    }
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
            // The low bits stay zero, so 0xFFFF becomes 0xF8FCF8.
            // displayio_colorconverter_compute_rgb565 drops just those bits, so an RGB565 pixel
            // comes back unchanged on an undithered 16-bit display.
            return ((pixel >> 11) & 0x1F) << 19 | ((pixel >> 5) & 0x3F) << 10 | (pixel & 0x1F) << 3;
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
            return (pixel & 0x1F) << 19 | ((pixel >> 5) & 0x3F) << 10 | ((pixel >> 11) & 0x1F) << 3;
        case DISPLAYIO_COLORSPACE_RGB555:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
            return widen5((pixel >> 10) & 0x1F) << 16 | widen5((pixel >> 5) & 0x1F) << 8 | widen5(pixel & 0x1F);
        case DISPLAYIO_COLORSPACE_BGR555:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            return widen5(pixel & 0x1F) << 16 | widen5((pixel >> 5) & 0x1F) << 8 | widen5((pixel >> 10) & 0x1F);
        case DISPLAYIO_COLORSPACE_L8:
            // Copies the grey level into all three channels: 0x80 becomes 0x808080.
            return (pixel & 0xFF) * 0x010101u;
        default:
            // Any other format is taken to be RGB888 already and passes through unmasked.
            return pixel;
    }
}

// The same source pixel always gets the same noise wherever it is drawn.
static uint32_t dither_color(const _displayio_colorspace_t *colorspace, const displayio_input_pixel_t *input) {
    uint32_t pixel = input->pixel;
    uint32_t noise_r = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y);
    // Shifting the position by 33 gives green, and below it blue, noise from a different key than
    // red, so the channels do not all move together.
    uint32_t noise_g = displayio_colorconverter_dither_noise_2(input->tile_x + 33u, input->tile_y);
    uint32_t noise_b = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y + 33u);
    uint32_t mask_r, mask_g, mask_b;
    if (colorspace->depth == 16) {
        // The masks cover the bits that RGB565 drops, 3 for red and blue and 2 for green, so the
        // noise can only tip a channel to its next level.
        mask_r = 7;
        mask_g = 3;
        mask_b = 7;
    } else {
        // Lower depths get stronger noise: up to 127 at depth 1 and 15 at depth 4. From 8 bits up
        // there is none.
        mask_r = mask_g = mask_b = colorspace->depth >= 8 ? 0 : 0xFFu >> colorspace->depth;
    }
    // Clamped so that a bright channel cannot carry into its neighbour: 254 + 7 would be 261 and
    // becomes 255.
    uint32_t r8 = std::min(255u, (pixel >> 16 & 0xFF) + (noise_r & mask_r));
    uint32_t g8 = std::min(255u, (pixel >> 8 & 0xFF) + (noise_g & mask_g));
    uint32_t b8 = std::min(255u, (pixel & 0xFF) + (noise_b & mask_b));
    return r8 << 16 | g8 << 8 | b8;
}

void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color) {
    uint32_t rgb = dither ? dither_color(colorspace, input_pixel) : input_pixel->pixel;
    uint8_t depth = colorspace->depth;
    // The order of these tests decides which setting wins: a depth of 16 ignores the palette and
    // grey flags, and the accent palettes come before plain grey.
    if (depth == 16) {
        uint32_t packed = displayio_colorconverter_compute_rgb565(rgb);
        output_color->pixel = colorspace->reverse_bytes_in_word ? swap_bytes16(packed) : packed;
        output_color->opaque = true;
        return;
    }
    if (colorspace->tricolor || colorspace->fourcolor) {
        uint32_t luma = displayio_colorconverter_compute_luma(rgb);
        // Keeps the top bits of the luma, so 200 at depth 1 becomes 1. The accent functions then
        // rework this value in place.
        output_color->pixel = depth < 8 ? luma >> (8 - depth) : luma;
        uint8_t chroma = displayio_colorconverter_compute_chroma(rgb);
        uint8_t hue = displayio_colorconverter_compute_hue(rgb);
        if (colorspace->tricolor) {
            displayio_colorconverter_compute_tricolor(colorspace, chroma, hue, &output_color->pixel);
        } else {
            displayio_colorconverter_compute_fourcolor(colorspace, chroma, hue, &output_color->pixel);
        }
        output_color->opaque = true;
        return;
    }
    if (colorspace->grayscale && depth <= 8) {
        uint32_t luma = displayio_colorconverter_compute_luma(rgb);
        // grayscale_bit is the lowest luma bit kept: with depth 2 and bit 6, a luma of 200 gives
        // 200 >> 6 = 3.
        output_color->pixel = (luma >> colorspace->grayscale_bit) & ((1u << depth) - 1);
        output_color->opaque = true;
        return;
    }
    switch (depth) {
        case 24:
        case 32:
            output_color->pixel = rgb;
            break;
        case 8:
            output_color->pixel = displayio_colorconverter_compute_rgb332(rgb);
            break;
        case 4:
            if (colorspace->sixcolor) {
                output_color->pixel = displayio_colorconverter_compute_sixcolor(rgb);
            } else if (colorspace->sevencolor) {
                output_color->pixel = displayio_colorconverter_compute_sevencolor(rgb);
            } else {
                output_color->pixel = displayio_colorconverter_compute_rgbd(rgb);
            }
            break;
        default:
            // A depth with no packing is reported as not opaque, and the pixel value is left
            // untouched.
            output_color->opaque = false;
            return;
    }
    output_color->opaque = true;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input_pixel,
                                      displayio_output_pixel_t *output_color) {
    uint32_t pixel = input_pixel->pixel;
    // Compared before decoding, so the transparent colour has to be given in the input format, not
    // as RGB888.
    if (pixel == self->transparent_color) {
        output_color->opaque = false;
        return;
    }
    if (!self->dither && self->cached_colorspace.get() == colorspace && self->cached_input_pixel == pixel) {
        output_color->pixel = self->cached_output_color;
        return;
    }
    // The copy keeps the tile position, which the dither step needs, while the colour is replaced
    // by its RGB888 form.
    displayio_input_pixel_t rgb = *input_pixel;
    rgb.pixel = displayio_colorconverter_convert_pixel((displayio_colorspace_t)self->input_colorspace, pixel);
    displayio_convert_color(colorspace, self->dither, &rgb, output_color);
    // A dithered result depends on position as well as colour, so it must not be reused for
    // another pixel and is not stored.
    if (!self->dither) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output_color->pixel;
    }
}

bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self) {
    (void)self;
    return false;
}

// There is no change flag to clear, since displayio_colorconverter_needs_refresh is constantly
// false.
void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self) {
    (void)self;
}

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = (uint8_t)input_colorspace;
    // Clearing all the fields and setting only the depth describes plain RGB565 without byte
    // swapping.
    self->output_colorspace = _displayio_colorspace_t{};
    self->output_colorspace.depth = 16;
    self->transparent_color = NO_TRANSPARENT_COLOR;
    // A null colorspace marks the cache as empty. The cached pixel and colour need no initial
    // values, because they are used only after the colorspace matches.
    self->cached_colorspace = nullptr;
}

void common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                                 const _displayio_colorspace_t *colorspace, uint32_t input_color,
                                                 uint32_t *output_color) {
    // The position is zero, so with dithering on, every colour converted here gets the noise of
    // tile position (0, 0).
    displayio_input_pixel_t input = {};
    input.pixel = input_color;
    // A transparent input leaves the pixel untouched, so the caller receives 0 for it.
    displayio_output_pixel_t output = {0, false};
    displayio_colorconverter_convert(self, colorspace, &input, &output);
    *output_color = output.pixel;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) {
    return self->dither;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    // The cache needs no clearing: its entry was made without dithering and is consulted only
    // while dithering is off.
    self->dither = dither;
}

void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self,
                                                          uint32_t transparent_color) {
    // A second colour, even the same one again, is refused until
    // common_hal_displayio_colorconverter_make_opaque has cleared the first.
    if (self->transparent_color != NO_TRANSPARENT_COLOR) {
        ql_raise_RuntimeError(QL_MSG(only_one_color_can_be_transparent));
    }
    self->transparent_color = transparent_color;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t transparent_color) {
    (void)transparent_color;
    // Clears whichever colour is set; the argument does not have to match it.
    self->transparent_color = NO_TRANSPARENT_COLOR;
}
