// Websocket (RFC 6455) frames: the reader's state for one connection, fed
// one received byte at a time so it can stop after any byte and go on at the
// next call, and the header of an outgoing text frame.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest payload a control frame may carry.
constexpr uint32_t WEBSOCKET_MAX_CONTROL_PAYLOAD = 125;

struct websocket_frame_t {
    uint8_t opcode;            // low four bits of the frame's first byte
    uint8_t frame_len;         // header bytes: 2, extended length, mask
    uint8_t payload_len_size;  // extended-length bytes: 0, 2 or 8
    bool masked;
    uint8_t mask[4];
    // An 8-byte length is kept whole: the rest of a long frame is never
    // read as frames of its own.
    uint64_t frame_index;        // bytes of this frame consumed; 0 at a frame start
    uint64_t payload_remaining;  // payload bytes not yet consumed
    // A ping's or close's payload, kept until the frame is whole so that
    // its reply leaves in one piece, never split by console output.
    uint8_t control_len;
    uint8_t control[WEBSOCKET_MAX_CONTROL_PAYLOAD];
};

enum websocket_event : uint8_t {
    WEBSOCKET_NONE,           // the byte was consumed
    WEBSOCKET_DATA,           // the byte was payload of a data frame (unmasked in *data)
    WEBSOCKET_PING,           // a ping is whole: answer a pong with `control`
    WEBSOCKET_CLOSE,          // a close is whole: echo it with `control`, then close
    WEBSOCKET_PROTOCOL_ERROR  // a control frame longer than 125 bytes: close at once
};

// Ready for the first byte of a frame.
void websocket_frame_reset(websocket_frame_t *frame);
// Consumes one byte.  Frames of other opcodes (a client's pong, reserved
// ones) are skipped by their length.  Unmasked frames keep the previous
// frame's key.
websocket_event websocket_frame_feed(websocket_frame_t *frame, uint8_t byte, uint8_t *data);

// Payload bytes of a data frame that can be taken as they come now (0 at
// a header or in another kind of frame); websocket_frame_take_payload then
// unmasks n <= that many received bytes in place.  The same as feeding
// them one at a time, in fewer steps.
uint32_t websocket_frame_payload_ready(const websocket_frame_t *frame);
void websocket_frame_take_payload(websocket_frame_t *frame, uint8_t *data, uint32_t n);

// The header of a final text frame of `length` payload bytes, unmasked, as
// the server sends it; answers its size (2, 4 or 10 bytes).
size_t websocket_text_header(uint8_t header[10], uint32_t length);
