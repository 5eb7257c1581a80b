// The board's sockets over the RTOS socket interface.
//
// Every descriptor is non-blocking in the RTOS.  Blocking, time-outs and
// Ctrl-C come from the loops here: each pass runs the background callbacks
// and makes one non-blocking attempt.  Between passes the main task idles
// until the socket may be ready (the socket adapter's readiness notice
// wakes it), the time-out falls due, or something else wakes it (a
// background callback, Ctrl-C); so a blocked program costs no host time.
#include "shared-bindings/socketpool/Socket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "platform/net/socket.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/socketpool/SocketPool.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "supervisor/workflow.h"

namespace {

// Implements sockets in two layers: several socketpool_ functions report failure as a negative
// errno or false, and the common_hal_ functions built on them raise exceptions. A record owns its
// descriptor through num, where -1 means none, so creation, accept, move and close must keep num
// true for the finaliser. The waiting loops share timeout_ms, the start time taken on entry and
// idle_until_ready, which only sleeps: the caller must try again and judge the result itself. Name
// lookup copies or converts the resolver's list and then frees it.
constexpr size_t kMaxHostName = 256;

k_work_delayable socketpool_poll_work;
bool socketpool_poll_work_initialized;

// Runs once per scheduling and does not rearm itself; socketpool_socket_poll_resume has to be
// called for another round.
void socketpool_poll_work_handler(k_work *work) {
    supervisor_workflow_request_background();
}

void wake_main_task(void *arg) {
    port_wake_main_task_from_isr();
}

// Two values are not durations: 0 means do not wait at all, and SOCKETPOOL_NO_TIMEOUT means wait
// without a limit.
bool timeout_limited(uint32_t timeout_ms) {
    return timeout_ms != 0 && timeout_ms != SOCKETPOOL_NO_TIMEOUT;
}

// Idles the main task after an attempt that would have blocked, until the
// socket may show `events`, `timeout_ms` has passed since `start_ms`, or
// anything else wakes the main task.  The caller's loop looks again.
void idle_until_ready(int num, short events, uint64_t start_ms, uint32_t timeout_ms) {
    if (timeout_limited(timeout_ms)) {
        uint64_t elapsed = supervisor_ticks_ms64() - start_ms;
        // With the time used up there is nothing to sleep for, and returning here keeps the
        // unsigned subtraction below from wrapping round.
        if (elapsed >= timeout_ms) {
            return;
        }
        // Converts milliseconds to ticks of 1/1024 second, rounded up so the sleep does not end
        // before the deadline: 10 ms gives 11 ticks, and 1000 ms gives 1024.
        uint64_t ticks = ((timeout_ms - elapsed) * 1024 + 999) / 1000;
        port_interrupt_after_ticks((uint32_t)ticks);
    }
    // The notice is registered before the check below, so a socket that becomes ready after that
    // check still wakes the task.
    zsock_poll_notify(num, events, wake_main_task, nullptr);
    // The idle forgets wake-ups given before it; a socket that became ready
    // since the attempt is caught here instead.
    zsock_pollfd pfd = {num, events, 0};
    if (zsock_poll(&pfd, 1, 0) == 0 && !ql_hal_is_interrupted()) {
        port_idle_until_interrupt();
    }
    // Withdraws the notice, so that this socket does not wake the main task once the wait is over.
    zsock_poll_notify(num, 0, nullptr, nullptr);
}

// Raises the pending exception (Ctrl-C) itself, so that a wait cut short by
// it reads as KeyboardInterrupt rather than as a socket error.
void raise_if_interrupted(void) {
    if (ql_hal_is_interrupted()) {
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

ql_obj_t address_tuple(const net_sockaddr_storage &addr) {
    const net_sockaddr_in &in = reinterpret_cast<const net_sockaddr_in &>(addr);
    char text[NET_INET6_ADDRSTRLEN + 2];
    // An address that cannot be written as text becomes an empty string rather than an error, and
    // the port is still returned.
    if (net_addr_ntop(in.sin_family, &in.sin_addr, text, sizeof(text)) == nullptr) {
        text[0] = '\0';
    }
    ql_obj_t items[2] = {ql_obj_new_str(text, strlen(text)), QL_OBJ_NEW_SMALL_INT(net_ntohs(in.sin_port))};
    return ql_obj_new_tuple(2, items);
}

// Families other than IPv4 become unspecified, which leaves the choice to the resolver.
int rtos_family(int family) {
    return family == SOCKETPOOL_AF_INET ? NET_AF_INET : NET_AF_UNSPEC;
}

// A family without a counterpart in the module is passed on as the RTOS number.
int python_family(int family) {
    return family == NET_AF_INET ? SOCKETPOOL_AF_INET : family == NET_AF_INET6 ? SOCKETPOOL_AF_INET6 : family;
}

// Resolves `host` (of `hostlen` bytes) into `addr` with the port; gaierror
// on failure.
void resolve_host_or_throw(int family, int type, const char *host, size_t hostlen, net_sockaddr_storage *addr,
                           uint32_t port) {
    char name[kMaxHostName];
    // The limit includes the final zero byte, so 255 bytes is the longest name accepted. The copy
    // is needed because host comes with a length, while the resolver wants a terminated string.
    if (hostlen >= sizeof(name)) {
        common_hal_socketpool_socketpool_raise_gaierror(DNS_EAI_NONAME);
    }
    memcpy(name, host, hostlen);
    name[hostlen] = '\0';
    zsock_addrinfo hints = {};
    hints.ai_family = family;
    hints.ai_socktype = type;
    // Twelve bytes hold the longest 32-bit decimal, 11 characters with its sign, and the final
    // zero byte.
    char service[12];
    snprintf(service, sizeof(service), "%d", (int)port);
    zsock_addrinfo *result = nullptr;
    int err = zsock_getaddrinfo(name, service, &hints, &result);
    if (err != 0 || result == nullptr) {
        common_hal_socketpool_socketpool_raise_gaierror(err != 0 ? err : DNS_EAI_NONAME);
    }
    // Takes the first answer only. The whole address storage is copied, port included, before the
    // list that holds it is freed.
    memcpy(addr, &result->_ai_addr, sizeof(*addr));
    zsock_freeaddrinfo(result);
}

bool open_socket(socketpool_socketpool_obj_t *pool, int type, int proto, socketpool_socket_obj_t *sock) {
    // Set before anything can fail, so that closing a record whose socket was never opened does
    // nothing.
    sock->num = -1;
    // Types other than stream and datagram open a raw socket, and only a raw socket keeps the
    // caller's protocol; for the other two it is replaced by 0, the default.
    int rtos_type = NET_SOCK_RAW;
    if (type == SOCKETPOOL_SOCK_STREAM || type == SOCKETPOOL_SOCK_DGRAM) {
        rtos_type = type;
        proto = 0;
    }
    sock->type = rtos_type;
    sock->family = NET_AF_INET;
    sock->ipproto = proto;
    sock->pool = pool;
    sock->timeout_ms = SOCKETPOOL_NO_TIMEOUT;
    sock->connected = false;
    int num = zsock_socket(NET_AF_INET, rtos_type, proto);
    // Returns straight after the failed call so that errno still describes it when the caller
    // raises.
    if (num < 0) {
        return false;
    }
    sock->num = num;
    int one = 1;
    zsock_setsockopt(num, ZSOCK_SOL_SOCKET, ZSOCK_SO_REUSEADDR, &one, sizeof(one));
    // The waiting loops depend on this: a blocking descriptor would hold the main task inside the
    // RTOS call, where neither background callbacks nor the time-out are looked after.
    zsock_fcntl(num, ZVFS_F_SETFL, ZVFS_O_NONBLOCK);
    return true;
}

} // namespace

// ---------------------------------------------------------------- records

void socketpool_socket_reset(socketpool_socket_obj_t *sock) {
    // A record that already has its type is left as it is, open descriptor included. Only a fresh
    // one is set up, and num must become -1 because 0 could be a real descriptor.
    if (sock->base.type.get() == &socketpool_socket_type) {
        return;
    }
    sock->base.type = &socketpool_socket_type;
    sock->connected = false;
    sock->num = -1;
}

// The family is not consulted: the socket is IPv4 whatever is passed. Failure is returned rather
// than raised, with errno left by the RTOS.
bool socketpool_socket(socketpool_socketpool_obj_t *pool, int family, int type, int proto,
                       socketpool_socket_obj_t *sock) {
    return open_socket(pool, type, proto, sock);
}

socketpool_socket_obj_t *common_hal_socketpool_socket(socketpool_socketpool_obj_t *pool, int family, int type,
                                                      int proto) {
    if (family != SOCKETPOOL_AF_INET) {
        ql_raise_NotImplementedError(QL_MSG(unsupported_socket_type));
    }
    // The finaliser lets the collector close a socket the program has dropped, so num has to be
    // valid from the moment open_socket starts.
    socketpool_socket_obj_t *sock = ql_obj_malloc_with_finaliser<socketpool_socket_obj_t>(&socketpool_socket_type);
    if (!open_socket(pool, type, proto, sock)) {
        ql_raise_OSError(errno);
    }
    return sock;
}

// Hands the descriptor over: the source is emptied after the copy, otherwise both records would
// close the same number. The target's old content is overwritten without being closed, so it must
// not own a descriptor.
void socketpool_socket_move(socketpool_socket_obj_t *self, socketpool_socket_obj_t *sock) {
    *sock = *self;
    self->connected = false;
    self->num = -1;
}

// ---------------------------------------------------------------- accept

int socketpool_socket_accept(socketpool_socket_obj_t *self, ql_obj_t *peer_out, socketpool_socket_obj_t *accepted) {
    uint64_t start = supervisor_ticks_ms64();
    net_sockaddr_storage peer = {};
    int num = -1;
    for (;;) {
        // Lateness is noted before the attempt and acted on after it, so a connection that arrives
        // just at the deadline is still taken by one last try.
        bool late = timeout_limited(self->timeout_ms) && supervisor_ticks_ms64() - start >= self->timeout_ms;
        background_callback_run_all();
        net_socklen_t len = sizeof(peer);
        num = zsock_accept(self->num, reinterpret_cast<net_sockaddr *>(&peer), &len);
        if (num >= 0) {
            break;
        }
        // Saved at once, before another call can change errno.
        int err = errno;
        if (ql_hal_is_interrupted() || self->timeout_ms == 0) {
            return -EAGAIN;
        }
        if (err != EAGAIN) {
            return -err;
        }
        if (late) {
            return -ETIMEDOUT;
        }
        idle_until_ready(self->num, ZSOCK_POLLIN, start, self->timeout_ms);
    }
    // The accepted descriptor is set non-blocking itself, as the loops here need it to be.
    zsock_fcntl(num, ZVFS_F_SETFL, ZVFS_O_NONBLOCK);
    if (accepted != nullptr) {
        // The record takes the descriptor before the address tuple is built: building it allocates
        // and may raise, and the finaliser can then still close the connection.
        accepted->num = num;
        accepted->pool = self->pool;
        accepted->type = self->type;
        accepted->connected = true;
    }
    if (peer_out != nullptr) {
        *peer_out = address_tuple(peer);
    }
    return num;
}

socketpool_socket_obj_t *common_hal_socketpool_socket_accept(socketpool_socket_obj_t *self, ql_obj_t *peer_out) {
    socketpool_socket_obj_t *sock = ql_obj_malloc_with_finaliser<socketpool_socket_obj_t>(&socketpool_socket_type);
    // No descriptor yet, so if the accept fails and this raises, the finaliser finds nothing to
    // close.
    sock->num = -1;
    int ret = socketpool_socket_accept(self, peer_out, sock);
    if (ret < 0) {
        // An interrupted accept comes back as -EAGAIN; checking here first turns it into
        // KeyboardInterrupt instead of OSError.
        raise_if_interrupted();
        ql_raise_OSError(-ret);
    }
    return sock;
}

// ---------------------------------------------------------------- bind, listen, connect

size_t common_hal_socketpool_socket_bind(socketpool_socket_obj_t *self, const char *host, size_t hostlen,
                                         uint32_t port) {
    net_sockaddr_storage addr = {};
    net_sockaddr_in &in = reinterpret_cast<net_sockaddr_in &>(addr);
    in.sin_family = (uint16_t)self->family;
    in.sin_port = net_htons((uint16_t)port);
    static const char broadcast[] = "<broadcast>";
    if (hostlen == sizeof(broadcast) - 1 && memcmp(host, broadcast, hostlen) == 0) {
        in.sin_addr.s_addr = 0xffffffffu;
    } else if (hostlen != 0) {
        // The lookup overwrites the whole address, so the port is passed in again and comes back
        // as part of the result.
        resolve_host_or_throw(self->family, self->type, host, hostlen, &addr, port);
    }
    if (zsock_bind(self->num, reinterpret_cast<net_sockaddr *>(&addr), sizeof(addr)) != 0) {
        return (size_t)errno;
    }
    return 0;
}

bool common_hal_socketpool_socket_listen(socketpool_socket_obj_t *self, int backlog) {
    return zsock_listen(self->num, backlog) == 0;
}

// Resolves the name, starts the connect and, unless it finishes at once, waits for the socket to
// become writable. Success returns with connected set; everything else raises.
void common_hal_socketpool_socket_connect(socketpool_socket_obj_t *self, const char *host, size_t hostlen,
                                          uint32_t port) {
    net_sockaddr_storage addr;
    resolve_host_or_throw(self->family, self->type, host, hostlen, &addr, port);
    if (zsock_connect(self->num, reinterpret_cast<net_sockaddr *>(&addr), sizeof(addr)) == 0) {
        self->connected = true;
        return;
    }
    if (errno != EINPROGRESS) {
        ql_raise_OSError(errno);
    }
    // A non-blocking socket does not look for the answer: the connect fails
    // as one not finished at once, whatever the host has done by now.
    if (self->timeout_ms == 0) {
        ql_raise_OSError(ETIMEDOUT);
    }
    // The wait for the peer's answer is every other wait's: a peer that
    // never answers holds it no longer than its time-out, and Ctrl-C, the
    // board's end or the end of the code it runs in (a sound source's read
    // the program's reset ends) stops it.
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        // Taken before the poll, so an answer that came during the last sleep is still seen before
        // the time-out is raised.
        bool late = timeout_limited(self->timeout_ms) && supervisor_ticks_ms64() - start >= self->timeout_ms;
        background_callback_run_all();
        raise_if_interrupted();
        zsock_pollfd pfd = {self->num, ZSOCK_POLLOUT, 0};
        int ready = zsock_poll(&pfd, 1, 0);
        if (ready < 0) {
            ql_raise_OSError(errno);
        }
        // Ready only means the attempt has ended, not that it worked. SO_ERROR holds the outcome:
        // 0 for connected, or for example ECONNREFUSED when the peer turned it down. errno is used
        // only when the query itself failed.
        if (ready > 0) {
            int error = 0;
            net_socklen_t len = sizeof(error);
            if (zsock_getsockopt(self->num, ZSOCK_SOL_SOCKET, ZSOCK_SO_ERROR, &error, &len) == 0 && error == 0) {
                self->connected = true;
                return;
            }
            ql_raise_OSError(error != 0 ? error : errno);
        }
        if (late) {
            ql_raise_OSError(ETIMEDOUT);
        }
        idle_until_ready(self->num, ZSOCK_POLLOUT, start, self->timeout_ms);
    }
}

// ---------------------------------------------------------------- receive

int socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len) {
    if (self->num < 0) {
        return -EBADF;
    }
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        bool late = timeout_limited(self->timeout_ms) && supervisor_ticks_ms64() - start >= self->timeout_ms;
        background_callback_run_all();
        ssize_t n = zsock_recv(self->num, buf, len, ZSOCK_MSG_DONTWAIT);
        if (n > 0) {
            return (int)n;
        }
        if (n == 0) {
            // A non-blocking caller gets -ENOTCONN when the peer has closed, distinct from the
            // -EAGAIN that means no data yet. Callers that wait get 0 instead, and connected stays
            // as it was.
            if (self->timeout_ms == 0) {
                self->connected = false;
                return -ENOTCONN;
            }
            return 0;
        }
        int err = errno;
        if (ql_hal_is_interrupted()) {
            return -EAGAIN;
        }
        if (err != EAGAIN) {
            return -err;
        }
        if (self->timeout_ms == 0) {
            return -EAGAIN;
        }
        if (late) {
            return -ETIMEDOUT;
        }
        idle_until_ready(self->num, ZSOCK_POLLIN, start, self->timeout_ms);
    }
}

