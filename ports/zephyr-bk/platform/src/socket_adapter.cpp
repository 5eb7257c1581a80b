// The socket adapter: the RTOS socket interface (platform/net/socket.h)
// carried by host IPv4 sockets.
//
// Each RTOS descriptor names a non-blocking host socket.  Waiting happens in
// the RTOS, never in the host: a thread that must wait for a socket arms a
// watch on it and pends; the adapter's host thread polls the armed host
// sockets, and when one is ready it disarms the watch (one-shot) and posts a
// notice to the simulator, which raises the adapter's interrupt line.  The
// interrupt wakes every waiting thread (each looks at its own sockets again)
// and runs the readiness notices that are due.  So the simulator sleeps on
// host input while threads wait for the network, paced or not.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/net/socket.h"
#include "platform/src/kernel_private.h"

namespace {

constexpr int kFirstFd = 3;  // 0 to 2 stand for the standard streams
constexpr int kMaxSockets = 64;

struct rtos_socket {
    int host_fd;  // -1: the slot is free
    bool nonblocking;
    void (*notice)(void *arg);  // armed readiness notice, or null
    void *notice_arg;
    k_thread *notice_thread;  // the thread that armed it (and waits for it)
};

// A watch the host thread serves; `generation` tells a re-armed watch from
// the one a poll in flight was made for.
struct host_watch {
    int host_fd;
    short events;  // host poll events; 0: not watched
    uint32_t generation;
};

rtos_socket sockets[kMaxSockets];
bool socket_thread_started;

pthread_mutex_t socket_watch_mutex = PTHREAD_MUTEX_INITIALIZER;
host_watch socket_watches[kMaxSockets];  // guarded by socket_watch_mutex
int socket_wake_fd = -1;

_wait_q_t pollers;           // threads in zsock_poll or a blocking call
uint64_t ready_slots;        // slots reported ready since the last interrupt
int armed_notices;

// RTOS and host poll events share their values for the events used here.
static_assert(ZSOCK_POLLIN == POLLIN && ZSOCK_POLLOUT == POLLOUT && ZSOCK_POLLERR == POLLERR &&
              ZSOCK_POLLHUP == POLLHUP && ZSOCK_POLLNVAL == POLLNVAL);
static_assert(ZSOCK_MSG_DONTWAIT == MSG_DONTWAIT);

void wake_host_thread(void) {
    uint64_t one = 1;
    ssize_t n = write(socket_wake_fd, &one, sizeof(one));
    (void)n;
}

// Runs in the simulator's hardware context.
void on_host_ready(void *arg) {
    ready_slots |= 1ull << (uintptr_t)arg;
    hw_irq_ctrl_set_irq(NSI_IRQ_SOCKETS);
}

void *host_thread(void *) {
    for (;;) {
        pollfd fds[kMaxSockets + 1];
        int slot_of[kMaxSockets + 1];
        uint32_t generation_of[kMaxSockets + 1];
        int n = 0;
        fds[n] = pollfd{socket_wake_fd, POLLIN, 0};
        slot_of[n++] = -1;
        pthread_mutex_lock(&socket_watch_mutex);
        for (int i = 0; i < kMaxSockets; i++) {
            if (socket_watches[i].events != 0) {
                fds[n] = pollfd{socket_watches[i].host_fd, socket_watches[i].events, 0};
                slot_of[n] = i;
                generation_of[n++] = socket_watches[i].generation;
            }
        }
        pthread_mutex_unlock(&socket_watch_mutex);
        if (poll(fds, (nfds_t)n, -1) < 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            uint64_t count;
            ssize_t got = read(socket_wake_fd, &count, sizeof(count));
            (void)got;
        }
        for (int k = 1; k < n; k++) {
            if (fds[k].revents == 0) {
                continue;
            }
            int slot = slot_of[k];
            pthread_mutex_lock(&socket_watch_mutex);
            bool current = socket_watches[slot].generation == generation_of[k] && socket_watches[slot].events != 0;
            if (current) {
                socket_watches[slot].events = 0;
            }
            pthread_mutex_unlock(&socket_watch_mutex);
            if (current) {
                nsi_host_post(on_host_ready, (void *)(uintptr_t)slot);
            }
        }
    }
    return nullptr;
}

void adapter_isr(const void *) {
    uint64_t ready = ready_slots;
    ready_slots = 0;
    for (int slot = 0; slot < kMaxSockets; slot++) {
        rtos_socket &s = sockets[slot];
        if ((ready & (1ull << slot)) && s.notice != nullptr) {
            void (*notice)(void *) = s.notice;
            s.notice = nullptr;
            armed_notices--;
            notice(s.notice_arg);
        }
    }
    z_unpend_all(&pollers, 0);
}

void start(void) {
    if (socket_thread_started) {
        return;
    }
    socket_thread_started = true;
    for (rtos_socket &s : sockets) {
        s.host_fd = -1;
    }
    socket_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pthread_t thread;
    if (socket_wake_fd < 0 || pthread_create(&thread, nullptr, host_thread, nullptr) != 0) {
        nsi_print_error_and_exit("cannot start the socket adapter's host thread");
    }
    pthread_detach(thread);
    posix_isr_declare(NSI_IRQ_SOCKETS, 0, adapter_isr, nullptr);
    irq_enable(NSI_IRQ_SOCKETS);
}

// The socket of an RTOS descriptor, or null with errno EBADF.
rtos_socket *socket_of(int sock) {
    int slot = sock - kFirstFd;
    if (slot < 0 || slot >= kMaxSockets || sockets[slot].host_fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    return &sockets[slot];
}

int slot_of(const rtos_socket *s) {
    return (int)(s - sockets);
}

// Asks the host thread to report when the socket shows one of `events`.
void arm_watch(rtos_socket *s, short events) {
    int slot = slot_of(s);
    pthread_mutex_lock(&socket_watch_mutex);
    host_watch &w = socket_watches[slot];
    w.events = (short)((w.host_fd == s->host_fd ? w.events : 0) | events);
    w.host_fd = s->host_fd;
    w.generation++;
    pthread_mutex_unlock(&socket_watch_mutex);
    wake_host_thread();
}

void disarm(rtos_socket *s) {
    pthread_mutex_lock(&socket_watch_mutex);
    socket_watches[slot_of(s)].events = 0;
    socket_watches[slot_of(s)].generation++;
    pthread_mutex_unlock(&socket_watch_mutex);
    wake_host_thread();
}

// The host's poll answer for one socket now (0 when none of the events).
short host_revents(const rtos_socket *s, short events) {
    pollfd pfd = {s->host_fd, events, 0};
    if (poll(&pfd, 1, 0) <= 0) {
        return 0;
    }
    return pfd.revents;
}

// Pends the calling thread until the socket shows one of `events` or the
// deadline (simulated microseconds, NSI_NEVER: none) passes.
void wait_ready(rtos_socket *s, short events, uint64_t deadline_us) {
    Z_ASSERT_NOT_ISR("a blocking socket call");
    if (host_revents(s, events) != 0) {
        return;
    }
    arm_watch(s, events);
    k_timeout_t timeout = deadline_us == NSI_NEVER ? K_FOREVER : k_timeout_t{(int64_t)deadline_us, Z_TIMEOUT_ABS_US};
    z_pend_curr(&pollers, timeout);
}

// Translations between RTOS and host addresses (IPv4 only).
bool to_host_addr(const net_sockaddr *addr, net_socklen_t addrlen, sockaddr_in *out) {
    if (addr == nullptr || addrlen < sizeof(net_sockaddr_in) || addr->sa_family != NET_AF_INET) {
        errno = EAFNOSUPPORT;
        return false;
    }
    const net_sockaddr_in *in = reinterpret_cast<const net_sockaddr_in *>(addr);
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = in->sin_port;
    out->sin_addr.s_addr = in->sin_addr.s_addr;
    return true;
}

void from_host_addr(const sockaddr_storage &host, net_sockaddr *addr, net_socklen_t *addrlen) {
    if (addr == nullptr || addrlen == nullptr) {
        return;
    }
    net_sockaddr_in in = {};
    if (host.ss_family == AF_INET) {
        const sockaddr_in &h = reinterpret_cast<const sockaddr_in &>(host);
        in.sin_family = NET_AF_INET;
        in.sin_port = h.sin_port;
        in.sin_addr.s_addr = h.sin_addr.s_addr;
    }
    size_t n = *addrlen < sizeof(in) ? *addrlen : sizeof(in);
    memcpy(addr, &in, n);
    *addrlen = sizeof(in);
}

int host_level(int level) {
    return level == ZSOCK_SOL_SOCKET ? SOL_SOCKET : level;
}

// Socket options whose RTOS numbers differ from the host's.
int host_option(int level, int optname) {
    if (level == ZSOCK_SOL_SOCKET) {
        if (optname == ZSOCK_SO_REUSEADDR) {
            return SO_REUSEADDR;
        }
        if (optname == ZSOCK_SO_ERROR) {
            return SO_ERROR;
        }
    }
    return optname;
}

// One attempt of a call that may block; `events` is what the socket must
// show before the next attempt of a blocking socket.
template <typename Attempt>
ssize_t retry_while_blocking(rtos_socket *s, int flags, short events, Attempt attempt) {
    for (;;) {
        ssize_t ret = attempt();
        if (ret >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || s->nonblocking || (flags & ZSOCK_MSG_DONTWAIT)) {
            return ret;
        }
        wait_ready(s, events, NSI_NEVER);
        if (s->host_fd < 0) {
            errno = EBADF;
            return -1;
        }
    }
}

int new_descriptor(int host_fd) {
    for (int slot = 0; slot < kMaxSockets; slot++) {
        if (sockets[slot].host_fd < 0) {
            sockets[slot] = rtos_socket{host_fd, false, nullptr, nullptr, nullptr};
            return kFirstFd + slot;
        }
    }
    close(host_fd);
    errno = ENFILE;
    return -1;
}

// Until when a thread's wait lasts: its time-out, none, or (a thread not
// waiting, whose notice the next event may serve) now.
uint64_t wait_end(const k_thread *thread) {
    if (thread == nullptr || (thread->state != Z_THREAD_PENDING && thread->state != Z_THREAD_SLEEPING)) {
        return z_now_us;
    }
    return thread->timeout.linked ? thread->timeout.expiry_us : NSI_NEVER;
}

} // namespace

// Whether a thread waits for the network; the hardware scheduler then lets
// unpaced simulated time wait for the host too (hws.cpp), up to the
// earliest end of those waits (*until_us).
bool z_socket_waits_for_host(uint64_t *until_us) {
    if (!socket_thread_started || (pollers.head == nullptr && armed_notices == 0)) {
        return false;
    }
    uint64_t until = NSI_NEVER;
    for (const k_thread *t = pollers.head; t != nullptr; t = t->q_next) {
        until = std::min(until, wait_end(t));
    }
    for (const rtos_socket &sock : sockets) {
        if (sock.host_fd >= 0 && sock.notice != nullptr) {
            until = std::min(until, wait_end(sock.notice_thread));
        }
    }
    *until_us = until;
    return true;
}

int zsock_socket(int family, int type, int proto) {
    start();
    static const int host_types[] = {0, SOCK_STREAM, SOCK_DGRAM, SOCK_RAW};
    if (family != NET_AF_INET) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    if (type < NET_SOCK_STREAM || type > NET_SOCK_RAW) {
        errno = EPROTOTYPE;
        return -1;
    }
    int host_fd = socket(AF_INET, host_types[type] | SOCK_NONBLOCK | SOCK_CLOEXEC, proto);
    if (host_fd < 0) {
        return -1;
    }
    return new_descriptor(host_fd);
}

int zsock_close(int sock) {
    rtos_socket *s = socket_of(sock);
    if (s == nullptr) {
        return -1;
    }
    disarm(s);
    if (s->notice != nullptr) {
        armed_notices--;
    }
    int host_fd = s->host_fd;
    *s = rtos_socket{-1, false, nullptr, nullptr, nullptr};
    // A thread blocked on this socket finds it gone.
    z_unpend_all(&pollers, 0);
    return close(host_fd);
}

int zsock_shutdown(int sock, int how) {
    rtos_socket *s = socket_of(sock);
    return s == nullptr ? -1 : shutdown(s->host_fd, how);
}

int zsock_bind(int sock, const net_sockaddr *addr, net_socklen_t addrlen) {
    rtos_socket *s = socket_of(sock);
    sockaddr_in host;
    if (s == nullptr || !to_host_addr(addr, addrlen, &host)) {
        return -1;
    }
    // The board's network is the host's loopback: "any address" is that,
    // so a board server is not reachable from other machines.
    if (host.sin_addr.s_addr == htonl(INADDR_ANY)) {
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return bind(s->host_fd, reinterpret_cast<sockaddr *>(&host), sizeof(host));
}

int zsock_connect(int sock, const net_sockaddr *addr, net_socklen_t addrlen) {
    rtos_socket *s = socket_of(sock);
    sockaddr_in host;
    if (s == nullptr || !to_host_addr(addr, addrlen, &host)) {
        return -1;
    }
    if (connect(s->host_fd, reinterpret_cast<sockaddr *>(&host), sizeof(host)) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS || s->nonblocking) {
        return -1;
    }
    wait_ready(s, POLLOUT, NSI_NEVER);
    while (s->host_fd >= 0 && host_revents(s, POLLOUT) == 0) {
        wait_ready(s, POLLOUT, NSI_NEVER);
    }
    int error = 0;
    socklen_t len = sizeof(error);
    if (s->host_fd < 0 || getsockopt(s->host_fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
        errno = s->host_fd < 0 ? EBADF : errno;
        return -1;
    }
    errno = error;
    return error == 0 ? 0 : -1;
}

int zsock_listen(int sock, int backlog) {
    rtos_socket *s = socket_of(sock);
    return s == nullptr ? -1 : listen(s->host_fd, backlog);
}

int zsock_accept(int sock, net_sockaddr *addr, net_socklen_t *addrlen) {
    rtos_socket *s = socket_of(sock);
    if (s == nullptr) {
        return -1;
    }
    sockaddr_storage peer;
    socklen_t peer_len = sizeof(peer);
    ssize_t host_fd = retry_while_blocking(s, 0, POLLIN, [&] {
        return (ssize_t)accept4(s->host_fd, reinterpret_cast<sockaddr *>(&peer), &peer_len,
                                SOCK_NONBLOCK | SOCK_CLOEXEC);
    });
    if (host_fd < 0) {
        return -1;
    }
    from_host_addr(peer, addr, addrlen);
    return new_descriptor((int)host_fd);
}

ssize_t zsock_send(int sock, const void *buf, size_t len, int flags) {
    return zsock_sendto(sock, buf, len, flags, nullptr, 0);
}

ssize_t zsock_sendto(int sock, const void *buf, size_t len, int flags, const net_sockaddr *dest_addr,
                     net_socklen_t addrlen) {
    rtos_socket *s = socket_of(sock);
    if (s == nullptr) {
        return -1;
    }
    sockaddr_in host;
    if (dest_addr != nullptr && !to_host_addr(dest_addr, addrlen, &host)) {
        return -1;
    }
    return retry_while_blocking(s, flags, POLLOUT, [&] {
        return sendto(s->host_fd, buf, len, MSG_NOSIGNAL | MSG_DONTWAIT,
                      dest_addr != nullptr ? reinterpret_cast<sockaddr *>(&host) : nullptr,
                      dest_addr != nullptr ? sizeof(host) : 0);
    });
}

ssize_t zsock_recv(int sock, void *buf, size_t max_len, int flags) {
    return zsock_recvfrom(sock, buf, max_len, flags, nullptr, nullptr);
}

ssize_t zsock_recvfrom(int sock, void *buf, size_t max_len, int flags, net_sockaddr *src_addr,
                       net_socklen_t *addrlen) {
    rtos_socket *s = socket_of(sock);
    if (s == nullptr) {
        return -1;
    }
    sockaddr_storage peer = {};
    socklen_t peer_len = sizeof(peer);
    ssize_t n = retry_while_blocking(s, flags, POLLIN, [&] {
        return recvfrom(s->host_fd, buf, max_len, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&peer), &peer_len);
    });
    if (n >= 0) {
        from_host_addr(peer, src_addr, addrlen);
        // A change to an image made before these bytes were sent is in its
        // watch by now.
        z_host_images_take_news();
    }
    return n;
}

int zsock_setsockopt(int sock, int level, int optname, const void *optval, net_socklen_t optlen) {
    rtos_socket *s = socket_of(sock);
    if (s == nullptr) {
        return -1;
    }
    return setsockopt(s->host_fd, host_level(level), host_option(level, optname), optval, optlen);
}

int zsock_getsockopt(int sock, int level, int optname, void *optval, net_socklen_t *optlen) {
    rtos_socket *s = socket_of(sock);
    if (s == nullptr) {
        return -1;
    }
    socklen_t len = *optlen;
    int ret = getsockopt(s->host_fd, host_level(level), host_option(level, optname), optval, &len);
    *optlen = len;
    return ret;
}

int zsock_fcntl(int sock, int cmd, int flags) {
    rtos_socket *s = socket_of(sock);
    if (s == nullptr) {
        return -1;
    }
    if (cmd == ZVFS_F_GETFL) {
        return s->nonblocking ? ZVFS_O_NONBLOCK : 0;
    }
    if (cmd == ZVFS_F_SETFL) {
        s->nonblocking = (flags & ZVFS_O_NONBLOCK) != 0;
        return 0;
    }
    errno = EINVAL;
    return -1;
}

int zsock_poll(zsock_pollfd *fds, int nfds, int timeout_ms) {
    Z_ASSERT_NOT_ISR("zsock_poll");
    uint64_t deadline = timeout_ms < 0 ? NSI_NEVER : z_now_us + (uint64_t)timeout_ms * 1000u;
    for (;;) {
        int ready = 0;
        for (int i = 0; i < nfds; i++) {
            rtos_socket *s = fds[i].fd < 0 ? nullptr : socket_of(fds[i].fd);
            fds[i].revents = fds[i].fd < 0 ? 0 : s == nullptr ? ZSOCK_POLLNVAL : host_revents(s, fds[i].events);
            ready += fds[i].revents != 0;
        }
        if (ready != 0 || timeout_ms == 0 || (deadline != NSI_NEVER && z_now_us >= deadline)) {
            return ready;
        }
        for (int i = 0; i < nfds; i++) {
            if (fds[i].fd >= 0) {
                arm_watch(&sockets[fds[i].fd - kFirstFd], fds[i].events);
            }
        }
        k_timeout_t timeout = deadline == NSI_NEVER ? K_FOREVER : k_timeout_t{(int64_t)deadline, Z_TIMEOUT_ABS_US};
        z_pend_curr(&pollers, timeout);
    }
}

int zsock_poll_notify(int sock, short events, void (*handler)(void *arg), void *arg) {
    rtos_socket *s = socket_of(sock);
    if (s == nullptr) {
        return -1;
    }
    armed_notices += (events != 0) - (s->notice != nullptr);
    s->notice = events != 0 ? handler : nullptr;
    s->notice_arg = arg;
    s->notice_thread = z_current;
    if (events == 0) {
        return 0;
    }
    if (host_revents(s, events) != 0) {
        on_host_ready((void *)(uintptr_t)slot_of(s));
    } else {
        arm_watch(s, events);
    }
    return 0;
}

int zsock_getaddrinfo(const char *host, const char *service, const zsock_addrinfo *hints, zsock_addrinfo **res) {
    addrinfo host_hints = {};
    host_hints.ai_family = AF_INET;
    if (hints != nullptr) {
        host_hints.ai_flags = hints->ai_flags & (AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST);
        host_hints.ai_socktype = hints->ai_socktype;
        host_hints.ai_protocol = hints->ai_protocol;
    }
    addrinfo *found = nullptr;
    int ret = getaddrinfo(host, service, &host_hints, &found);
    if (ret != 0) {
        return ret;
    }
    zsock_addrinfo *head = nullptr;
    zsock_addrinfo **tail = &head;
    for (addrinfo *ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET) {
            continue;
        }
        size_t name_len = ai->ai_canonname != nullptr ? strlen(ai->ai_canonname) + 1 : 0;
        zsock_addrinfo *entry = static_cast<zsock_addrinfo *>(calloc(1, sizeof(zsock_addrinfo) + name_len));
        if (entry == nullptr) {
            zsock_freeaddrinfo(head);
            freeaddrinfo(found);
            return EAI_MEMORY;
        }
        entry->ai_flags = ai->ai_flags;
        entry->ai_family = NET_AF_INET;
        entry->ai_socktype = ai->ai_socktype == SOCK_STREAM ? NET_SOCK_STREAM
                             : ai->ai_socktype == SOCK_DGRAM ? NET_SOCK_DGRAM
                                                             : NET_SOCK_RAW;
        entry->ai_protocol = ai->ai_protocol;
        entry->ai_addr = reinterpret_cast<net_sockaddr *>(&entry->_ai_addr);
        entry->ai_addrlen = sizeof(net_sockaddr_in);
        sockaddr_storage storage = {};
        memcpy(&storage, ai->ai_addr, ai->ai_addrlen);
        net_socklen_t len = sizeof(entry->_ai_addr);
        from_host_addr(storage, entry->ai_addr, &len);
        if (name_len != 0) {
            entry->ai_canonname = reinterpret_cast<char *>(entry + 1);
            memcpy(entry->ai_canonname, ai->ai_canonname, name_len);
        }
        *tail = entry;
        tail = &entry->ai_next;
    }
    freeaddrinfo(found);
    if (head == nullptr) {
        return DNS_EAI_NONAME;
    }
    *res = head;
    return 0;
}

void zsock_freeaddrinfo(zsock_addrinfo *ai) {
    while (ai != nullptr) {
        zsock_addrinfo *next = ai->ai_next;
        free(ai);
        ai = next;
    }
}

char *net_addr_ntop(int family, const void *src, char *dst, size_t size) {
    if (family != NET_AF_INET) {
        return nullptr;
    }
    return inet_ntop(AF_INET, src, dst, (socklen_t)size) != nullptr ? dst : nullptr;
}
