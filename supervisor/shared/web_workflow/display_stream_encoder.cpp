// The display stream's encoder: the first display slot read either in
// place (a framebuffer) or by rendering one block at a time through the
// display core, every pixel converted to the viewer's format, and each
// dirty block of 64 x 16 pixels sent as one Raw or Hextile rectangle.
#include "supervisor/shared/web_workflow/display_stream_encoder.h"

#include <cassert>
#include <cstring>

#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/display_kind.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/display_stream_rfb.h"

namespace {
// The largest rectangle: its header and four Hextile tiles that fell back
// to Raw, each a subencoding byte and 16 x 16 pixels of 4 bytes (a Hextile
// tile never outgrows that fallback).
constexpr uint32_t kLargestRect = 12 + 4 * (1 + 16 * 16 * 4);
// 12 + 4 * 1025 = 4112. A full Raw block, 12 + 64 * 16 * 4 = 4108, fits in it too. _fill begins a
// block only with this much room left, which is why the writers below do not check for space
// themselves.
static_assert(kLargestRect == 4112);

// Hextile subencoding bits.
constexpr uint8_t kHextileRaw = 1;
constexpr uint8_t kBackgroundSpecified = 2;
constexpr uint8_t kForegroundSpecified = 4;
constexpr uint8_t kAnySubrects = 8;
constexpr uint8_t kSubrectsColoured = 16;

// What the viewer remembers from the earlier tiles of the same rectangle. A tile may leave out a
// colour only while it is known here and equal, so this must follow exactly what was sent.
struct hextile_colours_t {
    uint32_t background;
    uint32_t foreground;
    bool background_known;
    bool foreground_known;
};
} // namespace

// The display's own pixel layout from its colour space.
static uint8_t _format_of(const _displayio_colorspace_t *colorspace) {
    switch (colorspace->depth) {
        case 32:
            return FORMAT_BGRX8888;
        case 24:
            return FORMAT_BGR888;
        case 16:
            return colorspace->reverse_bytes_in_word ? FORMAT_RGB565BE : FORMAT_RGB565LE;
        case 8:
            return colorspace->grayscale ? FORMAT_GRAY8 : FORMAT_RGB332;
        default:
            break;
    }
    // _rgb finds a packed pixel by dividing its column by the pixels in a byte, which works only
    // when the pixels of a byte are neighbours in one row.
    if (!colorspace->pixels_in_byte_share_row) {
        return FORMAT_NONE;
    }
    switch (colorspace->depth) {
        case 4:
            return colorspace->grayscale ? FORMAT_GRAY : FORMAT_RGBD4;
        case 1:
        case 2:
            return FORMAT_GRAY;
        default:
            return FORMAT_NONE;
    }
}