ql_uint_t common_hal_socketpool_socket_recv_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len) {
    // A negative result is checked for Ctrl-C first, because the interrupted case is reported as
    // -EAGAIN like an empty socket.
    int ret = socketpool_socket_recv_into(self, buf, len);
    if (ret < 0) {
        raise_if_interrupted();
        ql_raise_OSError(-ret);
    }
    return (ql_uint_t)ret;
}

ql_uint_t common_hal_socketpool_socket_recvfrom_into(socketpool_socket_obj_t *self, uint8_t *buf, uint32_t len,
                                                     ql_obj_t *source_out) {
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        // Checked at the top of each pass, so a wait ended by Ctrl-C raises before another
        // datagram is taken from the socket and lost.
        raise_if_interrupted();
        bool late = timeout_limited(self->timeout_ms) && supervisor_ticks_ms64() - start >= self->timeout_ms;
        background_callback_run_all();
        net_sockaddr_storage source = {};
        net_socklen_t source_len = sizeof(source);
        ssize_t n = zsock_recvfrom(self->num, buf, len, ZSOCK_MSG_DONTWAIT, reinterpret_cast<net_sockaddr *>(&source),
                                   &source_len);
        // Zero counts as success here, since an empty datagram is a valid message and not the end
        // of a stream.
        if (n >= 0) {
            if (source_out != nullptr) {
                *source_out = address_tuple(source);
            }
            return (ql_uint_t)n;
        }
        if (errno != EAGAIN) {
            ql_raise_OSError(errno);
        }
        if (self->timeout_ms == 0) {
            ql_raise_OSError(EAGAIN);
        }
        if (late) {
            ql_raise_OSError(ETIMEDOUT);
        }
        idle_until_ready(self->num, ZSOCK_POLLIN, start, self->timeout_ms);
    }
}

