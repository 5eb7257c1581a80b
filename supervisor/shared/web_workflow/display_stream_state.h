// The display stream's state, shared by its three files: the RFB session
// (display_stream_rfb.cpp), the picture encoder (display_stream_encoder.cpp)
// and the connections and pass timing (display_stream.cpp).  There is one
// stream at a time, so all of it is one static record that outlives every
// interpreter start and clean-up.
#pragma once
#include <cstdint>

#include "py/ringbuf.h"
#include "shared-module/displayio/display_core.h"

// Where the stream is in the protocol.
enum display_stream_state_kind : uint8_t {
    STATE_VERSION = 0,      // waiting for the viewer's 12-byte version text
    STATE_SECURITY = 1,     // waiting for the chosen security type
    STATE_CLIENT_INIT = 2,  // waiting for the shared flag
    STATE_MESSAGE = 3,      // between client messages
    STATE_ENCODINGS = 4,    // reading the encodings of a SetEncodings
    STATE_SKIP = 5,         // dropping the text of a ClientCutText
    STATE_CLOSING = 6,      // a refusal is queued; the stream ends once it is sent
};

// The display's own pixel layout, as the encoder reads it.
enum display_stream_format : uint8_t {
    FORMAT_NONE = 0,
    FORMAT_BGRX8888 = 1,
    FORMAT_BGR888 = 2,
    FORMAT_RGB565LE = 3,
    FORMAT_RGB565BE = 4,
    FORMAT_RGB332 = 5,
    FORMAT_GRAY8 = 6,
    FORMAT_RGBD4 = 7,  // bit 3 red, bit 2 green, bit 1 blue
    FORMAT_GRAY = 8,   // 1, 2 or 4 bits of grey
};

// A viewer's pixel format as RFB states it.
struct pixel_format_t {
    uint8_t bits_per_pixel;
    uint8_t depth;
    bool big_endian;
    bool true_colour;
    uint16_t max[3];  // red, green, blue
    uint8_t shift[3];
};

// The output buffer's layout: four bytes kept free before the output for a
// websocket frame header, the output, one block of viewer pixels and the
// coverage mask of the display core's rendering.
constexpr uint32_t STREAM_FRAME_ROOM = 4;
constexpr uint32_t STREAM_OUTPUT_SIZE = 8188;
constexpr uint32_t STREAM_BLOCK_OFFSET = 8192;
constexpr uint32_t STREAM_BLOCK_PIXELS = 1024;
constexpr uint32_t STREAM_MASK_OFFSET = STREAM_BLOCK_OFFSET + 4 * STREAM_BLOCK_PIXELS;
constexpr uint32_t STREAM_MASK_SIZE = 132;
constexpr uint32_t STREAM_MESSAGE_SIZE = STREAM_MASK_OFFSET + STREAM_MASK_SIZE;
static_assert(STREAM_MESSAGE_SIZE == 12420);

// Blocks of 64 x 16 pixels, 16 columns by 64 rows of them: a display up to
// 1024 x 1024 pixels is tracked.
constexpr uint32_t BLOCK_WIDTH = 64;
constexpr uint32_t BLOCK_HEIGHT = 16;
constexpr uint32_t BLOCK_COLUMNS = 16;
constexpr uint32_t BLOCK_ROWS = 64;
constexpr uint32_t STREAM_MAX_SIDE = BLOCK_WIDTH * BLOCK_COLUMNS;
typedef uint16_t block_columns_t;

struct display_stream_t {
    // --- the session ---
    bool streaming;
    uint8_t state;          // display_stream_state_kind
    uint8_t minor_version;  // 3, 7 or 8
    bool over_websocket;    // output is framed as websocket messages
    bool vnc_keys;          // a plain TCP viewer may type too
    uint8_t input[20];      // the client message being collected
    uint8_t input_len;
    uint8_t input_needed;
    uint32_t to_read;  // encodings still to read, or cut-text bytes to skip
    bool use_hextile;
    bool raw_listed;
    bool desktop_size;
    bool update_requested;
    uint16_t client_width;  // the size the viewer was told
    uint16_t client_height;
    pixel_format_t next_pf;
    bool next_pf_set;
    ringbuf_t keys;  // console input typed by the viewer
    uint8_t keys_buf[16];
    bool control_down;
    // Text bytes the viewer's key events typed, and how many of the first
    // a native call's turn counted already (through an interrupt
    // character it found ahead of the session).
    uint64_t typed;
    uint64_t counted;

    // --- the output buffer (STREAM_MESSAGE_SIZE bytes on the port heap) ---
    uint8_t *message;
    uint32_t out_len;        // output collected after the frame room, not framed yet
    uint32_t message_start;  // framed bytes still to send
    uint32_t message_end;

    // --- the streamed display ---
    displayio_display_core_t *target;  // null: nothing streamable
    bool target_fb;                    // read straight from a framebuffer
    uint8_t format;                    // display_stream_format
    uint16_t width;
    uint16_t height;
    uint8_t depth;  // bits per display pixel
    bool lsb_first;  // packed pixels start at the least significant bits
    const uint8_t *pixels;
    uint32_t first_pixel_offset;
    uint32_t row_stride;

    // --- the viewer's pixel format ---
    pixel_format_t pf;
    uint8_t channel_bits[3];
    uint8_t pixel_bytes;

    // --- dirty blocks and the update being sent ---
    block_columns_t dirty[BLOCK_ROWS];
    block_columns_t pending[BLOCK_ROWS];
    uint16_t rects_left;
    uint16_t next_block_row;
    uint32_t *block;     // one block of viewer pixels, w per row
    uint32_t *block_mask;
};

extern display_stream_t display_stream;

// The encodings the stream knows.
constexpr int32_t ENCODING_RAW = 0;
constexpr int32_t ENCODING_HEXTILE = 5;
constexpr int32_t ENCODING_DESKTOP_SIZE = -223;

// Numbers in RFB messages are big-endian.
inline uint8_t *rfb_put16(uint8_t *place, uint32_t value) {
    place[0] = (uint8_t)(value >> 8);
    place[1] = (uint8_t)value;
    return place + 2;
}
inline uint8_t *rfb_put32(uint8_t *place, uint32_t value) {
    return rfb_put16(rfb_put16(place, value >> 16), value);
}
