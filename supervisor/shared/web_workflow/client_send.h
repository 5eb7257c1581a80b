// The one send to a client of the web service, which every path uses (the
// replies, the websocket console and its control frames, the display
// stream): a client whose send fails or stays blocked past the idle
// time-out is dropped there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared-bindings/socketpool/Socket.h"

// A client's waits.  `since_ms` times the wait of a caller that does not
// hold the board (the display stream ends its pass at a full buffer): it
// starts at the first would-block and progress clears it.  `held_ms` adds
// up every wait that holds the board (a send that sleeps until the client
// takes its bytes) over the life of the connection, progress or not: a
// client reading a byte now and then cannot hold the board again and
// again.  The clock is read only while waiting (each reading lets
// simulated time pass).
struct web_idle_t {
    uint64_t since_ms;  // 0: not waiting; WEB_NO_WAIT: the wait is over before it starts
    uint32_t held_ms;
};
// The wait of a control frame (a pong, a close reply): none.  A client that
// cannot take the whole frame at once is not reading, and is dropped.
constexpr uint64_t WEB_NO_WAIT = UINT64_MAX;
inline void web_idle_progress(web_idle_t *idle) {
    if (idle->since_ms != WEB_NO_WAIT) {
        idle->since_ms = 0;
    }
}

// The one send every path to a client goes through: one attempt without
// waiting.  The bytes sent, 0 when the host's buffer is full, or -1 when the
// client is gone: its send failed, or `idle` (kept by the caller across
// attempts) passed the idle time-out.  A null `idle` is for a caller that
// waits without holding the board (a download, paced by the client's
// deadlines instead).  A client that fails once is dropped, so its unread
// output holds the board for one time-out at most in all: one that takes
// nothing is closed, one whose send failed (it is gone) is marked not
// connected, what it sent before it went still to be read.
int web_workflow_send_some(socketpool_socket_obj_t *socket, web_idle_t *idle, const void *buf, size_t len);
// Sends all of `len` bytes, sleeping while the host's buffer is full (the
// board waits meanwhile): each sleep is charged to `idle`, and the client is
// dropped once its waits add up to the idle time-out.  True when all went.
bool web_workflow_send_all(socketpool_socket_obj_t *socket, web_idle_t *idle, const void *buf, size_t len);
// Sends all of `len` bytes now or drops the client (a control frame): true
// when they were all taken.
bool web_workflow_send_now(socketpool_socket_obj_t *socket, const void *buf, size_t len);