// ---------------------------------------------------------------- send

int socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, uint32_t len) {
    if (self->num < 0) {
        return -EBADF;
    }
    ssize_t n = zsock_send(self->num, buf, len, 0);
    if (n >= 0) {
        return (int)n;
    }
    int err = errno;
    if (err == ECONNRESET || err == ENOTCONN) {
        self->connected = false;
    }
    return -err;
}

// A socket with a time-out waits while the host's buffer is full, as a
// blocking send does, so sendall moves any amount.
ql_uint_t common_hal_socketpool_socket_send(socketpool_socket_obj_t *self, const uint8_t *buf, uint32_t len) {
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        // The attempt comes before the time check, so data is offered at least once and once more
        // after the last sleep. A partial count is returned at once, leaving the rest to the
        // caller.
        int ret = socketpool_socket_send(self, buf, len);
        if (ret >= 0) {
            return (ql_uint_t)ret;
        }
        if (ret != -EAGAIN || self->timeout_ms == 0) {
            ql_raise_OSError(-ret);
        }
        if (timeout_limited(self->timeout_ms) && supervisor_ticks_ms64() - start >= self->timeout_ms) {
            ql_raise_OSError(ETIMEDOUT);
        }
        // The pass comes before the wait, as in every other wait: the wait
        // may rest the tick on what the pass found, and the program changed
        // things (a display's group) since the last one.
        background_callback_run_all();
        raise_if_interrupted();
        idle_until_ready(self->num, ZSOCK_POLLOUT, start, self->timeout_ms);
    }
}

