// The one send to a client of the web service, which every path uses (the
// replies, the websocket console and its control frames, the display
// stream): a client whose send fails or stays blocked past the idle
// time-out is dropped there.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared-bindings/socketpool/Socket.h"

// A wait for a client that has stopped moving bytes: it starts at the first
// would-block and progress clears it.  The clock is read only while waiting
// (each reading lets simulated time pass).
struct web_idle_t {
    uint64_t since_ms;  // 0: not waiting; WEB_NO_WAIT: the wait is over before it starts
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
// output holds the board for one time-out at most.
int web_workflow_send_some(socketpool_socket_obj_t *socket, web_idle_t *idle, const void *buf, size_t len);
// Sends all of `len` bytes now or drops the client (a control frame): true
// when they were all taken.
bool web_workflow_send_now(socketpool_socket_obj_t *socket, const void *buf, size_t len);
