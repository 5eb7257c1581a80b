// socketpool.SocketPool: the pool the port makes sockets from, its
// constants and its gaierror type.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/util/kit.h"

struct socketpool_socketpool_obj_t {
    ql_obj_base_t base;
};

struct socketpool_socket_obj_t;

// Python's numbers (the port translates them for the RTOS).
enum : int {
    SOCKETPOOL_AF_INET = 2,
    SOCKETPOOL_AF_INET6 = 10,
};
enum : int {
    SOCKETPOOL_SOCK_STREAM = 1,
    SOCKETPOOL_SOCK_DGRAM = 2,
    SOCKETPOOL_SOCK_RAW = 3,
};
enum : int {
    SOCKETPOOL_SOL_SOCKET = 0xfff,
    SOCKETPOOL_SO_REUSEADDR = 4,
    SOCKETPOOL_TCP_NODELAY = 1,
    SOCKETPOOL_IPPROTO_IP = 0,
    SOCKETPOOL_IPPROTO_ICMP = 1,
    SOCKETPOOL_IPPROTO_TCP = 6,
    SOCKETPOOL_IPPROTO_UDP = 17,
    SOCKETPOOL_IPPROTO_IPV6 = 41,
    SOCKETPOOL_IPPROTO_RAW = 255,
    SOCKETPOOL_IP_MULTICAST_TTL = 5,
    SOCKETPOOL_EAI_NONAME = -2,
};

// A port number: ValueError unless 0-65535 (a larger one would reach
// another port once cut to 16 bits).
uint16_t socketpool_validate_port(ql_int_t port);

extern const ql_obj_type_t socketpool_socketpool_type;
BK_TYPE_OF(socketpool_socketpool_obj_t, socketpool_socketpool_type);
extern const ql_obj_type_t socketpool_gaierror_type;

// Accepts only the host network object; ValueError otherwise.
void common_hal_socketpool_socketpool_construct(socketpool_socketpool_obj_t *self, ql_obj_t radio);
socketpool_socket_obj_t *common_hal_socketpool_socket(socketpool_socketpool_obj_t *self, int family, int type,
                                                      int proto);
// A list of (family, type, proto, canonname, (address, port)) tuples.
ql_obj_t common_hal_socketpool_getaddrinfo_raise(socketpool_socketpool_obj_t *self, const char *host, int port,
                                                 int family, int type, int proto, int flags);
// gaierror(err, message) for a resolver error code; never returns.
QL_NORETURN void common_hal_socketpool_socketpool_raise_gaierror(int err);

BK_CLASS_WITHOUT_DEINIT(socketpool_socketpool_obj_t);