ql_uint_t common_hal_socketpool_socket_sendto(socketpool_socket_obj_t *self, const char *host, size_t hostlen,
                                              uint32_t port, const uint8_t *buf, uint32_t len) {
    net_sockaddr_storage addr;
    resolve_host_or_throw(self->family, self->type, host, hostlen, &addr, port);
    // A single attempt with no waiting, even on a socket with a time-out. Every failure of the
    // send itself is raised as BrokenPipeError, whatever errno says; a failed lookup raises
    // gaierror before this.
    ssize_t n = zsock_sendto(self->num, buf, len, 0, reinterpret_cast<net_sockaddr *>(&addr), sizeof(addr));
    if (n < 0) {
        ql_raise_BrokenPipeError();
    }
    return (ql_uint_t)n;
}

// ---------------------------------------------------------------- options and state

int common_hal_socketpool_socket_setsockopt(socketpool_socket_obj_t *self, int level, int optname,
                                            const void *value, size_t optlen) {
    // Accepts the module's number for the socket level as well as the RTOS's own. Of the options
    // only SO_REUSEADDR is translated; the others go through with the number the caller gave.
    if (level == SOCKETPOOL_SOL_SOCKET || level == ZSOCK_SOL_SOCKET) {
        level = ZSOCK_SOL_SOCKET;
        if (optname == SOCKETPOOL_SO_REUSEADDR) {
            optname = ZSOCK_SO_REUSEADDR;
        }
    }
    if (zsock_setsockopt(self->num, level, optname, value, (net_socklen_t)optlen) != 0) {
        return -errno;
    }
    return 0;
}

