// The websocket console: the board's console carried over a websocket at
// "/bk/serial/".  Console output goes to the client as text frames; what the
// client sends is console input, the interrupt character raising
// KeyboardInterrupt.  One client at a time: a new one replaces the old.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/shared/web_workflow/client_send.h"
#include "supervisor/shared/web_workflow/websocket_frame.h"

// Console input received beyond a connection's inbox while the console
// reads none of it (its input ring full, the client waiting behind
// replaced ones, or a native call under way), looked through as it arrives
// for the interrupt character.  Kept on the host, as the UART's read-ahead
// is.  The display viewer's connection has one too, for its key events.
struct websocket_ahead_t {
    std::vector<uint8_t> bytes;  // received after the inbox's bytes, oldest from `start`
    size_t start;
    // The frame state after every byte received so far (inbox and
    // `bytes`), while `scanned`; a receive straight into the inbox (with
    // nothing ahead) leaves its bytes to be looked through.
    websocket_frame_t scan;
    bool scanned;
    // A close or a protocol error was seen: nothing after it is input.
    bool stopped;
};

// A websocket connection.  What the client sent is received in pieces and
// parsed from `inbox`: each receive lets simulated time pass, so a ping
// costs a receive or less rather than one per byte.
struct websocket_t {
    socketpool_socket_obj_t socket;
    websocket_frame_t frame;
    web_idle_t send_idle;  // the connection's waits for room for its output
    struct {
        uint8_t data[512];
        uint16_t start;
        uint16_t end;
    } inbox;
    // A receive saw the end of the client's stream while the inbox still
    // held bytes: they are all there is.
    bool ended;
    // The console's read-ahead; null for a connection without one.
    websocket_ahead_t *ahead;
    // Frame bytes parsed one by one (headers, control frames, console
    // input) since websocket_read_begin: a reader stops at
    // WEBSOCKET_PARSE_BUDGET, so a client sending frame after frame (a ping
    // flood) cannot hold one pass; the rest waits for the next.
    uint32_t parsed;
};
constexpr uint32_t WEBSOCKET_PARSE_BUDGET = 4096;

// Gives an upgraded connection to the console; an earlier client is sent
// the close status 4000 first.
void websocket_handoff(socketpool_socket_obj_t *socket);
void websocket_take_socket(websocket_t *ws, socketpool_socket_obj_t *socket);
void websocket_send_close(websocket_t *ws, uint16_t code);
// A pass of reading starts: the parse budget is full again.
void websocket_read_begin(websocket_t *ws);
// Whether bytes wait in the inbox or read-ahead (no readiness of the socket tells of them).
bool websocket_has_unparsed(const websocket_t *ws);
// Up to len received bytes as they are, unparsed: the inbox's, then the
// read-ahead's, then the socket's (a connection without frames, such as
// a TCP viewer's, reads all of its input so); 0 when none has arrived.
uint32_t websocket_read_bytes(websocket_t *ws, uint8_t *buf, uint32_t len);
// The next payload byte of a data frame, answering pings and closes on the
// way; false when none has arrived or the parse budget is spent.
bool websocket_read_payload_byte(websocket_t *ws, uint8_t *byte);
// Up to len payload bytes the same way, a frame's payload read in one
// piece where it can; 0 when none has arrived.
uint32_t websocket_read_payload(websocket_t *ws, uint8_t *buf, uint32_t len);

// The read-ahead of a connection (ws->ahead): emptied, its memory freed.
void websocket_ahead_reset(websocket_ahead_t *ahead);
// Whether more of the connection's input is received ahead as it arrives:
// not once its stream ended or closed, nor while its read-ahead is full.
bool websocket_receives_ahead(const websocket_t *ws);
// Receives what the socket holds into the read-ahead, parsing nothing,
// when it has something and the read-ahead room; answers how many bytes
// arrived, which are the read-ahead's last.
size_t websocket_receive_ahead(websocket_t *ws);
// Looks through `n` received bytes with the read-ahead's frame state
// (`framed`) or as they are: each byte of input goes to look(byte, i),
// `i` its place in `data`.  Nothing after a close is input.
template <typename Look>
void websocket_ahead_look(websocket_ahead_t *ahead, bool framed, const uint8_t *data, size_t n, Look look) {
    for (size_t i = 0; i < n && !ahead->stopped; i++) {
        if (!framed) {
            look(data[i], i);
            continue;
        }
        uint8_t byte;
        switch (websocket_frame_feed(&ahead->scan, data[i], &byte)) {
            case WEBSOCKET_DATA:
                look(byte, i);
                break;
            case WEBSOCKET_CLOSE:
            case WEBSOCKET_PROTOCOL_ERROR:
                ahead->stopped = true;
                break;
            default:
                break;
        }
    }
}
// Asks for a pass once `socket` can be read (or written), and lets the
// next turn of a native call look through what arrived (websocket_turn).
void websocket_notice_input(socketpool_socket_obj_t *socket, bool writable);
// Bytes received that no turn has looked through wait in a connection's
// buffers: the next turn looks, whether more arrives or not.
void websocket_look_soon(void);

// The console's endpoint.
bool websocket_connected(void);
// Moves received console bytes into the console's small input ring.
void websocket_background(void);
// Asks for a pass of the service when the console's websocket has input
// and the console has room for it.
void websocket_wake_on_input(void);
// A native call's turn: the console's and the display viewer's input that
// arrived meanwhile is received ahead and its interrupt character counts
// (never from inside the service's pass).
void websocket_turn(void);
uint32_t websocket_available(void);
// The oldest byte of the ring, or -1.
int websocket_read_char(void);
// The interrupt character was armed: the last one in the ring interrupts.
void websocket_interrupt_char_armed(void);
// A send to `socket` waits for room (the console's client's input is looked
// through for Ctrl-C).
void websocket_send_waits(const socketpool_socket_obj_t *socket);
// Console output as one text frame.
void websocket_write(const char *text, size_t length);
