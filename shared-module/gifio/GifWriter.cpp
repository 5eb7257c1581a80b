// The GIF writer: header and fixed colour table, one uncompressed image per
// frame, the trailer at close.
#include "shared-bindings/gifio/GifWriter.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/util.h"

// Pixels per LZW sub-block: with 7-bit indexes, codes are 8 bits wide until
// the table would grow to 256 entries; a clear code every 126 pixels keeps it
// below that.
static constexpr size_t PIXELS_PER_BLOCK = 126;
// 13 bytes of file header, 128 * 3 = 384 of colour table and 19 of loop block make 416; without
// looping the last 19 stay unused.
static constexpr size_t HEADER_SIZE = 416;  // file header, colour table, loop block

// Ordered-dither thresholds, [column % 4][row % 4].
static const uint8_t rb_bayer[4][4] = {{0, 33, 8, 42}, {50, 16, 58, 25}, {12, 46, 4, 37}, {63, 29, 54, 21}};
// Green stops at 31 because its three index bits make steps of 32, where the two bits of red and
// of blue make steps of 64.
static const uint8_t g_bayer[4][4] = {{0, 16, 4, 20}, {24, 8, 28, 12}, {6, 22, 2, 18}, {31, 14, 26, 10}};

// Only stages bytes; flush_data sends them. Room is asserted, not made, so the size chosen at
// construction must cover everything staged between two flushes.
static void write_data(gifio_gifwriter_t *self, const void *bytes, size_t n) {
    assert(self->cur + n <= self->size);
    memcpy(self->data.get() + self->cur, bytes, n);
    self->cur += n;
}

static void write_byte(gifio_gifwriter_t *self, uint8_t value) {
    write_data(self, &value, 1);
}

// GIF stores numbers low byte first: 320 goes out as 0x40, 0x01.
static void write_u16(gifio_gifwriter_t *self, uint16_t value) {
    uint8_t bytes[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    write_data(self, bytes, 2);
}

static void flush_data(gifio_gifwriter_t *self) {
    if (self->cur == 0) {
        return;
    }
    int errcode = 0;
    ql_uint_t result = self->file_proto->write(self->file, self->data.get(), self->cur, &errcode);
    // The buffer is emptied even when the write failed: those bytes are dropped, not retried, and
    // the next frame starts at offset 0.
    self->cur = 0;
    if (result == QL_STREAM_ERROR && self->error == 0) {
        self->error = errcode;
    }
}

// Once a write failed, every later step reports the same error.
static void handle_error(gifio_gifwriter_t *self) {
    if (self->error != 0) {
        ql_raise_OSError(self->error);
    }
}

// Spreads 0..3 over 0..255; adding half the divisor before the cut rounds to the nearest level, so
// 1 gives 85 and 3 gives 255.
static uint8_t c2(int v) {
    return (uint8_t)((v * 255 + 1.5) / 3);
}
static uint8_t c3(int v) {
    return (uint8_t)((v * 255 + 3.5) / 7);
}

// Colour spaces read as 16-bit pixels (RGB565, BGR565 and their swapped
// forms) and L8: bits 1, 3, 5, 7 and 9.
static bool colorspace_supported(displayio_colorspace_t colorspace) {
    return (int)colorspace < 10 && ((0x2AAu >> (int)colorspace) & 1);
}

// An index is two high bits, three green bits and two low bits. For BGR the high field is blue, so
// swapping here lets pixel_index treat both orders alike: index 96 is pure red in RGB and pure
// blue in BGR.
static void write_colour_table(gifio_gifwriter_t *self) {
    bool bgr = self->colorspace == DISPLAYIO_COLORSPACE_BGR565 || self->colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    for (int i = 0; i < 128; i++) {
        uint8_t rgb[3];
        if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
            uint8_t level = (uint8_t)((i * 255 + 63.5) / 127);
            rgb[0] = rgb[1] = rgb[2] = level;
        } else {
            uint8_t high = c2(i >> 5), low = c2(i & 3);
            rgb[0] = bgr ? low : high;
            rgb[1] = c3((i >> 2) & 7);
            rgb[2] = bgr ? high : low;
        }
        write_data(self, rgb, 3);
    }
}