void common_hal_socketpool_socket_settimeout(socketpool_socket_obj_t *self, uint32_t timeout_ms) {
    // Only the record changes, since the descriptor stays non-blocking whatever the value. The
    // loops read this field on each pass, so a wait already under way follows a new value.
    self->timeout_ms = timeout_ms;
}

int common_hal_socketpool_socket_get_type(socketpool_socket_obj_t *self) {
    return self->type;
}

bool common_hal_socketpool_socket_get_closed(socketpool_socket_obj_t *self) {
    return self->num < 0;
}

bool common_hal_socketpool_socket_get_connected(socketpool_socket_obj_t *self) {
    return self->connected;
}

// May be called repeatedly: with num at -1 only the fields are written again. The shutdown comes
// first so both directions end before the descriptor is given up.
void common_hal_socketpool_socket_close(socketpool_socket_obj_t *self) {
    self->connected = false;
    if (self->num >= 0) {
        zsock_shutdown(self->num, ZSOCK_SHUT_RDWR);
        zsock_close(self->num);
    }
    self->num = -1;
}

static bool poll_now(socketpool_socket_obj_t *self, short events) {
    zsock_pollfd pfd = {self->num, events, 0};
    // The events are checked as well as the count, because poll also reports errors and hang-ups
    // nobody asked for; those alone count as not ready.
    return zsock_poll(&pfd, 1, 0) > 0 && (pfd.revents & events) != 0;
}

