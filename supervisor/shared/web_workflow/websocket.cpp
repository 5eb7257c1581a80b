// The websocket console: the hand-shake, the client's frames parsed one
// byte at a time into a 16-byte input ring as the console consumes them, and
// console output sent as text frames.
#include "supervisor/shared/web_workflow/websocket.h"

#include <cerrno>
#include <cstring>

#include "py/ringbuf.h"
#include "py/runtime.h"
#include "shared-bindings/hashlib/Hash.h"
#include "shared-bindings/socketpool/Socket.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/web_workflow/base64.h"
#include "supervisor/shared/web_workflow/display_stream.h"
#include "supervisor/shared/web_workflow/web_workflow.h"
#include "supervisor/socket_wake.h"
#include "supervisor/workflow.h"

namespace {
websocket_t bk_serial;
// A console client replaced by a new one while what it sent was not all
// read yet: the rest of its input (up to what it had sent by then) goes to
// the console before the new client's, so nothing of either is lost or
// mixed.  Nothing more is sent to it.
websocket_t leaving;
// How much more of the leaving client is read at most: one that keeps
// sending after it was replaced cannot hold the new client's input back.
uint32_t leaving_left;
constexpr uint32_t kLeavingBytes = 64 * 1024;
uint8_t _buf[16];
// Size 0 until websocket_init: the console was never set up.
ringbuf_t _incoming_ringbuf;
// A background callback run while the reader waits must not enter it again.
bool in_web_background;

// Close status codes.
constexpr uint16_t kCloseProtocolError = 1002;
constexpr uint16_t kCloseReplaced = 4000;
} // namespace

void websocket_init(void) {
    for (websocket_t *ws : {&bk_serial, &leaving}) {
        socketpool_socket_reset(&ws->socket);
        common_hal_socketpool_socket_close(&ws->socket);
    }
    websocket_frame_reset(&bk_serial.frame);
    ringbuf_init(&_incoming_ringbuf, _buf, sizeof(_buf));
}

static bool ws_connected(websocket_t *ws) {
    return !common_hal_socketpool_socket_get_closed(&ws->socket) &&
           common_hal_socketpool_socket_get_connected(&ws->socket);
}

// Whether what the client sent may still be read: also after its send
// failed (the client gone, marked not connected), up to the end of its
// stream.
static bool ws_readable(websocket_t *ws) {
    return !common_hal_socketpool_socket_get_closed(&ws->socket);
}

void websocket_send_close(websocket_t *ws, uint16_t code) {
    if (ws_connected(ws)) {
        const uint8_t frame[4] = {0x88, 0x02, (uint8_t)(code >> 8), (uint8_t)code};
        web_workflow_send_now(&ws->socket, frame, sizeof(frame));
    }
}

void websocket_take_socket(websocket_t *ws, socketpool_socket_obj_t *socket) {
    if (!common_hal_socketpool_socket_get_closed(&ws->socket)) {
        websocket_send_close(ws, kCloseReplaced);
        common_hal_socketpool_socket_close(&ws->socket);
    }
    socketpool_socket_move(socket, &ws->socket);
    websocket_frame_reset(&ws->frame);
    ws->send_idle = {};
    ws->inbox.start = ws->inbox.end = 0;
}

// The client replaced is told so and keeps only its reading side: its
// input already sent (and the bytes of it the ring holds) is read to the
// console first.  A client replaced before an earlier one's rest was read
// takes that one's place; the earlier one's rest is dropped.
void websocket_handoff(socketpool_socket_obj_t *socket) {
    if (ws_readable(&bk_serial)) {
        websocket_send_close(&bk_serial, kCloseReplaced);
        common_hal_socketpool_socket_close(&leaving.socket);
        socketpool_socket_move(&bk_serial.socket, &leaving.socket);
        leaving.socket.connected = false;
        leaving.frame = bk_serial.frame;
        leaving.inbox = bk_serial.inbox;
        leaving_left = kLeavingBytes;
    }
    websocket_take_socket(&bk_serial, socket);
    supervisor_status_bar_request_update(true);
}

