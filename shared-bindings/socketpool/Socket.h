// socketpool.Socket: the operations the binding asks of the port.  Every
// common_hal_ call raises on failure unless its comment says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common-hal/socketpool/Socket.h"
#include "py/bufferlend.h"
#include "py/obj.h"
#include "shared-bindings/util/kit.h"

extern const ql_obj_type_t socketpool_socket_type;
BK_TYPE_OF(socketpool_socket_obj_t, socketpool_socket_type);

// Takes recv_into(buffer[, bufsize])'s writable buffer into *bufinfo and
// answers how many bytes to ask for: `bufsize_in` (null when not given) from
// 1 to the buffer's length limits the count, 0 or less means the whole
// buffer, more raises ValueError.  The receive waits for the peer, letting
// other code run: the buffer is lent through *lend, which the caller ends
// after the receive.  Shared with ssl.
size_t socketpool_recv_into_buffer(ql_obj_t buffer_in, ql_obj_t bufsize_in, ql_buffer_info_t *bufinfo,
                                   ql_buffer_lend_t *lend);

// A new connection as a socket of the same pool and type, connected and
// non-blocking; `peer_out` (may be null) gets (address, port).
socketpool_socket_obj_t *common_hal_socketpool_socket_accept(socketpool_socket_obj_t *self, ql_obj_t *peer_out);
// 0, or the errno of a failed bind (for the binding to raise).
size_t common_hal_socketpool_socket_bind(socketpool_socket_obj_t *self, const char *host, size_t hostlen,
                                         uint32_t port);
bool common_hal_socketpool_socket_listen(socketpool_socket_obj_t *self, int backlog);
void common_hal_socketpool_socket_connect(socketpool_socket_obj_t *self, const char *host, size_t hostlen,
                                          uint32_t port);
// Bytes received; 0 when the peer has closed the connection.
ql_uint_t common_hal_socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len);
ql_uint_t common_hal_socketpool_socket_recvfrom_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len,
                                                     ql_obj_t *source_out);
ql_uint_t common_hal_socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, uint32_t len);
ql_uint_t common_hal_socketpool_socket_sendto(socketpool_socket_obj_t *self, const char *host, size_t hostlen,
                                              uint32_t port, const uint8_t *buf, uint32_t len);
// 0 or a negative errno.
int common_hal_socketpool_socket_setsockopt(socketpool_socket_obj_t *self, int level, int optname,
                                            const void *value, size_t optlen);
void common_hal_socketpool_socket_settimeout(socketpool_socket_obj_t *self, uint32_t timeout_ms);
int common_hal_socketpool_socket_get_type(socketpool_socket_obj_t *self);
bool common_hal_socketpool_socket_get_closed(socketpool_socket_obj_t *self);
bool common_hal_socketpool_socket_get_connected(socketpool_socket_obj_t *self);
// Shuts down and closes an open descriptor; harmless on a closed socket.
void common_hal_socketpool_socket_close(socketpool_socket_obj_t *self);
// One look without waiting.
bool common_hal_socketpool_readable(socketpool_socket_obj_t *self);
bool common_hal_socketpool_writable(socketpool_socket_obj_t *self);

BK_CLASS_WITHOUT_DEINIT(socketpool_socket_obj_t);
