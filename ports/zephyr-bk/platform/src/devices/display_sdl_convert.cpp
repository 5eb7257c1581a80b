// The SDL display's pixel formats, one row of a table each.
#include "platform/src/devices/display_sdl_convert.h"

#include <cstdio>

namespace {

// Reads single pixels out of buffers in various pixel formats and turns each into an opaque
// 0xFFRRGGBB word. One table, kFormats, ties a format value to its bits per pixel, its reader and
// its printed name, and the lookup, size and name functions all work from it, so a new format
// needs a reader and a row there. The readers keep no state and check no bounds:
// display_sdl_buffer_bytes gives the size a buffer must have before a reader may walk it.
constexpr uint32_t kOpaque = 0xFF000000u;

// The channels are not masked, so each must be at most 0xFF; a larger one would spill into its
// neighbour.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return kOpaque | (r << 16) | (g << 8) | b;
}

uint32_t grey(uint32_t l) {
    return rgb(l, l, l);
}

// The pitch counts pixels, so the scaling to bytes comes last: pitch 320, col 2, row 1 at 3 bytes
// per pixel gives offset 966.
const uint8_t *at(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t bytes) {
    return buf + ((size_t)row * pitch + col) * bytes;
}

// Put together byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p.
uint32_t le32(const uint8_t *p) {
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A 5-6-5 word widened so that full scale stays full scale.
uint32_t from_565(uint32_t word) {
    uint32_t r = (word >> 11) & 0x1F, g = (word >> 5) & 0x3F, b = word & 0x1F;
    // Each channel's top bits are repeated in its low bits: red 0x1F becomes 0xF8 | 0x07 = 0xFF,
    // and 0x10 becomes 0x84.
    return rgb(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
}

// A monochrome pixel's bit: rows share a byte unless the screen is
// vertically tiled, where byte (row / 8) * pitch + col holds a column of 8.
bool mono_bit(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t screen_info) {
    size_t byte;
    uint32_t bit;
    if (screen_info & SCREEN_INFO_MONO_VTILED) {
        // With pitch 320, col 5 of row 10 is bit 2 of byte 325.
        byte = (size_t)(row / 8) * pitch + col;
        bit = row % 8;
    } else {
        // Rows are not padded to whole bytes: with pitch 10, row 1 starts at bit 2 of byte 1.
        size_t n = (size_t)row * pitch + col;
        byte = n / 8;
        bit = (uint32_t)(n % 8);
    }
    // Up to here the bit number counts from the least significant end.
    if (screen_info & SCREEN_INFO_MONO_MSB_FIRST) {
        bit = 7 - bit;
    }
    return (buf[byte] >> bit) & 1;
}

uint32_t read_rgb_888(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    const uint8_t *p = at(buf, pitch, col, row, 3);
    // Blue comes first in memory, red last.
    return rgb(p[2], p[1], p[0]);
}

uint32_t read_bgr_888(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    const uint8_t *p = at(buf, pitch, col, row, 3);
    return rgb(p[0], p[1], p[2]);
}

uint32_t read_mono01(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t screen_info) {
    return grey(mono_bit(buf, pitch, col, row, screen_info) ? 0xFF : 0);
}

uint32_t read_mono10(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t screen_info) {
    return grey(mono_bit(buf, pitch, col, row, screen_info) ? 0 : 0xFF);
}

uint32_t read_xrgb_8888(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    // Forcing the top byte to 0xFF drops any alpha, so this reader serves both ARGB_8888 and
    // XRGB_8888.
    return kOpaque | le32(at(buf, pitch, col, row, 4));
}

uint32_t read_abgr_8888(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    uint32_t v = le32(at(buf, pitch, col, row, 4));
    return rgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

uint32_t read_rgba_8888(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    // The shift binds tighter than the OR: the low alpha byte falls out first, then the emptied
    // top byte is filled.
    return kOpaque | le32(at(buf, pitch, col, row, 4)) >> 8;
}

uint32_t read_bgra_8888(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    uint32_t v = le32(at(buf, pitch, col, row, 4));
    // Alpha is the lowest byte of the word and is skipped; blue is the highest.
    return rgb((v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
}

uint32_t read_rgb_565(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    const uint8_t *p = at(buf, pitch, col, row, 2);
    return from_565(p[0] | (uint32_t)p[1] << 8);
}

uint32_t read_rgb_565x(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    const uint8_t *p = at(buf, pitch, col, row, 2);
    // The same word as RGB_565 with its high byte first in memory.
    return from_565(p[1] | (uint32_t)p[0] << 8);
}

uint32_t read_l_8(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    return grey(*at(buf, pitch, col, row, 1));
}

uint32_t read_al_88(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    const uint8_t *p = at(buf, pitch, col, row, 2);
    // The product is the same whichever byte is the alpha: 200 and 128 give 100.
    return grey(p[0] * p[1] / 255);
}

uint32_t read_i_4(const uint8_t *buf, uint32_t pitch, uint32_t col, uint32_t row, uint32_t) {
    size_t n = (size_t)row * pitch + col;
    // Even pixels sit in the high nibble, and with an odd pitch every other row starts in the
    // middle of a byte.
    uint32_t nibble = n % 2 ? buf[n / 2] & 0xF : buf[n / 2] >> 4;
    // Multiplying by 0x11 repeats the nibble, so 0xA becomes 0xAA and 0xF reaches full white.
    return grey(nibble * 0x11);
}

// bits: per pixel; 1 marks the monochrome formats, whose layout depends on
// the screen information.
struct format_row {
    uint32_t format;
    uint32_t bits;
    display_sdl_reader_t reader;
    const char *name;
};

constexpr format_row kFormats[] = {
    {PIXEL_FORMAT_RGB_888, 24, read_rgb_888, "RGB_888"},
    {PIXEL_FORMAT_MONO01, 1, read_mono01, "MONO01"},
    {PIXEL_FORMAT_MONO10, 1, read_mono10, "MONO10"},
    {PIXEL_FORMAT_ARGB_8888, 32, read_xrgb_8888, "ARGB_8888"},
    {PIXEL_FORMAT_RGB_565, 16, read_rgb_565, "RGB_565"},
    {PIXEL_FORMAT_RGB_565X, 16, read_rgb_565x, "RGB_565X"},
    {PIXEL_FORMAT_L_8, 8, read_l_8, "L_8"},
    {PIXEL_FORMAT_AL_88, 16, read_al_88, "AL_88"},
    {PIXEL_FORMAT_XRGB_8888, 32, read_xrgb_8888, "XRGB_8888"},
    {PIXEL_FORMAT_BGR_888, 24, read_bgr_888, "BGR_888"},
    {PIXEL_FORMAT_ABGR_8888, 32, read_abgr_8888, "ABGR_8888"},
    {PIXEL_FORMAT_RGBA_8888, 32, read_rgba_8888, "RGBA_8888"},
    {PIXEL_FORMAT_BGRA_8888, 32, read_bgra_8888, "BGRA_8888"},
    {PIXEL_FORMAT_I_4, 4, read_i_4, "I_4"},
};

const format_row *row_of(uint32_t format) {
    for (const format_row &row : kFormats) {
        if (row.format == format) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

// The size must be at least 1, as the terminator is written before any check.
void display_sdl_format_names(char *text, size_t size) {
    size_t used = 0;
    text[0] = '\0';
    for (const format_row &row : kFormats) {
        int n = snprintf(text + used, size - used, "%s0x%x %s", used == 0 ? "" : ", ", (unsigned)row.format, row.name);
        // snprintf returns the length it wanted, so this catches a cut-off entry. Stopping here
        // keeps used below size, and size - used cannot wrap.
        if (n < 0 || (size_t)n >= size - used) {
            return;
        }
        used += (size_t)n;
    }
}

display_sdl_reader_t display_sdl_reader(uint32_t format) {
    const format_row *row = row_of(format);
    return row == nullptr ? nullptr : row->reader;
}

size_t display_sdl_buffer_bytes(uint32_t format, uint32_t screen_info, uint32_t width, uint32_t height,
                                uint32_t pitch) {
    const format_row *row = row_of(format);
    // Zero dimensions must leave here, since the unsigned subtractions below would wrap.
    if (row == nullptr || width == 0 || height == 0) {
        return 0;
    }
    // Eight rows share one band of bytes, and a partial band counts whole: height 10 takes 2
    // bands, so width and pitch 320 need 640 bytes.
    if (row->bits == 1 && (screen_info & SCREEN_INFO_MONO_VTILED)) {
        return (size_t)((height + 7) / 8 - 1) * pitch + width;
    }
    // Up to the last pixel of the last row.
    size_t pixels = (size_t)(height - 1) * pitch + width;
    // Rounded up to whole bytes: a 10 x 3 monochrome rectangle with pitch 10 has 30 bits and takes
    // 4 bytes.
    return (pixels * row->bits + 7) / 8;
}
