// Fuzz target of the websocket frame reader: any byte stream is fed one byte
// at a time.  A control payload never exceeds its buffer, a protocol error
// starts over as a new connection would, and every byte is consumed (the
// reader never stalls).
#include <cassert>
#include <cstdint>

#include "supervisor/shared/web_workflow/websocket_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    websocket_frame_t frame;
    websocket_frame_reset(&frame);
    for (size_t i = 0; i < size; i++) {
        uint8_t out;
        websocket_event event = websocket_frame_feed(&frame, data[i], &out);
        assert(frame.control_len <= WEBSOCKET_MAX_CONTROL_PAYLOAD);
        if (event == WEBSOCKET_PROTOCOL_ERROR) {
            websocket_frame_reset(&frame);
        }
    }
    return 0;
}