// The Sec-WebSocket-Accept value of a 24-character key: Base64 of the SHA-1
// of the key and the protocol's GUID, 28 characters and a NUL.
static bool accept_key(const char *key, char accept[29]) {
    static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    hashlib_hash_obj_t sha1;
    if (!common_hal_hashlib_new(&sha1, "sha1")) {
        return false;
    }
    common_hal_hashlib_hash_update(&sha1, reinterpret_cast<const uint8_t *>(key), 24);
    common_hal_hashlib_hash_update(&sha1, reinterpret_cast<const uint8_t *>(kGuid), sizeof(kGuid) - 1);
    size_t size = common_hal_hashlib_hash_get_digest_size(&sha1);
    common_hal_hashlib_hash_digest(&sha1, reinterpret_cast<uint8_t *>(accept), size);
    return _base64_in_place(accept, size, 4 * (size + 1) / 3 + 1);
}

void _reply_websocket_upgrade(socketpool_socket_obj_t *socket, const _request *request) {
    if (request->websocket_key[0] == '\0') {
        _reply_plain(socket, request, WEB_BAD_REQUEST);
        return;
    }
    char accept[29];
    if (!accept_key(request->websocket_key, accept)) {
        _reply_plain(socket, request, WEB_SERVER_ERROR);
        return;
    }
    _send_strs(socket, "HTTP/1.1 101 Switching Protocols\r\n", "Upgrade: websocket\r\n", "Connection: Upgrade\r\n",
               "Sec-WebSocket-Accept: ", accept, "\r\n", "\r\n", nullptr);
    if (strcmp(request->path, "/bk/display/") == 0) {
        display_stream_handoff(socket, true);
    } else {
        websocket_handoff(socket);
    }
}

// A control frame's reply: its header and the payload in one piece, sent
// without waiting.  A client that cannot take it at once is dropped.
static void send_control(websocket_t *ws, uint8_t first) {
    uint8_t reply[2 + WEBSOCKET_MAX_CONTROL_PAYLOAD];
    reply[0] = first;
    reply[1] = ws->frame.control_len;
    memcpy(reply + 2, ws->frame.control, ws->frame.control_len);
    web_workflow_send_now(&ws->socket, reply, 2 + (size_t)ws->frame.control_len);
}

void websocket_read_begin(websocket_t *ws) {
    ws->parsed = 0;
}

bool websocket_has_unparsed(const websocket_t *ws) {
    return ws->inbox.start < ws->inbox.end;
}

// The next received byte: from the inbox, which one receive refills.  The
// end of the client's stream (or a failed receive) closes the connection:
// everything the client sent has been read.
static bool next_byte(websocket_t *ws, uint8_t *byte) {
    if (ws->inbox.start == ws->inbox.end) {
        int got = socketpool_socket_recv_into(&ws->socket, ws->inbox.data, sizeof(ws->inbox.data));
        if (got <= 0) {
            if (got != -EAGAIN) {
                common_hal_socketpool_socket_close(&ws->socket);
            }
            return false;
        }
        ws->inbox.start = 0;
        ws->inbox.end = (uint16_t)got;
    }
    *byte = ws->inbox.data[ws->inbox.start++];
    return true;
}

bool websocket_read_payload_byte(websocket_t *ws, uint8_t *byte) {
    for (;;) {
        uint8_t received;
        if (ws->parsed >= WEBSOCKET_PARSE_BUDGET || !next_byte(ws, &received)) {
            return false;
        }
        ws->parsed++;
        switch (websocket_frame_feed(&ws->frame, received, byte)) {
            case WEBSOCKET_DATA:
                return true;
            case WEBSOCKET_NONE:
                break;
            case WEBSOCKET_PING:
                send_control(ws, 0x8A);
                break;
            case WEBSOCKET_CLOSE:
                send_control(ws, 0x88);
                common_hal_socketpool_socket_close(&ws->socket);
                return false;
            case WEBSOCKET_PROTOCOL_ERROR:
                websocket_send_close(ws, kCloseProtocolError);
                common_hal_socketpool_socket_close(&ws->socket);
                return false;
        }
    }
}

// Payload bytes that can be taken as they come: from the inbox first, then
// straight from the socket into `buf`.
static uint32_t take_payload(websocket_t *ws, uint8_t *buf, uint32_t len) {
    uint32_t buffered = (uint32_t)(ws->inbox.end - ws->inbox.start);
    if (buffered > 0) {
        uint32_t n = buffered < len ? buffered : len;
        memcpy(buf, ws->inbox.data + ws->inbox.start, n);
        ws->inbox.start += (uint16_t)n;
        return n;
    }
    int got = socketpool_socket_recv_into(&ws->socket, buf, len);
    return got > 0 ? (uint32_t)got : 0;
}