void shared_module_gifio_gifwriter_construct(gifio_gifwriter_t *self, ql_obj_t file, int width, int height,
                                             displayio_colorspace_t colorspace, bool loop, bool dither,
                                             bool own_file) {
    self->file = file;
    self->file_proto = ql_get_stream_raise(file, QL_STREAM_OP_WRITE | QL_STREAM_OP_IOCTL);
    if (self->file_proto->is_text) {
        ql_raise_TypeError(QL_MSG(file_must_be_opened_in_byte_mode));
    }
    // The header holds each side in 16 bits; a larger side would be cut
    // short in the file while the frames kept every pixel.
    ql_arg_validate_int_range(width, 0, 0xFFFF, QL_QSTR_width);
    ql_arg_validate_int_range(height, 0, 0xFFFF, QL_QSTR_height);
    uint64_t pixels = (uint64_t)width * (uint64_t)height;
    // A block of up to 126 pixels takes 128 bytes with its length byte and clear code. The 22 are
    // 8 for the delay block, 11 for the image descriptor and code size, and 3 for the ending. 16 x
    // 16 pixels need 3 blocks, 406 bytes, which is then raised to 416 so the header fits.
    uint64_t size = (pixels + PIXELS_PER_BLOCK - 1) / PIXELS_PER_BLOCK * 128 + 22;
    if (size > (uint64_t)INT32_MAX) {
        ql_raise_ValueError(QL_MSG(gifwriter_too_many_pixels));
    }
    self->width = width;
    self->height = height;
    self->colorspace = colorspace;
    self->dither = dither;
    self->own_file = own_file;
    self->size = size < HEADER_SIZE ? HEADER_SIZE : (size_t)size;
    self->data = static_cast<uint8_t *>(m_malloc_without_collect(self->size));
    self->cur = 0;
    self->error = 0;

    write_data(self, "GIF89a", 6);
    write_u16(self, (uint16_t)width);
    write_u16(self, (uint16_t)height);
    static const uint8_t screen[3] = {0xF6, 0, 0};  // 128-entry global table, 8-bit colour resolution
    write_data(self, screen, 3);

    // Raised before the first flush, so at this point a refused colour space has put nothing in
    // the file.
    if (!colorspace_supported(colorspace)) {
        ql_raise_TypeError(QL_MSG(gifwriter_unsupported_colorspace));
    }
    self->byteswap = colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                     colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    write_colour_table(self);

    if (loop) {
        static const uint8_t netscape[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                             'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
        write_data(self, netscape, sizeof(netscape));
    }
    flush_data(self);
    handle_error(self);
}

bool shared_module_gifio_gifwriter_deinited(gifio_gifwriter_t *self) {
    return self->file == QL_OBJ_NULL;
}

void shared_module_gifio_gifwriter_check_for_deinit(gifio_gifwriter_t *self) {
    if (shared_module_gifio_gifwriter_deinited(self)) {
        raise_deinited_error();
    }
}

// Keeps the top two, three and two bits of the 565 fields: 0xF800 gives 96 and 0xFFFF gives 127.
// The result stays below 0x80, where the clear and end codes begin.
static uint8_t plain_index(uint16_t p) {
    return (uint8_t)(((p >> 14) << 5) | (((p >> 8) & 7) << 2) | ((p >> 3) & 3));
}

// Widens each field to 8 bits, subtracts the threshold for this position, then cuts to the index
// bits. A threshold is smaller than one output step, so a level drops by at most one: red 160 less
// 8 is 152, level 2, but less 33 is 127, level 1.
static uint8_t dithered_index(uint16_t p, size_t x, size_t y) {
    int r = (p >> 8) & 0xF8, g = (p >> 3) & 0xFC, b = (p << 3) & 0xFF;
    r -= rb_bayer[x % 4][y % 4];
    g -= g_bayer[x % 4][(y + 2) % 4];
    b -= rb_bayer[(x + 2) % 4][y % 4];
    // Clamping has to come before the shifts, or the sign bits of a negative value would turn a
    // dark pixel bright.
    r = r < 0 ? 0 : r;
    g = g < 0 ? 0 : g;
    b = b < 0 ? 0 : b;
    return (uint8_t)(((r >> 1) & 0x60) | ((g >> 3) & 0x1C) | (b >> 6));
}

// The colour index of pixel i (row-major from the start of the buffer).
static uint8_t pixel_index(const gifio_gifwriter_t *self, const uint8_t *pixels, size_t i) {
    if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
        return pixels[i] >> 1;
    }
    uint16_t p;
    // Copied bytewise because a byte buffer need not be aligned for 16-bit reads.
    memcpy(&p, pixels + 2 * i, 2);
    if (self->byteswap) {
        p = __builtin_bswap16(p);
    }
    if (self->dither) {
        return dithered_index(p, i % (size_t)self->width, i / (size_t)self->width);
    }
    return plain_index(p);
}

