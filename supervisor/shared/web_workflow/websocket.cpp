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
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/web_workflow/base64.h"
#include "supervisor/shared/web_workflow/display_stream.h"
#include "supervisor/shared/web_workflow/web_workflow.h"
#include "supervisor/socket_wake.h"
#include "supervisor/workflow.h"

namespace {
websocket_t bk_serial;
// Console clients replaced by a newer one while what they sent was not all
// read yet, oldest first: the rest of each one's input (up to what it had
// sent by then) goes to the console in turn, before the current client's,
// so nothing of any of them is lost or mixed.  Nothing more is sent to
// them.  Only the oldest is read into the ring (or the current client when
// none is left), so a client's bytes enter the ring only once all before
// it are read.
struct leaving_t {
    websocket_t ws;
    // How much more of it is read at most: one that keeps sending after it
    // was replaced cannot hold the next clients' input back.
    uint32_t left;
    // Bytes it put into the ring since it became the oldest: at least as
    // many as the ring still holds of it.
    uint32_t fed;
    websocket_ahead_t ahead;
};
constexpr size_t kLeavingMax = 4;
leaving_t leaving[kLeavingMax];
size_t leaving_first;  // the oldest's slot
size_t leaving_count;
constexpr uint32_t kLeavingBytes = 64 * 1024;
websocket_ahead_t serial_ahead;
// How far ahead of the console a client's input is received (as far as the
// UART reads ahead), and at most how much at a time.
constexpr size_t kAheadMax = 1024 * 1024;
constexpr size_t kAheadChunk = 16 * 1024;
uint8_t _buf[16];
// Size 0 until websocket_init: the console was never set up.
ringbuf_t _incoming_ringbuf;
// The console's reading is under way (begin_console_reading).
bool in_web_background;
// A reader's socket has had input since the last native call's turn looked.
bool input_noticed;
// A reading found the console's lock held by another thread's frame: it is
// owed the next turn, and the holder's release asks for the pass that takes
// it (the clients' notices wait meanwhile, or each would ask for a pass that
// finds the lock still held).
bool reading_refused;

// Close status codes.
constexpr uint16_t kCloseProtocolError = 1002;
constexpr uint16_t kCloseReplaced = 4000;
} // namespace

// The console is written and read from two threads: the program's (its
// output and input, the service's pass answering and replacing the client)
// and the sound output's (its code's prints and reads).  A send that waits
// for room lets the other thread run, which could start its own frame, read
// the client's input or hand the console to a new client in the middle of
// the frame: so each frame sent to the console's client, each change of that
// client (the hand-over, a close) and each reading of the clients' input
// (which answers pings) is done whole under the console's lock.  The holder
// only sends, receives without waiting and closes, none of which raises or
// runs background work or Python code, and a send waits within its bound (a
// client that takes nothing is dropped, the board's end and Ctrl-C end the
// wait), so a thread that waits for the lock waits for one frame at most.
// Only a frame of its own and the hand-over wait for it; the reading only
// tries, when there is something to read, and takes its turn at the end of
// the other thread's frame: a pass of the program's never waits for a frame
// the sound output's code sends to a slow client.  Other connections' sends
// (the display stream's) take no lock: only the program's thread writes
// them.
static void console_unlock(void) {
    if (port_console_unlock() && reading_refused) {
        supervisor_workflow_request_background();
    }
}

namespace {
class console_hold {
public:
    explicit console_hold(const websocket_t *ws) : held(ws == &bk_serial) {
        if (held) {
            port_console_lock(true);
        }
    }
    ~console_hold() {
        if (held) {
            console_unlock();
        }
    }
    console_hold(const console_hold &) = delete;
    console_hold &operator=(const console_hold &) = delete;

private:
    bool held;
};
} // namespace

void websocket_ahead_reset(websocket_ahead_t *ahead) {
    std::vector<uint8_t>().swap(ahead->bytes);
    ahead->start = 0;
    ahead->scanned = ahead->stopped = false;
}