uint32_t websocket_read_payload(websocket_t *ws, uint8_t *buf, uint32_t len) {
    uint32_t n = 0;
    while (n < len) {
        uint32_t ready = websocket_frame_payload_ready(&ws->frame);
        if (ready == 0) {
            if (!websocket_read_payload_byte(ws, buf + n)) {
                break;
            }
            n++;
            continue;
        }
        uint32_t got = take_payload(ws, buf + n, ready < len - n ? ready : len - n);
        if (got == 0) {
            break;
        }
        websocket_frame_take_payload(&ws->frame, buf + n, got);
        n += got;
    }
    return n;
}

bool websocket_connected(void) {
    return _incoming_ringbuf.size > 0 && ws_connected(&bk_serial);
}

// Moves the client's payload bytes into the ring while it has room;
// answers how many frame bytes were parsed.
static uint32_t feed_ring(websocket_t *ws) {
    websocket_read_begin(ws);
    uint8_t byte;
    while (ringbuf_num_empty(&_incoming_ringbuf) > 0 && websocket_read_payload_byte(ws, &byte)) {
        if (byte == ql_interrupt_char) {
            ringbuf_clear(&_incoming_ringbuf);
            ql_sched_keyboard_interrupt();
        } else {
            ringbuf_put(&_incoming_ringbuf, byte);
        }
    }
    return ws->parsed;
}

// What a client sent before it went (its connection reset under the
// console's output) is read to its end as well, so that a line it sent
// with its close reaches the program whole.  A replaced client's input
// comes first; it ends at its close, at the end of its stream, or when
// nothing more is there (all it sent before it was replaced is read).
void websocket_background(void) {
    if (_incoming_ringbuf.size == 0 || in_web_background) {
        return;
    }
    in_web_background = true;
    if (ws_readable(&leaving)) {
        uint32_t parsed = feed_ring(&leaving);
        bool ring_full = ringbuf_num_empty(&_incoming_ringbuf) == 0;
        bool waiting = !ring_full && parsed < WEBSOCKET_PARSE_BUDGET;
        leaving_left -= parsed < leaving_left ? parsed : leaving_left;
        if (waiting || leaving_left == 0) {
            common_hal_socketpool_socket_close(&leaving.socket);
        }
    }
    if (!ws_readable(&leaving) && ws_readable(&bk_serial)) {
        feed_ring(&bk_serial);
    }
    in_web_background = false;
}

static void request_pass(void *) {
    supervisor_workflow_request_background();
}

void websocket_wake_on_input(void) {
    websocket_t *ws = ws_readable(&leaving) ? &leaving : &bk_serial;
    if (_incoming_ringbuf.size == 0 || !ws_readable(ws) || ringbuf_num_empty(&_incoming_ringbuf) == 0) {
        return;
    }
    if (websocket_has_unparsed(ws)) {
        supervisor_workflow_request_background();
    } else {
        supervisor_socket_wake_on(&ws->socket, false, request_pass, nullptr);
    }
}

// What the client sent before it closed stays to be read, before what the
// next client sends.
uint32_t websocket_available(void) {
    websocket_background();
    return _incoming_ringbuf.size > 0 ? (uint32_t)ringbuf_num_filled(&_incoming_ringbuf) : 0;
}

int websocket_read_char(void) {
    websocket_background();
    return _incoming_ringbuf.size > 0 ? ringbuf_get(&_incoming_ringbuf) : -1;
}

void websocket_write(const char *text, size_t length) {
    if (!websocket_connected()) {
        return;
    }
    uint8_t header[10];
    size_t header_len = websocket_text_header(header, (uint32_t)length);
    // A client that takes no output is dropped by the send once its waits
    // add up to the time-out, rather than stalling the console at every
    // write.
    if (web_workflow_send_all(&bk_serial.socket, &bk_serial.send_idle, header, header_len)) {
        web_workflow_send_all(&bk_serial.socket, &bk_serial.send_idle, text, length);
    }
}