void shared_module_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const ql_buffer_info_t *bufinfo,
                                             int16_t delay) {
    size_t n = (size_t)self->width * (size_t)self->height;
    size_t bytes_per_pixel = self->colorspace == DISPLAYIO_COLORSPACE_L8 ? 1 : 2;
    // Checked before anything is staged, so a refused frame leaves no partial bytes behind; a
    // longer buffer is accepted and its tail ignored.
    if (bufinfo->len < n * bytes_per_pixel) {
        ql_raise_msg_varg(&ql_type_IndexError, QL_MSG(index_out_of_range), QL_QSTR_index);
    }
    // The delay is in GIF's hundredths of a second. Zero leaves the whole control block out.
    if (delay != 0) {
        static const uint8_t control[4] = {0x21, 0xF9, 0x04, 0x04};  // leave in place, no transparency
        write_data(self, control, 4);
        write_u16(self, (uint16_t)delay);
        write_byte(self, 0);
        write_byte(self, 0);
    }
    static const uint8_t descriptor[5] = {0x2C, 0, 0, 0, 0};
    write_data(self, descriptor, 5);
    write_u16(self, (uint16_t)self->width);
    write_u16(self, (uint16_t)self->height);
    write_byte(self, 0x00);  // no local table, not interlaced
    write_byte(self, 0x07);  // LZW minimum code size

    const uint8_t *pixels = static_cast<const uint8_t *>(bufinfo->buf);
    uint8_t *out = self->data.get() + self->cur;
    for (size_t i = 0; i < n;) {
        // 300 pixels become blocks of 126, 126 and 48, with length bytes 127, 127 and 49, as the
        // clear code counts too. Codes are exactly 8 bits wide, so each index is stored as one
        // whole byte.
        size_t k = n - i < PIXELS_PER_BLOCK ? n - i : PIXELS_PER_BLOCK;
        assert((size_t)(out - self->data.get()) + k + 2 + 3 <= self->size);
        *out++ = (uint8_t)(k + 1);
        *out++ = 0x80;  // clear code
        for (size_t end = i + k; i < end; i++) {
            *out++ = pixel_index(self, pixels, i);
        }
    }
    // The loop wrote past write_data, so cur must catch up before the ending is staged.
    self->cur = (size_t)(out - self->data.get());
    static const uint8_t end_block[3] = {0x01, 0x81, 0x00};  // end-of-information code, terminator
    write_data(self, end_block, 3);
    flush_data(self);
    handle_error(self);
}

void shared_module_gifio_gifwriter_close(gifio_gifwriter_t *self) {
    // A writer whose construction failed before its buffer existed has
    // nothing to stage.
    if (self->data != nullptr && self->file_proto != nullptr) {
        write_byte(self, 0x3B);
        flush_data(self);
    }
    ql_obj_t file = self->file;
    // Cleared before the stream is closed and before an error is raised, so a failed close still
    // counts as closed and deinit does not try again.
    self->file = QL_OBJ_NULL;
    if (self->file_proto != nullptr && self->file_proto->ioctl != nullptr) {
        int errcode = 0;
        // A file the writer does not own stays open and is only flushed.
        ql_uint_t request = self->own_file ? QL_STREAM_CLOSE : QL_STREAM_FLUSH;
        if (self->file_proto->ioctl(file, request, 0, &errcode) == QL_STREAM_ERROR && self->error == 0) {
            self->error = errcode;
        }
    }
    handle_error(self);
}

void shared_module_gifio_gifwriter_deinit(gifio_gifwriter_t *self) {
    // Makes repeated calls harmless; close has no such test and needs a writer that is still open.
    if (!shared_module_gifio_gifwriter_deinited(self)) {
        shared_module_gifio_gifwriter_close(self);
    }
}
