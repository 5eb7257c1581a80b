// What the workflows ask of the port's sockets beyond the socketpool
// operations: a look at a socket that does not wait, and a call once it is
// ready, so that a background pass runs when a client has something for it
// rather than at the next tick.  The port implements it on its socket layer.
#pragma once
#include "shared-bindings/socketpool/Socket.h"

// Whether anything waits on the open socket `socket`: a connection, data,
// an error or the peer's hang-up.
bool supervisor_socket_has_event(socketpool_socket_obj_t *socket);
// Calls `handler` with `arg` once the open socket `socket` can be read (or,
// with `writable`, written); one call per request.
void supervisor_socket_wake_on(socketpool_socket_obj_t *socket, bool writable, void (*handler)(void *), void *arg);
