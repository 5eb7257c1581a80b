// The display stream's connections and timing: the TCP listener, the
// hand-over of a viewer, the pass that reads client messages only while no
// output waits (a viewer that does not read gets nothing more read either)
// and sends pictures for a bounded time, the pass requests paced on the
// supervisor tick, and a native call's turn looking for the interrupt key.
#include "supervisor/shared/web_workflow/display_stream.h"

#include <cerrno>
#include <cstring>

#include "py/nlr.h"
#include "py/port_memory.h"
#include "shared-bindings/socketpool/Socket.h"
#include "shared-bindings/socketpool/SocketPool.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/web_workflow/client_send.h"
#include "supervisor/shared/web_workflow/display_stream_encoder.h"
#include "supervisor/shared/web_workflow/display_stream_rfb.h"
#include "supervisor/shared/web_workflow/web_workflow.h"
#include "supervisor/shared/web_workflow/websocket.h"
#include "supervisor/socket_wake.h"
#include "supervisor/workflow.h"

namespace {
socketpool_socket_obj_t vnc_listening;
socketpool_socket_obj_t vnc_incoming;
websocket_t ws;
// What the viewer sent beyond `received`, received by a native call's turn.
websocket_ahead_t viewer_ahead;
int32_t vnc_port;
bool vnc_keys;
uint64_t last_accept_ms;
uint64_t last_poll_ms;
uint64_t last_pass_ms;
volatile uint8_t pass_countdown;
bool tick_enabled;

constexpr uint32_t kCheckEveryMs = 250;
constexpr uint32_t kPassEveryMs = 20;
constexpr uint32_t kPassWorkMs = 8;
// The most reads a pass makes: a viewer that keeps sending (a huge cut
// text, endless encodings, a stream of the smallest messages) cannot hold
// the main task; the rest waits for the next pass.  Each read costs the
// board a receive, however few bytes it brings, so reads are counted, not
// bytes, and each takes up to 4 KB: a stream of key events (some 500 to a
// read) is taken as fast as it comes, and the interrupt character among
// them counts as it arrives.  Long runs are dropped at once: the longest
// messages a viewer sends (1 MB of cut text, 65,535 encodings) are read
// within some twenty passes.
constexpr uint32_t kReadsPerPass = 16;
// What the last read brought that the session has not taken yet (it takes
// none while the keys typed ahead are at their bound).
uint8_t received[4096];
uint32_t received_start;
uint32_t received_end;
} // namespace

void display_stream_init(void) {
    socketpool_socket_reset(&ws.socket);
    common_hal_socketpool_socket_close(&ws.socket);
    ws.ahead = &viewer_ahead;
    websocket_ahead_reset(&viewer_ahead);
    socketpool_socket_reset(&vnc_listening);
    common_hal_socketpool_socket_close(&vnc_listening);
    socketpool_socket_reset(&vnc_incoming);
    common_hal_socketpool_socket_close(&vnc_incoming);
    ringbuf_init(&display_stream.keys, display_stream.keys_buf, sizeof(display_stream.keys_buf));
}

void display_stream_set_vnc(int32_t port, bool keys) {
    vnc_port = port;
    vnc_keys = keys;
}

void display_stream_listen(socketpool_socketpool_obj_t *pool) {
    if (vnc_port < 1 || vnc_port > 65535 || !common_hal_socketpool_socket_get_closed(&vnc_listening)) {
        return;
    }
    if (!socketpool_socket(pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &vnc_listening)) {
        return;
    }
    common_hal_socketpool_socket_settimeout(&vnc_listening, 0);
    bool ok = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // On the loopback only, as the web service: the plain port has no
        // password, and with keys enabled a viewer can type into the REPL.
        ok = common_hal_socketpool_socket_bind(&vnc_listening, WEB_LOOPBACK_TEXT, strlen(WEB_LOOPBACK_TEXT),
                                               vnc_port) == 0 &&
             common_hal_socketpool_socket_listen(&vnc_listening, 1);
        nlr_pop();
    }
    if (!ok) {
        common_hal_socketpool_socket_close(&vnc_listening);
    }
}

static bool ws_open(void) {
    return !common_hal_socketpool_socket_get_closed(&ws.socket);
}

static void _no_pass_needed(void) {
    pass_countdown = 0;
    if (tick_enabled) {
        tick_enabled = false;
        supervisor_disable_tick();
    }
}

static void _pass_later(void) {
    if (pass_countdown != 0) {
        return;
    }
    if (!tick_enabled) {
        tick_enabled = true;
        supervisor_enable_tick();
    }
    uint64_t since = supervisor_ticks_ms64() - last_pass_ms;
    pass_countdown = since < kPassEveryMs ? (uint8_t)(kPassEveryMs - since) : 1;
}

