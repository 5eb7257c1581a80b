// Fuzz target of the display stream's client-message reader: any byte
// stream is fed as a viewer's input, in pieces of the sizes the reader asks
// for, with pictures produced after every piece from a small framebuffer
// display (so pixel formats, encodings and update requests take effect).
// The reader never asks for more than its buffer holds, the output never
// outgrows its buffer, and a broken message ends the stream.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include "py/obj.h"
#include "py/qstr.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/display_kind.h"
#include "supervisor/shared/web_workflow/display_stream_encoder.h"
#include "supervisor/shared/web_workflow/display_stream_rfb.h"

// The display registry's calls into the console and auto-reload, which a
// fuzz run has not.
displayio_group_t brasswick_splash;
void supervisor_start_terminal(uint16_t, uint16_t) {
}
void supervisor_stop_terminal(void) {
}
bool autoreload_ready(void) {
    return false;
}
// No interrupt character: key events only queue bytes.
volatile int ql_interrupt_char = -1;

namespace {
struct fuzz_display_t {
    ql_obj_base_t base;
    displayio_display_core_t core;
};
uint8_t framebuffer[100 * 20 * 2];
uint8_t message[STREAM_MESSAGE_SIZE];

void framebuffer_of(void *, displayio_frame_memory_t *fb) {
    *fb = {framebuffer, 0, 200};
}
const displayio_kind_p_t fuzz_kind = {.name = QL_QSTR_protocol_display_kind,
                                      .core = displayio_kind_core<fuzz_display_t>,
                                      .stream = DISPLAYIO_STREAM_MEMORY,
                                      .frame_memory = framebuffer_of};
QL_DEFINE_CONST_OBJ_TYPE(fuzz_display_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, protocol, &fuzz_kind);

void setup(void) {
    fuzz_display_t *d = new (&displays[0]) fuzz_display_t{};
    d->base.type = &fuzz_display_type;
    d->core.colorspace.depth = 16;
    d->core.colorspace.pixels_in_byte_share_row = true;
    d->core.area = {0, 0, 100, 20, nullptr};
    for (size_t i = 0; i < sizeof(framebuffer); i++) {
        framebuffer[i] = (uint8_t)(i * 7 + i / 200);
    }
    ringbuf_init(&display_stream.keys, display_stream.keys_buf, sizeof(display_stream.keys_buf));
}

// Sends what is produced now; false when the stream must end.
bool produce(void) {
    display_stream_t &s = display_stream;
    for (int steps = 0; steps < 64; steps++) {
        if (s.out_len > 0) {
            assert(s.out_len <= STREAM_OUTPUT_SIZE);
            _frame();
            assert(s.message_end <= STREAM_FRAME_ROOM + STREAM_OUTPUT_SIZE);
            s.message_start = s.message_end = 0;
            continue;
        }
        if (s.state == STATE_CLOSING) {
            return false;
        }
        if (s.state < STATE_MESSAGE) {
            return true;
        }
        fill_result result = _fill(UINT64_MAX);
        if (result == FILL_STOP) {
            return false;
        }
        if (result == FILL_NOTHING) {
            return true;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    display_stream.message = message;
    // The first byte picks the framing and whether keys are allowed.
    uint8_t flags = size > 0 ? data[0] : 0;
    rfb_start((flags & 1) != 0, (flags & 2) != 0);
    size_t at = size > 0 ? 1 : 0;
    while (at < size && produce()) {
        uint8_t *place;
        uint32_t room = rfb_input_room(&place);
        if (room == 0) {
            break;
        }
        // The place lies within the message buffer (or, for the runs of
        // cut text and encodings, the reader's buffer of long input).
        assert(display_stream.state == STATE_SKIP || display_stream.state == STATE_ENCODINGS ||
               place + room <= display_stream.input + sizeof(display_stream.input));
        uint32_t n = (uint32_t)(size - at < room ? size - at : room);
        memcpy(place, data + at, n);
        at += n;
        if (!rfb_input_received(n)) {
            break;
        }
    }
    display_stream.streaming = false;
    return 0;
}