// Compares the first display with what the stream last read from and, on a difference, takes over
// the new source and marks the whole picture dirty. _fill runs it before encoding, so the fields
// read by _load_block and _rgb describe the display as it is now.
void _check_display(void) {
    display_stream_t &s = display_stream;
    ql_obj_base_t *display = &displays[0].display_base;
    const displayio_kind_p_t *kind = displayio_kind_of(display);
    bool streamed = kind != nullptr && kind->stream != DISPLAYIO_STREAM_NONE;
    bool in_memory = streamed && kind->stream == DISPLAYIO_STREAM_MEMORY;
    displayio_display_core_t *core = streamed ? kind->core(display) : nullptr;
    displayio_frame_memory_t fb = {};
    uint8_t format = FORMAT_NONE;
    // The old size is kept when no display can be read: the viewer then gets blank pixels at the
    // size it knows instead of a resize.
    uint16_t width = s.width;
    uint16_t height = s.height;
    if (core != nullptr) {
        if (in_memory) {
            kind->frame_memory(display, &fb);
        }
        format = _format_of(&core->colorspace);
        if (core->area.x2 > (int32_t)STREAM_MAX_SIDE || core->area.y2 > (int32_t)STREAM_MAX_SIDE ||
            core->area.x2 < 0 || core->area.y2 < 0) {
            format = FORMAT_NONE;
        }
        // A rendered display yields whole bytes only.
        bool readable = in_memory ? fb.pixels != nullptr : core->colorspace.depth >= 8;
        if (!readable) {
            format = FORMAT_NONE;
        }
    }
    if (format != FORMAT_NONE) {
        width = (uint16_t)core->area.x2;
        height = (uint16_t)core->area.y2;
    } else {
        core = nullptr;
        fb = {};
    }
    // Same source, format, size and memory: leaving here keeps the dirty marks gathered so far,
    // where going on would send the whole picture each time.
    if (core == s.target && format == s.format && width == s.width && height == s.height && fb.pixels == s.pixels &&
        fb.first_pixel_offset == s.first_pixel_offset && fb.row_stride == s.row_stride) {
        return;
    }
    s.target = core;
    // Chooses the path in _load_block: true reads the framebuffer in place, false renders each
    // block.
    s.target_fb = core != nullptr && in_memory;
    s.format = format;
    s.width = width;
    s.height = height;
    s.pixels = fb.pixels;
    s.first_pixel_offset = fb.first_pixel_offset;
    s.row_stride = fb.row_stride;
    if (core != nullptr) {
        s.depth = core->colorspace.depth;
        s.lsb_first = !core->colorspace.reverse_pixels_in_byte;
    }
    // Blocks marked for the old size may lie outside the new one.
    memset(s.dirty, 0, sizeof(s.dirty));
    // Must come after the new width and height are stored, because the marks are clipped to them.
    _mark_all_dirty();
}

// Areas are clipped to the display: a block outside it has no pixels to
// send (its rectangle would reach past the framebuffer).
void _mark_dirty(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    x1 = x1 < 0 ? 0 : x1;
    y1 = y1 < 0 ? 0 : y1;
    x2 = x2 > display_stream.width ? display_stream.width : x2;
    y2 = y2 > display_stream.height ? display_stream.height : y2;
    // Empty or wholly outside after clipping. Leaving here also keeps the x2 - 1 and y2 - 1 below
    // from wrapping.
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    uint32_t first_column = (uint32_t)x1 / BLOCK_WIDTH;
    // The end is exclusive, hence the - 1: an area ending at x2 = 128 touches column 1 but not
    // column 2.
    uint32_t last_column = (uint32_t)(x2 - 1) / BLOCK_WIDTH;
    // One bit per block column, first to last. For x1 = 70 and x2 = 200 the columns are 1 to 3: (1
    // << 4) - 1 = 0b1111, less the bits below column 1, gives 0b1110.
    block_columns_t columns = (block_columns_t)(((1u << (last_column + 1)) - 1) & ~((1u << first_column) - 1));
    for (uint32_t row = (uint32_t)y1 / BLOCK_HEIGHT; row <= (uint32_t)(y2 - 1) / BLOCK_HEIGHT; row++) {
        display_stream.dirty[row] |= columns;
    }
}

void _mark_all_dirty(void) {
    _mark_dirty(0, 0, display_stream.width, display_stream.height);
}

// --- pixel formats ---

pixel_format_t _default_pixel_format(void) {
    // A 16-bit display is offered as 5-6-5 in two bytes a pixel, red from bit 11; every other
    // format as 8 bits a channel in four bytes, which is 0xRRGGBB.
    if (display_stream.format == FORMAT_RGB565LE || display_stream.format == FORMAT_RGB565BE) {
        return pixel_format_t{16, 16, false, true, {31, 63, 31}, {11, 5, 0}};
    }
    return pixel_format_t{32, 24, false, true, {255, 255, 255}, {16, 8, 0}};
}