void display_stream_tick(void) {
    uint8_t left = pass_countdown;
    if (left == 0) {
        return;
    }
    pass_countdown = (uint8_t)(left - 1);
    if (left == 1) {
        supervisor_workflow_request_background();
    }
}

static void _stop(void) {
    display_stream_t &s = display_stream;
    _no_pass_needed();
    if (ws_open()) {
        common_hal_socketpool_socket_close(&ws.socket);
    }
    websocket_ahead_reset(&viewer_ahead);
    port_free(s.message);
    s.message = nullptr;
    s.streaming = false;
    s.target = nullptr;
    s.rects_left = 0;
    received_start = received_end = 0;
    rfb_keys_clear();
}

void display_stream_handoff(socketpool_socket_obj_t *socket, bool websocket) {
    display_stream_t &s = display_stream;
    if (s.streaming) {
        // What the old viewer was owed goes out first, as far as it goes.
        if (s.message_end > s.message_start) {
            uint32_t len = s.message_end - s.message_start;
            if (web_workflow_send_some(&ws.socket, &ws.send_idle, s.message + s.message_start, len) != (int)len) {
                common_hal_socketpool_socket_close(&ws.socket);
            }
        }
        if (!s.over_websocket && ws_open()) {
            common_hal_socketpool_socket_close(&ws.socket);
        }
    }
    port_free(s.message);
    s.message = nullptr;
    s.streaming = false;
    // A websocket viewer still open is sent the close status 4000 here.
    websocket_take_socket(&ws, socket);
    s.message = static_cast<uint8_t *>(port_malloc(STREAM_MESSAGE_SIZE, false));
    if (s.message == nullptr) {
        _stop();
        return;
    }
    received_start = received_end = 0;
    rfb_start(websocket, vnc_keys);
    last_poll_ms = supervisor_ticks_ms64();
    last_pass_ms = 0;
    _pass_later();
}

static void accept_viewer(uint64_t now) {
    if (now - last_accept_ms < kCheckEveryMs) {
        return;
    }
    last_accept_ms = now;
    if (common_hal_socketpool_socket_get_closed(&vnc_listening)) {
        return;
    }
    common_hal_socketpool_socket_close(&vnc_incoming);
    int accepted = socketpool_socket_accept(&vnc_listening, nullptr, &vnc_incoming);
    if (accepted == -EBADF) {
        common_hal_socketpool_socket_close(&vnc_listening);
    } else if (accepted >= 0) {
        common_hal_socketpool_socket_settimeout(&vnc_incoming, 0);
        display_stream_handoff(&vnc_incoming, false);
    }
}

// Up to `len` bytes of the viewer's messages; 0 when none are there.
static uint32_t _read(uint8_t *buf, uint32_t len) {
    if (display_stream.over_websocket) {
        return websocket_read_payload(&ws, buf, len);
    }
    return websocket_read_bytes(&ws, buf, len);
}

// Hands received bytes to the session, a message at a time; false when
// the viewer broke the protocol.
static bool hand_over_received(void) {
    while (received_start < received_end) {
        uint8_t *place;
        uint32_t room = rfb_input_room(&place);
        if (room == 0) {
            return true;
        }
        uint32_t n = received_end - received_start < room ? received_end - received_start : room;
        memcpy(place, received + received_start, n);
        received_start += n;
        if (!rfb_input_received(n)) {
            return false;
        }
    }
    return true;
}

// Reads and handles client messages; false when the stream must end.
static bool read_input(void) {
    websocket_read_begin(&ws);
    for (uint32_t reads = 0;; reads++) {
        if (!hand_over_received()) {
            return false;
        }
        uint8_t *place;
        if (received_start < received_end || rfb_input_room(&place) == 0) {
            return true;
        }
        if (reads == kReadsPerPass) {
            _pass_later();
            return true;
        }
        received_start = received_end = 0;
        uint32_t n = _read(received, sizeof(received));
        if (!ws_open()) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        received_end = n;
    }
}

// Sends pictures until the time is spent or nothing more can go.
static bool work(uint64_t now) {
    display_stream_t &s = display_stream;
    uint64_t deadline = now + kPassWorkMs;
    do {
        if (s.message_end > s.message_start) {
            int sent = web_workflow_send_some(&ws.socket, &ws.send_idle, s.message + s.message_start,
                                              s.message_end - s.message_start);
            if (sent == 0) {
                return true;
            }
            if (sent < 0) {
                return false;
            }
            s.message_start += (uint32_t)sent;
        } else if (s.out_len > 0) {
            _frame();
        } else if (s.state == STATE_CLOSING) {
            return false;
        } else if (s.state < STATE_MESSAGE) {
            return true;
        } else {
            fill_result result = _fill(deadline);
            if (result == FILL_STOP) {
                return false;
            }
            if (result == FILL_NOTHING) {
                return true;
            }
        }
    } while (supervisor_ticks_ms64() < deadline);
    return true;
}

