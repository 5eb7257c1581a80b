// Colour measures, the e-paper accent rules and the dither noise, which
// Python cannot reach.
#include <gtest/gtest.h>

#include "shared-module/displayio/ColorConverter.h"

namespace {

// Pins the numbers behind colour conversion: luma, chroma and hue first, then how a colour space
// turns them into a grey level or an accent bit, then dithering and the palette indexes of
// multi-colour panels. Conversions read an input pixel and overwrite the pixel value of an output
// struct that is reused between calls.
TEST(ColorConverter, LumaChromaAndHue) {
    EXPECT_EQ(displayio_colorconverter_compute_luma(0xFF0000), 19);
    EXPECT_EQ(displayio_colorconverter_compute_luma(0x0000FF), 54);
    EXPECT_EQ(displayio_colorconverter_compute_luma(0xFFFFFF), 255);
    EXPECT_EQ(displayio_colorconverter_compute_chroma(0x808080), 0);
    // Grey has no hue and reports 0, the same as pure red, so only chroma tells the two apart.
    EXPECT_EQ(displayio_colorconverter_compute_hue(0x808080), 0);
    const struct {
        uint32_t color;
        // Hue runs over 240 steps, 40 for each sixth of the colour circle: yellow is 40, green 80,
        // blue 160. Red with half blue lies 20 steps before red and wraps round to 220.
        uint8_t hue;
    } hues[] = {{0xFF0000, 0}, {0xFF8000, 20}, {0xFFFF00, 40}, {0x00FF00, 80},
                {0x00FFFF, 120}, {0x0000FF, 160}, {0xFF00FF, 200}, {0xFF0080, 220}};
    for (const auto &h : hues) {
        EXPECT_EQ(displayio_colorconverter_compute_hue(h.color), h.hue) << std::hex << h.color;
    }
}

TEST(ColorConverter, GreyAndAccentRules) {
    _displayio_colorspace_t grey1 = {};
    grey1.depth = 1;
    grey1.grayscale = true;
    // With one bit of depth the output is bit 7 of the luma, so the switch from 0 to 1 comes at
    // 128.
    grey1.grayscale_bit = 7;
    displayio_input_pixel_t input = {};
    displayio_output_pixel_t output = {0, true};
    input.pixel = 0xC0C0C0;  // luma 192
    displayio_convert_color(&grey1, false, &input, &output);
    EXPECT_EQ(output.pixel, 1u);
    input.pixel = 0x7F7F7F;
    displayio_convert_color(&grey1, false, &input, &output);
    EXPECT_EQ(output.pixel, 0u);

    // Accent hue 0 matches within 10 steps across the seam: 230 and 235 do,
    // 215 does not; a pixel without colour never does.
    _displayio_colorspace_t accent = {};
    accent.depth = 1;
    accent.tricolor = true;
    accent.tricolor_hue = 0;
    const struct {
        uint8_t chroma, hue;
        uint32_t expected;
    } cases[] = {{200, 230, 1}, {200, 235, 1}, {200, 215, 0}, {200, 5, 1}, {16, 0, 0}};
    for (const auto &c : cases) {
        // Starting from 7, a value no case expects, shows that the function writes 0 on a miss as
        // well as 1 on a match.
        uint32_t color = 7;
        displayio_colorconverter_compute_tricolor(&accent, c.chroma, c.hue, &color);
        EXPECT_EQ(color, c.expected) << "hue " << (int)c.hue;
    }
    accent.grayscale = true;  // the black-and-white pass keeps others' luma value
    uint32_t color = 1;
    // Hue 100 is far from the accent, so the 1 already in color survives; hue 3 matches and clears
    // it to 0.
    displayio_colorconverter_compute_tricolor(&accent, 200, 100, &color);
    EXPECT_EQ(color, 1u);
    displayio_colorconverter_compute_tricolor(&accent, 200, 3, &color);
    EXPECT_EQ(color, 0u);
}

TEST(ColorConverter, DitherNoiseIsKeyedOnTheSourcePixel) {
    // The noise depends on both coordinates separately: 33, 0 and 0, 33 give different values.
    EXPECT_EQ(displayio_colorconverter_dither_noise_2(0, 0), 163u);
    EXPECT_EQ(displayio_colorconverter_dither_noise_2(33, 0), 244u);
    EXPECT_EQ(displayio_colorconverter_dither_noise_2(0, 33), 194u);
    _displayio_colorspace_t rgb565 = {};
    rgb565.depth = 16;
    displayio_input_pixel_t input = {};
    input.pixel = 0x000000;
    displayio_output_pixel_t output = {0, true};
    displayio_convert_color(&rgb565, true, &input, &output);
    // Red + 3, green + 0, blue + 2: below one RGB565 step each.
    EXPECT_EQ(output.pixel, 0u);
    // Red 5 + 3 and blue 6 + 2 both reach 8, the first step of a five-bit channel. Without the
    // noise both would be cut down to 0.
    input.pixel = 0x050000 | 0x000006;
    displayio_convert_color(&rgb565, true, &input, &output);
    EXPECT_EQ(output.pixel, displayio_colorconverter_compute_rgb565(0x080008));
}

TEST(ColorConverter, SixAndSevenColourIndexes) {
    EXPECT_EQ(displayio_colorconverter_compute_sixcolor(0x000000), 0);
    EXPECT_EQ(displayio_colorconverter_compute_sixcolor(0xFFFFFF), 1);
    // The two index tables differ: red is 3 for six colours but 4 for seven, where 3 is blue.
    EXPECT_EQ(displayio_colorconverter_compute_sixcolor(0xFF0000), 3);
    EXPECT_EQ(displayio_colorconverter_compute_sevencolor(0xFF0000), 4);
    EXPECT_EQ(displayio_colorconverter_compute_sixcolor(0x00FF00), 6);
    EXPECT_EQ(displayio_colorconverter_compute_sevencolor(0x0000FF), 3);
}

}  // namespace