// Checks the whole format before storing any of it, so a refused one leaves the current format in
// force. start_update answers a refusal by ending the stream.
bool _set_pixel_format(const pixel_format_t *format) {
    if (!format->true_colour ||
        (format->bits_per_pixel != 8 && format->bits_per_pixel != 16 && format->bits_per_pixel != 32)) {
        return false;
    }
    uint8_t bits[3];
    for (int c = 0; c < 3; c++) {
        uint32_t max = format->max[c];
        // One less than a power of two, 1 to 255.
        if (max < 1 || max > 255 || (max & (max + 1)) != 0) {
            return false;
        }
        // The width of the channel in bits: for a maximum of 31, 32 - 27 leading zeros = 5.
        // _client_pixel uses it to keep that many top bits of each 8-bit channel.
        bits[c] = (uint8_t)(32 - __builtin_clz(max));
    }
    display_stream.pf = *format;
    memcpy(display_stream.channel_bits, bits, sizeof(bits));
    display_stream.pixel_bytes = format->bits_per_pixel / 8;
    return true;
}

// Writes the 16 bytes of an RFB pixel format (four single bytes, three 16-bit maxima, three
// shifts, three of padding) and returns the place after them.
uint8_t *_put_pixel_format(uint8_t *place, const pixel_format_t *format) {
    *place++ = format->bits_per_pixel;
    *place++ = format->depth;
    *place++ = format->big_endian ? 1 : 0;
    *place++ = format->true_colour ? 1 : 0;
    for (uint16_t max : format->max) {
        place = rfb_put16(place, max);
    }
    for (uint8_t shift : format->shift) {
        *place++ = shift;
    }
    memset(place, 0, 3);
    return place + 3;
}

uint8_t *_put_pixel(uint8_t *place, uint32_t value) {
    uint8_t n = display_stream.pixel_bytes;
    for (uint8_t i = 0; i < n; i++) {
        // The viewer's byte order: the 2-byte pixel 0xF800 goes out as F8 00 in big-endian and as
        // 00 F8 in little-endian. Bits above the pixel's size are dropped.
        uint8_t shift = display_stream.pf.big_endian ? 8 * (n - 1 - i) : 8 * i;
        place[i] = (uint8_t)(value >> shift);
    }
    return place + n;
}

// --- colour conversion ---