void websocket_init(void) {
    socketpool_socket_reset(&bk_serial.socket);
    common_hal_socketpool_socket_close(&bk_serial.socket);
    bk_serial.ahead = &serial_ahead;
    websocket_ahead_reset(&serial_ahead);
    for (leaving_t &l : leaving) {
        socketpool_socket_reset(&l.ws.socket);
        common_hal_socketpool_socket_close(&l.ws.socket);
        l.ws.ahead = &l.ahead;
        websocket_ahead_reset(&l.ahead);
    }
    leaving_first = leaving_count = 0;
    reading_refused = false;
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

// The connection ends: the console's client after a whole frame.
static void close_client(websocket_t *ws) {
    console_hold hold(ws);
    common_hal_socketpool_socket_close(&ws->socket);
}

void websocket_send_close(websocket_t *ws, uint16_t code) {
    console_hold hold(ws);
    if (ws_connected(ws)) {
        const uint8_t frame[4] = {0x88, 0x02, (uint8_t)(code >> 8), (uint8_t)code};
        web_workflow_send_now(&ws->socket, frame, sizeof(frame));
    }
}

void websocket_take_socket(websocket_t *ws, socketpool_socket_obj_t *socket) {
    console_hold hold(ws);
    if (!common_hal_socketpool_socket_get_closed(&ws->socket)) {
        websocket_send_close(ws, kCloseReplaced);
        common_hal_socketpool_socket_close(&ws->socket);
    }
    socketpool_socket_move(socket, &ws->socket);
    websocket_frame_reset(&ws->frame);
    ws->send_idle = {};
    ws->inbox.start = ws->inbox.end = 0;
    ws->ended = false;
    if (ws->ahead != nullptr) {
        websocket_ahead_reset(ws->ahead);
    }
}

// The i-th client whose input is still to be read, oldest first: the
// leaving ones, then the current one (i == leaving_count).
static websocket_t *reader(size_t i) {
    return i < leaving_count ? &leaving[(leaving_first + i) % kLeavingMax].ws : &bk_serial;
}

static void drop_oldest_leaving(void) {
    common_hal_socketpool_socket_close(&leaving[leaving_first].ws.socket);
    websocket_ahead_reset(&leaving[leaving_first].ahead);
    leaving_first = (leaving_first + 1) % kLeavingMax;
    leaving_count--;
}

// The client replaced is told so and keeps only its reading side: its
// input already sent (and the bytes of it the ring holds) is read to the
// console after the clients replaced before it and before the new one's.
// With the queue full it is closed and its input dropped whole: none of it
// reached the ring, as the clients before it are still being read.
void websocket_handoff(socketpool_socket_obj_t *socket) {
    console_hold hold(&bk_serial);
    if (ws_readable(&bk_serial) && leaving_count < kLeavingMax) {
        websocket_send_close(&bk_serial, kCloseReplaced);
        leaving_t &l = leaving[(leaving_first + leaving_count) % kLeavingMax];
        common_hal_socketpool_socket_close(&l.ws.socket);
        socketpool_socket_move(&bk_serial.socket, &l.ws.socket);
        l.ws.socket.connected = false;
        l.ws.frame = bk_serial.frame;
        l.ws.inbox = bk_serial.inbox;
        l.ws.ended = bk_serial.ended;
        l.ahead = std::move(serial_ahead);
        l.left = kLeavingBytes;
        // The ring's bytes are this client's when it is the only one left
        // to read; those are counted as its own should it be cut off.
        l.fed = leaving_count == 0 ? (uint32_t)ringbuf_num_filled(&_incoming_ringbuf) : 0;
        leaving_count++;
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
    console_hold hold(ws);
    uint8_t reply[2 + WEBSOCKET_MAX_CONTROL_PAYLOAD];
    reply[0] = first;
    reply[1] = ws->frame.control_len;
    memcpy(reply + 2, ws->frame.control, ws->frame.control_len);
    web_workflow_send_now(&ws->socket, reply, 2 + (size_t)ws->frame.control_len);
}

void websocket_read_begin(websocket_t *ws) {
    ws->parsed = 0;
}

// Received bytes not yet parsed: the inbox's and those read ahead.
static size_t unparsed(const websocket_t *ws) {
    size_t n = (size_t)(ws->inbox.end - ws->inbox.start);
    if (ws->ahead != nullptr) {
        n += ws->ahead->bytes.size() - ws->ahead->start;
    }
    return n;
}

bool websocket_has_unparsed(const websocket_t *ws) {
    return unparsed(ws) > 0;
}

// An empty inbox takes the next bytes read ahead, which come before
// anything the socket still holds; false when none are.
static bool refill_from_ahead(websocket_t *ws) {
    websocket_ahead_t *ahead = ws->ahead;
    if (ahead == nullptr || ahead->start == ahead->bytes.size()) {
        return false;
    }
    size_t n = ahead->bytes.size() - ahead->start;
    n = n < sizeof(ws->inbox.data) ? n : sizeof(ws->inbox.data);
    memcpy(ws->inbox.data, ahead->bytes.data() + ahead->start, n);
    ahead->start += n;
    ws->inbox.start = 0;
    ws->inbox.end = (uint16_t)n;
    return true;
}

// The next received byte: from the inbox, which one receive refills.  The
// end of the client's stream (or a failed receive) closes the connection:
// everything the client sent has been read.
static bool next_byte(websocket_t *ws, uint8_t *byte) {
    if (ws->inbox.start == ws->inbox.end && !refill_from_ahead(ws)) {
        if (ws->ended) {
            close_client(ws);
            return false;
        }
        int got = socketpool_socket_recv_into(&ws->socket, ws->inbox.data, sizeof(ws->inbox.data));
        if (got <= 0) {
            if (got != -EAGAIN) {
                close_client(ws);
            }
            return false;
        }
        ws->inbox.start = 0;
        ws->inbox.end = (uint16_t)got;
        if (ws->ahead != nullptr) {
            ws->ahead->scanned = false;
        }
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
            case WEBSOCKET_CLOSE: {
                console_hold hold(ws);
                send_control(ws, 0x88);
                close_client(ws);
                return false;
            }
            case WEBSOCKET_PROTOCOL_ERROR: {
                console_hold hold(ws);
                websocket_send_close(ws, kCloseProtocolError);
                close_client(ws);
                return false;
            }
        }
    }
}

// Received bytes are taken from the inbox first, then straight from the
// socket into `buf`, where no turn has looked through them yet.  The end
// of the client's stream closes the connection once all before it is read.
uint32_t websocket_read_bytes(websocket_t *ws, uint8_t *buf, uint32_t len) {
    if (ws->inbox.start == ws->inbox.end) {
        refill_from_ahead(ws);
    }
    uint32_t buffered = (uint32_t)(ws->inbox.end - ws->inbox.start);
    if (buffered > 0) {
        uint32_t n = buffered < len ? buffered : len;
        memcpy(buf, ws->inbox.data + ws->inbox.start, n);
        ws->inbox.start += (uint16_t)n;
        return n;
    }
    if (ws->ended) {
        close_client(ws);
        return 0;
    }
    int got = socketpool_socket_recv_into(&ws->socket, buf, len);
    if (got > 0 && ws->ahead != nullptr) {
        ws->ahead->scanned = false;
    }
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
        uint32_t got = websocket_read_bytes(ws, buf + n, ready < len - n ? ready : len - n);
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
// answers how many frame bytes were parsed.  `fed` counts the client's
// bytes the ring holds (all of them gone with an interrupt).
static uint32_t feed_ring(websocket_t *ws, uint32_t *fed) {
    websocket_read_begin(ws);
    uint8_t byte;
    while (ringbuf_num_empty(&_incoming_ringbuf) > 0 && websocket_read_payload_byte(ws, &byte)) {
        if (byte == ql_interrupt_char) {
            ringbuf_clear(&_incoming_ringbuf);
            ql_sched_keyboard_interrupt();
            *fed = 0;
        } else {
            ringbuf_put(&_incoming_ringbuf, byte);
            (*fed)++;
        }
    }
    return ws->parsed;
}

// A client cut off mid-line: the unfinished line it left at the ring's end
// (within its last `fed` bytes) goes with it, so that the next client's
// input does not run on from it.
static void drop_unfinished_line(uint32_t fed) {
    uint8_t held[sizeof(_buf)];
    size_t n = 0;
    while (n < sizeof(held) && ringbuf_num_filled(&_incoming_ringbuf) > 0) {
        held[n++] = (uint8_t)ringbuf_get(&_incoming_ringbuf);
    }
    size_t keep = n;
    size_t others = fed < n ? n - fed : 0;
    while (keep > others && held[keep - 1] != '\r' && held[keep - 1] != '\n') {
        keep--;
    }
    for (size_t i = 0; i < keep; i++) {
        ringbuf_put(&_incoming_ringbuf, held[i]);
    }
}

// Looks through received bytes with the read-ahead's frame state; answers
// the count of unparsed bytes up to and including the last interrupt
// character among them (`base`: the unparsed bytes before `data`), or
// `through` unchanged without one.
static size_t scan_ahead(websocket_ahead_t *ahead, const uint8_t *data, size_t n, size_t base, size_t through) {
    websocket_ahead_look(ahead, true, data, n, [&](uint8_t byte, size_t i) {
        if (byte == ql_interrupt_char) {
            through = base + i + 1;
        }
    });
    return through;
}

bool websocket_receives_ahead(const websocket_t *ws) {
    const websocket_ahead_t *ahead = ws->ahead;
    return ahead != nullptr && !ws->ended && !ahead->stopped && ahead->bytes.size() - ahead->start < kAheadMax;
}

size_t websocket_receive_ahead(websocket_t *ws) {
    websocket_ahead_t *ahead = ws->ahead;
    if (!websocket_receives_ahead(ws) || !supervisor_socket_has_event(&ws->socket)) {
        return 0;
    }
    if (ahead->start > 0 && ahead->start >= ahead->bytes.size() / 2) {
        ahead->bytes.erase(ahead->bytes.begin(), ahead->bytes.begin() + (ptrdiff_t)ahead->start);
        ahead->start = 0;
    }
    size_t held = ahead->bytes.size() - ahead->start;
    size_t want = kAheadMax - held < kAheadChunk ? kAheadMax - held : kAheadChunk;
    size_t old = ahead->bytes.size();
    ahead->bytes.resize(old + want);
    int got = socketpool_socket_recv_into(&ws->socket, ahead->bytes.data() + old, (uint32_t)want);
    ahead->bytes.resize(old + (got > 0 ? (size_t)got : 0));
    if (got <= 0 && got != -EAGAIN) {
        if (unparsed(ws) == 0) {
            close_client(ws);
        } else {
            ws->ended = true;
        }
    }
    return got > 0 ? (size_t)got : 0;
}

// Receives what the client sent beyond what is received already into its
// read-ahead.  Every byte received is looked through once for the
// interrupt character: answers the count of unparsed bytes through the
// last one, or 0.
static size_t receive_ahead(websocket_t *ws) {
    websocket_ahead_t *ahead = ws->ahead;
    if (ahead == nullptr || ahead->stopped) {
        return 0;
    }
    size_t through = 0;
    if (!ahead->scanned) {
        // Only the inbox holds bytes not looked through (nothing is ahead
        // while they are not).
        ahead->scan = ws->frame;
        ahead->scanned = true;
        through = scan_ahead(ahead, ws->inbox.data + ws->inbox.start, (size_t)(ws->inbox.end - ws->inbox.start), 0, 0);
    }
    size_t before = unparsed(ws);
    size_t got = websocket_receive_ahead(ws);
    if (got > 0) {
        through = scan_ahead(ahead, ahead->bytes.data() + ahead->bytes.size() - got, got, before, through);
    }
    return through;
}

// Parses and drops the client's next `count` received bytes (answering
// pings on the way).
static void drop_received(websocket_t *ws, size_t count) {
    size_t target = unparsed(ws) - count;
    while (ws_readable(ws) && unparsed(ws) > target) {
        size_t before = unparsed(ws);
        websocket_read_begin(ws);
        uint8_t byte;
        websocket_read_payload_byte(ws, &byte);
        if (unparsed(ws) == before) {
            return;
        }
    }
}

// Input held back (behind a full ring, or behind the clients replaced
// before its sender, or behind a native call that reads nothing: `all`) is
// received ahead and looked through for the interrupt character, which
// counts as it arrives: as if the ring had room, it drops all input before
// it (the ring's, the earlier clients', its sender's own) and interrupts
// the program.  What follows it stays to be read.
static void look_ahead_for_interrupt(bool all, bool in_send = false) {
    if (ql_interrupt_char < 0) {
        return;
    }
    bool ring_full = ringbuf_num_empty(&_incoming_ringbuf) == 0;
    for (size_t i = leaving_count + 1; i-- > 0;) {
        websocket_t *ws = reader(i);
        if ((i == 0 && !ring_full && !all) || !ws_readable(ws)) {
            continue;
        }
        size_t through = receive_ahead(ws);
        if (through == 0) {
            continue;
        }
        for (; i > 0; i--) {
            drop_oldest_leaving();
        }
        ringbuf_clear(&_incoming_ringbuf);
        if (leaving_count > 0) {
            leaving[leaving_first].fed = 0;
        }
        // Inside a frame to the console's client its pings are not
        // answered: the interrupt drops that client, the frame cut.
        if (!in_send || ws != &bk_serial) {
            drop_received(ws, through);
        }
        ql_sched_keyboard_interrupt();
        return;
    }
}

// The interrupt character was armed: the ring's bytes have not been read,
// so they count as still arriving; the last interrupt character among them
// drops itself and every byte before it and interrupts the program.  Input
// held back behind the ring is looked through by the next pass.
void websocket_interrupt_char_armed(void) {
    if (ringbuf_drop_through_last(&_incoming_ringbuf, (uint8_t)ql_interrupt_char) == 0) {
        return;
    }
    size_t left = ringbuf_num_filled(&_incoming_ringbuf);
    if (leaving_count > 0 && leaving[leaving_first].fed > left) {
        leaving[leaving_first].fed = (uint32_t)left;
    }
    ql_sched_keyboard_interrupt();
}

// The console's reading (a pass's, the program's, a native call's turn, the
// sound output's code's) is never entered again from inside, and runs no
// background work: a receive runs the background queue first, and the
// service's pass run there would hand the console to a new client under the
// reading, the current client's socket, inbox and read-ahead moved, reset
// or freed while it receives into them.  Nor does it wait for another
// thread's frame to the client: it is owed the turn after it (the release
// asks for a pass).  False: one is under way, or the lock was busy.
static bool begin_console_reading(void) {
    if (in_web_background) {
        return false;
    }
    if (!port_console_lock(false)) {
        reading_refused = true;
        return false;
    }
    reading_refused = false;
    in_web_background = true;
    background_callback_prevent();
    return true;
}

static void end_console_reading(void) {
    background_callback_allow();
    in_web_background = false;
    console_unlock();
}

// A frame's send to the console's client waits for room with the console's
// lock held, so no other thread's reading runs until it ends: the sender
// looks through what the clients sent for the interrupt character itself,
// as a native call's turn does, so that Ctrl-C typed on a client slow to
// read stops the wait and the program instead of being dropped with it.
void websocket_send_waits(const socketpool_socket_obj_t *socket) {
    if (socket != &bk_serial.socket || _incoming_ringbuf.size == 0 || ql_interrupt_char < 0 ||
        ql_hal_is_interrupted() || !begin_console_reading()) {
        return;
    }
    look_ahead_for_interrupt(true, true);
    end_console_reading();
}

// Whether a reading has anything to do: a replaced client to finish, or the
// current one's input received or arriving (its end included).  A pass
// with nothing to read leaves the console's lock alone.
static bool reading_due(void) {
    if (leaving_count > 0) {
        return true;
    }
    websocket_t *ws = &bk_serial;
    return ws_readable(ws) &&
           (ws->ended || websocket_has_unparsed(ws) || supervisor_socket_has_event(&ws->socket));
}

// What a client sent before it went (its connection reset under the
// console's output) is read to its end as well, so that a line it sent
// with its close reaches the program whole.  The replaced clients' input
// comes first, oldest first; each ends at its close, at the end of its
// stream, or when nothing more is there (all it sent before it was
// replaced is read).
void websocket_background(void) {
    if (_incoming_ringbuf.size == 0) {
        return;
    }
    // Nothing to read is nothing owed: the clients' notices are armed again.
    if (!reading_due()) {
        reading_refused = false;
        return;
    }
    if (!begin_console_reading()) {
        return;
    }
    while (leaving_count > 0) {
        leaving_t &l = leaving[leaving_first];
        uint32_t parsed = ws_readable(&l.ws) ? feed_ring(&l.ws, &l.fed) : 0;
        bool ring_full = ringbuf_num_empty(&_incoming_ringbuf) == 0;
        // A receive gives way while an interrupt is pending, which tells
        // nothing of what the client sent.
        bool waiting = !ring_full && parsed < WEBSOCKET_PARSE_BUDGET && !ql_hal_is_interrupted();
        l.left -= parsed < l.left ? parsed : l.left;
        if (ws_readable(&l.ws) && !waiting) {
            if (l.left > 0) {
                break;
            }
            drop_unfinished_line(l.fed);
        }
        drop_oldest_leaving();
    }
    if (leaving_count == 0 && ws_readable(&bk_serial)) {
        uint32_t fed = 0;
        feed_ring(&bk_serial, &fed);
    }
    look_ahead_for_interrupt(false);
    end_console_reading();
}

// A client's socket is ready: a pass is asked for, and a native call's
// next turn looks through its input (websocket_turn).
static void input_arrived(void *) {
    input_noticed = true;
    supervisor_workflow_request_background();
}

void websocket_notice_input(socketpool_socket_obj_t *socket, bool writable) {
    supervisor_socket_wake_on(socket, writable, input_arrived, nullptr);
}

void websocket_look_soon(void) {
    input_noticed = true;
}

// The turn of a native call (a sort, a probe, a long-integer row) takes in
// the console's input and the display viewer's, so that Ctrl-C reaches the
// call as it does from the UART: the program reads no input and no pass of
// the service runs until the call returns.  It only receives what arrived
// into the clients' read-ahead and looks it through, as a pass does for
// input held back; the rest (parsing into the ring, the viewer's messages,
// the hand-shakes and other clients) waits for the pass.  That work is the
// service's own: host sockets, its host-side buffers and the static rings,
// never a Python object or the collected heap, and no wait (an interrupt's
// dropped input answers its pings with control frames, which never wait).
// The web service's pass and this file's own work are never entered from
// inside: their state is mid-change there.
void websocket_turn(void) {
    if (!input_noticed || in_web_background || _incoming_ringbuf.size == 0) {
        return;
    }
    if (ql_interrupt_char < 0 || ql_hal_is_interrupted()) {
        input_noticed = false;
        return;
    }
    // The sound output's code is sending a frame to the client (a wait for
    // its room): a turn after it looks, as the call waits for nothing here.
    if (!begin_console_reading()) {
        return;
    }
    input_noticed = false;
    look_ahead_for_interrupt(true);
    // The notices are one-shot: input that arrives later in the same call
    // needs them again.
    for (size_t i = 0; i <= leaving_count; i++) {
        websocket_t *ws = reader(i);
        if (ws_readable(ws) && websocket_receives_ahead(ws)) {
            websocket_notice_input(&ws->socket, false);
        }
    }
    if (!ql_hal_is_interrupted()) {
        display_stream_turn();
    }
    end_console_reading();
}

// The client read into the ring wakes a pass when it has input and the ring
// room for it; a client held back does when more arrives for the look for
// the interrupt character (while its read-ahead has room, and no interrupt is
// pending already).
void websocket_wake_on_input(void) {
    if (_incoming_ringbuf.size == 0 || reading_refused) {
        return;
    }
    bool ring_room = ringbuf_num_empty(&_incoming_ringbuf) > 0;
    for (size_t i = 0; i <= leaving_count; i++) {
        websocket_t *ws = reader(i);
        if (!ws_readable(ws)) {
            continue;
        }
        if (i == 0 && ring_room) {
            // Bytes already received (a pass's parse budget spent) ask for
            // the next pass; the socket's notice is armed all the same, for
            // a native call that starts before that pass.
            if (websocket_has_unparsed(ws)) {
                supervisor_workflow_request_background();
            }
            websocket_notice_input(&ws->socket, false);
        } else if (ql_interrupt_char >= 0 && !ql_hal_is_interrupted() && websocket_receives_ahead(ws)) {
            websocket_notice_input(&ws->socket, false);
        }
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
    console_hold hold(&bk_serial);
    // The client may have gone, or been replaced, while another thread's
    // send held the lock: the frame goes whole to the one there now.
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
