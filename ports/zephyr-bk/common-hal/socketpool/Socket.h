// The board's socket records and the operations on them that do not go
// through Python: the web service keeps its listening and client sockets in
// static records and drives them with these calls, which answer negative
// error numbers instead of raising (except name resolution, which raises
// gaierror).
//
// A server in the web service, for example:
//
//     static socketpool_socket_obj_t listening, client;
//     socketpool_socket_reset(&listening);          // once per process
//     socketpool_socket_reset(&client);
//     socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &listening);
//     common_hal_socketpool_socket_settimeout(&listening, 0);
//     common_hal_socketpool_socket_bind(&listening, "", 0, port);  // 0 or an errno
//     common_hal_socketpool_socket_listen(&listening, 1);
//     ...from the background pass:
//     int fd = socketpool_socket_accept(&listening, nullptr, &client);   // -EAGAIN: nobody waits
//     int n = socketpool_socket_recv_into(&client, buf, sizeof(buf));    // -EAGAIN: nothing yet
//     n = socketpool_socket_send(&client, reply, len);                   // count, maybe short
//     common_hal_socketpool_socket_close(&client);
//     socketpool_socket_poll_resume();              // look again one tick later
//
// Every socket is non-blocking in the RTOS; a record's time-out decides how
// long these loops wait (0: not at all, which is what a background pass
// wants).  Accepted records start with time-out 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct socketpool_socketpool_obj_t;

// timeout_ms: wait without limit.
#define SOCKETPOOL_NO_TIMEOUT ((uint32_t)-1)

struct socketpool_socket_obj_t {
    ql_obj_base_t base;
    int num;      // RTOS descriptor; -1 when closed
    int type;     // 1 stream, 2 datagram, 3 raw
    int family;   // RTOS family for name resolution; 0 for accepted sockets
    int ipproto;
    bool connected;
    ql_ptr<socketpool_socketpool_obj_t> pool;
    uint32_t timeout_ms;  // SOCKETPOOL_NO_TIMEOUT, 0 (non-blocking) or milliseconds
};

// Makes a static record a closed socket, once: a record that is already a
// socket (an open one surviving a soft reboot) is left as it is.
void socketpool_socket_reset(socketpool_socket_obj_t *sock);
// Opens a socket into `sock` (the family is not looked at: IPv4); false
// when the RTOS refused, the reason in errno.
bool socketpool_socket(socketpool_socketpool_obj_t *pool, int family, int type, int proto,
                       socketpool_socket_obj_t *sock);
// Takes a waiting connection into `accepted` (closed on entry): the new
// descriptor, or -EAGAIN (none waits, or an exception is pending),
// -ETIMEDOUT or another negative errno.  `peer_out`, when given, gets the
// (address, port) tuple.
int socketpool_socket_accept(socketpool_socket_obj_t *self, ql_obj_t *peer_out, socketpool_socket_obj_t *accepted);
// A count received (0: the peer closed a blocking socket), or -EBADF,
// -EAGAIN, -ETIMEDOUT, -ENOTCONN (peer closed, time-out 0) or another
// negative errno.
int socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len);
// One send: the count accepted (maybe short), or a negative errno (-EAGAIN
// when the host's buffer is full).
int socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, uint32_t len);
// Hands the open descriptor of `self` to `sock`; `self` is left closed.
void socketpool_socket_move(socketpool_socket_obj_t *self, socketpool_socket_obj_t *sock);
// Schedules the socket poll one RTOS tick ahead (no change when it is
// scheduled already); it requests the workflow's background pass.
void socketpool_socket_poll_resume(void);