// The display pixel at column x of a row, as 0xRRGGBB.
static uint32_t _rgb(const uint8_t *row, uint32_t x) {
    const display_stream_t &s = display_stream;
    switch (s.format) {
        case FORMAT_BGRX8888: {
            const uint8_t *p = row + 4 * x;
            return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
        case FORMAT_BGR888: {
            const uint8_t *p = row + 3 * x;
            return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
        case FORMAT_RGB565LE:
        case FORMAT_RGB565BE: {
            const uint8_t *p = row + 2 * x;
            // Either byte order ends up as one word with red in the top 5 bits, green in the
            // middle 6 and blue in the low 5.
            uint32_t v = s.format == FORMAT_RGB565LE ? (uint32_t)(p[0] | p[1] << 8) : (uint32_t)(p[1] | p[0] << 8);
            uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
            // The top bits are repeated below so that full scale reaches 255: red 31 gives 248 + 7
            // = 255, and red 16 gives 128 + 4 = 132.
            return (r * 8 + r / 4) << 16 | (g * 4 + g / 16) << 8 | (b * 8 + b / 4);
        }
        case FORMAT_RGB332: {
            uint32_t v = row[x];
            // Three bits of red, three of green, two of blue, each stretched to 0 to 255: 7 * 255
            // / 7 and 3 * 85 are both 255.
            return ((v / 32) * 255 / 7) << 16 | (((v / 4) % 8) * 255 / 7) << 8 | (v % 4) * 85;
        }
        case FORMAT_GRAY8:
            return row[x] * 0x010101u;
        case FORMAT_RGBD4:
        case FORMAT_GRAY: {
            uint32_t per_byte = 8 / s.depth;
            uint32_t slot = x % per_byte;
            // Which end of the byte holds the first pixel. At depth 2, x = 5 is slot 1 of byte 1:
            // shift 2 with the lowest bits first, otherwise 8 - 2 * 2 = 4.
            uint32_t shift = s.lsb_first ? slot * s.depth : 8 - s.depth * (slot + 1);
            uint32_t v = (row[x / per_byte] >> shift) & ((1u << s.depth) - 1);
            if (s.format == FORMAT_RGBD4) {
                // One bit per channel: 8 is red, 4 green, 2 blue. The lowest bit does not affect
                // the colour.
                return (v & 8 ? 0xFF0000u : 0) | (v & 4 ? 0x00FF00u : 0) | (v & 2 ? 0x0000FFu : 0);
            }
            // Stretches the grey level to 0 to 255: at depth 2, level 1 becomes 255 / 3 = 85 in
            // all three channels.
            return (v * 255 / ((1u << s.depth) - 1)) * 0x010101u;
        }
        default:
            return 0;
    }
}

// Shifts are taken from the viewer unchecked; one past the pixel's width
// puts the channel nowhere rather than into undefined behaviour.
static uint32_t shifted(uint32_t value, uint8_t shift) {
    return shift < 32 ? value << shift : 0;
}

// Keeps the top bits of each channel and moves them to the viewer's place. 0xFF8040 in 5-6-5 gives
// red 31, green 32 and blue 8, so 31 << 11 | 32 << 5 | 8 = 0xFC08. The channel widths are 1 to 8,
// as _set_pixel_format checked, so the right shifts stay in range.
static uint32_t _client_pixel(uint32_t rgb) {
    const display_stream_t &s = display_stream;
    return shifted((rgb >> (24 - s.channel_bits[0])) & s.pf.max[0], s.pf.shift[0]) |
           shifted((rgb >> (16 - s.channel_bits[1])) & s.pf.max[1], s.pf.shift[1]) |
           shifted((rgb >> (8 - s.channel_bits[2])) & s.pf.max[2], s.pf.shift[2]);
}

// Fills `block` with the w x h viewer pixels at (x, y).
static void _load_block(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    display_stream_t &s = display_stream;
    if (s.target == nullptr) {
        // With no display to read, the block is sent as zero pixels.
        memset(s.block, 0, 4 * w * h);
        return;
    }
    const uint8_t *source;
    uint32_t stride;
    uint32_t first_column;
    if (s.target_fb) {
        source = s.pixels + s.first_pixel_offset + s.row_stride * y;
        stride = s.row_stride;
        // The column is handed on instead of being added to the address, since a packed pixel may
        // begin in the middle of a byte; _rgb works out byte and bit.
        first_column = x;
    } else {
        // Exact because _check_display accepts a rendered display only from 8 bits a pixel: 64
        // pixels at depth 16 are 128 bytes.
        stride = w * s.depth / 8;
        // The buffer still holds the previous block's converted pixels; cleared, whatever
        // rendering does not write reads as zero.
        memset(s.block, 0, stride * h);
        memset(s.block_mask, 0, STREAM_MASK_SIZE);
        displayio_area_t area = {(int16_t)x, (int16_t)y, (int16_t)(x + w), (int16_t)(y + h), nullptr};
        displayio_display_core_fill_area(s.target, &area, s.block_mask, s.block);
        source = reinterpret_cast<const uint8_t *>(s.block);
        first_column = 0;
    }
    // From the last pixel back: a rendered block is converted in place, and
    // each 4-byte result lands at or after the bytes of its own source.
    for (uint32_t i = w * h; i-- > 0;) {
        uint32_t row = i / w;
        uint32_t column = i % w;
        // At depth 16, pixel 10 is read from bytes 20 and 21 and stored in bytes 40 to 43, past
        // the sources of pixels 0 to 9 that are still to be read.
        s.block[i] = _client_pixel(_rgb(source + stride * row, first_column + column));
    }
}

// --- Hextile ---

// One tile of tw x th pixels from `pixels` (row stride `stride`).
static void _put_hextile_tile(const uint32_t *pixels, uint32_t stride, uint32_t tw, uint32_t th,
                              hextile_colours_t *known) {
    // Picks a background, sees whether one or more other colours remain, then writes the tile
    // straight into the output as subrectangles, starting over as Raw if that would grow larger
    // than the plain pixels.
    const display_stream_t &s = display_stream;
    const uint32_t pb = s.pixel_bytes;
    auto at = [&](uint32_t tx, uint32_t ty) { return pixels[ty * stride + tx]; };

    // The background by majority vote.
    uint32_t background = at(0, 0);
    // A colour that fills more than half of the tile is sure to win: A A B A counts 1, 2, 1, 2 and
    // leaves A. Without such a majority some other colour of the tile is left, which is still
    // correct and only costs more bytes.
    uint32_t votes = 0;
    for (uint32_t ty = 0; ty < th; ty++) {
        for (uint32_t tx = 0; tx < tw; tx++) {
            uint32_t p = at(tx, ty);
            if (votes == 0) {
                background = p;
                votes = 1;
            } else if (p == background) {
                votes++;
            } else {
                votes--;
            }
        }
    }
    bool two_colours = false;
    bool coloured = false;
    uint32_t foreground = 0;
    for (uint32_t ty = 0; ty < th; ty++) {
        for (uint32_t tx = 0; tx < tw; tx++) {
            uint32_t p = at(tx, ty);
            if (p == background) {
                continue;
            }
            if (!two_colours) {
                two_colours = true;
                // The first colour that is not the background. If no third colour turns up, it
                // serves all subrectangles and is sent at most once.
                foreground = p;
            } else if (p != foreground) {
                coloured = true;
            }
        }
    }

    const uint32_t raw_size = 1 + tw * th * pb;
    // Asks for the current place without taking any bytes; they are taken by the call at the end,
    // when the tile's length is known.
    uint8_t *start = _out(0);
    // Skips the subencoding byte, which is filled in last because its flags are gathered on the
    // way.
    uint8_t *place = start + 1;
    uint8_t sub = 0;
    if (!known->background_known || known->background != background) {
        sub |= kBackgroundSpecified;
        place = _put_pixel(place, background);
        known->background = background;
        known->background_known = true;
    }
    bool raw = false;
    if (two_colours) {
        sub |= kAnySubrects;
        if (coloured) {
            sub |= kSubrectsColoured;
            // Hextile does not carry a foreground over a tile with coloured subrectangles, so the
            // next two-colour tile must send its own.
            known->foreground_known = false;
        } else if (!known->foreground_known || known->foreground != foreground) {
            sub |= kForegroundSpecified;
            place = _put_pixel(place, foreground);
            known->foreground = foreground;
            known->foreground_known = true;
        }
        // One byte is enough. Coloured subrectangles of 4-byte pixels take 6 bytes each, so at
        // most 170 fit below the Raw size of 1025; in a two-colour tile the background fills at
        // least half, leaving 128 pixels at most.
        uint8_t *count = place++;
        *count = 0;
        // One bit per pixel already inside a subrectangle, a word for each tile row, so that no
        // pixel starts a second one.
        uint16_t covered[16] = {};
        const uint32_t subrect_size = 2 + (coloured ? pb : 0);
        for (uint32_t ty = 0; ty < th && !raw; ty++) {
            for (uint32_t tx = 0; tx < tw; tx++) {
                uint32_t colour = at(tx, ty);
                if (colour == background || (covered[ty] & (1u << tx)) != 0) {
                    continue;
                }
                // Checked before each subrectangle is written. The break leaves only this row; the
                // outer loop stops on `raw`.
                if ((uint32_t)(place - start) + subrect_size > raw_size) {
                    raw = true;
                    break;
                }
                uint32_t w = 1;
                // Grows to the right first, then down as long as the whole run repeats. It may run
                // over pixels covered earlier, which is harmless: they have the same colour.
                while (tx + w < tw && at(tx + w, ty) == colour) {
                    w++;
                }
                uint32_t h = 1;
                for (; ty + h < th; h++) {
                    bool same = true;
                    for (uint32_t i = 0; i < w && same; i++) {
                        same = at(tx + i, ty + h) == colour;
                    }
                    if (!same) {
                        break;
                    }
                }
                // The pixel goes first, if colours differ, then position and size in half-bytes,
                // the size less one: 3 x 2 pixels at (5, 4) are 0x54, 0x21.
                if (coloured) {
                    place = _put_pixel(place, colour);
                }
                *place++ = (uint8_t)(tx * 16 + ty);
                *place++ = (uint8_t)((w - 1) * 16 + (h - 1));
                (*count)++;
                for (uint32_t r = ty; r < ty + h; r++) {
                    // Marks w columns from tx on: w = 3 at tx = 5 sets bits 5 to 7, 0xE0.
                    covered[r] |= (uint16_t)(((1u << w) - 1) << tx);
                }
            }
        }
    }
    if (raw) {
        // Back to the subencoding byte: the tile goes as its pixels.
        known->background_known = false;
        // A Raw tile carries no colours over either. The ones noted above were overwritten before
        // being sent, so keeping them would make the next tile omit colours the viewer never got.
        known->foreground_known = false;
        // Replaces the flags gathered so far instead of joining them: with Raw set, the viewer
        // expects pixels and nothing else.
        sub = kHextileRaw;
        place = start + 1;
        for (uint32_t ty = 0; ty < th; ty++) {
            for (uint32_t tx = 0; tx < tw; tx++) {
                place = _put_pixel(place, at(tx, ty));
            }
        }
    }
    *start = sub;
    _out((uint32_t)(place - start));
}

// The block at block column `column` of block row `row` as one rectangle.
static void _put_block_rect(uint32_t column, uint32_t row) {
    const display_stream_t &s = display_stream;
    uint32_t x = column * BLOCK_WIDTH;
    uint32_t y = row * BLOCK_HEIGHT;
    // Blocks at the right and bottom edges are cut to the display: at a width of 200, column 3
    // starts at 192 and is 8 pixels wide. Clipping in _mark_dirty keeps x and y inside, so the
    // subtraction does not wrap.
    uint32_t w = s.width - x < BLOCK_WIDTH ? s.width - x : BLOCK_WIDTH;
    uint32_t h = s.height - y < BLOCK_HEIGHT ? s.height - y : BLOCK_HEIGHT;
    _load_block(x, y, w, h);
    uint8_t *place = _out(12);
    place = rfb_put16(place, x);
    place = rfb_put16(place, y);
    place = rfb_put16(place, w);
    place = rfb_put16(place, h);
    rfb_put32(place, (uint32_t)(s.use_hextile ? ENCODING_HEXTILE : ENCODING_RAW));
    if (!s.use_hextile) {
        place = _out(w * h * s.pixel_bytes);
        for (uint32_t i = 0; i < w * h; i++) {
            place = _put_pixel(place, s.block[i]);
        }
        return;
    }
    // Starts unknown for each rectangle, so its first tile sends its background or goes Raw, and
    // blocks can be encoded independently of each other.
    hextile_colours_t known = {};
    // A block is no taller than a tile, so one row of up to four tiles covers it; the last may be
    // narrower than 16.
    for (uint32_t tx = 0; tx < w; tx += 16) {
        uint32_t tw = w - tx < 16 ? w - tx : 16;
        _put_hextile_tile(s.block + tx, w, tw, h, &known);
    }
}

// Starts an update when one is due; false when the stream must end.
static bool start_update(bool *produced) {
    display_stream_t &s = display_stream;
    *produced = false;
    // A new pixel format waits in next_pf until here. _fill calls this only between updates, so
    // the rectangles of one update all have the same format.
    if (s.next_pf_set) {
        s.next_pf_set = false;
        if (!_set_pixel_format(&s.next_pf)) {
            return false;
        }
        _mark_all_dirty();
    }
    // Pictures go out only on request; until one comes, the dirty marks keep adding up.
    if (!s.update_requested) {
        return true;
    }
    if (s.width != s.client_width || s.height != s.client_height) {
        // A viewer that did not announce the desktop-size encoding cannot be told of the new size,
        // so the stream ends.
        if (!s.desktop_size) {
            return false;
        }
        uint8_t *place = _out(16);
        place = rfb_put32(place, 1);  // FramebufferUpdate, padding, one rectangle
        place = rfb_put32(place, 0);  // x 0, y 0
        place = rfb_put16(place, s.width);
        place = rfb_put16(place, s.height);
        rfb_put32(place, (uint32_t)ENCODING_DESKTOP_SIZE);
        s.client_width = s.width;
        s.client_height = s.height;
        // The size notice answers the request by itself; the picture, marked dirty in full below,
        // goes out on the viewer's next one.
        s.update_requested = false;
        _mark_all_dirty();
        *produced = true;
        return true;
    }
    uint32_t count = 0;
    // Rounded up for a partial last row: a height of 100 gives (100 + 15) / 16 = 7 rows.
    uint32_t rows = ((uint32_t)s.height + BLOCK_HEIGHT - 1) / BLOCK_HEIGHT;
    for (uint32_t row = 0; row < rows && row < BLOCK_ROWS; row++) {
        // The update works on a copy: areas refreshed while it is being sent are marked in `dirty`
        // for the next one and cannot change the count already announced.
        s.pending[row] = s.dirty[row];
        s.dirty[row] = 0;
        count += (uint32_t)__builtin_popcount(s.pending[row]);
    }
    // Nothing has changed: no empty update is sent, and the request stays open until something is
    // marked.
    if (count == 0) {
        return true;
    }
    rfb_put32(_out(4), count);  // FramebufferUpdate, padding, the count
    s.rects_left = (uint16_t)count;
    s.next_block_row = 0;
    s.update_requested = false;
    return true;
}

// The encoding step of a pass, called by work() when no output waits. FILL_STOP ends the stream,
// FILL_NOTHING ends the pass, and FILL_PRODUCED means there is output to frame and send. An update
// may spread over several calls: rects_left, pending and next_block_row keep its place.
fill_result _fill(uint64_t deadline) {
    display_stream_t &s = display_stream;
    _check_display();
    if (s.rects_left == 0) {
        bool produced;
        if (!start_update(&produced)) {
            return FILL_STOP;
        }
        if (produced) {
            return FILL_PRODUCED;
        }
        if (s.rects_left == 0) {
            return FILL_NOTHING;
        }
    }
    bool first = true;
    while (s.rects_left > 0 && s.out_len + kLargestRect <= STREAM_OUTPUT_SIZE) {
        // The first block is encoded even when the deadline has passed, so each call that has room
        // moves the update on.
        if (!first && supervisor_ticks_ms64() >= deadline) {
            break;
        }
        first = false;
        while (s.next_block_row < BLOCK_ROWS && s.pending[s.next_block_row] == 0) {
            s.next_block_row++;
        }
        if (s.next_block_row == BLOCK_ROWS) {
            // The count said more than the map holds: never happens, but a
            // wrong count must not spin.
            assert(false);
            s.rects_left = 0;
            break;
        }
        // The lowest set bit is the leftmost block left in the row: 0b1110 gives column 1, and
        // 0b1100 remains. The search above guarantees a bit, as __builtin_ctz is undefined for
        // zero.
        uint32_t column = (uint32_t)__builtin_ctz(s.pending[s.next_block_row]);
        s.pending[s.next_block_row] &= (block_columns_t)~(1u << column);
        _put_block_rect(column, s.next_block_row);
        s.rects_left--;
    }
    return FILL_PRODUCED;
}
