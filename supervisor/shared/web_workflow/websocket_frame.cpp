// The websocket frame reader as a state machine over single bytes.
#include "supervisor/shared/web_workflow/websocket_frame.h"

#include <algorithm>
#include <cstring>


// Decodes incoming websocket frames one byte at a time and builds the headers of outgoing text
// frames. All progress lives in the caller's websocket_frame_t, so input may be cut at any byte;
// frame_index counts the bytes of the current frame, and 0 means the next byte starts a new one.
// Each fed byte yields an event: a data byte, a complete ping or close, an error or nothing.
// Inside a data payload a caller can instead ask how much remains and unmask a whole block, and
// both routes advance the same counters.
enum : uint8_t {
    OPCODE_CONTINUATION = 0,
    OPCODE_TEXT = 1,
    OPCODE_BINARY = 2,
    OPCODE_CLOSE = 8,
    OPCODE_PING = 9,
};

void websocket_frame_reset(websocket_frame_t *frame) {
    frame->opcode = 0;
    frame->frame_index = 0;
    frame->frame_len = 2;
    frame->payload_len_size = 0;
    frame->payload_remaining = 0;
    frame->control_len = 0;
}

static bool is_data(uint8_t opcode) {
    return opcode == OPCODE_CONTINUATION || opcode == OPCODE_TEXT || opcode == OPCODE_BINARY;
}

static bool is_control_reply(uint8_t opcode) {
    return opcode == OPCODE_CLOSE || opcode == OPCODE_PING;
}

// Leaves opcode, control and control_len as they are, so the caller can still read the payload
// after the event.
static websocket_event control_complete(websocket_frame_t *frame) {
    frame->frame_index = 0;
    return frame->opcode == OPCODE_PING ? WEBSOCKET_PING : WEBSOCKET_CLOSE;
}

// The header is whole: an empty frame ends here.
static websocket_event header_complete(websocket_frame_t *frame) {
    if (is_control_reply(frame->opcode)) {
        if (frame->payload_remaining > WEBSOCKET_MAX_CONTROL_PAYLOAD) {
            websocket_frame_reset(frame);
            return WEBSOCKET_PROTOCOL_ERROR;
        }
        frame->control_len = 0;
        if (frame->payload_remaining == 0) {
            return control_complete(frame);
        }
    } else if (frame->payload_remaining == 0) {
        // No payload byte will follow to end this frame, so the index returns to 0 here.
        frame->frame_index = 0;
    }
    return WEBSOCKET_NONE;
}

websocket_event websocket_frame_feed(websocket_frame_t *frame, uint8_t byte, uint8_t *data) {
    uint64_t index = frame->frame_index;
    if (index == 0) {
        frame->opcode = byte & 0x0F;
        frame->frame_index = 1;
        return WEBSOCKET_NONE;
    }
    if (index == 1) {
        frame->masked = (byte & 0x80) != 0;
        uint8_t len = byte & 0x7F;
        frame->payload_remaining = len <= 125 ? len : 0;
        frame->payload_len_size = len <= 125 ? 0 : len == 126 ? 2 : 8;
        // A masked frame with length code 126 has a header of 2 + 2 + 4 = 8 bytes.
        frame->frame_len = 2 + frame->payload_len_size + (frame->masked ? 4 : 0);
        frame->frame_index = 2;
        return frame->frame_len == 2 ? header_complete(frame) : WEBSOCKET_NONE;
    }
    if (index < 2u + frame->payload_len_size) {
        // The length arrives high byte first: 0x01 then 0x00 gives 256.
        frame->payload_remaining = (frame->payload_remaining << 8) | byte;
        frame->frame_index++;
        return frame->frame_index == frame->frame_len ? header_complete(frame) : WEBSOCKET_NONE;
    }
    if (index < frame->frame_len) {
        frame->mask[index - (2 + frame->payload_len_size)] = byte;
        frame->frame_index++;
        return frame->frame_index == frame->frame_len ? header_complete(frame) : WEBSOCKET_NONE;
    }
    uint8_t plain = byte ^ frame->mask[(index - frame->frame_len) % 4];
    frame->frame_index++;
    frame->payload_remaining--;
    bool last = frame->payload_remaining == 0;
    if (is_data(frame->opcode)) {
        if (last) {
            frame->frame_index = 0;
        }
        *data = plain;
        return WEBSOCKET_DATA;
    }
    if (is_control_reply(frame->opcode)) {
        // header_complete has already refused lengths above WEBSOCKET_MAX_CONTROL_PAYLOAD, which
        // bounds control_len.
        frame->control[frame->control_len++] = plain;
        return last ? control_complete(frame) : WEBSOCKET_NONE;
    }
    // Payloads of other opcodes, such as pongs, are consumed without an event.
    if (last) {
        frame->frame_index = 0;
    }
    return WEBSOCKET_NONE;
}

uint32_t websocket_frame_payload_ready(const websocket_frame_t *frame) {
    bool in_payload = frame->frame_index != 0 && frame->frame_index >= frame->frame_len;
    return in_payload && is_data(frame->opcode) ? (uint32_t)std::min<uint64_t>(frame->payload_remaining, UINT32_MAX) : 0;
}

// Unmasks in place n bytes that the caller already holds; n must not exceed
// websocket_frame_payload_ready, or payload_remaining would wrap. The mask position continues from
// the bytes consumed before, so blocks and single bytes can be mixed.
void websocket_frame_take_payload(websocket_frame_t *frame, uint8_t *data, uint32_t n) {
    uint64_t offset = frame->frame_index - frame->frame_len;
    for (uint32_t i = 0; i < n; i++) {
        data[i] ^= frame->mask[(offset + i) % 4];
    }
    frame->frame_index += n;
    frame->payload_remaining -= n;
    if (frame->payload_remaining == 0) {
        frame->frame_index = 0;
    }
}

size_t websocket_text_header(uint8_t header[10], uint32_t length) {
    header[0] = 0x81;
    if (length <= 125) {
        header[1] = (uint8_t)length;
        return 2;
    }
    if (length <= 0xFFFF) {
        // A length of 300 is written as 126, 0x01, 0x2C.
        header[1] = 126;
        header[2] = (uint8_t)(length >> 8);
        header[3] = (uint8_t)length;
        return 4;
    }
    header[1] = 127;
    // The length field has 8 bytes but length only 32 bits, so the upper four are zero.
    memset(header + 2, 0, 4);
    for (int i = 0; i < 4; i++) {
        header[6 + i] = (uint8_t)(length >> (24 - 8 * i));
    }
    return 10;
}