void display_stream_background(void) {
    display_stream_t &s = display_stream;
    uint64_t now = supervisor_ticks_ms64();
    accept_viewer(now);
    if (!s.streaming) {
        return;
    }
    if (!ws_open()) {
        _stop();
        return;
    }
    if (now - last_poll_ms >= kCheckEveryMs) {
        last_poll_ms = now;
        if (!common_hal_socketpool_socket_get_connected(&ws.socket)) {
            _stop();
            return;
        }
    }
    if (s.message_end <= s.message_start && !read_input()) {
        _stop();
        return;
    }
    if (now - last_pass_ms < kPassEveryMs) {
        _pass_later();
        return;
    }
    last_pass_ms = now;
    if (!work(now)) {
        _stop();
        return;
    }
    if (s.message_end > s.message_start || s.out_len > 0 || s.rects_left > 0) {
        _pass_later();
    } else {
        _no_pass_needed();
    }
}

static void request_stream_pass(void *) {
    supervisor_workflow_request_background();
}

// A viewer wakes a pass when it has input and the session room for it, or
// when its pictures can go on; while the keys typed ahead are at their
// bound, the console's read asks for the pass instead.  Either notice also
// lets a native call's next turn look through the viewer's input; so do
// bytes received and not yet handed to the session.
void display_stream_wake_on_input(void) {
    if (!common_hal_socketpool_socket_get_closed(&vnc_listening)) {
        supervisor_socket_wake_on(&vnc_listening, false, request_stream_pass, nullptr);
    }
    if (display_stream.streaming && ws_open()) {
        bool pending = display_stream.message_end > display_stream.message_start;
        uint8_t *place;
        bool room = rfb_input_room(&place) > 0;
        if (!pending && room && (received_start < received_end || websocket_has_unparsed(&ws))) {
            supervisor_workflow_request_background();
            websocket_look_soon();
            websocket_notice_input(&ws.socket, false);
        } else if (pending || room) {
            websocket_notice_input(&ws.socket, pending);
        }
    }
}

// What the viewer sent goes through the session's message framing (its
// own copy of it) for whole key events: the interrupt character among
// their text counts as it arrives, the keys typed before it dropped, and
// everything stays where it is for the pass to handle in order.  A turn
// looks at each received byte once: from the session's place through what
// waits in `received`, the inbox and the read-ahead when bytes were
// received that no turn has seen (`scanned` clear), then at what it
// receives itself.
void display_stream_turn(void) {
    display_stream_t &s = display_stream;
    if (!s.streaming || !ws_open() || !(s.over_websocket || s.vnc_keys)) {
        return;
    }
    auto look = [&s](const uint8_t *data, size_t n) {
        if (n > 0) {
            websocket_ahead_look(&viewer_ahead, s.over_websocket, data, n, [](uint8_t byte, size_t) { rfb_look(byte); });
        }
    };
    if (!viewer_ahead.scanned) {
        // In the hand-shake nothing is typed yet: the pass goes on with it
        // after the call.
        if (!rfb_look_start()) {
            return;
        }
        viewer_ahead.scan = ws.frame;
        viewer_ahead.scanned = true;
        for (uint32_t i = received_start; i < received_end; i++) {
            rfb_look(received[i]);
        }
        look(ws.inbox.data + ws.inbox.start, (size_t)(ws.inbox.end - ws.inbox.start));
        look(viewer_ahead.bytes.data() + viewer_ahead.start, viewer_ahead.bytes.size() - viewer_ahead.start);
    }
    size_t got = websocket_receive_ahead(&ws);
    look(viewer_ahead.bytes.data() + viewer_ahead.bytes.size() - got, got);
    rfb_look_count_interrupt();
    if (ws_open() && websocket_receives_ahead(&ws) && rfb_look_goes_on()) {
        websocket_notice_input(&ws.socket, false);
    }
}

void display_stream_area_updated(displayio_display_core_t *core, const displayio_area_t *area) {
    if (!display_stream.streaming) {
        return;
    }
    if (core == display_stream.target) {
        _mark_dirty(area->x1, area->y1, area->x2, area->y2);
    }
    _pass_later();
}

uint32_t display_stream_available(void) {
    return display_stream.keys.size > 0 ? rfb_keys_available() : 0;
}

void display_stream_interrupt_char_armed(void) {
    if (display_stream.keys.size > 0) {
        rfb_keys_interrupt_char_armed();
    }
}

int display_stream_read_char(void) {
    if (display_stream.keys.size == 0) {
        return -1;
    }
    bool full = rfb_keys_full();
    int byte = rfb_keys_take();
    if (full && !rfb_keys_full()) {
        // The viewer's messages left in its socket are read again.
        _pass_later();
    }
    return byte;
}