bool common_hal_socketpool_readable(socketpool_socket_obj_t *self) {
    return poll_now(self, ZSOCK_POLLIN);
}

bool common_hal_socketpool_writable(socketpool_socket_obj_t *self) {
    return poll_now(self, ZSOCK_POLLOUT);
}

// ---------------------------------------------------------------- the pool

ql_obj_t common_hal_socketpool_getaddrinfo_raise(socketpool_socketpool_obj_t *self, const char *host, int port,
                                                 int family, int type, int proto, int flags) {
    zsock_addrinfo hints = {};
    hints.ai_flags = flags;
    hints.ai_family = rtos_family(family);
    hints.ai_socktype = type;
    hints.ai_protocol = proto;
    char service[12];
    snprintf(service, sizeof(service), "%d", port);
    zsock_addrinfo *result = nullptr;
    int err = zsock_getaddrinfo(host, service, &hints, &result);
    if (err != 0 || result == nullptr) {
        common_hal_socketpool_socketpool_raise_gaierror(err != 0 ? err : DNS_EAI_NONAME);
    }
    // The list is host memory: free it also when building the answer fails.
    nlr_buf_t nlr;
    // An exception while the Python objects are built lands here; the list is freed and the same
    // exception is raised again.
    if (nlr_push(&nlr) != 0) {
        zsock_freeaddrinfo(result);
        nlr_jump(nlr.ret_val);
    }
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    for (zsock_addrinfo *ai = result; ai != nullptr; ai = ai->ai_next) {
        const char *canon = ai->ai_canonname != nullptr ? ai->ai_canonname : "";
        ql_obj_t address = address_tuple(ai->_ai_addr);
        // The port as the caller gave it, not as the resolver answered.
        ql_obj_t addr_items[2] = {ql_obj_to_ptr<ql_obj_tuple_t>(address)->items[0], QL_OBJ_NEW_SMALL_INT(port)};
        ql_obj_t items[5] = {QL_OBJ_NEW_SMALL_INT(python_family(ai->ai_family)), QL_OBJ_NEW_SMALL_INT(ai->ai_socktype),
                             QL_OBJ_NEW_SMALL_INT(ai->ai_protocol), ql_obj_new_str(canon, strlen(canon)),
                             ql_obj_new_tuple(2, addr_items)};
        ql_obj_list_append(list, ql_obj_new_tuple(5, items));
    }
    // The handler is removed before the list is freed, so a later exception can neither jump back
    // into this frame nor free the list twice.
    nlr_pop();
    zsock_freeaddrinfo(result);
    return list;
}

// ---------------------------------------------------------------- the poll

void socketpool_socket_poll_resume(void) {
    // Initialised once only, because doing it again while the work is scheduled would wipe the
    // kernel's record of it. Scheduling work that is already waiting changes nothing, so repeated
    // calls before the next tick lead to one run.
    if (!socketpool_poll_work_initialized) {
        k_work_init_delayable(&socketpool_poll_work, socketpool_poll_work_handler);
        socketpool_poll_work_initialized = true;
    }
    k_work_schedule(&socketpool_poll_work, K_TICKS(1));
}
