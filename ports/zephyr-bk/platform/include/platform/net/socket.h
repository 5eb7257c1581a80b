// The RTOS socket interface of the simulated board: IPv4 sockets, name
// resolution and polling, carried by the host's own sockets (the socket
// adapter).  Numbers are the RTOS's own (families, levels, options, flags);
// the adapter translates them for the host.  Error numbers are the host's
// errno values, which are the RTOS's too.
//
// Calls answer -1 with errno set on failure, as the RTOS's do.  A socket
// blocks in the RTOS unless its descriptor is made non-blocking with
// zsock_fcntl: a blocking call pends the calling thread until the host
// socket is ready, so the simulator idles (and takes other input) meanwhile.
// Host sockets themselves are always non-blocking.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- numbers

enum : int {
    NET_AF_UNSPEC = 0,
    NET_AF_INET = 1,
    NET_AF_INET6 = 2,
};
enum : int {
    NET_SOCK_STREAM = 1,
    NET_SOCK_DGRAM = 2,
    NET_SOCK_RAW = 3,
};
enum : int {
    NET_IPPROTO_IP = 0,
    NET_IPPROTO_TCP = 6,
    NET_IPPROTO_UDP = 17,
};
#define ZSOCK_SOL_SOCKET 1
#define ZSOCK_SO_REUSEADDR 2
#define ZSOCK_SO_ERROR 4
#define ZSOCK_MSG_DONTWAIT 0x40
#define ZSOCK_SHUT_RD 0
#define ZSOCK_SHUT_WR 1
#define ZSOCK_SHUT_RDWR 2
#define ZVFS_F_GETFL 3
#define ZVFS_F_SETFL 4
#define ZVFS_O_NONBLOCK 0x4000

#define ZSOCK_POLLIN 0x01
#define ZSOCK_POLLOUT 0x04
#define ZSOCK_POLLERR 0x08
#define ZSOCK_POLLHUP 0x10
#define ZSOCK_POLLNVAL 0x20

// Resolver flags and results.
#define ZSOCK_AI_PASSIVE 0x1
#define ZSOCK_AI_CANONNAME 0x2
#define ZSOCK_AI_NUMERICHOST 0x4
#define DNS_EAI_NONAME (-2)
#define DNS_EAI_SYSTEM (-11)

// Text of an IPv4 address, terminator included.
#define NET_INET_ADDRSTRLEN 16
#define NET_INET6_ADDRSTRLEN 46

// ---------------------------------------------------------------- addresses

typedef uint32_t net_socklen_t;

struct net_in_addr {
    uint32_t s_addr;  // network byte order
};

struct net_sockaddr {
    uint16_t sa_family;
    char data[14];
};

struct net_sockaddr_in {
    uint16_t sin_family;
    uint16_t sin_port;  // network byte order
    struct net_in_addr sin_addr;
    uint8_t sin_zero[8];
};

// Room for any address the stack knows; every call takes it with its whole
// length.
struct net_sockaddr_storage {
    uint16_t ss_family;
    char data[110];
};
static_assert(sizeof(net_sockaddr_storage) == 112);

struct zsock_addrinfo {
    struct zsock_addrinfo *ai_next;
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    net_socklen_t ai_addrlen;
    struct net_sockaddr *ai_addr;
    char *ai_canonname;
    struct net_sockaddr_storage _ai_addr;
};

struct zsock_pollfd {
    int fd;
    short events;
    short revents;
};

// ---------------------------------------------------------------- calls

int zsock_socket(int family, int type, int proto);
// Closes the descriptor; a thread polling it wakes.
int zsock_close(int sock);
int zsock_shutdown(int sock, int how);
int zsock_bind(int sock, const struct net_sockaddr *addr, net_socklen_t addrlen);
// A non-blocking socket answers EINPROGRESS while the connection is made;
// writability then tells it is done, and ZSOCK_SO_ERROR how.
int zsock_connect(int sock, const struct net_sockaddr *addr, net_socklen_t addrlen);
int zsock_listen(int sock, int backlog);
// The new descriptor is blocking, whatever the listening one is.
int zsock_accept(int sock, struct net_sockaddr *addr, net_socklen_t *addrlen);
ssize_t zsock_send(int sock, const void *buf, size_t len, int flags);
ssize_t zsock_sendto(int sock, const void *buf, size_t len, int flags, const struct net_sockaddr *dest_addr,
                     net_socklen_t addrlen);
ssize_t zsock_recv(int sock, void *buf, size_t max_len, int flags);
ssize_t zsock_recvfrom(int sock, void *buf, size_t max_len, int flags, struct net_sockaddr *src_addr,
                       net_socklen_t *addrlen);
int zsock_setsockopt(int sock, int level, int optname, const void *optval, net_socklen_t optlen);
int zsock_getsockopt(int sock, int level, int optname, void *optval, net_socklen_t *optlen);
// ZVFS_F_GETFL and ZVFS_F_SETFL with ZVFS_O_NONBLOCK.
int zsock_fcntl(int sock, int cmd, int flags);
// Waits up to timeout_ms (-1: without limit, 0: not at all) until one of
// the descriptors reports one of its events; answers how many do.
int zsock_poll(struct zsock_pollfd *fds, int nfds, int timeout_ms);

// A one-shot readiness notice, for a thread that waits for several things
// at once (the main task idles on its own event): the next time `sock`
// reports one of `events`, handler(arg) runs once in interrupt context.
// A later call replaces the notice, events 0 cancels it, and closing the
// socket drops it.  The socket may be ready already: the handler then runs
// at the next point where interrupts are taken.
int zsock_poll_notify(int sock, short events, void (*handler)(void *arg), void *arg);

// Resolves an IPv4 host name or dotted address (this board has no IPv6).
// Answers 0 and a list to free with zsock_freeaddrinfo, or a DNS_EAI_ code.
int zsock_getaddrinfo(const char *host, const char *service, const struct zsock_addrinfo *hints,
                      struct zsock_addrinfo **res);
void zsock_freeaddrinfo(struct zsock_addrinfo *ai);
// The text of an address of `family`; null when it does not fit.
char *net_addr_ntop(int family, const void *src, char *dst, size_t size);

// Byte order.
inline uint16_t net_htons(uint16_t x) {
    return __builtin_bswap16(x);
}
inline uint16_t net_ntohs(uint16_t x) {
    return __builtin_bswap16(x);
}
