// The workflows' looks and wake-ups on the RTOS sockets.
#include "supervisor/socket_wake.h"

#include "platform/net/socket.h"

bool supervisor_socket_has_event(socketpool_socket_obj_t *socket) {
    zsock_pollfd pfd = {socket->num, ZSOCK_POLLIN, 0};
    return zsock_poll(&pfd, 1, 0) > 0;
}

void supervisor_socket_wake_on(socketpool_socket_obj_t *socket, bool writable, void (*handler)(void *), void *arg) {
    zsock_poll_notify(socket->num, writable ? ZSOCK_POLLOUT : ZSOCK_POLLIN, handler, arg);
}
