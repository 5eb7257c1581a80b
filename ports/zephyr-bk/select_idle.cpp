// select's idle between passes on the board.  Sockets get a one-shot
// readiness notice that wakes the main task; console input, Ctrl-C,
// background work and the tick set for the time-out wake it anyway.  Any
// other stream may become ready without waking anyone, so with one in the
// set the wait keeps looking in a loop.
#include "platform/net/socket.h"
#include "py/port.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/socketpool/Socket.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

namespace {

constexpr size_t kMaxWatched = 16;

void wake_main_task(void *) {
    port_wake_main_task_from_isr();
}

bool is_console(ql_obj_t stream) {
    return stream == QL_OBJ_FROM_PTR(&ql_sys_stdin_obj) || stream == QL_OBJ_FROM_PTR(&ql_sys_stdout_obj) ||
           stream == QL_OBJ_FROM_PTR(&ql_sys_stderr_obj);
}

bool is_socket(ql_obj_t stream) {
    return ql_obj_is_obj(stream) && ql_obj_get_type(stream) == &socketpool_socket_type;
}

// The RTOS events a wait for `events` looks for on a socket; the socket
// reports only reading and writing, so 0 means it cannot become ready.
short socket_events(ql_uint_t events) {
    return (short)(((events & QL_STREAM_POLL_RD) ? ZSOCK_POLLIN : 0) |
                   ((events & QL_STREAM_POLL_WR) ? ZSOCK_POLLOUT : 0));
}

} // namespace

void ql_port_poll_idle(const ql_poll_wait_t *streams, size_t count, ql_uint_t timeout_ms) {
    zsock_pollfd watched[kMaxWatched];
    size_t n = 0;
    for (size_t i = 0; i < count; i++) {
        if (is_console(streams[i].stream)) {
            // Received bytes wake the main task; one already here ends the idle.
            if (ql_hal_stdio_poll(streams[i].events) != 0) {
                return;
            }
            continue;
        }
        if (!is_socket(streams[i].stream) || n == kMaxWatched) {
            return;
        }
        int num = ql_obj_to_ptr<socketpool_socket_obj_t>(streams[i].stream)->num;
        short events = socket_events(streams[i].events);
        if (num >= 0 && events != 0) {
            watched[n++] = zsock_pollfd{num, events, 0};
        }
    }
    if (timeout_ms != (ql_uint_t)-1) {
        port_interrupt_after_ticks((uint32_t)(((uint64_t)timeout_ms * 1024 + 999) / 1000));
    }
    for (size_t i = 0; i < n; i++) {
        zsock_poll_notify(watched[i].fd, watched[i].events, wake_main_task, nullptr);
    }
    // The idle forgets wake-ups given before it; a socket that became ready
    // since the last pass is caught here instead.
    if (zsock_poll(watched, (int)n, 0) == 0 && !ql_hal_is_interrupted()) {
        port_idle_until_interrupt();
    }
    for (size_t i = 0; i < n; i++) {
        zsock_poll_notify(watched[i].fd, 0, nullptr, nullptr);
    }
}
